#include "QQTreeItem.h"

#include "HeadPictureCache.h"
#include "QSkinTree.h"

#include <QPainter>
#include <algorithm>

namespace {
constexpr int kHeadSize = 32;
constexpr int kHeadLeft = 10;
constexpr int kTextLeft = 50;
constexpr int kHeadAreaWidth = 50;
constexpr int kCaptionLeft = 27;
const QColor kHeaderHover(253, 245, 230);
// Offsets of the head picture through the four frames of a flash.
const QPoint kFlashOffsets[4] = {QPoint(-1, 1), QPoint(0, 0), QPoint(1, 1), QPoint(0, 0)};
} // namespace

// ---- row ----

void QQTreeItem::setIcon(const QString& path) {
    if (path.isEmpty())
        return;
    m_iconPath = path;
    const HeadPictureCache::Pictures pictures = HeadPictureCache::instance().load(path);
    m_head = pictures.head;
    m_grey = pictures.grey;
}

void QQTreeItem::setIcon(const QPixmap& head) {
    m_head = head;
    m_grey = HeadPictureCache::instance().greyOf(head);
}

void QQTreeItem::setCol(const QColor& hover, const QColor& select) {
    m_hoverCol = hover;
    m_selectCol = select;
}

bool QQTreeItem::isMouseInUserHead(const QPoint& pos) const {
    return QRect(m_rect.left(), m_rect.top(), kHeadAreaWidth, m_rect.height()).contains(pos);
}

QRect QQTreeItem::headRect() const {
    return QRect(kHeadLeft, m_rect.top() + (m_rect.height() - kHeadSize) / 2, kHeadSize, kHeadSize);
}

void QQTreeItem::fill(QPainter* painter) const {
    if (m_select)
        painter->fillRect(m_rect, m_selectCol);
    else if (m_mouseIn)
        painter->fillRect(m_rect, m_hoverCol);
}

void QQTreeItem::drawFriend(QPainter* painter) {
    fill(painter);
    QRect head = headRect();
    if (m_flash)
        head.translate(kFlashOffsets[m_flashFrame]);
    if (!m_head.isNull()) {
        if (m_state == QQTreeItemOffline)
            painter->drawImage(head, m_grey);
        else
            painter->drawPixmap(head, m_head);
    }
    QRect text = m_rect;
    text.moveLeft(kTextLeft);
    painter->setPen(m_textCol);
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, m_markName.isEmpty() ? m_name : m_markName);
}

void QQTreeItem::drawDesktop(QPainter* painter) {
    fill(painter);
    QRect text = m_rect;
    if (m_head.isNull()) {
        text.moveLeft(kHeadLeft);
    } else {
        painter->drawPixmap(headRect(), m_head);
        text.moveLeft(kTextLeft);
    }
    painter->setPen(m_textCol);
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, m_name);
}

// ---- team ----

QQTreeTeam::~QQTreeTeam() {
    clearItems();
}

int QQTreeTeam::layout(int y, int width) {
    setY(y);
    setWidth(width);
    y += getHeight();
    if (m_open) {
        for (QQTreeItem* item : m_items) {
            item->setY(y);
            item->setWidth(width);
            y += item->getHeight();
        }
    }
    return y;
}

int QQTreeTeam::totalHeight() const {
    int height = getHeight();
    if (m_open)
        for (const QQTreeItem* item : m_items)
            height += item->getHeight();
    return height;
}

QString QQTreeTeam::caption() const {
    if (m_flashing > 0 && m_blink)
        return QString();
    if (m_style == QQTreeStyleFriend)
        return QStringLiteral("%1  %2/%3").arg(m_name).arg(onlineCount()).arg(itemCount());
    return m_name;
}

void QQTreeTeam::paint(QPainter* painter, const QRect& exposed) {
    if (getHeight() != 0 && m_rect.intersects(exposed)) {
        if (m_mouseIn)
            painter->fillRect(m_rect, kHeaderHover);
        painter->setPen(Qt::black);
        drawExpanderTriangle(painter, 8, m_rect.top() + 10, m_open, 10);
        QRect text = m_rect;
        text.moveLeft(kCaptionLeft);
        painter->setPen(Qt::black);
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, caption());
    }
    if (!m_open || (m_style != QQTreeStyleDesktop && m_style != QQTreeStyleFriend))
        return;
    // Rows are stacked in order: skip those above the exposed area, stop below it.
    for (QQTreeItem* item : m_items) {
        if (item->rect().bottom() < exposed.top())
            continue;
        if (item->rect().top() > exposed.bottom())
            break;
        if (m_style == QQTreeStyleDesktop)
            item->drawDesktop(painter);
        else
            item->drawFriend(painter);
    }
}

bool QQTreeTeam::getHitItem(const QPoint& pos, int& team, int& item) const {
    if (m_open) {
        for (const QQTreeItem* row : m_items) {
            if (row->isHit(pos.x(), pos.y(), false)) {
                team = m_id;
                item = row->getId();
                return true;
            }
        }
    }
    item = 0;
    return false;
}

void QQTreeTeam::hoverPass(const QPoint& pos) {
    for (QQTreeItem* item : m_items)
        item->setMouseIn(item->isHit(pos.x(), pos.y(), false));
}

