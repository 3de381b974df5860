/*
 * Lays out, paints and handles the mouse for the plug-in tree. Each team is a header row
 * kTeamHeight tall, followed, while the team is open, by its tiles in a grid of square cells sized
 * by the team's icon mode. ajustSize places headers and tiles and sets the inner height. paint
 * reads the loading, progress and failure fields that setItemProcess and setItemFailed write.
 * setIconMode pushes the mode to every team and tile and lays out again, and teamMade gives new
 * teams the view's mode.
 */
#include "forum/QSkinTreePlugin.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {

int cellSize(EnPluginIconMode mode) {
    return mode == ePluginIconsLarge ? 88 : 66;
}

int iconSize(EnPluginIconMode mode) {
    return mode == ePluginIconsLarge ? 50 : 30;
}

// The caption under a tile's icon, and the percentage over it while loading.
void paintCaption(QPainter& painter, const QRect& rect, const QString& caption) {
    painter.setPen(Qt::black);
    painter.drawText(rect.adjusted(0, 0, 0, -5), Qt::AlignHCenter | Qt::AlignBottom, caption);
}

} // namespace

// The path is stored even when the load fails, so iconPath can name a file other than the one
// shown.
void QSkinTreePluginItem::loadPicture(const QString& path) {
    m_iconPath = path;
    QPixmap icon;
    if (icon.load(path))
        m_icon = icon;
}

void QSkinTreePluginItem::paint(QPainter* painter) const {
    paintBackground(painter);
    const int s = iconSize(iconMode);
    // The icon is centred in the cell: (88 - 50) / 2 = 19 pixels in for large icons, (66 - 30) / 2
    // = 18 for small ones.
    painter->drawPixmap(QRect(m_rect.left() + (m_rect.width() - s) / 2, m_rect.top() + 5, s, s), m_icon);
    QString caption = failure.isEmpty() ? getName() : failure;
    if (loading) {
        // A server that gives no length has no percentage to show.
        if (total > 0) {
            // Truncates toward zero: done 30 of total 120 shows "25%". While loading, the loading
            // caption replaces both the name and any failure text.
            const int percent = static_cast<int>(static_cast<double>(done) / total * 100);
            painter->setPen(QColor(100, 100, 100));
            painter->drawText(m_rect, Qt::AlignCenter, QStringLiteral("%1%").arg(percent));
        }
        caption = QStringLiteral("加载中...");
    }
    paintCaption(*painter, m_rect, caption);
}

void QSkinTreePluginTeam::setIconMode(EnPluginIconMode mode) {
    iconMode = mode;
    // Cells are square, so the grid spacing changes with the mode.
    cellWidth = cellHeight = cellSize(mode);
    for (QSkinTreeItem* item : items)
        static_cast<QSkinTreePluginItem*>(item)->iconMode = mode;
}

QSkinTreePlugin::QSkinTreePlugin(QWidget* parent) : QSkinTeamTree(parent) {}

void QSkinTreePlugin::teamMade(QSkinTreePluginTeam& made) {
    made.setIconMode(m_iconMode);
}

void QSkinTreePlugin::addItem(int id, int teamId, const QString& name, const QString& text,
                              const QString& iconPath) {
    // The new row takes its team's mode. An unknown team adds nothing, but teamsChanged still
    // runs.
    if (QSkinTreePluginTeam* t = getTeam(teamId))
        appendRow(*t, id, name, text, iconPath)->iconMode = t->iconMode;
    teamsChanged();
}

void QSkinTreePlugin::setIconMode(EnPluginIconMode mode) {
    m_iconMode = mode;
    for (QSkinTreeTeam* t : teams)
        team(t)->setIconMode(mode);
    ajustSize();
}

// The team id is ignored: the tile is found by its item id alone. An unknown id changes nothing
// but still repaints.
void QSkinTreePlugin::setItemProcess(int, int id, int total, int done, bool loading) {
    if (QSkinTreePluginItem* item = tile(id)) {
        item->total = total;
        item->done = done;
        item->loading = loading;
        if (loading)
            item->failure.clear();
    }
    update();
}

// Ending in failure also stops loading, so the failure text shows at once.
void QSkinTreePlugin::setItemFailed(int id, const QString& text) {
    if (QSkinTreePluginItem* item = tile(id)) {
        item->loading = false;
        item->failure = text;
    }
    update();
}

void QSkinTreePlugin::ajustSize() {
    const int width = this->width();
    int y = 0;
    for (QSkinTreeTeam* base : teams) {
        auto* t = team(base);
        t->setRect(QRect(0, y, width, kTeamHeight));
        y += kTeamHeight;
        // For example, a view 200 wide in small mode holds 200 / 66 = 3 tiles per row. The guard
        // keeps a zero cell width from dividing.
        const int perRow = t->cellWidth > 0 ? width / t->cellWidth : 0;
        // A closed or empty team, or a view narrower than one cell, takes only its header's
        // height.
        if (!t->open || t->items.empty() || perRow == 0)
            continue;
        int k = 0;
        for (QSkinTreeItem* item : t->items) {
            const int left = (k % perRow) * t->cellWidth;
            const int top = y + (k / perRow) * t->cellHeight;
            // Edges inclusive: neighbours share a border line.
            item->setRect(QRect(QPoint(left, top), QPoint(left + t->cellWidth, top + t->cellHeight)));
            ++k;
        }
        // Rounds up, so a partly filled last row still counts as a row.
        const int rows = (k + perRow - 1) / perRow;
        y += rows * t->items.front()->getHeight();
    }
    // The header heights plus the rows of every open team.
    setInWidgetHeight(y);
    update();
}

void QSkinTreePlugin::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    paintTeams(&painter, event->rect());
}

void QSkinTreePlugin::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->pos();
    for (QSkinTreeTeam* t : teams) {
        // Only open teams update their tiles' hover state. Tiles of a closed team keep whatever
        // state they had.
        t->setMouseIn(t->rect().contains(pos));
        if (!t->open)
            continue;
        for (QSkinTreeItem* item : t->items)
            item->setMouseIn(item->rect().contains(pos));
    }
    update();
}

void QSkinTreePlugin::leaveEvent(QEvent*) {
    for (QSkinTreeTeam* t : teams)
        t->setMouseIn(false);
    update();
}

void QSkinTreePlugin::mousePressEvent(QMouseEvent* event) {
    int hitTeam = 0;
    int hitItem = 0;
    getHitItem(event->pos(), hitTeam, hitItem);
    // A right click reports whatever getHitItem found, wherever the click lands.
    if (event->button() == Qt::RightButton) {
        emit RClicked(hitTeam, hitItem);
    } else if (event->button() == Qt::LeftButton) {
        for (QSkinTreeTeam* t : teams) {
            // A left click on a header toggles that team and returns, so no sig_clicked is
            // emitted.
            if (t->rect().contains(event->pos())) {
                t->setOpen(!t->open);
                ajustSize();
                return;
            }
            if (!t->open)
                continue;
            for (QSkinTreeItem* item : t->items)
                item->setSelect(item->rect().contains(event->pos()));
        }
        emit sig_clicked(hitTeam, hitItem);
    }
    update();
}
