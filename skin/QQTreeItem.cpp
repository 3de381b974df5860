/*
 * Holds the rows of the tree and the teams that own them. A row draws itself in one of two forms:
 * with a head picture that jiggles while flashing and turns grey when offline, or a plain desktop
 * form. A team keeps its rows in a list in display order, alongside m_index, which maps each id to
 * its first row and its number of rows, so lookups need not scan. Every insert, removal and move
 * updates both together. A team also counts its flashing rows, and its blink flag hides its
 * caption on alternate timer ticks.
 */
#include "vantor/QQTreeItem.h"

#include "ElementWalks.h"
#include "vantor/HeadPictureCache.h"
#include "vantor/QSkinTree.h"

#include <QPainter>
#include <algorithm>

namespace {
// Left edge of the head picture, left edge of the text when a head is shown, and width of the area
// that counts as the head for hover reports.
constexpr int kHeadLeft = 10;
constexpr int kTextLeft = 50;
constexpr int kHeadAreaWidth = 50;
// Offsets of the head picture through the four frames of a flash.
const QPoint kFlashOffsets[4] = {QPoint(-1, 1), QPoint(0, 0), QPoint(1, 1), QPoint(0, 0)};
} // namespace

// ---- row ----

void QQTreeItem::setIcon(const QString& path) {
    if (path.isEmpty())
        return;
    m_iconPath = path;
    const HeadPictureCache::Pictures pictures = HeadPictureCache::instance().load(path, kHeadSize);
    m_head = pictures.head;
    m_grey = pictures.grey;
}

// The given pixmap is used as it is; only its grey copy comes from the cache.
void QQTreeItem::setIcon(const QPixmap& head) {
    m_head = head;
    m_grey = HeadPictureCache::instance().greyOf(head);
}

void QQTreeItem::setCol(const QColor& hover, const QColor& select) {
    m_hoverCol = hover;
    m_selectCol = select;
}

// The left 50 pixels of the row, over its full height, count as the head, which is wider than the
// picture itself.
bool QQTreeItem::isMouseInUserHead(const QPoint& pos) const {
    return QRect(m_rect.left(), m_rect.top(), kHeadAreaWidth, m_rect.height()).contains(pos);
}

// The head is kHeadSize square, centred vertically in the row, at a fixed x of 10 from the
// widget's left.
QRect QQTreeItem::headRect() const {
    return QRect(kHeadLeft, m_rect.top() + (m_rect.height() - kHeadSize) / 2, kHeadSize, kHeadSize);
}

// Selected wins over hover; a row that is neither leaves the background as already painted.
void QQTreeItem::fill(QPainter* painter) const {
    if (m_select)
        painter->fillRect(m_rect, m_selectCol);
    else if (m_mouseIn)
        painter->fillRect(m_rect, m_hoverCol);
}

// While flashing, the head shifts by the current frame's offset. Offline rows draw the grey copy
// and any other state draws the colour head. A mark name, when set, is shown instead of the name.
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

// Without a head, the text starts where the head would be, at x 10 instead of 50.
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

// Places the header at y and, if open, each row below it, giving each the full width; returns the
// y under the team. A 30-pixel header with three 40-pixel rows at y 0 returns 150 when open and 30
// when closed. Rows of a closed team keep their old places, so hit tests must check m_open.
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

// While flashing, the caption is empty on every other tick, so the header text blinks. Friend
// style adds online and total counts: a team named Pals with 2 of 5 online reads "Pals  2/5".
QString QQTreeTeam::caption() const {
    if (m_flashing > 0 && m_blink)
        return QString();
    if (m_style == QQTreeStyleFriend)
        // One substitution: a name holding "%2" stays as it is.
        return QStringLiteral("%1  %2/%3")
            .arg(m_name, QString::number(onlineCount()), QString::number(itemCount()));
    return m_name;
}

