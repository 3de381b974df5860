/*
 * Shows a scrollable tree of teams, which are group headers each holding rows such as friends, and
 * turns mouse, key and drag input into selection, opening and closing, and signals. Changes go
 * through requestLayout, which marks the layout dirty and posts one queued ensureLayout however
 * many changes come. Methods that need row positions call ensureLayout first, so they see current
 * places. Teams stack top to bottom in list order, each placing its own header and, when open, its
 * rows. A timer runs only while some row flashes and drives the blinking of teams and rows.
 */
#include "vantor/QQTree.h"

#include "ElementWalks.h"
#include "vantor/HeadPictureCache.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>

namespace {
// Starting height of a new team header, before any setTeamHeight.
constexpr int kTeamHeight = 30;
// Starting height of a new row, before any setItemSize.
constexpr int kItemHeight = 40;
// Time between flash frames; syncFlashTimer starts and stops the timer.
constexpr int kFlashIntervalMs = 250;
} // namespace

QQTree::QQTree(QWidget* parent) : QScrollWidget(parent) {
    setMouseTracking(true);
    setAcceptDrops(true);
    // The timer is a child of the tree, so Qt deletes it with the widget.
    m_flashTimer = new QTimer(this);
    m_flashTimer->setObjectName(QStringLiteral("flashTimer"));
    m_flashTimer->setInterval(kFlashIntervalMs);
    connect(m_flashTimer, &QTimer::timeout, this, &QQTree::timerFlash);
}

// Teams are owned and deleted here; the background image is owned through a raw pointer.
QQTree::~QQTree() {
    ElementWalks::deleteAll(m_teams);
    delete m_bgImage;
}

// ---- layout ----

void QQTree::requestLayout() {
    // Only the first change after a layout posts the queued call; later changes before it runs
    // just find the flag set, so ten addItem calls in a row lay out once. The flash timer is
    // synced here because added, moved or deleted rows can change which teams flash.
    if (!m_layoutDirty) {
        m_layoutDirty = true;
        QMetaObject::invokeMethod(
            this, [this] { ensureLayout(); }, Qt::QueuedConnection);
    }
    syncFlashTimer();
    update();
}

// Lays out only when a change is pending, so it may be called freely; a read that runs before the
// queued call still sees current places.
void QQTree::ensureLayout() {
    if (m_layoutDirty)
        ajustSize();
}

// Each team starts where the previous one ended: with two open teams of a 30-pixel header and two
// 40-pixel rows each, the second starts at 110 and the content is 220 plus m_bottomSpace.
void QQTree::ajustSize() {
    m_layoutDirty = false;
    // Setting the content height may take the scroll bar's width off this widget (its resize
    // event waits while the widget is hidden): lay out once more at the new width then.
    for (int pass = 0; pass < 2; ++pass) {
        const int w = width();
        int y = 0;
        for (QQTreeTeam* team : m_teams)
            y = team->layout(y, w);
        setInWidgetHeight(y + m_bottomSpace);
        // A second pass runs only when the width changed, and there is at most one.
        if (width() == w)
            break;
    }
    update();
}

void QQTree::resizeEvent(QResizeEvent* event) {
    // Places depend on the width only.
    if (event->size().width() != event->oldSize().width())
        requestLayout();
}

// ---- appearance ----

void QQTree::setStyle(EnQQTreeStyle style) {
    m_style = style;
    for (QQTreeTeam* team : m_teams)
        team->setStyle(style);
}

// Colours reach each team and, through it, each existing row; newItem gives new rows their team's
// colours.
void QQTree::setItemColor(const QColor& hover, const QColor& select) {
    m_hoverCol = hover;
    m_selectCol = select;
    for (QQTreeTeam* team : m_teams)
        team->setColours(hover, select);
}

// The image is created on first use and reloaded on each call. If loading fails it is null, and
// paintEvent fills with m_bgColor instead.
void QQTree::setBgImg(const QString& path) {
    if (!m_bgImage)
        m_bgImage = new QImage;
    m_bgImage->load(path);
}

