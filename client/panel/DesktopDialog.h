#pragma once
// The launcher page of the main panel: shortcuts to local files and folders in groups the user
// makes, and the items opened most recently, all kept in the local database. Files dropped on
// the page become shortcuts; a shortcut opens its file with the default application and can be
// put on the user's desktop, where a symbolic link stands for it. Web addresses are launcher
// items too: they show in the recent list and open in the browser.
#include "vantor/QResizeHelper.h"

#include <QPixmap>
#include <QWidget>

class LocalDataStore;
class QDropEvent;
class QQTab;
class QQTree;

// The kind of a launcher team and its items.
enum tb_en_team_type { eTeamTypeDesktop = 1, eTeamTypeSite = 2 };

// The entries of the menu on a launcher row, by their menu ids.
enum EnLauncherRowMenu {
    eLauncherRowDelete = 1,
    eLauncherRowUp = 2,
    eLauncherRowDown = 3,
    eLauncherRowToDesktop = 4, // desktop items
    eLauncherRowAddSite = 5,   // web addresses
    eLauncherRowEditSite = 6,  // web addresses
};

// The entries of the menu on a launcher team's header (the empty area offers the first alone).
enum EnLauncherTeamMenu {
    eLauncherTeamAdd = 1,
    eLauncherTeamRename = 2,
    eLauncherTeamDelete = 3,
    eLauncherTeamUp = 4,
    eLauncherTeamDown = 5,
    eLauncherTeamAddSite = 6, // web addresses
};

class DesktopDialog : public QWidget {
    Q_OBJECT
public:
    explicit DesktopDialog(QWidget* parent);

    // Opens the item with that id (the team is not used): its file or folder, or its address.
    void openItem(int team, int item);
    void addSiteItem(int team);
    // Puts a link named `name` to `target` on the desktop; says so when it cannot.
    void putOnDesktop(const QString& name, const QString& target);

    // What an entry of a row's menu does to that row (team, item) of `tree` of `kind`.
    void runRowMenu(QQTree* tree, tb_en_team_type kind, int team, int item, EnLauncherRowMenu entry);
    // What an entry of a team's menu does to that team (0: the empty area) of `tree` of `kind`.
    void runTeamMenu(QQTree* tree, tb_en_team_type kind, int team, EnLauncherTeamMenu entry);

    // The system icon of a file at 32 x 32, kept by path: the search asks for it at every key.
    static QPixmap fileIcon(const QString& path);
    // An item's picture: its file's icon (kind 1), the site picture (kind 2), else none.
    static QPixmap itemPicture(int ttype, const QString& fileName);
    // The shown name of a dropped file: its file name without the extension (a leading dot
    // is not one).
    static QString nameOfFile(const QString& fileName);
    // Folder where putOnDesktop makes its links; the user's desktop unless set.
    void setDesktopFolder(const QString& folder) { m_desktopFolder = folder; }
    QString desktopFolder() const;

    QQTab* tabStrip() const { return m_tab; }
    QQTree* desktopTree() const { return m_desktopTree; }
    QQTree* recentTree() const { return m_recentTree; }
    QQTree* siteTree() const { return m_siteTree; }

public slots:
    void rightClickTree(QQTree* tree, tb_en_team_type kind, int team, int item);
    void onTest(int team, int item);
    void onTreeRClicked(int team, int item);
    void onTreeDbClicked(int team, int item);
    void onTreeDropEvent(QDropEvent* event, int team, int item);
    void onSiteTreeDbClicked(int team, int item);
    void onSiteTreeRClicked(int team, int item);
    void onRecentTreeRClicked(int team, int item);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Moves over the page stay here.
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void load();
    void moveRow(QQTree* tree, int team, int item, EnLauncherRowMenu direction);
    void moveTeam(QQTree* tree, int team, EnLauncherTeamMenu direction);
    void addTeam(QQTree* tree, tb_en_team_type kind);
    void renameTeam(QQTree* tree, int team);
    void deleteTeam(QQTree* tree, int team);
    void modifySiteItem(QQTree* tree, int item);
    void error(const QString& text);
    // The local store did not take a change: the trees keep showing what it holds.
    void notSaved();

    QQTab* m_tab = nullptr;
    LocalDataStore* m_store = nullptr;
    QResizeHelper m_layout;
    QQTree* m_desktopTree = nullptr;
    QQTree* m_recentTree = nullptr;
    QQTree* m_siteTree = nullptr;
    QString m_desktopFolder;
};
