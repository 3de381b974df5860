#include "QSkinList.h"

#include <QMouseEvent>
#include <algorithm>

void QSkinListItem::setIcon(const QString& path) {
    m_iconPath = path;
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
    for (QSkinListItem* item : items)
        delete item;
    items.clear();
}

void QSkinList::delItem(int id) {
    auto it = std::find_if(items.begin(), items.end(), [id](QSkinListItem* i) { return i->getId() == id; });
    if (it == items.end())
        return;
    delete *it;
    items.erase(it);
}

QSkinListItem* QSkinList::getItem(int id) const {
    for (QSkinListItem* item : items)
        if (item->getId() == id)
            return item;
    return nullptr;
}

void QSkinList::setItemIcon(int id, const QString& path) {
    if (QSkinListItem* item = getItem(id))
        item->setIcon(path);
    update();
}

int QSkinList::getHitItem(const QPoint& pos) const {
    for (QSkinListItem* item : items)
        if (item->isHit(pos.x(), pos.y(), false))
            return item->getId();
    return 0;
}

int QSkinList::getSelectItem() const {
    for (QSkinListItem* item : items)
        if (item->isMouseIn())
            return item->getId();
    return 0;
}

void QSkinList::mousePressEvent(QMouseEvent* event) {
    const int hit = getHitItem(event->pos());
    if (event->button() == Qt::RightButton) {
        emit sig_rclicked(hit);
    } else if (event->button() == Qt::LeftButton) {
        for (QSkinListItem* item : items)
            item->setSelect(item->isHit(event->pos().x(), event->pos().y(), false));
    }
    update();
}

void QSkinList::mouseDoubleClickEvent(QMouseEvent*) {
    const int id = getSelectItem();
    if (id != 0)
        emit sig_dbclicked(id);
}

void QSkinList::mouseMoveEvent(QMouseEvent* event) {
    for (QSkinListItem* item : items)
        item->setMouseIn(item->isHit(event->pos().x(), event->pos().y(), false));
    update();
}

void QSkinList::resizeEvent(QResizeEvent*) {
    ajustSize();
}
