/*
 * Lays out launcher items as teams of rows, one below another, and paints each row as a grey icon
 * beside its name. ajustSize turns the team and row order into rectangles and the inner height,
 * and every change of teams, rows, order or width must run it before hits and painting are right.
 * Presses, moves and drops are hit-tested against those rectangles and come out as signals
 * carrying team and item ids, with 0 for none.
 */
#include "panel/QSkinTreeDesktop.h"

#include "vantor/QSkinLabel.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <iterator>

namespace {
// Icons are scaled to 32 by 32 and drawn at x 10; names start at x 50, past the icon.
constexpr int kIconSize = 32;
constexpr int kIconLeft = 10;
constexpr int kTextLeft = 50;
} // namespace

// ---- row ----

void QSkinTreeDesktopItem::loadPicture(const QString& path) {
    iconPath = path;
    // A failed load leaves the icon null; iconPath is still kept.
    const QImage loaded(path);
    // The aspect ratio is ignored, so an oblong picture is stretched to a square.
    icon = loaded.isNull()
               ? QImage()
               : loaded.scaled(kIconSize, kIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    iconGrey = QSkinLabel::grayCopy(icon);
}

void QSkinTreeDesktopItem::paint(QPainter* painter) const {
    paintBackground(painter);
    // No operation sets a row's state: every row shows its grey icon.
    if (!iconGrey.isNull())
        painter->drawImage(QPoint(kIconLeft, m_rect.top() + (m_rect.height() - kIconSize) / 2), iconGrey);
    QRect text = m_rect;
    text.setLeft(kTextLeft);
    painter->setPen(Qt::black);
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, shownName());
}

// ---- team ----

// One substitution: a name holding "%1" stays as it is.
QString QSkinTreeDesktopTeam::caption() const {
    // A team "Games" with 3 rows reads "Games  3".
    return QStringLiteral("%1  %2").arg(m_name, QString::number(items.size()));
}

// ---- tree ----

QSkinTreeDesktop::QSkinTreeDesktop(QWidget* parent) : QSkinTeamTree(parent) {
    // Tracking makes moves arrive without a pressed button, so hovering can mark teams and rows.
    setMouseTracking(true);
    setAcceptDrops(true);
}

QSkinTreeDesktop::~QSkinTreeDesktop() = default;

// Each team's header comes first, then the rows of an open team; rows of a closed team keep their
// old rectangles. A row with no height takes kRowHeight, so a 24-high header with two such rows
// ends at 24 + 2 × kRowHeight.
void QSkinTreeDesktop::ajustSize() {
    const int w = width();
    int y = 0;
    for (QSkinTreeTeam* t : teams) {
        t->setRect(QRect(0, y, w, t->getHeight()));
        y += t->getHeight();
        if (!t->getOpen())
            continue;
        for (QSkinTreeItem* item : t->items) {
            const int h = item->getHeight() > 0 ? item->getHeight() : kRowHeight;
            item->setRect(QRect(0, y, w, h));
            y += h;
        }
    }
    setInWidgetHeight(y);
    update();
}

void QSkinTreeDesktop::resizeEvent(QResizeEvent*) {
    ajustSize();
}

void QSkinTreeDesktop::clear() {
    QSkinTree::clear();
    ajustSize();
}

int QSkinTreeDesktop::getLastTeamId() const {
    return teams.empty() ? 0 : teams.back()->getId();
}

void QSkinTreeDesktop::setItemSize(int teamId, int id, int width, int height) {
    if (QSkinTreeDesktopTeam* t = getTeam(teamId))
        if (QSkinTreeItem* item = t->getItem(id))
            item->setRect(QRect(item->rect().topLeft(), QSize(width, height)));
    ajustSize();
}

