#pragma once
// The tools window: the tools of the forum's "quol_tools" plug-in, one team at a time, as tiles
// fetched and started through the plug-in manager in tools mode. In the tools-only client it
// is the main window (its close button ends the program, extra buttons lead to feedback,
// upload and the chat panel); otherwise a plain window opened from the main panel. Actions that
// need an account ask for the login while nobody is logged in.
#include "core/WebTypes.h"
#include "forum/PluginManage.h"
#include "vantor/BaseWindow.h"

#include <QList>

class QLabel;
class QSkinButton;
class QSkinListTools;
class QSkinWebView;

struct ToolsTeam {
    int index = 0; // position in the reply, from 1
    QString TeamId;
    QString TeamName;
};

class ToolsDialog : public BaseWindow, public IWebNotifyDialog, public IImgNotifyDialog {
    Q_OBJECT
public:
    explicit ToolsDialog(QWidget* parent = nullptr);
    ~ToolsDialog() override;

    void web_data_resp(QString text, EnWebType type) override;
    void web_img_resp(StImageData* data, EnWebType type) override;

    const QList<ToolsTeam>& teams() const { return m_teams; }
    QString currentTeam() const { return m_currentTeam; }
    QSkinListTools* toolsList() const { return m_list; }
    QSkinButton* teamButton() const { return m_btnTeam; }
    QLabel* loadingLabel() const { return m_loading; }
    PluginManage& manager() { return m_manage; }

signals:
    void sig_show_login();
    void sig_show_qq_dlg();
    void sig_close();

public slots:
    void onBtnAdvise();
    void onPluginTreeDbClick(int itemId);
    void onPluginTreeRClick(int itemId);
    void onPluginDownloadEnd(int itemId, PluginState state);
    void onPluginDownloadFailed(int itemId, const QString& reason);
    void onBtnClearCache();
    void onBtnUpload();
    void onBtnQQDlg();
    void onBtnMax();
    void onBtnTeam();
    void reloadPage();
    void onCloseWin() override;

    // Makes the team with that id current and lists its tools; nothing for the current team.
    void selectTeam(const QString& teamId);

private:
    QSkinButton* toolbarButton(int x, int width, const QString& picture, const QString& text);
    QLabel* separator(int x);
    void parseTeams(const QString& text);
    void parseTools(const QString& text);
    QString address(const QString& action) const;
    bool loggedIn() const;
    // Deletes `folder` of the cache after stopping the transfer, then lists the page again.
    void resetFolder(const QString& folder);

    QList<ToolsTeam> m_teams;
    PluginManage m_manage;
    QString m_currentTeam;
    QSkinButton* m_btnTeam;
    QSkinButton* m_btnReset;
    QSkinListTools* m_list;
    QSkinWebView* m_ad;
    QLabel* m_loading;
};
