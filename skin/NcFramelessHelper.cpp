/*
 * Makes frameless top-level widgets movable and resizable by filtering their mouse and hover
 * events. NcFramelessHelper keeps one NcFramelessTarget per attached widget and deletes it when
 * the widget is destroyed or the helper goes. The target saves the widget's flags, sets frameless
 * ones, and puts the saved flags back on detach. A left press records which borders of the global
 * frame it hit and the offset to the frame corner. Later moves first try the platform's system
 * move or resize, then fall back to moving the widget or rewriting the dragged edges.
 */
#include "vantor/NcFramelessHelper.h"

#include <QEvent>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

void NcEdgeHitState::update(const QPoint& p, const QRect& frame) {
    const int x0 = frame.x(), y0 = frame.y(), w = frame.width(), h = frame.height();
    // Each band is inclusive at both ends. For example, a frame at x 100 with width 300 has left
    // covering 100 to 100+kBorder and right covering 400-kBorder to 400.
    left = p.x() >= x0 && p.x() <= x0 + kBorder;
    right = p.x() >= x0 + w - kBorder && p.x() <= x0 + w;
    top = p.y() >= y0 && p.y() <= y0 + kBorder;
    bottom = p.y() >= y0 + h - kBorder && p.y() <= y0 + h;
    // A corner exists only where two bands cross.
    topLeft = top && left;
    bottomLeft = bottom && left;
    topRight = top && right;
    bottomRight = bottom && right;
    onEdge = left || right || top || bottom;
}

Qt::Edges NcEdgeHitState::edges() const {
    Qt::Edges e;
    if (left)
        e |= Qt::LeftEdge;
    if (right)
        e |= Qt::RightEdge;
    if (top)
        e |= Qt::TopEdge;
    if (bottom)
        e |= Qt::BottomEdge;
    return e;
}

NcFramelessTarget::NcFramelessTarget(NcFramelessHelper* helper, QWidget* widget)
    : m_helper(helper), m_widget(widget), m_savedFlags(widget->windowFlags()) {
    // Visibility is read first and restored afterwards, because setWindowFlags hides the widget.
    const bool visible = widget->isVisible();
    widget->setMouseTracking(true);
    widget->setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
    // WA_Hover delivers HoverMove events, so resize cursors can follow the borders with no button
    // held.
    widget->setAttribute(Qt::WA_Hover);
    widget->setVisible(visible);
}

void NcFramelessTarget::detach() {
    // Visibility is kept for the same reason as in the constructor: restoring the flags hides the
    // widget.
    const bool visible = m_widget->isVisible();
    m_widget->setMouseTracking(false);
    m_widget->setWindowFlags(m_savedFlags);
    m_widget->setAttribute(Qt::WA_Hover, false);
    m_widget->setVisible(visible);
}

void NcFramelessTarget::handleMousePress(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    // The edge state is taken only at the press, so a drag begun on a border keeps resizing that
    // border even after the pointer leaves it.
    m_leftPressed = true;
    const QRect frame = m_widget->frameGeometry();
    m_pressed.update(e->globalPos(), frame);
    // This offset is measured from the frame's top-left, so a move keeps the grab point under the
    // pointer.
    m_dragOffset = e->globalPos() - frame.topLeft();
}

void NcFramelessTarget::handleMouseRelease(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    m_leftPressed = false;
    m_pressed.reset();
}

void NcFramelessTarget::handleMouseMove(QMouseEvent* e) {
    if (m_leftPressed) {
        // A press on an edge resizes only while resizing is enabled; otherwise it counts as a move
        // press.
        const bool resizing = m_helper->isResizable() && m_pressed.onEdge;
        if (!resizing && !m_helper->isMovable())
            return;
        // This is tried on each move while pressed. Once it succeeds the press is cleared, so
        // later moves skip this branch.
        if (startSystemDrag())
            return;
        if (resizing)
            resizeTo(e->globalPos());
        else
            m_widget->move(e->globalPos() - m_dragOffset);
    } else if (m_helper->isResizable()) {
        // Moves with no button held only reshape the cursor.
        updateCursor(e->globalPos());
    }
}

void NcFramelessTarget::handleHoverMove(const QPoint& globalPos) {
    if (m_helper->isResizable())
        updateCursor(globalPos);
}

void NcFramelessTarget::handleLeave() {
    // The cursor is kept during a drag, because the pointer can leave the widget mid-drag.
    if (!m_leftPressed)
        m_widget->unsetCursor();
}

// Hands the drag to the window manager where it offers one (it then owns the pointer until
// the button goes up, so the press is forgotten here); false where it does not.
bool NcFramelessTarget::startSystemDrag() {
    QWindow* window = m_widget->windowHandle();
    if (!window)
        return false;
    const bool resizing = m_helper->isResizable() && m_pressed.onEdge;
    const bool started = resizing ? window->startSystemResize(m_pressed.edges()) : window->startSystemMove();
    if (started) {
        m_leftPressed = false;
        m_pressed.reset();
    }
    return started;
}

