#pragma once
// Grids of square tool or plug-in tiles, row by row across the view's width (88-pixel cells),
// each tile a 50-pixel icon and a caption that reads "加载中..." while the tile loads.
// QSkinListTools (the tools window's) draws over a background picture with outlined gradient
// tiles in a chosen text colour; QSkinListPlugin keeps a white view and flat fills.
#include "vantor/QSkinList.h"

#include <QColor>
#include <QImage>

#include <memory>

class QSkinListToolsItem : public QSkinListItem {
public:
    QColor textColor = Qt::black;
    bool loading = false;
    QString failure; // why the last fetch failed; shown until the next one
    QString caption() const;
};

class QSkinListPluginItem : public QSkinListToolsItem {
public:
    QColor hoverColor{0xF0F3FD};
    QColor selectColor{0xFFFACD};
};

// The grid both lists share.
class QSkinTileList : public QSkinList {
    Q_OBJECT
public:
    explicit QSkinTileList(QWidget* parent);
    ~QSkinTileList() override;

    void addItem(int id, const QString& name, const QString& iconPath);
    void setItemLoading(int id, bool loading);
    // The tile shows `text` in place of its name until it loads again.
    void setItemFailed(int id, const QString& text);
    void ajustSize() override;
    QSkinListToolsItem* tile(int id) const;

protected:
    virtual QSkinListToolsItem* newTile() const = 0;
    virtual void paintBackground(QPainter& painter) = 0;
    virtual void paintTileFrame(QPainter& painter, const QSkinListToolsItem& tile) = 0;
    void paintEvent(QPaintEvent* event) override;
};

class QSkinListTools : public QSkinTileList {
    Q_OBJECT
public:
    explicit QSkinListTools(QWidget* parent);

    void setBg(const QString& path);
    void setTextColor(const QColor& color) { m_textColor = color; }

protected:
    QSkinListToolsItem* newTile() const override;
    void paintBackground(QPainter& painter) override;
    void paintTileFrame(QPainter& painter, const QSkinListToolsItem& tile) override;

private:
    std::unique_ptr<QImage> m_background;
    QColor m_textColor = Qt::black;
};

class QSkinListPlugin : public QSkinTileList {
    Q_OBJECT
public:
    explicit QSkinListPlugin(QWidget* parent);

protected:
    QSkinListToolsItem* newTile() const override { return new QSkinListPluginItem; }
    void paintBackground(QPainter& painter) override;
    void paintTileFrame(QPainter& painter, const QSkinListToolsItem& tile) override;
};