// Every team with the id gets the height, not just the first.
void QQTree::setTeamHeight(int id, int height) {
    for (QQTreeTeam* team : m_teams)
        if (team->getId() == id)
            team->setHeight(height);
    requestLayout();
}

// Negative space is taken as 0.
void QQTree::setBottomSpace(int height) {
    m_bottomSpace = std::max(0, height);
    requestLayout();
}

// Resizes the first row with that id in the first team found with that team id. If either is
// missing nothing changes, but a layout is still requested.
void QQTree::setItemSize(int team, int item, int w, int h) {
    if (QQTreeTeam* t = findTeam(team)) {
        if (QQTreeItem* row = t->getItem(item)) {
            row->setWidth(w);
            row->setHeight(h);
        }
    }
    requestLayout();
}

// ---- teams ----

QQTreeTeam* QQTree::findTeam(int id) const {
    return ElementWalks::find(m_teams, id);
}

// An id of 0 asks for a new one above the largest in use: teams 3 and 7 give 8, and an empty tree
// gives 1. A given id is not checked, so two teams may share it. The header starts at the current
// width, 30 pixels high, with the tree's style and colours.
int QQTree::addTeam(int id, const QString& name, int type, bool open) {
    if (id == 0)
        id = getMaxTeamId() + 1;
    auto team = new QQTreeTeam;
    team->setId(id);
    team->setRect(QRect(0, 0, width(), kTeamHeight));
    team->setName(name);
    team->setType(type);
    team->setOpen(open);
    team->setStyle(m_style);
    team->setColours(m_hoverCol, m_selectCol);
    m_teams.push_back(team);
    requestLayout();
    return id;
}

// Renames every team with the id; only a repaint is needed, since names do not move anything.
void QQTree::updateTeam(int id, const QString& name) {
    for (QQTreeTeam* team : m_teams)
        if (team->getId() == id)
            team->setName(name);
    update();
}

void QQTree::delTeam(int id) {
    ElementWalks::deleteFirst(m_teams, id);
    requestLayout();
}

void QQTree::clearTeam(int id) {
    if (QQTreeTeam* team = findTeam(id))
        team->clearItems();
    requestLayout();
}

void QQTree::clear() {
    ElementWalks::deleteAll(m_teams);
    requestLayout();
}

// Lays out first so the team's rects are current for the caller.
QQTreeTeam* QQTree::getTeam(int id) {
    ensureLayout();
    return findTeam(id);
}

// Appends to out without clearing it.
void QQTree::getTeams(std::vector<QQTreeTeam*>* out) {
    ensureLayout();
    out->insert(out->end(), m_teams.begin(), m_teams.end());
}

// The last team in display order, which after moves may not be the largest id; 0 for an empty
// tree.
int QQTree::getLastTeamId() const {
    return m_teams.empty() ? 0 : m_teams.back()->getId();
}

int QQTree::getMaxTeamId() const {
    int max = 0;
    for (const QQTreeTeam* team : m_teams)
        max = std::max(max, team->getId());
    return max;
}

int QQTree::getTeamType(int id) const {
    const QQTreeTeam* team = findTeam(id);
    return team ? team->getType() : 0;
}

int QQTree::getNextTeam(int id) const {
    return ElementWalks::nextId(m_teams, id);
}

int QQTree::getPreTeam(int id) const {
    return ElementWalks::previousId(m_teams, id);
}

void QQTree::exchangeOrder(int teamA, int teamB) {
    ElementWalks::swapIds(m_teams, teamA, teamB);
}

// Swaps the team with the one before it and returns that team's id. With 0, meaning no such team,
// nothing moves and no layout is requested.
int QQTree::moveTeamUp(int id) {
    const int pre = getPreTeam(id);
    if (pre != 0) {
        exchangeOrder(id, pre);
        requestLayout();
    }
    return pre;
}

