/*
 * Implements a two-level tree of teams holding rows, drawn inside a scroll widget. QSkinTree keeps
 * its teams in order, and each QSkinTreeTeam keeps its items and an open flag. Most lookups,
 * selection moves, hit tests and deletions by id are handed to ElementWalks. Changes to heights or
 * order end with ajustSize, and selection changes end with update. drawTeamHeader and
 * drawExpanderTriangle are free functions that QSkinTeam also calls.
 */
#include "vantor/QSkinTree.h"

#include <algorithm>

#include "ElementWalks.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

void drawExpanderTriangle(QPainter* painter, int x, int y, bool open, int size) {
    const int h = size / 2;
    QPolygon poly;
    // When open the triangle points down, and when closed it points right. Example: size 10 at x
    // 8, y 10 gives (7,12), (17,12), (12,17) when open, and (8,10), (8,20), (13,15) when closed.
    if (open)
        poly << QPoint(x - 1, y + 2) << QPoint(x + size - 1, y + 2) << QPoint(x + h - 1, y + h + 2);
    else
        poly << QPoint(x, y) << QPoint(x, y + size) << QPoint(x + h, y + h);
    // save and restore keep the antialiasing, brush and pen from carrying over into the caller's
    // later drawing.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // The gradient runs from the first corner to the second, light to dark.
    QLinearGradient gradient(poly.at(0), poly.at(1));
    gradient.setColorAt(0, QColor(169, 169, 169));
    gradient.setColorAt(1, QColor(88, 88, 88));
    painter->setBrush(gradient);
    painter->setPen(QColor(140, 140, 140));
    painter->drawPolygon(poly, Qt::WindingFill);
    painter->restore();
}