// Returns the id now at the item's old place, which is the neighbour's. For rows 5, 7, 9, moving 7
// up gives 7, 5, 9 and returns 5. A missing team or item, or a move past either end, returns 0 and
// changes nothing.
int QSkinTreeDesktop::swapInTeam(int teamId, int id, int step) {
    QSkinTreeDesktopTeam* t = getTeam(teamId);
    if (!t)
        return 0;
    auto& items = t->items;
    const auto it =
        std::find_if(items.begin(), items.end(), [id](QSkinTreeItem* i) { return i->getId() == id; });
    if (it == items.end())
        return 0;
    if ((step < 0 && it == items.begin()) || (step > 0 && std::next(it) == items.end()))
        return 0;
    const auto other = step < 0 ? std::prev(it) : std::next(it);
    std::iter_swap(it, other);
    ajustSize();
    return (*it)->getId();
}

int QSkinTreeDesktop::moveItemUp(int teamId, int id) {
    return swapInTeam(teamId, id, -1);
}

int QSkinTreeDesktop::moveItemDown(int teamId, int id) {
    return swapInTeam(teamId, id, +1);
}

// ---- pointer, keys and drops ----

void QSkinTreeDesktop::hitAt(const QPoint& pos, int& team, int& item) const {
    // A header with no height is never hit, and a header hit reports item 0. Rows of closed teams
    // are skipped.
    team = 0;
    item = 0;
    for (QSkinTreeTeam* t : teams) {
        if (t->getHeight() != 0 && t->isHit(pos.x(), pos.y(), false)) {
            team = t->getId();
            return;
        }
        if (!t->getOpen())
            continue;
        for (QSkinTreeItem* i : t->items)
            if (i->isHit(pos.x(), pos.y(), false)) {
                team = t->getId();
                item = i->getId();
                return;
            }
    }
}

void QSkinTreeDesktop::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->pos();
    int teamId = 0;
    int item = 0;
    hitAt(pos, teamId, item);
    // A right press is reported even where nothing was hit, with zeros.
    if (event->button() == Qt::RightButton) {
        emit RClicked(teamId, item);
    } else if (event->button() == Qt::LeftButton) {
        for (QSkinTreeTeam* t : teams) {
            if (t->getHeight() != 0 && t->isHit(pos.x(), pos.y(), false)) {
                // Toggling a header ends the press: open teams do not see it and sig_clicked is
                // not emitted.
                t->setOpen(!t->getOpen());
                ajustSize();
                return;
            }
            if (t->getOpen())
                t->mousePress(event);
        }
        // Otherwise the ids from hitAt are emitted, possibly 0 and 0.
        emit sig_clicked(teamId, item);
    }
    update();
}

void QSkinTreeDesktop::mouseDoubleClickEvent(QMouseEvent* event) {
    QSkinTree::mouseDoubleClickEvent(event);
}

void QSkinTreeDesktop::keyPressEvent(QKeyEvent* event) {
    QSkinTree::keyPressEvent(event);
    update();
}

void QSkinTreeDesktop::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->pos();
    for (QSkinTreeTeam* t : teams) {
        // Every header's hover is set anew on each move, so only the header under the pointer is
        // marked.
        t->setMouseIn(t->getHeight() != 0 && t->isHit(pos.x(), pos.y(), false));
        if (!t->getOpen())
            continue;
        t->mouseMove(event);
    }
    trackHeads(pos); // the icon area is the head
    update();
}

void QSkinTreeDesktop::leaveEvent(QEvent*) {
    leaveHeads();
    for (QSkinTreeTeam* t : teams) {
        // Hover is cleared on all rows, closed teams' too.
        t->setMouseIn(false);
        for (QSkinTreeItem* item : t->items)
            item->setMouseIn(false);
    }
    update();
}

void QSkinTreeDesktop::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The whole widget is filled first, then only the teams within the event's rectangle are
    // painted.
    painter.fillRect(rect(), m_bgColor);
    paintTeams(&painter, event->rect());
}

void QSkinTreeDesktop::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags that carry a URI list are accepted.
    if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list")))
        event->acceptProposedAction();
}

void QSkinTreeDesktop::dragMoveEvent(QDragMoveEvent*) {}

void QSkinTreeDesktop::dropEvent(QDropEvent* event) {
    int teamId = 0;
    int item = 0;
    hitAt(event->pos(), teamId, item);
    // sig_test carries nothing; sig_dragEvent then gives the drop and what lies under its point,
    // with 0 where nothing does.
    emit sig_test();
    emit sig_dragEvent(event, teamId, item);
}