void NcFramelessTarget::updateCursor(const QPoint& globalPos) {
    // A maximised or full-screen window shows no resize cursors.
    if (m_widget->isFullScreen() || m_widget->isMaximized()) {
        if (m_cursorChanged) {
            m_widget->unsetCursor();
            m_cursorChanged = false;
        }
        return;
    }
    m_hover.update(globalPos, m_widget->frameGeometry());
    // Corners are tested before single bands, so a point in two bands gets a diagonal cursor.
    if (m_hover.topLeft || m_hover.bottomRight) {
        m_widget->setCursor(Qt::SizeFDiagCursor);
    } else if (m_hover.topRight || m_hover.bottomLeft) {
        m_widget->setCursor(Qt::SizeBDiagCursor);
    } else if (m_hover.left || m_hover.right) {
        m_widget->setCursor(Qt::SizeHorCursor);
    } else if (m_hover.top || m_hover.bottom) {
        m_widget->setCursor(Qt::SizeVerCursor);
    } else {
        if (m_cursorChanged) {
            m_widget->unsetCursor();
            m_cursorChanged = false;
        }
        return;
    }
    // This records that a resize cursor is set, so unsetCursor runs only when one was set.
    m_cursorChanged = true;
}

void NcFramelessTarget::resizeTo(const QPoint& p) {
    const QRect old = m_widget->frameGeometry();
    // right() and bottom() are inclusive, and the rect is rebuilt from the two corners, so edges
    // that were not dragged stay where they were.
    int left = old.left(), top = old.top(), right = old.right(), bottom = old.bottom();
    if (m_pressed.topLeft) {
        left = p.x();
        top = p.y();
    } else if (m_pressed.bottomLeft) {
        left = p.x();
        bottom = p.y();
    } else if (m_pressed.topRight) {
        right = p.x();
        top = p.y();
    } else if (m_pressed.bottomRight) {
        right = p.x();
        bottom = p.y();
    } else if (m_pressed.left) {
        left = p.x();
    } else if (m_pressed.right) {
        right = p.x();
    } else if (m_pressed.top) {
        top = p.y();
    } else if (m_pressed.bottom) {
        bottom = p.y();
    }
    QRect r(QPoint(left, top), QPoint(right, bottom));
    // An edge dragged past the opposite one gives an invalid rect, and that move is dropped.
    if (!r.isValid())
        return;
    // Below the minimum the dragged edge goes back to where it was, not to the minimum.
    if (r.width() < m_widget->minimumWidth()) {
        // The side that did not change shows which edge was dragged. For example, when the left
        // still equals old.left(), the right edge is put back.
        if (r.left() == old.left())
            r.setRight(old.right());
        else
            r.setLeft(old.left());
    }
    if (r.height() < m_widget->minimumHeight()) {
        if (r.top() == old.top())
            r.setBottom(old.bottom());
        else
            r.setTop(old.top());
    }
    m_widget->setGeometry(r);
}

NcFramelessHelper::NcFramelessHelper(QObject* parent) : QObject(parent) {}

NcFramelessHelper::~NcFramelessHelper() {
    for (auto it = m_targets.begin(); it != m_targets.end(); ++it) {
        // The destroyed connection is dropped, so a widget destroyed later no longer calls forget
        // on this helper.
        disconnect(it.key(), &QObject::destroyed, this, nullptr);
        it.value()->detach();
        delete it.value();
    }
}

void NcFramelessHelper::attach(QWidget* widget) {
    // Null and already attached widgets are ignored, so each widget has at most one target.
    if (!widget || m_targets.contains(widget))
        return;
    m_targets.insert(widget, new NcFramelessTarget(this, widget));
    widget->installEventFilter(this);
    // A widget that goes first is only forgotten: there is nothing left to restore.
    connect(widget, &QObject::destroyed, this, [this](QObject* gone) { forget(gone); });
}

void NcFramelessHelper::forget(QObject* widget) {
    for (auto it = m_targets.begin(); it != m_targets.end(); ++it) {
        if (it.key() == widget) {
            delete it.value();
            m_targets.erase(it);
            return;
        }
    }
}

bool NcFramelessHelper::eventFilter(QObject* obj, QEvent* event) {
    // The event type is checked first, so unrelated events skip the map lookup.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Leave:
    case QEvent::HoverMove:
        break;
    default:
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(obj);
    NcFramelessTarget* target = m_targets.value(widget);
    if (!target)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        target->handleMousePress(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseButtonRelease:
        target->handleMouseRelease(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseMove:
        target->handleMouseMove(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::HoverMove:
        // Hover positions are widget-local. They are mapped to global coordinates to match the
        // frame geometry used in the hit tests.
        target->handleHoverMove(widget->mapToGlobal(static_cast<QHoverEvent*>(event)->pos()));
        break;
    default:
        // After the first switch, only Leave can reach this branch.
        target->handleLeave();
        break;
    }
    // Events are never consumed, so the widget still receives every mouse event.
    return false;
}