void drawTeamHeader(QPainter* painter, const QRect& header, bool hovered, bool open, const QString& caption) {
    // The triangle sits 8 pixels in and 10 down from the header's top-left, and the caption starts
    // 27 pixels in so it clears the triangle.
    constexpr int kCaptionLeft = 27;
    if (hovered)
        painter->fillRect(header, QColor(0xFD, 0xF5, 0xE6));
    drawExpanderTriangle(painter, header.left() + 8, header.top() + 10, open, 10);
    painter->setPen(Qt::black);
    painter->drawText(header.adjusted(kCaptionLeft, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, caption);
}

// ---- row ----

void QSkinTreeItem::mouseMove(QMouseEvent* event) {
    setMouseIn(ElementWalks::hits(this, event->pos()));
}

// ---- team ----

QSkinTreeTeam::~QSkinTreeTeam() {
    clear();
}

void QSkinTreeTeam::clear() {
    ElementWalks::deleteAll(items);
}

bool QSkinTreeTeam::delItem(int id) {
    return ElementWalks::deleteFirst(items, id);
}

QSkinTreeItem* QSkinTreeTeam::getItem(int id) const {
    return ElementWalks::find(items, id);
}

bool QSkinTreeTeam::updateItem(int id, const QString& name) {
    QSkinTreeItem* item = getItem(id);
    if (!item)
        return false;
    item->setName(name);
    return true;
}

void QSkinTreeTeam::setOpen(bool isOpen) {
    // Closing a team clears its selection first, so a collapsed team keeps no selected row.
    if (!isOpen)
        clearSelect();
    open = isOpen;
}

void QSkinTreeTeam::mouseMove(QMouseEvent* event) {
    for (QSkinTreeItem* item : items)
        item->mouseMove(event);
}

void QSkinTreeTeam::mousePress(QMouseEvent* event) {
    ElementWalks::selectHit(items, event->pos());
}

bool QSkinTreeTeam::getHitItem(const QPoint& pos, int& team, int& item) const {
    return ElementWalks::hitRow(*this, open, items, pos, team, item);
}

int QSkinTreeTeam::getNextItem(int id) const {
    return ElementWalks::nextId(items, id);
}

int QSkinTreeTeam::getPreItem(int id) const {
    return ElementWalks::previousId(items, id);
}

bool QSkinTreeTeam::selectUp(int id) {
    return ElementWalks::selectNeighbour(items, id, ElementWalks::previousId<Items>);
}

bool QSkinTreeTeam::selectNext(int id) {
    return ElementWalks::selectNeighbour(items, id, ElementWalks::nextId<Items>);
}

bool QSkinTreeTeam::selectItem(int id) {
    return ElementWalks::selectOnly(items, id);
}

void QSkinTreeTeam::clearSelect() {
    ElementWalks::clearSelection(items);
}

int QSkinTreeTeam::getSelectItem() const {
    return ElementWalks::selectedId(items);
}

int QSkinTreeTeam::getTotalHeight() const {
    return ElementWalks::totalHeight(*this, open, items);
}

void QSkinTreeTeam::drawTriangle(QPainter* painter, int x, int y, bool, int size) const {
    // The bool argument is ignored; the team's own open flag chooses the shape.
    drawExpanderTriangle(painter, x, y, open, size);
}

// ---- tree ----

QSkinTree::QSkinTree(QWidget* parent) : QScrollWidget(parent) {
    setMouseTracking(true);
}

QSkinTree::~QSkinTree() {
    QSkinTree::clear();
}

void QSkinTree::clear() {
    ElementWalks::deleteAll(teams);
    // m_headId is reset together with the teams, so it does not keep pointing at a deleted row.
    m_headId = 0;
}

void QSkinTree::trackHeads(const QPoint& pos) {
    for (QSkinTreeTeam* team : teams) {
        if (!team->getOpen())
            continue;
        for (QSkinTreeItem* item : team->items) {
            const QRect row = item->rect();
            // Only the left kHeadArea pixels of a row count as its head, and only rows in open
            // teams are checked.
            const bool inHead = QRect(row.left(), row.top(), kHeadArea, row.height()).contains(pos);
            // The walk follows team and row order. Moving from one head to a later one first emits
            // a leave for the old head and then a move for the new one.
            if (inHead && item->getId() != m_headId) {
                m_headId = item->getId();
                emit sig_move_head(m_headId);
            } else if (!inHead && item->getId() == m_headId) {
                emit sig_leave_head(m_headId);
                m_headId = 0;
            }
        }
    }
}

void QSkinTree::leaveHeads() {
    m_headId = 0;
    // The leave signal here carries 0, not the id of the head that was being tracked.
    emit sig_leave_head(0);
}

QSkinTreeItem* QSkinTree::getItem(int id) const {
    // When an id appears in several teams, the first match in team order is returned.
    for (QSkinTreeTeam* team : teams)
        if (QSkinTreeItem* item = team->getItem(id))
            return item;
    return nullptr;
}

int QSkinTree::getNextTeam(int id) const {
    return ElementWalks::nextId(teams, id);
}

int QSkinTree::getPreTeam(int id) const {
    return ElementWalks::previousId(teams, id);
}

int QSkinTree::moveTeamUp(int id) {
    // A 0 result is treated as having no neighbour: nothing is swapped or resized, and 0 is
    // returned.
    const int pre = getPreTeam(id);
    if (pre != 0) {
        exchangeOrder(id, pre);
        ajustSize();
    }
    return pre;
}

int QSkinTree::moveTeamDown(int id) {
    const int next = getNextTeam(id);
    if (next != 0) {
        exchangeOrder(id, next);
        ajustSize();
    }
    return next;
}

void QSkinTree::getSelectItem(int& team, int& item) const {
    ElementWalks::getSelectItem(teams, team, item);
}

void QSkinTree::selectUp() {
    ElementWalks::moveSelection(teams, [](QSkinTreeTeam* t, int item) { return t->selectUp(item); });
    update();
}

void QSkinTree::selectNext() {
    ElementWalks::moveSelection(teams, [](QSkinTreeTeam* t, int item) { return t->selectNext(item); });
    update();
}

void QSkinTree::selectItem(int team, int item) {
    ElementWalks::untilDone(teams, team, [item](QSkinTreeTeam* t) { return t->selectItem(item); });
    update();
}

void QSkinTree::updateTeam(int id, const QString& name) {
    // Every team with that id is renamed, not only the first one.
    for (QSkinTreeTeam* team : teams)
        if (team->getId() == id)
            team->setName(name);
    update();
}

void QSkinTree::delTeam(int id) {
    ElementWalks::deleteFirst(teams, id);
    ajustSize();
}

void QSkinTree::delItem(int item, int team) {
    ElementWalks::untilDone(teams, team, [item](QSkinTreeTeam* t) { return t->delItem(item); });
    ajustSize();
}

void QSkinTree::delItem(int item) {
    // The loop stops at the first team that reports a deletion, so a row id present in several
    // teams is removed only from the first.
    for (QSkinTreeTeam* t : teams)
        if (t->delItem(item))
            break;
    ajustSize();
}

void QSkinTree::clearTeam(int id) {
    if (QSkinTreeTeam* team = ElementWalks::find(teams, id))
        team->clear();
    ajustSize();
}

bool QSkinTree::isItemExist(int item, int team) const {
    for (QSkinTreeTeam* t : teams)
        if (t->getId() == team && t->isExist(item))
            return true;
    return false;
}

int QSkinTree::newTeamId(int id) const {
    // A nonzero id is returned as given, and 0 asks for one above the largest existing id.
    // Example: teams 2, 5 and 3 give 6, and no teams give 1. Only negative ids also give 1,
    // because the search starts at 0.
    if (id != 0)
        return id;
    for (const QSkinTreeTeam* t : teams)
        id = std::max(id, t->getId());
    return id + 1;
}

QSkinTreeTeam* QSkinTree::findTeam(int id) const {
    for (QSkinTreeTeam* t : teams)
        if (t->getId() == id)
            return t;
    return nullptr;
}

void QSkinTree::getHitItem(const QPoint& pos, int& team, int& item) const {
    ElementWalks::getHitItem(teams, pos, team, item);
}

void QSkinTree::exchangeOrder(int teamA, int teamB) {
    ElementWalks::swapIds(teams, teamA, teamB);
}

void QSkinTree::mouseDoubleClickEvent(QMouseEvent*) {
    // Double clicks, like key presses below, are handled entirely by ElementWalks with the tree
    // and its teams.
    ElementWalks::doubleClick(this, teams);
}

void QSkinTree::keyPressEvent(QKeyEvent* event) {
    ElementWalks::keyPress(this, teams, event->key());
}

void QSkinTree::resizeEvent(QResizeEvent*) {
    ajustSize();
}
