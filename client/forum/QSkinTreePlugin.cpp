#include "forum/QSkinTreePlugin.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int kHeaderHeight = 30;
constexpr int kHeaderTextLeft = 27;
const QColor kHeaderHover(0xFDF5E6);

int cellSize(int mode) {
    return mode == 0 ? 88 : 66;
}

int iconSize(int mode) {
    return mode == 0 ? 50 : 30;
}

// The caption under a tile's icon, and the percentage over it while loading.
void paintCaption(QPainter& painter, const QRect& rect, const QString& caption) {
    painter.setPen(Qt::black);
    painter.drawText(rect.adjusted(0, 0, 0, -5), Qt::AlignHCenter | Qt::AlignBottom, caption);
}

} // namespace

// A picture that does not load (a failed icon download) keeps the icon shown so far.
void QSkinTreePluginItem::setIcon(const QString& path) {
    m_iconPath = path;
    QPixmap icon;
    if (!path.isEmpty() && icon.load(path))
        m_icon = icon;
}

void QSkinTreePluginTeam::setIconMode(int mode) {
    iconMode = mode;
    cellWidth = cellHeight = cellSize(mode);
    for (QSkinTreeItem* item : items)
        static_cast<QSkinTreePluginItem*>(item)->iconMode = mode;
}

QSkinTreePlugin::QSkinTreePlugin(QWidget* parent) : QSkinTree(parent) {}

QSkinTreePluginTeam* QSkinTreePlugin::team(int id) const {
    return static_cast<QSkinTreePluginTeam*>(findTeam(id));
}

QSkinTreePluginItem* QSkinTreePlugin::tile(int id) const {
    return static_cast<QSkinTreePluginItem*>(getItem(id));
}

int QSkinTreePlugin::addTeam(int id, const QString& name, int type, bool open) {
    id = newTeamId(id);
    auto* t = new QSkinTreePluginTeam;
    t->setId(id);
    t->setName(name);
    t->setType(type);
    t->open = open;
    t->setHeight(kHeaderHeight);
    t->hoverColor = m_hoverColor;
    t->selectColor = m_selectColor;
    t->setIconMode(m_iconMode);
    teams.push_back(t);
    ajustSize();
    return id;
}

void QSkinTreePlugin::addItem(int id, int teamId, const QString& name, const QString&,
                              const QString& iconPath) {
    if (QSkinTreePluginTeam* t = team(teamId)) {
        auto* item = new QSkinTreePluginItem;
        item->setId(id);
        item->setName(name);
        item->setIcon(iconPath);
        item->iconMode = t->iconMode;
        item->hoverColor = t->hoverColor;
        item->selectColor = t->selectColor;
        t->items.push_back(item);
    }
    ajustSize();
}

void QSkinTreePlugin::setItemIcon(int id, const QString& path) {
    if (QSkinTreePluginItem* item = tile(id); item && !path.isEmpty())
        item->setIcon(path);
}

void QSkinTreePlugin::setIconMode(int mode) {
    m_iconMode = mode;
    for (QSkinTreeTeam* t : teams)
        static_cast<QSkinTreePluginTeam*>(t)->setIconMode(mode);
    ajustSize();
}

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
        auto* t = static_cast<QSkinTreePluginTeam*>(base);
        t->setRect(QRect(0, y, width, kHeaderHeight));
        y += kHeaderHeight;
        const int perRow = t->cellWidth > 0 ? width / t->cellWidth : 0;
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
        const int rows = (k + perRow - 1) / perRow;
        y += rows * t->items.front()->getHeight();
    }
    setInWidgetHeight(y);
    update();
}

void QSkinTreePlugin::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    for (QSkinTreeTeam* t : teams)
        paintTeam(painter, *static_cast<QSkinTreePluginTeam*>(t));
}

void QSkinTreePlugin::paintTeam(QPainter& painter, const QSkinTreePluginTeam& t) const {
    if (t.getHeight() != 0) {
        if (t.isMouseIn())
            painter.fillRect(t.rect(), kHeaderHover);
        t.drawTriangle(&painter, 8, t.getY() + 10, t.open, 10);
        painter.setPen(Qt::black);
        painter.drawText(t.rect().adjusted(kHeaderTextLeft, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                         t.getName());
    }
    if (!t.open)
        return;
    for (QSkinTreeItem* item : t.items)
        paintTile(painter, *static_cast<QSkinTreePluginItem*>(item));
}

void QSkinTreePlugin::paintTile(QPainter& painter, const QSkinTreePluginItem& tile) const {
    const QRect r = tile.rect();
    if (tile.getSelect())
        painter.fillRect(r, tile.selectColor);
    else if (tile.isMouseIn())
        painter.fillRect(r, tile.hoverColor);
    const int s = iconSize(tile.iconMode);
    painter.drawPixmap(QRect(r.left() + (r.width() - s) / 2, r.top() + 5, s, s), tile.icon());
    QString caption = tile.failure.isEmpty() ? tile.getName() : tile.failure;
    if (tile.loading) {
        // A server that gives no length has no percentage to show.
        if (tile.total > 0) {
            const int percent = static_cast<int>(static_cast<double>(tile.done) / tile.total * 100);
            painter.setPen(QColor(100, 100, 100));
            painter.drawText(r, Qt::AlignCenter, QStringLiteral("%1%").arg(percent));
        }
        caption = QStringLiteral("加载中...");
    }
    paintCaption(painter, r, caption);
}

void QSkinTreePlugin::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->pos();
    for (QSkinTreeTeam* t : teams) {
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
    if (event->button() == Qt::RightButton) {
        emit RClicked(hitTeam, hitItem);
    } else if (event->button() == Qt::LeftButton) {
        for (QSkinTreeTeam* t : teams) {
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
