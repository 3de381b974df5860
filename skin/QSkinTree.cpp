#include "QSkinTree.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

void drawExpanderTriangle(QPainter* painter, int x, int y, bool open, int size) {
    const int h = size / 2;
    QPolygon poly;
    if (open)
        poly << QPoint(x - 1, y + 2) << QPoint(x + size - 1, y + 2) << QPoint(x + h - 1, y + h + 2);
    else
        poly << QPoint(x, y) << QPoint(x, y + size) << QPoint(x + h, y + h);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient gradient(poly.at(0), poly.at(1));
    gradient.setColorAt(0, QColor(169, 169, 169));
    gradient.setColorAt(1, QColor(88, 88, 88));
    painter->setBrush(gradient);
    painter->setPen(QColor(140, 140, 140));
    painter->drawPolygon(poly, Qt::WindingFill);
    painter->restore();
}

// ---- row ----

void QSkinTreeItem::mouseMove(QMouseEvent* event) {
    setMouseIn(isHit(event->pos().x(), event->pos().y(), false));
}

// ---- team ----

QSkinTreeTeam::~QSkinTreeTeam() {
    clear();
}

void QSkinTreeTeam::clear() {
    for (QSkinTreeItem* item : items)
        delete item;
    items.clear();
}

bool QSkinTreeTeam::delItem(int id) {
    auto it = std::find_if(items.begin(), items.end(), [id](QSkinTreeItem* i) { return i->getId() == id; });
    if (it == items.end())
        return false;
    delete *it;
    items.erase(it);
    return true;
}

QSkinTreeItem* QSkinTreeTeam::getItem(int id) const {
    for (QSkinTreeItem* item : items)
        if (item->getId() == id)
            return item;
    return nullptr;
}

bool QSkinTreeTeam::updateItem(int id, const QString& name) {
    QSkinTreeItem* item = getItem(id);
    if (!item)
        return false;
    item->setName(name);
    return true;
}

void QSkinTreeTeam::setOpen(bool isOpen) {
    if (!isOpen)
        clearSelect();
    open = isOpen;
}

void QSkinTreeTeam::mouseMove(QMouseEvent* event) {
    for (QSkinTreeItem* item : items)
        item->mouseMove(event);
}

void QSkinTreeTeam::mousePress(QMouseEvent* event) {
    for (QSkinTreeItem* item : items)
        item->setSelect(item->isHit(event->pos().x(), event->pos().y(), false));
}

bool QSkinTreeTeam::getHitItem(const QPoint& pos, int& team, int& item) const {
    if (open) {
        for (QSkinTreeItem* row : items) {
            if (row->isHit(pos.x(), pos.y(), false)) {
                team = getId();
                item = row->getId();
                return true;
            }
        }
    }
    item = 0;
    return false;
}

int QSkinTreeTeam::getNextItem(int id) const {
    auto it = std::find_if(items.begin(), items.end(), [id](QSkinTreeItem* i) { return i->getId() == id; });
    if (it == items.end() || std::next(it) == items.end())
        return 0;
    return (*std::next(it))->getId();
}

int QSkinTreeTeam::getPreItem(int id) const {
    QSkinTreeItem* previous = nullptr;
    for (QSkinTreeItem* item : items) {
        if (item->getId() == id)
            return previous ? previous->getId() : 0;
        previous = item;
    }
    return previous ? previous->getId() : 0;
}

bool QSkinTreeTeam::selectNeighbour(int neighbour) {
    QSkinTreeItem* target = neighbour != 0 ? getItem(neighbour) : nullptr;
    if (!target)
        return false;
    clearSelect();
    target->setSelect(true);
    return true;
}

bool QSkinTreeTeam::selectUp(int id) {
    return id != 0 && selectNeighbour(getPreItem(id));
}

bool QSkinTreeTeam::selectNext(int id) {
    return id != 0 && selectNeighbour(getNextItem(id));
}

bool QSkinTreeTeam::selectItem(int id) {
    clearSelect();
    QSkinTreeItem* item = getItem(id);
    if (!item)
        return false;
    item->setSelect(true);
    return true;
}

void QSkinTreeTeam::clearSelect() {
    for (QSkinTreeItem* item : items)
        item->setSelect(false);
}

int QSkinTreeTeam::getSelectItem() const {
    for (QSkinTreeItem* item : items)
        if (item->getSelect())
            return item->getId();
    return 0;
}

int QSkinTreeTeam::getTotalHeight() const {
    int height = getHeight();
    if (open)
        for (QSkinTreeItem* item : items)
            height += item->getHeight();
    return height;
}

