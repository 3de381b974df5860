#include "vantor/WindowPlacement.h"

#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QVector>
#include <QWidget>

#include <algorithm>

namespace WindowPlacement {
namespace {

int g_slot = 0;

// The windows of each kind in the order they were placed; closed ones drop out as they go.
QHash<QByteArray, QVector<QPointer<QWidget>>>& placed() {
    static QHash<QByteArray, QVector<QPointer<QWidget>>> windows;
    return windows;
}

QRect availableArea() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

bool fits(const QPoint& place, const QSize& size, const QRect& area) {
    return area.contains(QRect(place, size));
}

} // namespace

void setClientSlot(int slot) {
    g_slot = std::max(0, slot);
}

int clientSlot() {
    return g_slot;
}

QPoint keepInside(const QPoint& place, const QSize& size, const QRect& area) {
    const int x = std::max(area.left(), std::min(place.x(), area.right() + 1 - size.width()));
    const int y = std::max(area.top(), std::min(place.y(), area.bottom() + 1 - size.height()));
    return QPoint(x, y);
}

QPoint firstPlace(const QSize& size, const QRect& area, int slot) {
    const QPoint centred(area.left() + (area.width() - size.width()) / 2,
                         area.top() + (area.height() - size.height()) / 2);
    // Half a window to the left (the panels of later clients line up leftwards from the right
    // edge) and a little down for each client before this one; a wide window stops a cascade
    // step short of the left edge.
    const int shifted = centred.x() - slot * (size.width() / 2 + 20);
    const int x =
        slot == 0 ? centred.x() : std::min(centred.x(), std::max(shifted, area.left() + kCascadeStep));
    return keepInside(QPoint(x, centred.y() + slot * 40), size, area);
}

QPoint nextPlace(const QPoint& last, const QSize& size, const QRect& area, int slot) {
    const QPoint step(kCascadeStep, kCascadeStep);
    const QPoint next = last + step;
    if (fits(next, size, area))
        return next;
    // Back to the top of the cascade, a step to the right of the column that started there.
    const QPoint first = firstPlace(size, area, slot);
    const QPoint top = QPoint(last.x() - (last.y() - first.y()) + kCascadeStep, first.y());
    return fits(top, size, area) ? top : keepInside(first, size, area);
}

QPoint cornerPlace(const QSize& size, const QRect& area, int slot) {
    const int perRow = std::max(1, area.width() / std::max(1, size.width()));
    const int column = std::max(0, slot) % perRow;
    const int row = std::max(0, slot) / perRow;
    const QPoint place(area.right() + 1 - size.width() * (column + 1),
                       area.bottom() + 1 - size.height() * (row + 1));
    return keepInside(place, size, area);
}

QSize sizeInside(const QSize& asked, int minSide) {
    const QSize area = availableArea().size();
    return QSize(std::clamp(asked.width(), minSide, std::max(minSide, area.width())),
                 std::clamp(asked.height(), minSide, std::max(minSide, area.height())));
}

void place(QWidget* window) {
    if (!window)
        return;
    const QRect area = availableArea();
    const QSize size = window->frameGeometry().size().expandedTo(window->size());
    QVector<QPointer<QWidget>>& kind = placed()[window->metaObject()->className()];
    kind.erase(std::remove_if(kind.begin(), kind.end(),
                              [window](const QPointer<QWidget>& w) {
                                  return w.isNull() || w == window || !w->isVisible();
                              }),
               kind.end());
    const QPoint where =
        kind.isEmpty() ? firstPlace(size, area, g_slot) : nextPlace(kind.last()->pos(), size, area, g_slot);
    window->move(where);
    kind.append(window);
}

} // namespace WindowPlacement
