#pragma once
// Where a new top-level window goes when its code gives it no place: a window of a kind (its
// class) cascades from the last one of that kind still shown, the first sits in the middle of
// the screen, and every one stays inside the screen's available area. Clients sharing a
// display each take a slot (the first client 0, the next 1...), which moves their first
// places apart so that their windows do not cover each other. GUI thread only.
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace WindowPlacement {

constexpr int kCascadeStep = 28;

// This client's slot on its display (0 unless set).
void setClientSlot(int slot);
int clientSlot();

// The place of the first window of a kind: centred in `area`, moved left and down for the
// client's slot, never onto the screen's left edge.
QPoint firstPlace(const QSize& size, const QRect& area, int slot);
// `place` moved as little as needed for a window of `size` to lie inside `area`.
QPoint keepInside(const QPoint& place, const QSize& size, const QRect& area);
// The place after a window of the kind at `last`: one step down and right; back to the first
// place (moved right a step for each earlier wrap) where that would leave the area.
QPoint nextPlace(const QPoint& last, const QSize& size, const QRect& area, int slot);

// The place of a window of `size` in the lower right corner of `area` (a pop-up, the mini
// page): each later slot the next place leftwards, then a row up, so that the corner windows of
// clients sharing a display do not cover each other; always inside `area` as far as it fits.
QPoint cornerPlace(const QSize& size, const QRect& area, int slot);

// A size that outside data asks for, each side bounded to at least `minSide` and at most the
// screen's available area, so that the whole window and its caption buttons can be seen.
QSize sizeInside(const QSize& asked, int minSide);

// Places `window` (a top-level window about to be shown) by the rules above and remembers it
// as the last of its kind.
void place(QWidget* window);

} // namespace WindowPlacement
