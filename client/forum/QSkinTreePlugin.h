#pragma once
// The plug-in list's view: collapsible teams of square plug-in tiles in a grid that wraps with
// the view's width, each tile an icon and a name, with a percentage and a loading caption while
// its plug-in is fetched. Large (88-pixel cells, 50-pixel icons) or small (66, 30) icons.
#include "vantor/QSkinTeamTree.h"

#include <QPixmap>

// The size of every icon of a plug-in tree.
enum EnPluginIconMode { ePluginIconsLarge = 0, ePluginIconsSmall = 1 };

// A plug-in's tile: its picture is the icon; its text is not used.
class QSkinTreePluginItem : public QSkinTeamRow {
public:
    const QPixmap& icon() const { return m_icon; }
    const QString& iconPath() const { return m_iconPath; }
    void paint(QPainter* painter) const;

    bool loading = false;
    int total = 0;
    int done = 0;
    EnPluginIconMode iconMode = ePluginIconsLarge;
    QString failure; // why the last fetch failed; shown until the next one

protected:
    // A picture that does not load (a failed icon download) keeps the icon shown so far.
    void loadPicture(const QString& path) override;

private:
    QPixmap m_icon;
    QString m_iconPath;
};

class QSkinTreePluginTeam : public QSkinTeam {
public:
    void setIconMode(EnPluginIconMode mode);
    const QString& caption() const { return m_name; }

    int cellWidth = 88;
    int cellHeight = 88;
    EnPluginIconMode iconMode = ePluginIconsLarge;
};

class QSkinTreePlugin : public QSkinTeamTree<QSkinTreePluginTeam, QSkinTreePluginItem> {
    Q_OBJECT
public:
    explicit QSkinTreePlugin(QWidget* parent);

    // A tile at the end of the team, in its icon mode, even where the team shows that plug-in
    // already (the forum lists it twice); nothing when the team is missing. Laid out either way.
    void addItem(int id, int teamId, const QString& name, const QString& text, const QString& iconPath);
    void setIconMode(EnPluginIconMode mode);
    EnPluginIconMode getIconMode() const { return m_iconMode; }
    void setItemProcess(int teamId, int id, int total, int done, bool loading);
    // The tile shows `text` in place of its name until it loads again.
    void setItemFailed(int id, const QString& text);
    void ajustSize() override;

    QSkinTreePluginItem* tile(int id) const { return getRow(id); }

signals:
    void sig_clicked(int teamId, int itemId);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // A new team takes the view's icon mode.
    void teamMade(QSkinTreePluginTeam& made) override;

private:
    EnPluginIconMode m_iconMode = ePluginIconsLarge;
    QColor m_background{250, 250, 250};
};
