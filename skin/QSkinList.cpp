/*
 * Keeps a scrollable list of QSkinListItem rows in items and hands items and ids to ElementWalks
 * helpers for lookup, hit testing and deletion. A left press selects through the helpers, and a
 * right press emits sig_rclicked with the id under the mouse. A double click emits sig_dbclicked,
 * and every press and move repaints.
 */
#include "vantor/QSkinList.h"

#include "ElementWalks.h"

#include <QMouseEvent>

void QSkinListItem::setIcon(const QString& path) {
    m_iconPath = path;
    // An empty path keeps the previous pixmap; only the stored path changes.
    if (!path.isEmpty())
        m_pixmap.load(path);
}

QSkinList::QSkinList(QWidget* parent) : QScrollWidget(parent) {
    setMouseTracking(true);
}

QSkinList::~QSkinList() {
    QSkinList::clear();
}

void QSkinList::clear() {
    ElementWalks::deleteAll(items);
}

void QSkinList::delItem(int id) {
    ElementWalks::deleteFirst(items, id);
}

QSkinListItem* QSkinList::getItem(int id) const {
    return ElementWalks::find(items, id);
}

void QSkinList::setItemIcon(int id, const QString& path) {
    if (QSkinListItem* item = getItem(id))
        item->setIcon(path);
    update();
}

int QSkinList::getHitItem(const QPoint& pos) const {
    return ElementWalks::hitId(items, pos);
}

// The row under the mouse, not the selected one.
int QSkinList::getSelectItem() const {
    return ElementWalks::hoveredId(items);
}

void QSkinList::mousePressEvent(QMouseEvent* event) {
    const int hit = getHitItem(event->pos());
    if (event->button() == Qt::RightButton) {
        emit sig_rclicked(hit);
    } else if (event->button() == Qt::LeftButton) {
        ElementWalks::selectHit(items, event->pos());
    }
    update();
}

void QSkinList::mouseDoubleClickEvent(QMouseEvent*) {
    const int id = getSelectItem();
    // An id of 0 emits nothing.
    if (id != 0)
        emit sig_dbclicked(id);
}

void QSkinList::mouseMoveEvent(QMouseEvent* event) {
    ElementWalks::hoverHit(items, event->pos());
    update();
}

void QSkinList::resizeEvent(QResizeEvent*) {
    ajustSize();
}
