#pragma once
// The plug-in list's view: collapsible teams of square plug-in tiles in a grid that wraps with
// the view's width, each tile an icon and a name, with a percentage and a loading caption while
// its plug-in is fetched. Large (88-pixel cells, 50-pixel icons) or small (66, 30) icons.
#include "vantor/QSkinTree.h"

#include <QColor>
#include <QPixmap>

class QSkinTreePluginItem : public QSkinTreeItem {
public:
    void setIcon(const QString& path);
    const QPixmap& icon() const { return m_icon; }
    const QString& iconPath() const { return m_iconPath; }

    bool loading = false;
    int total = 0;
    int done = 0;
    int iconMode = 0;
    QString failure; // why the last fetch failed; shown until the next one
    QColor hoverColor{0xF0F3FD};
    QColor selectColor{0xFFFACD};

private:
    QPixmap m_icon;
    QString m_iconPath;
};

class QSkinTreePluginTeam : public QSkinTreeTeam {
public:
    void setIconMode(int mode);

    int cellWidth = 88;
    int cellHeight = 88;
    int iconMode = 0;
    QColor hoverColor;
    QColor selectColor;
};

class QSkinTreePlugin : public QSkinTree {
    Q_OBJECT
public:
    explicit QSkinTreePlugin(QWidget* parent);

    int addTeam(int id, const QString& name, int type, bool open);
    void addItem(int id, int teamId, const QString& name, const QString& text, const QString& iconPath);
    void setItemIcon(int id, const QString& path);
    void setIconMode(int mode);
    int getIconMode() const { return m_iconMode; }
    void setItemProcess(int teamId, int id, int total, int done, bool loading);
    // The tile shows `text` in place of its name until it loads again.
    void setItemFailed(int id, const QString& text);
    void ajustSize() override;

    QSkinTreePluginItem* tile(int id) const;

signals:
    void sig_clicked(int teamId, int itemId);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QSkinTreePluginTeam* team(int id) const;
    void paintTeam(QPainter& painter, const QSkinTreePluginTeam& team) const;
    void paintTile(QPainter& painter, const QSkinTreePluginItem& tile) const;

    int m_iconMode = 0;
    QColor m_selectColor{0xFFFACD};
    QColor m_hoverColor{0xF0F3FD};
    QColor m_background{250, 250, 250};
};