int QQTree::moveTeamDown(int id) {
    const int next = getNextTeam(id);
    if (next != 0) {
        exchangeOrder(id, next);
        requestLayout();
    }
    return next;
}

// ---- rows ----

QQTreeItem* QQTree::newItem(int id, const QString& name, const QQTreeTeam* team) const {
    auto item = new QQTreeItem;
    item->setId(id);
    item->setName(name);
    item->setRect(QRect(0, 0, team->rect().width(), kItemHeight));
    item->setCol(team->hoverColour(), team->selectColour());
    return item;
}

// Replaces: one row with the same id in that team is deleted first, so the id reappears at the
// chosen end. An unknown team drops the call. The head pixmap is used as given.
void QQTree::addItem(int itemId, int teamId, const QString& name, const QPixmap& head, bool atFront) {
    if (QQTreeTeam* team = findTeam(teamId)) {
        team->delItem(itemId);
        QQTreeItem* item = newItem(itemId, name, team);
        item->setIcon(head);
        team->addItem(item, atFront);
    }
    requestLayout();
}

// Unlike addItem, this keeps an existing row with the id and adds nothing. New rows go at the end
// with the signature, the head loaded from the path and the tree's text colour.
void QQTree::addItem2(int itemId, int teamId, const QString& name, const QString& signature,
                      const QString& headPath) {
    QQTreeTeam* team = findTeam(teamId);
    if (team && !team->isExist(itemId)) {
        QQTreeItem* item = newItem(itemId, name, team);
        item->setSightml(signature);
        item->setIcon(headPath);
        item->setTextCol(m_textCol);
        team->addItem(item, false);
    }
    requestLayout();
}

// Only the first team holding the id is updated, even if other teams list the same id.
void QQTree::updateItem(int id, const QString& name, const QString& signature) {
    for (QQTreeTeam* team : m_teams) {
        if (QQTreeItem* item = team->getItem(id)) {
            item->setName(name);
            item->setSightml(signature);
            break;
        }
    }
    update();
}

// Deletes from the first team that has the row and stops there.
void QQTree::delItem(int id) {
    for (QQTreeTeam* team : m_teams)
        if (team->delItem(id))
            break;
    requestLayout();
}

void QQTree::delItem(int itemId, int teamId) {
    ElementWalks::untilDone(m_teams, teamId, [itemId](QQTreeTeam* t) { return t->delItem(itemId); });
    requestLayout();
}

// Takes the row out of the first team with fromTeam's id that holds it and appends it to the first
// team with toTeam's id; with no such target the row is deleted. takeItem and addItem keep both
// teams' flash counts right for a flashing row. A move within one team does nothing.
void QQTree::moveItem(int toTeam, int fromTeam, int itemId) {
    if (toTeam == fromTeam)
        return;
    QQTreeItem* item = nullptr;
    for (QQTreeTeam* team : m_teams)
        if (team->getId() == fromTeam && (item = team->takeItem(itemId)) != nullptr)
            break;
    if (item) {
        if (QQTreeTeam* target = findTeam(toTeam))
            target->addItem(item, false);
        else
            delete item;
    }
    requestLayout();
}

// The first team of that id in which the row has such a neighbour moves it.
int QQTree::moveItemUp(int teamId, int itemId) {
    int pre = 0;
    ElementWalks::untilDone(m_teams, teamId,
                            [&](QQTreeTeam* t) { return (pre = t->moveItemUp(itemId)) != 0; });
    // A layout is requested only when some team of that id reported a neighbour.
    if (pre != 0)
        requestLayout();
    return pre;
}

int QQTree::moveItemDown(int teamId, int itemId) {
    int next = 0;
    ElementWalks::untilDone(m_teams, teamId,
                            [&](QQTreeTeam* t) { return (next = t->moveItemDown(itemId)) != 0; });
    if (next != 0)
        requestLayout();
    return next;
}

