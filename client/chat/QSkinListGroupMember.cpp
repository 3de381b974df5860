/*
 * Adds to the QSkinList base a uid index, a per-row offline flag with a running online count, and
 * owner-drawn rows with a head picture. Rows live in the base's items list, which keeps display
 * order. m_index maps each uid to the same objects for lookup, and addItem, delItem and clear keep
 * both containers in step. After removals, ajustSize restacks the rows; after additions, the inner
 * height is set by scheduleHeight on the next turn of the event loop.
 */
#include "chat/QSkinListGroupMember.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

QSkinListGroupMember::QSkinListGroupMember(QWidget* parent) : QSkinList(parent) {}

void QSkinListGroupMember::addItem(int uid, const QString& name, const QString& headPath) {
    // A listed uid is renamed in place; its position, state and head stay as they were.
    if (QSkinListGroupMemberItem* listed = row(uid)) {
        listed->setName(name);
        update();
        return;
    }
    auto* item = new QSkinListGroupMemberItem();
    item->setId(uid);
    item->setName(name);
    // Placed below the last row at the current width; the deferred step in scheduleHeight later
    // sets the width again.
    item->setRect(QRect(0, m_contentHeight, width(), QSkinListGroupMemberItem::kHeight));
    item->head.load(headPath);
    items.push_back(item);
    // Both containers hold the same pointer; delItem drops it from m_index before handing the row
    // to the base.
    m_index.insert(uid, item);
    // New rows count as online until setOffline says otherwise.
    ++m_online;
    m_contentHeight += QSkinListGroupMemberItem::kHeight;
    scheduleHeight();
    update();
}

void QSkinListGroupMember::delItem(int id) {
    QSkinListGroupMemberItem* item = row(id);
    if (!item)
        return;
    // Only a row counted as online lowers the count.
    if (!item->offline)
        --m_online;
    // Taken out of the index first, so row() no longer returns this pointer once the base has the
    // row.
    m_index.remove(id);
    QSkinList::delItem(id);
    // Rows below the removed one move up, and the content height shrinks to match.
    ajustSize();
    update();
}

void QSkinListGroupMember::clear() {
    QSkinList::clear();
    m_index.clear();
    m_online = 0;
    ajustSize();
    update();
}

QString QSkinListGroupMember::getName(int uid) const {
    const QSkinListGroupMemberItem* item = row(uid);
    return item ? item->getName() : QString();
}

QString QSkinListGroupMember::getHeadPath(int uid) const {
    const QSkinListGroupMemberItem* item = row(uid);
    return item ? item->head.path() : QString();
}

bool QSkinListGroupMember::isOffline(int uid) const {
    const QSkinListGroupMemberItem* item = row(uid);
    return item && item->offline;
}

void QSkinListGroupMember::setState(int uid, bool offline) {
    if (QSkinListGroupMemberItem* item = row(uid)) {
        if (item->offline != offline)
            m_online += offline ? -1 : 1;
        item->offline = offline;
    }
    update();
}

void QSkinListGroupMember::setOnline(int uid) {
    setState(uid, false);
}

void QSkinListGroupMember::setOffline(int uid) {
    setState(uid, true);
}

void QSkinListGroupMember::setHead(int uid, const QString& path) {
    if (QSkinListGroupMemberItem* item = row(uid)) {
        item->head.load(path);
        update();
    }
}

QList<int> QSkinListGroupMember::uids() const {
    QList<int> out;
    out.reserve(static_cast<int>(items.size()));
    for (const QSkinListItem* item : items)
        out << item->getId();
    return out;
}

void QSkinListGroupMember::ajustSize() {
    int y = 0;
    for (QSkinListItem* item : items) {
        // Each row goes directly under the previous one: rows of 30 give tops of 0, 30 and 60.
        item->setRect(QRect(0, y, width(), item->getHeight()));
        y += item->getHeight();
    }
    m_contentHeight = y;
    setInWidgetHeight(y);
}

void QSkinListGroupMember::scheduleHeight() {
    // Further additions in the same turn only raise m_contentHeight; the single queued call reads
    // the final value.
    if (m_heightPending)
        return;
    m_heightPending = true;
    // Passing this as the context object drops the call if the list is destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_heightPending = false;
        setInWidgetHeight(m_contentHeight);
        // The width may have changed meanwhile; rows take the view's width.
        for (QSkinListItem* item : items)
            item->setWidth(width());
    });
}

void QSkinListGroupMember::mousePressEvent(QMouseEvent* event) {
    // The base reports a right press on empty space as id 0: nobody to show a menu for.
    if (event->button() == Qt::RightButton) {
        // A right press is handled here in full and never reaches the base.
        const int hit = getHitItem(event->pos());
        update();
        if (hit != 0)
            emit sig_rclicked(hit);
        return;
    }
    QSkinList::mousePressEvent(event);
}

void QSkinListGroupMember::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform); // heads are scaled
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QColor(220, 220, 220));
    // A grey line along the left edge sets the list apart from what lies to its left.
    painter.drawLine(0, 0, 0, height());
    const QRect dirty = event->rect();
    for (const QSkinListItem* base : items) {
        const auto* item = static_cast<const QSkinListGroupMemberItem*>(base);
        const QRect r = item->rect();
        if (!r.intersects(dirty))
            continue;
        if (item->getSelect())
            painter.fillRect(r, QColor(242, 235, 205));
        // When picture gives null, the row shows only its name.
        if (const QImage* head = item->head.picture(item->offline))
            painter.drawImage(QRect(5, r.top() + (r.height() - MemberHead::kSize) / 2, MemberHead::kSize,
                                    MemberHead::kSize),
                              *head);
        painter.setPen(Qt::black);
        painter.drawText(r.adjusted(40, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         item->getName());
    }
}
