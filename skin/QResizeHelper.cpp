/*
 * Keeps child controls placed relative to a parent widget as the parent resizes. create sets the
 * parent, and addCtrl does nothing until it has been called. Each addCtrl records the parent's
 * geometry and the control's geometry at that moment. resing then moves or grows each control from
 * that record by how much the parent's size has changed since.
 */
#include "vantor/QResizeHelper.h"

void QResizeHelper::create(QWidget* parent) {
    m_parent = parent;
}

void QResizeHelper::addCtrl(QWidget* ctrl, bool moveX, bool moveY, bool growW, bool growH, bool /*extra*/,
                            float scale) {
    if (!ctrl || !m_parent)
        return;
    Anchor a;
    a.ctrl = ctrl;
    a.parentRect = m_parent->geometry();
    a.ctrlRect = ctrl->geometry();
    a.moveX = moveX;
    a.moveY = moveY;
    a.growW = growW;
    a.growH = growH;
    a.scale = scale;
    m_anchors.append(a);
}

void QResizeHelper::resing() {
    if (!m_parent || m_disabled)
        return;
    const QRect now = m_parent->rect();
    for (const Anchor& a : qAsConst(m_anchors)) {
        if (!a.ctrl)
            continue;
        const int dx = now.width() - a.parentRect.width();
        const int dy = now.height() - a.parentRect.height();
        QRect g = a.ctrlRect;
        if (a.moveX) {
            // Example: the parent was 400 wide when the control was added and is 500 now, with
            // scale 0.5. Then dx is 100, both horizontal edges shift by 50, and int() drops any
            // fraction toward zero.
            const double shift = double(a.scale) * dx;
            g.setLeft(int(shift + g.left()));
            g.setRight(int(shift + a.ctrlRect.right()));
        }
        if (a.moveY) {
            g.setTop(g.top() + dy);
            g.setBottom(g.bottom() + dy);
        }
        if (a.growW)
            g.setRight(g.right() + dx);
        if (a.growH)
            g.setBottom(g.bottom() + dy);
        a.ctrl->setGeometry(g);
    }
}
