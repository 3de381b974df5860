#pragma once
// Owner-drawn list base: an ordered vector of rows that derived lists fill, lay out
// (ajustSize) and paint. The list owns its rows and reports right clicks and double clicks.
#include "vantor/QBaseElement.h"
#include "vantor/QScrollWidget.h"

#include <QPixmap>
#include <vector>

class QSkinListItem : public QBaseElement {
public:
    QSkinListItem() = default;
    virtual ~QSkinListItem() = default;

    // Stores the path; a non-empty path also loads the picture.
    void setIcon(const QString& path);
    const QString& iconPath() const { return m_iconPath; }
    const QPixmap& pixmap() const { return m_pixmap; }

protected:
    QString m_iconPath;
    QPixmap m_pixmap;
};

class QSkinList : public QScrollWidget {
    Q_OBJECT
public:
    explicit QSkinList(QWidget* parent);
    ~QSkinList() override;

    virtual void clear();
    // Layout hook: stack the rows, then setInWidgetHeight with their total height.
    virtual void ajustSize() = 0;
    // Deletes the first row with that id; the caller lays out again.
    virtual void delItem(int id);

    QSkinListItem* getItem(int id) const;
    void setItemIcon(int id, const QString& path);

signals:
    void sig_rclicked(int id);
    void sig_dbclicked(int id);

protected:
    int getHitItem(const QPoint& pos) const;
    int getSelectItem() const;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    std::vector<QSkinListItem*> items;
};
