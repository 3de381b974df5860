#include "vantor/QQTreeItem.h"

#include "ElementWalks.h"
#include "vantor/HeadPictureCache.h"
#include "vantor/QSkinTree.h"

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
    return ElementWalks::totalHeight(*this, m_open, m_items);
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
    return ElementWalks::hitRow(*this, m_open, m_items, pos, team, item);
}

void QQTreeTeam::hoverPass(const QPoint& pos) {
    ElementWalks::hoverHit(m_items, pos);
}

void QQTreeTeam::pressPass(const QPoint& pos) {
    ElementWalks::selectHit(m_items, pos);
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

QQTreeItem* QQTreeTeam::getItem(int id) const {
    return ElementWalks::find(m_items, id);
}

void QQTreeTeam::forgetFlash(const QQTreeItem* item) {
    if (item->getFlash() && m_flashing > 0 && --m_flashing == 0)
        m_blink = false;
}

QQTreeItem* QQTreeTeam::takeItem(int id) {
    const auto it = ElementWalks::findIt(m_items, id);
    if (it == m_items.end())
        return nullptr;
    QQTreeItem* item = *it;
    m_items.erase(it);
    forgetFlash(item);
    return item;
}

bool QQTreeTeam::delItem(int id) {
    QQTreeItem* item = takeItem(id);
    delete item;
    return item != nullptr;
}

void QQTreeTeam::clearItems() {
    ElementWalks::deleteAll(m_items);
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
    return ElementWalks::nextId(m_items, id);
}

int QQTreeTeam::getPreItem(int id) const {
    return ElementWalks::previousId(m_items, id);
}

// For an id that no row has, the previous row is the last one: its id is returned, nothing moves.
int QQTreeTeam::moveItemUp(int id) {
    const int pre = getPreItem(id);
    if (pre != 0)
        ElementWalks::swapIds(m_items, id, pre);
    return pre;
}

int QQTreeTeam::moveItemDown(int id) {
    const int next = getNextItem(id);
    if (next != 0)
        ElementWalks::swapIds(m_items, id, next);
    return next;
}

void QQTreeTeam::clearSelect() {
    ElementWalks::clearSelection(m_items);
}

bool QQTreeTeam::selectItem(int id) {
    return ElementWalks::selectOnly(m_items, id);
}

bool QQTreeTeam::selectUp(int id) {
    return ElementWalks::selectNeighbour(m_items, id, ElementWalks::previousId<Items>);
}

bool QQTreeTeam::selectNext(int id) {
    return ElementWalks::selectNeighbour(m_items, id, ElementWalks::nextId<Items>);
}

int QQTreeTeam::getSelectItem() const {
    return ElementWalks::selectedId(m_items);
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
    const auto it = ElementWalks::findIt(m_items, id);
    if (it == m_items.end())
        return;
    QQTreeItem* item = *it;
    item->setState(state);
    if (state != QQTreeItemOnline && state != QQTreeItemOffline)
        return;
    m_items.erase(it);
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
