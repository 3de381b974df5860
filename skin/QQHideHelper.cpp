/*
 * Slides a watched window off the primary screen, leaving a strip, when the pointer leaves it
 * while it touches the right edge or the top, and slides it back on mouse movement. An event
 * filter feeds Leave and MouseMove to handlers that choose a side and start a timer. Each tick
 * moves the window one step until it reaches its end, then the timer stops and the state becomes
 * Hidden or Shown. Starting either slide kills the other timer.
 */
#include "vantor/QQHideHelper.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QScreen>
#include <QTimerEvent>
#include <QWidget>

QQHideHelper::QQHideHelper(QObject* parent) : QObject(parent) {
    // The width is read once, and every edge test below uses it.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        m_screenWidth = screen->geometry().width();
}

QQHideHelper::~QQHideHelper() {
    stopHideTimer();
    stopShowTimer();
    if (m_target)
        m_target->removeEventFilter(this);
}

void QQHideHelper::init(QWidget* target) {
    m_target = target;
    if (!target)
        return;
    target->setMouseTracking(true);
    target->installEventFilter(this);
}

void QQHideHelper::show() {
    if (!m_target)
        return;
    // show() also un-hides the target and starts sliding in from any state.
    if (m_target->isHidden())
        m_target->show();
    stopHideTimer();
    stopShowTimer();
    m_showTimer = startTimer(kTickMs);
    m_state = Showing;
}

bool QQHideHelper::eventFilter(QObject* obj, QEvent* event) {
    if (obj != m_target)
        return false;
    switch (event->type()) {
    case QEvent::MouseMove:
        // The handler reads nothing from the event, and a mouse event is no move event.
        handle_mouseMoveEvent(nullptr);
        break;
    case QEvent::Move:
        handle_moveEvent(static_cast<QMoveEvent*>(event));
        break;
    case QEvent::Leave:
        handle_leeaveEvent(event);
        break;
    default:
        break;
    }
    return false;
}

void QQHideHelper::timerEvent(QTimerEvent* event) {
    // Timer id 0 is never one started here; the stored ids use 0 to mean none.
    if (event->timerId() == 0)
        return;
    // The target went during a slide: nothing is left to move.
    if (!m_target) {
        stopHideTimer();
        stopShowTimer();
        return;
    }
    if (event->timerId() == m_hideTimer)
        hideing();
    else if (event->timerId() == m_showTimer)
        showing();
}

void QQHideHelper::handle_leeaveEvent(QEvent*) {
    // Only a window at rest starts to hide, so a leave during a slide is ignored.
    if (!m_target || (m_state != Normal && m_state != Shown))
        return;
    const QRect r = m_target->geometry();
    // The window counts as touching within one pixel, for example right at 1919 on a 1920-wide
    // screen.
    const bool atRight = r.right() >= m_screenWidth - 1;
    const bool atTop = r.top() <= 1;
    if (!atRight && !atTop)
        return;
    stopShowTimer();
    m_hideTimer = startTimer(kTickMs);
    m_state = Hiding;
    // The right side wins when the window touches both edges.
    m_side = atRight ? RightSide : TopSide;
}

void QQHideHelper::handle_mouseMoveEvent(QMoveEvent*) {
    if (!m_target || (m_state != Hiding && m_state != Hidden))
        return;
    const QRect r = m_target->geometry();
    // A window that is fully on screen has nothing to show.
    if (r.right() <= m_screenWidth && r.top() >= 0)
        return;
    m_side = r.right() > m_screenWidth ? RightSide : TopSide;
    stopHideTimer();
    m_showTimer = startTimer(kTickMs);
    m_state = Showing;
}

void QQHideHelper::handle_moveEvent(QMoveEvent*) {}

void QQHideHelper::handle_resizeEvent(QResizeEvent*) {}

void QQHideHelper::hideing() {
    if (!m_target)
        return;
    QRect r = m_target->geometry();
    if (m_side == RightSide) {
        if (r.left() >= m_screenWidth - kStrip) {
            stopHideTimer();
            m_state = Hidden;
            return;
        }
        // This is clamped so that kStrip pixels stay on screen; the next tick then sees the limit
        // and marks the window Hidden.
        r.moveLeft(qMin(r.left() + kStepX, m_screenWidth - kStrip));
    } else {
        if (r.bottom() <= kStrip) {
            stopHideTimer();
            m_state = Hidden;
            return;
        }
        // The top is clamped so the bottom edge lands inside the strip, which ends the slide on
        // the next tick.
        r.moveTop(qMax(r.top() - kStepY, kStrip - r.height()));
    }
    m_target->setGeometry(r);
}

void QQHideHelper::showing() {
    if (!m_target)
        return;
    QRect r = m_target->geometry();
    if (m_side == RightSide) {
        if (r.right() <= m_screenWidth) {
            stopShowTimer();
            m_state = Shown;
            return;
        }
        // The left is clamped so the right edge ends at the screen width.
        r.moveLeft(qMax(r.left() - kStepX, m_screenWidth - r.width()));
    } else {
        if (r.top() >= 0) {
            stopShowTimer();
            m_state = Shown;
            return;
        }
        r.moveTop(qMin(r.top() + kStepY, 0));
    }
    m_target->setGeometry(r);
}

void QQHideHelper::stopHideTimer() {
    // Zero marks no timer, so repeated stops do nothing.
    if (m_hideTimer) {
        killTimer(m_hideTimer);
        m_hideTimer = 0;
    }
}

void QQHideHelper::stopShowTimer() {
    if (m_showTimer) {
        killTimer(m_showTimer);
        m_showTimer = 0;
    }
}