// A header of height 0 is not drawn, but its rows still are; only desktop and friend styles draw
// rows.
void QQTreeTeam::paint(QPainter* painter, const QRect& exposed) {
    if (getHeight() != 0 && m_rect.intersects(exposed))
        drawTeamHeader(painter, m_rect, m_mouseIn, m_open, caption());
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

// Rows lie in list order from top to bottom, so the search stops at the first row that starts
// below the point.
QQTreeItem* QQTreeTeam::rowAt(const QPoint& pos) const {
    if (!m_open)
        return nullptr;
    for (QQTreeItem* row : m_items) {
        if (row->rect().top() > pos.y())
            break;
        if (ElementWalks::hits(row, pos))
            return row;
    }
    return nullptr;
}

void QQTreeTeam::pressPass(const QPoint& pos) {
    ElementWalks::selectHit(m_items, pos);
}

// Closing drops any selection in the team, so no hidden row stays selected.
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

// ---- the index ----

QQTreeTeam::Items::iterator QQTreeTeam::findRow(int id) {
    const auto it = m_index.find(id);
    return it == m_index.end() ? m_items.end() : it->second.first;
}

QQTreeTeam::Items::const_iterator QQTreeTeam::findRow(int id) const {
    const auto it = m_index.find(id);
    return it == m_index.end() ? m_items.end() : Items::const_iterator(it->second.first);
}

int QQTreeTeam::rowsWithId(int id) const {
    const auto it = m_index.find(id);
    return it == m_index.end() ? 0 : it->second.count;
}

// Must be called once the row is in the list. The new row becomes first only if it is the only one
// with its id or was put at the front; a row appended behind others of its id leaves first alone.
void QQTreeTeam::indexAdd(Items::iterator row, bool atFront) {
    IndexEntry& entry = m_index[(*row)->getId()];
    if (entry.count++ == 0 || atFront)
        entry.first = row;
}

// Must run while the row is still in the list, because finding the next row of the id walks
// forward from it; takeItem therefore erases only after this call.
void QQTreeTeam::indexRemove(Items::iterator row) {
    const int id = (*row)->getId();
    const auto it = m_index.find(id);
    if (it == m_index.end())
        return;
    if (--it->second.count == 0) {
        m_index.erase(it);
        return;
    }
    if (it->second.first == row) {
        // Only ids that several rows share come here: the next one in order becomes first.
        auto next = std::next(row);
        while ((*next)->getId() != id)
            ++next;
        it->second.first = next;
    }
}

// After a splice, the row that was first may no longer be the earliest, so a scan from the start
// finds the earliest again. With one row or none nothing is needed, because list iterators stay
// valid across a splice.
void QQTreeTeam::reindexFirst(int id) {
    const auto it = m_index.find(id);
    if (it == m_index.end() || it->second.count < 2)
        return;
    for (auto row = m_items.begin(); row != m_items.end(); ++row) {
        if ((*row)->getId() == id) {
            it->second.first = row;
            return;
        }
    }
}

// With one row it goes straight to that row; with several it walks from the first to the end,
// matching ids; with none, findRow gives end and nothing runs.
template <class F> void QQTreeTeam::forEachWithId(int id, F f) {
    const int count = rowsWithId(id);
    if (count == 1) {
        f(*findRow(id));
        return;
    }
    for (auto row = findRow(id); row != m_items.end(); ++row)
        if ((*row)->getId() == id)
            f(*row);
}

// ---- rows ----

QQTreeItem* QQTreeTeam::getItem(int id) const {
    const auto row = findRow(id);
    return row == m_items.end() ? nullptr : *row;
}

// When the last flashing row goes, m_blink is reset so the caption does not stay hidden.
void QQTreeTeam::forgetFlash(const QQTreeItem* item) {
    if (item->getFlash() && m_flashing > 0 && --m_flashing == 0)
        m_blink = false;
}

// Removes the first row with the id from the list and the index without deleting it, handing it to
// the caller; returns null when there is none.
QQTreeItem* QQTreeTeam::takeItem(int id) {
    const auto row = findRow(id);
    if (row == m_items.end())
        return nullptr;
    QQTreeItem* item = *row;
    indexRemove(row);
    m_items.erase(row);
    forgetFlash(item);
    return item;
}

// Reports whether a row was removed; deleting null does nothing.
bool QQTreeTeam::delItem(int id) {
    QQTreeItem* item = takeItem(id);
    delete item;
    return item != nullptr;
}

// The index is emptied before the rows are deleted, so no entry points at a freed row; flash state
// resets with them.
void QQTreeTeam::clearItems() {
    m_index.clear();
    ElementWalks::deleteAll(m_items);
    m_flashing = 0;
    m_blink = false;
}

// A row that already flashes when added raises the count, as when moveItem brings one from another
// team.
void QQTreeTeam::addItem(QQTreeItem* item, bool atFront) {
    const auto row = m_items.insert(atFront ? m_items.begin() : m_items.end(), item);
    indexAdd(row, atFront);
    if (item->getFlash())
        ++m_flashing;
}

// Returns 0 for an unknown id or for the last row.
int QQTreeTeam::getNextItem(int id) const {
    auto row = findRow(id);
    if (row == m_items.end() || ++row == m_items.end())
        return 0;
    return (*row)->getId();
}

// For an id that no row has, the previous row is the last one.
int QQTreeTeam::getPreItem(int id) const {
    const auto row = findRow(id);
    if (row == m_items.end())
        return m_items.empty() ? 0 : m_items.back()->getId();
    return row == m_items.begin() ? 0 : (*std::prev(row))->getId();
}

// For an id that no row has, the previous row is the last one: its id is returned, nothing moves.
int QQTreeTeam::moveItemUp(int id) {
    const int pre = getPreItem(id);
    const auto row = findRow(id);
    if (pre == 0 || row == m_items.end())
        return pre;
    // The row is spliced in front of its previous one, and both ids are reindexed because either
    // may share its id with other rows.
    const auto previous = std::prev(row);
    const int previousId = (*previous)->getId();
    m_items.splice(previous, m_items, row); // iterators stay with their rows
    reindexFirst(id);
    reindexFirst(previousId);
    return pre;
}

// The following row is spliced in front of this one. An unknown id gives next 0, so the end
// iterator is never dereferenced.
int QQTreeTeam::moveItemDown(int id) {
    const int next = getNextItem(id);
    const auto row = findRow(id);
    if (next == 0)
        return next;
    const auto following = std::next(row);
    const int followingId = (*following)->getId();
    m_items.splice(row, m_items, following);
    reindexFirst(id);
    reindexFirst(followingId);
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
    forEachWithId(id, [&](QQTreeItem* item) { item->setMarkName(name); });
}

// The count changes only when a row's flag really changes: telling a flashing row to flash again
// adds nothing.
void QQTreeTeam::setFlash(int id, bool flash) {
    forEachWithId(id, [&](QQTreeItem* item) {
        if (!item->getFlash() && flash)
            ++m_flashing;
        else if (item->getFlash() && !flash)
            forgetFlash(item);
        item->setFlash(flash);
    });
}

// Only the first row with the id changes state. Online moves it to the top of the team, offline to
// the bottom, and any other state leaves it in place.
void QQTreeTeam::setState(int id, EnQQTreeItemState state) {
    const auto row = findRow(id);
    if (row == m_items.end())
        return;
    (*row)->setState(state);
    if (state != QQTreeItemOnline && state != QQTreeItemOffline)
        return;
    m_items.splice(state == QQTreeItemOffline ? m_items.end() : m_items.begin(), m_items, row);
    reindexFirst(id);
}

// Toggles the blink and calls flash on every row, flashing or not.
void QQTreeTeam::flashTick() {
    if (m_flashing <= 0)
        return;
    m_blink = !m_blink;
    for (QQTreeItem* item : m_items)
        item->flash();
}

// Every state other than offline counts as online.
int QQTreeTeam::onlineCount() const {
    return static_cast<int>(std::count_if(m_items.begin(), m_items.end(), [](const QQTreeItem* i) {
        return i->getState() != QQTreeItemOffline;
    }));
}