void QSkinTreeTeam::drawTriangle(QPainter* painter, int x, int y, bool, int size) const {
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
    for (QSkinTreeTeam* team : teams)
        delete team;
    teams.clear();
}

QSkinTreeTeam* QSkinTree::findTeam(int id) const {
    for (QSkinTreeTeam* team : teams)
        if (team->getId() == id)
            return team;
    return nullptr;
}

QSkinTreeItem* QSkinTree::getItem(int id) const {
    for (QSkinTreeTeam* team : teams)
        if (QSkinTreeItem* item = team->getItem(id))
            return item;
    return nullptr;
}

int QSkinTree::getNextTeam(int id) const {
    for (size_t i = 0; i < teams.size(); ++i)
        if (teams[i]->getId() == id)
            return i + 1 < teams.size() ? teams[i + 1]->getId() : 0;
    return 0;
}

int QSkinTree::getPreTeam(int id) const {
    for (size_t i = 0; i < teams.size(); ++i)
        if (teams[i]->getId() == id)
            return i > 0 ? teams[i - 1]->getId() : 0;
    return teams.empty() ? 0 : teams.back()->getId();
}

int QSkinTree::moveTeamUp(int id) {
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
    for (QSkinTreeTeam* t : teams) {
        if (!t->getOpen())
            continue;
        const int selected = t->getSelectItem();
        if (selected != 0) {
            team = t->getId();
            item = selected;
            return;
        }
    }
}

void QSkinTree::selectUp() {
    int team = 0, item = 0;
    getSelectItem(team, item);
    if (team != 0 && item != 0)
        for (QSkinTreeTeam* t : teams)
            if (t->getId() == team && t->selectUp(item))
                break;
    update();
}

void QSkinTree::selectNext() {
    int team = 0, item = 0;
    getSelectItem(team, item);
    if (team != 0 && item != 0)
        for (QSkinTreeTeam* t : teams)
            if (t->getId() == team && t->selectNext(item))
                break;
    update();
}

void QSkinTree::selectItem(int team, int item) {
    for (QSkinTreeTeam* t : teams)
        if (t->getId() == team && t->selectItem(item))
            break;
    update();
}

void QSkinTree::updateTeam(int id, const QString& name) {
    for (QSkinTreeTeam* team : teams)
        if (team->getId() == id)
            team->setName(name);
    update();
}

void QSkinTree::delTeam(int id) {
    auto it = std::find_if(teams.begin(), teams.end(), [id](QSkinTreeTeam* t) { return t->getId() == id; });
    if (it != teams.end()) {
        delete *it;
        teams.erase(it);
    }
    ajustSize();
}

void QSkinTree::delItem(int item, int team) {
    for (QSkinTreeTeam* t : teams)
        if (t->getId() == team && t->delItem(item))
            break;
    ajustSize();
}

void QSkinTree::delItem(int item) {
    for (QSkinTreeTeam* t : teams)
        if (t->delItem(item))
            break;
    ajustSize();
}

void QSkinTree::clearTeam(int id) {
    if (QSkinTreeTeam* team = findTeam(id))
        team->clear();
    ajustSize();
}

bool QSkinTree::isItemExist(int item, int team) const {
    for (QSkinTreeTeam* t : teams)
        if (t->getId() == team && t->isExist(item))
            return true;
    return false;
}

void QSkinTree::getHitItem(const QPoint& pos, int& team, int& item) const {
    for (QSkinTreeTeam* t : teams) {
        if (t->isHit(pos.x(), pos.y(), false)) {
            team = t->getId();
            item = 0;
            return;
        }
        if (t->getHitItem(pos, team, item))
            return;
    }
}

void QSkinTree::exchangeOrder(int teamA, int teamB) {
    auto a =
        std::find_if(teams.begin(), teams.end(), [teamA](QSkinTreeTeam* t) { return t->getId() == teamA; });
    auto b =
        std::find_if(teams.begin(), teams.end(), [teamB](QSkinTreeTeam* t) { return t->getId() == teamB; });
    if (a != teams.end() && b != teams.end())
        std::iter_swap(a, b);
}

void QSkinTree::reportSelection() {
    int team = 0, item = 0;
    getSelectItem(team, item);
    if (team != 0 && item != 0)
        emit DbClicked(team, item);
}

void QSkinTree::mouseDoubleClickEvent(QMouseEvent*) {
    int team = 0, item = 0;
    getSelectItem(team, item);
    if (item != 0)
        emit DbClicked(team, item);
}

void QSkinTree::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
        selectUp();
        break;
    case Qt::Key_Down:
        selectNext();
        break;
    case Qt::Key_Return:
        reportSelection();
        break;
    default:
        break;
    }
}

void QSkinTree::resizeEvent(QResizeEvent*) {
    ajustSize();
}