bool QQTree::isItemExist(int itemId, int teamId) const {
    for (const QQTreeTeam* team : m_teams)
        if (team->getId() == teamId && team->isExist(itemId))
            return true;
    return false;
}

// Lays out first so the returned row's rect is current; the first team holding the id wins.
QQTreeItem* QQTree::getItem(int id) {
    ensureLayout();
    for (QQTreeTeam* team : m_teams)
        if (QQTreeItem* item = team->getItem(id))
            return item;
    return nullptr;
}

// Only the first team holding the id is changed; the cache loads the picture at the head size.
void QQTree::setItemImg(int id, const QString& path) {
    for (QQTreeTeam* team : m_teams) {
        if (QQTreeItem* item = team->getItem(id)) {
            // The grey copy follows the new picture, so an offline friend shows the new head.
            item->setIcon(HeadPictureCache::instance().load(path, QQTreeItem::kHeadSize).head);
            break;
        }
    }
    update();
}

// Every row with the id in every team gets the mark name, which drawFriend shows instead of the
// name. No repaint is requested.
void QQTree::setMarkName(int id, const QString& name) {
    for (QQTreeTeam* team : m_teams)
        team->setMarkName(id, name);
}

void QQTree::setOnline(int id, bool online) {
    setItemState(id, online ? QQTreeItemOnline : QQTreeItemOffline);
}

// A layout is requested because online and offline states move the row to the top or bottom of its
// team.
void QQTree::setItemState(int id, EnQQTreeItemState state) {
    for (QQTreeTeam* team : m_teams)
        team->setState(id, state);
    requestLayout();
}

// ---- flashing ----

void QQTree::setFlash(int id, bool flash) {
    for (QQTreeTeam* team : m_teams)
        team->setFlash(id, flash);
    syncFlashTimer();
    update();
}

// Starts the timer only when it is idle, so a running cycle is not restarted by every change.
void QQTree::syncFlashTimer() {
    const bool flashing = std::any_of(m_teams.begin(), m_teams.end(),
                                      [](const QQTreeTeam* t) { return t->flashingCount() > 0; });
    if (flashing && !m_flashTimer->isActive())
        m_flashTimer->start();
    else if (!flashing && m_flashTimer->isActive())
        m_flashTimer->stop();
}

// Each tick advances every flashing team; once none flashes, the timer stops itself as well.
void QQTree::timerFlash() {
    bool any = false;
    for (QQTreeTeam* team : m_teams) {
        if (team->flashingCount() > 0) {
            team->flashTick();
            any = true;
        }
    }
    if (any)
        update();
    else
        m_flashTimer->stop();
}

// ---- selection ----

void QQTree::getSelectItem(int& team, int& item) const {
    ElementWalks::getSelectItem(m_teams, team, item);
}

void QQTree::selectItem(int team, int item) {
    ElementWalks::untilDone(m_teams, team, [item](QQTreeTeam* t) { return t->selectItem(item); });
    update();
}

void QQTree::selectUp() {
    ElementWalks::moveSelection(m_teams, [](QQTreeTeam* t, int item) { return t->selectUp(item); });
    update();
}

void QQTree::selectNext() {
    ElementWalks::moveSelection(m_teams, [](QQTreeTeam* t, int item) { return t->selectNext(item); });
    update();
}

void QQTree::getHitItem(const QPoint& pos, int& team, int& item) {
    ensureLayout();
    ElementWalks::getHitItem(m_teams, pos, team, item);
}

// ---- events ----

void QQTree::mousePressEvent(QMouseEvent* event) {
    int team = 0, item = 0;
    getHitItem(event->pos(), team, item);
    if (event->button() == Qt::RightButton) {
        emit RClicked(team, item);
    } else if (event->button() == Qt::LeftButton) {
        for (QQTreeTeam* t : m_teams) {
            if (ElementWalks::hits(t, event->pos())) {
                t->setOpen(!t->getOpen());
                ajustSize();
                return;
            }
            if (t->getOpen())
                t->pressPass(event->pos());
        }
        emit sig_clicked(team, item);
    }
    update();
}