void QQTreeTeam::pressPass(const QPoint& pos) {
    for (QQTreeItem* item : m_items)
        item->setSelect(item->isHit(pos.x(), pos.y(), false));
}

void QQTreeTeam::setOpen(bool open) {
    if (!open)
        clearSelect();
    m_open = open;
}

void QQTreeTeam::setColours(const QColor& hover, const QColor& select) {
    m_hoverCol = hover;
    m_selectCol = select;
    for (QQTreeItem* item : m_items)
        item->setCol(hover, select);
}

int QQTreeTeam::indexOf(int id) const {
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->getId() == id)
            return static_cast<int>(i);
    return -1;
}

QQTreeItem* QQTreeTeam::getItem(int id) const {
    const int i = indexOf(id);
    return i < 0 ? nullptr : m_items[i];
}

void QQTreeTeam::forgetFlash(const QQTreeItem* item) {
    if (item->getFlash() && m_flashing > 0 && --m_flashing == 0)
        m_blink = false;
}

QQTreeItem* QQTreeTeam::takeItem(int id) {
    const int i = indexOf(id);
    if (i < 0)
        return nullptr;
    QQTreeItem* item = m_items[i];
    m_items.erase(m_items.begin() + i);
    forgetFlash(item);
    return item;
}

bool QQTreeTeam::delItem(int id) {
    QQTreeItem* item = takeItem(id);
    delete item;
    return item != nullptr;
}

void QQTreeTeam::clearItems() {
    for (QQTreeItem* item : m_items)
        delete item;
    m_items.clear();
    m_flashing = 0;
    m_blink = false;
}

void QQTreeTeam::addItem(QQTreeItem* item, bool atFront) {
    if (atFront)
        m_items.insert(m_items.begin(), item);
    else
        m_items.push_back(item);
    if (item->getFlash())
        ++m_flashing;
}

int QQTreeTeam::getNextItem(int id) const {
    const int i = indexOf(id);
    return i < 0 || i + 1 >= itemCount() ? 0 : m_items[i + 1]->getId();
}

int QQTreeTeam::getPreItem(int id) const {
    const int i = indexOf(id);
    if (i < 0)
        return m_items.empty() ? 0 : m_items.back()->getId();
    return i == 0 ? 0 : m_items[i - 1]->getId();
}

int QQTreeTeam::moveItemUp(int id) {
    const int pre = getPreItem(id);
    const int i = indexOf(id);
    const int j = indexOf(pre);
    if (pre != 0 && i >= 0 && j >= 0)
        std::swap(m_items[i], m_items[j]);
    return pre;
}

int QQTreeTeam::moveItemDown(int id) {
    const int next = getNextItem(id);
    if (next != 0)
        std::swap(m_items[indexOf(id)], m_items[indexOf(next)]);
    return next;
}

void QQTreeTeam::clearSelect() {
    for (QQTreeItem* item : m_items)
        item->setSelect(false);
}

bool QQTreeTeam::selectItem(int id) {
    clearSelect();
    QQTreeItem* item = getItem(id);
    if (!item)
        return false;
    item->setSelect(true);
    return true;
}

bool QQTreeTeam::selectNeighbour(int neighbour) {
    QQTreeItem* target = neighbour != 0 ? getItem(neighbour) : nullptr;
    if (!target)
        return false;
    clearSelect();
    target->setSelect(true);
    return true;
}

bool QQTreeTeam::selectUp(int id) {
    return id != 0 && selectNeighbour(getPreItem(id));
}

bool QQTreeTeam::selectNext(int id) {
    return id != 0 && selectNeighbour(getNextItem(id));
}

int QQTreeTeam::getSelectItem() const {
    for (const QQTreeItem* item : m_items)
        if (item->getSelect())
            return item->getId();
    return 0;
}

void QQTreeTeam::setMarkName(int id, const QString& name) {
    for (QQTreeItem* item : m_items)
        if (item->getId() == id)
            item->setMarkName(name);
}

void QQTreeTeam::setFlash(int id, bool flash) {
    for (QQTreeItem* item : m_items) {
        if (item->getId() != id)
            continue;
        if (!item->getFlash() && flash)
            ++m_flashing;
        else if (item->getFlash() && !flash)
            forgetFlash(item);
        item->setFlash(flash);
    }
}

void QQTreeTeam::setState(int id, EnQQTreeItemState state) {
    const int i = indexOf(id);
    if (i < 0)
        return;
    QQTreeItem* item = m_items[i];
    item->setState(state);
    if (state != QQTreeItemOnline && state != QQTreeItemOffline)
        return;
    m_items.erase(m_items.begin() + i);
    if (state == QQTreeItemOffline)
        m_items.push_back(item);
    else
        m_items.insert(m_items.begin(), item);
}

void QQTreeTeam::flashTick() {
    if (m_flashing <= 0)
        return;
    m_blink = !m_blink;
    for (QQTreeItem* item : m_items)
        item->flash();
}

int QQTreeTeam::onlineCount() const {
    return static_cast<int>(std::count_if(m_items.begin(), m_items.end(), [](const QQTreeItem* i) {
        return i->getState() != QQTreeItemOffline;
    }));
}
