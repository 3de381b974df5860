#pragma once
// The walks that the owner-drawn lists, trees and the tab strip share. Rows, teams and tabs
// are pointers to QBaseElement records kept in display order (a std::vector or std::list);
// lookups by id take the first match, and an id of 0 means "none". Hit tests use the lists'
// form (useContains false). Team walks need the team operations that QSkinTreeTeam and
// QQTreeTeam both offer (getOpen, getSelectItem, getHitItem, selectItem, selectUp,
// selectNext). Internal to Vantor.
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QScrollArea>
#include <algorithm>
#include <iterator>

namespace ElementWalks {

template <class Elements> auto findIt(Elements& elements, int id) {
    return std::find_if(elements.begin(), elements.end(), [id](const auto* e) { return e->getId() == id; });
}

// The first element with that id, or null.
template <class Elements> auto find(const Elements& elements, int id) -> typename Elements::value_type {
    const auto it = findIt(elements, id);
    return it == elements.end() ? nullptr : *it;
}

// The id after the first element with that id; 0 when it is the last or absent.
template <class Elements> int nextId(const Elements& elements, int id) {
    auto it = findIt(elements, id);
    if (it == elements.end() || ++it == elements.end())
        return 0;
    return (*it)->getId();
}

// The id before the first element with that id; 0 when it is the first, the last element's id
// when no element has it (0 when there are none).
template <class Elements> int previousId(const Elements& elements, int id) {
    const auto it = findIt(elements, id);
    if (it == elements.end())
        return elements.empty() ? 0 : elements.back()->getId();
    return it == elements.begin() ? 0 : (*std::prev(it))->getId();
}

// Unlinks and deletes the first element with that id; false when there is none.
template <class Elements> bool deleteFirst(Elements& elements, int id) {
    const auto it = findIt(elements, id);
    if (it == elements.end())
        return false;
    delete *it;
    elements.erase(it);
    return true;
}

template <class Elements> void deleteAll(Elements& elements) {
    for (auto* e : elements)
        delete e;
    elements.clear();
}

// When both ids are found, the two elements exchange places.
template <class Elements> void swapIds(Elements& elements, int a, int b) {
    const auto first = findIt(elements, a);
    const auto second = findIt(elements, b);
    if (first != elements.end() && second != elements.end())
        std::iter_swap(first, second);
}

template <class Element> bool hits(const Element* e, const QPoint& pos) {
    return e->isHit(pos.x(), pos.y(), false);
}

// The id of the first element hit at pos; 0 when none.
template <class Elements> int hitId(const Elements& elements, const QPoint& pos) {
    for (const auto* e : elements)
        if (hits(e, pos))
            return e->getId();
    return 0;
}

// A press: every element is selected exactly when it is hit.
template <class Elements> void selectHit(const Elements& elements, const QPoint& pos) {
    for (auto* e : elements)
        e->setSelect(hits(e, pos));
}

// A pointer move: every element is under the mouse exactly when it is hit.
template <class Elements> void hoverHit(const Elements& elements, const QPoint& pos) {
    for (auto* e : elements)
        e->setMouseIn(hits(e, pos));
}

template <class Elements> int selectedId(const Elements& elements) {
    for (const auto* e : elements)
        if (e->getSelect())
            return e->getId();
    return 0;
}

template <class Elements> int hoveredId(const Elements& elements) {
    for (const auto* e : elements)
        if (e->isMouseIn())
            return e->getId();
    return 0;
}

template <class Elements> void clearSelection(const Elements& elements) {
    for (auto* e : elements)
        e->setSelect(false);
}

// Clears the selection, then selects the first element with that id; false when there is none
// (nothing is selected then).
template <class Elements> bool selectOnly(const Elements& elements, int id) {
    clearSelection(elements);
    const auto e = find(elements, id);
    if (!e)
        return false;
    e->setSelect(true);
    return true;
}

// The keyboard moves inside a team: from the row id to its neighbour (previousId or nextId),
// which becomes the only selected row; false, with nothing changed, when id is 0 or there is
// no such neighbour.
template <class Elements, class Neighbour>
bool selectNeighbour(const Elements& elements, int id, Neighbour neighbour) {
    if (id == 0)
        return false;
    const int target = neighbour(elements, id);
    if (target == 0 || !find(elements, target))
        return false;
    return selectOnly(elements, target);
}

// Header height plus, for an open team, the heights of its rows.
template <class Team, class Rows> int totalHeight(const Team& team, bool open, const Rows& rows) {
    int height = team.getHeight();
    if (open)
        for (const auto* row : rows)
            height += row->getHeight();
    return height;
}

// A team's hit test: when it is open and a row is hit, team and item take their ids and the
// result is true; otherwise item is 0 and the result false.
template <class Team, class Rows>
bool hitRow(const Team& t, bool open, const Rows& rows, const QPoint& pos, int& team, int& item) {
    if (open) {
        for (const auto* row : rows) {
            if (hits(row, pos)) {
                team = t.getId();
                item = row->getId();
                return true;
            }
        }
    }
    item = 0;
    return false;
}

// ---- teams of a tree ----

// The first open team with a selected row and that row; writes nothing when there is none.
template <class Teams> void getSelectItem(const Teams& teams, int& team, int& item) {
    for (const auto* t : teams) {
        if (!t->getOpen())
            continue;
        if (const int selected = t->getSelectItem()) {
            team = t->getId();
            item = selected;
            return;
        }
    }
}

// Runs step (team, item) on the teams with id team, in order, until one returns true.
template <class Teams, class Step> void untilDone(const Teams& teams, int team, Step step) {
    for (auto* t : teams)
        if (t->getId() == team && step(t))
            break;
}

// Up or Down: the selection moves within its team and never leaves it.
template <class Teams, class Move> void moveSelection(const Teams& teams, Move move) {
    int team = 0, item = 0;
    getSelectItem(teams, team, item);
    if (team != 0 && item != 0)
        untilDone(teams, team, [&](auto* t) { return move(t, item); });
}

// A header hit gives (team, 0); a row of an open team gives (team, row); with no hit item is 0
// and team keeps what the caller passed.
template <class Teams> void getHitItem(const Teams& teams, const QPoint& pos, int& team, int& item) {
    for (const auto* t : teams) {
        if (hits(t, pos)) {
            team = t->getId();
            item = 0;
            return;
        }
        if (t->getHitItem(pos, team, item))
            return;
    }
}

// Scrolls the tree's area so that the selected row is in sight.
template <class Tree, class Teams> void scrollToSelection(Tree* tree, const Teams& teams) {
    int team = 0, item = 0;
    getSelectItem(teams, team, item);
    for (const auto* t : teams) {
        if (t->getId() != team || !t->getOpen() || t->getSelectItem() != item)
            continue;
        if (const auto* row = t->getItem(item)) {
            const QRect r = row->rect();
            tree->getScroll()->ensureVisible(r.left(), r.center().y(), 0, r.height() / 2 + 1);
        }
        return;
    }
}

// The keys of a tree (Tree is QSkinTree or QQTree, whose signals are public): Up and Down move
// the selection within its team and bring it into sight, Return reports the selected row when
// there is one.
template <class Tree, class Teams> void keyPress(Tree* tree, const Teams& teams, int key) {
    int team = 0, item = 0;
    switch (key) {
    case Qt::Key_Up:
        tree->selectUp();
        scrollToSelection(tree, teams);
        break;
    case Qt::Key_Down:
        tree->selectNext();
        scrollToSelection(tree, teams);
        break;
    case Qt::Key_Return:
        getSelectItem(teams, team, item);
        if (team != 0 && item != 0)
            emit tree->DbClicked(team, item);
        break;
    default:
        break;
    }
}

// A double click reports the selected row (the press before it has selected it).
template <class Tree, class Teams> void doubleClick(Tree* tree, const Teams& teams) {
    int team = 0, item = 0;
    getSelectItem(teams, team, item);
    if (item != 0)
        emit tree->DbClicked(team, item);
}

} // namespace ElementWalks