void QQTree::mouseDoubleClickEvent(QMouseEvent*) {
    ElementWalks::doubleClick(this, m_teams);
}

void QQTree::mouseMoveEvent(QMouseEvent* event) {
    ensureLayout();
    const QPoint pos = event->pos();
    // Only what changed is repainted: headers whose hover flag flips, the row the pointer left
    // and the row it entered.
    QQTreeItem* hovered = nullptr;
    int hoveredTeam = 0;
    QQTreeItem* inHead = nullptr;
    for (QQTreeTeam* team : m_teams) {
        const bool onHeader = ElementWalks::hits(team, pos);
        if (team->isMouseIn() != onHeader) {
            team->setMouseIn(onHeader);
            update(team->rect());
        }
        // Only the first row under the pointer counts; once one is found, later teams are not
        // searched for rows.
        if (QQTreeItem* row = hovered ? nullptr : team->rowAt(pos)) {
            hovered = row;
            hoveredTeam = team->getId();
            if (row->isMouseInUserHead(pos))
                inHead = row;
        }
    }
    // The previous hover is found again by its ids, not kept as a pointer, so a row deleted since
    // then is simply not found and never touched.
    QQTreeItem* before = nullptr;
    if (QQTreeTeam* team = findTeam(m_hoverTeam))
        before = team->getItem(m_hoverRow);
    if (before != hovered) {
        if (before) {
            before->setMouseIn(false);
            update(before->rect());
        }
        if (hovered) {
            hovered->setMouseIn(true);
            update(hovered->rect());
        }
    }
    m_hoverTeam = hoveredTeam;
    m_hoverRow = hovered ? hovered->getId() : 0;

    // Head enter / leave reports, emitted once the tree is up to date so that a receiver may
    // change it.
    const int headBefore = m_headUnderMouse;
    const int headNow = inHead ? inHead->getId() : 0;
    // Going from one head straight to another emits the leave for the old id before the enter for
    // the new one.
    if (headBefore != 0 && headBefore != headNow) {
        m_headUnderMouse = 0;
        emit sig_leave_head(headBefore);
    }
    if (headNow != 0 && headNow != headBefore) {
        m_headUnderMouse = headNow;
        emit sig_move_head(headNow);
    }
}

// Clears header hover and the head under the mouse, and always emits sig_leave_head with 0.
void QQTree::leaveEvent(QEvent*) {
    for (QQTreeTeam* team : m_teams)
        team->setMouseIn(false);
    m_headUnderMouse = 0;
    emit sig_leave_head(0);
    update();
}

void QQTree::keyPressEvent(QKeyEvent* event) {
    ensureLayout();
    ElementWalks::keyPress(this, m_teams, event->key());
}

// The background image is stretched over the whole widget, while the colour fills only the exposed
// area. Teams are stacked downward, so painting stops at the first team that begins below the
// exposed area.
void QQTree::paintEvent(QPaintEvent* event) {
    ensureLayout();
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform); // heads are scaled
    if (m_bgImage && !m_bgImage->isNull())
        painter.drawImage(rect(), *m_bgImage);
    else
        painter.fillRect(event->rect(), m_bgColor);
    for (QQTreeTeam* team : m_teams) {
        if (team->rect().top() > event->rect().bottom())
            break;
        team->paint(&painter, event->rect());
    }
}

// Only drags that carry URI lists, such as files, are accepted.
void QQTree::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list")))
        event->acceptProposedAction();
    else
        event->ignore();
}

void QQTree::dragMoveEvent(QDragMoveEvent*) {}

// Reports the team and row under the drop point; the receivers get the event itself and decide
// what to do with it.
void QQTree::dropEvent(QDropEvent* event) {
    int team = 0, item = 0;
    getHitItem(event->pos(), team, item);
    emit sig_test();
    emit sig_dragEvent(event, team, item);
}
