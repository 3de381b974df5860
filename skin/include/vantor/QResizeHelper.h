#pragma once
// Anchor layout: keeps registered child controls glued to the right and bottom edges of their
// parent. Each record remembers the control's and the parent's geometry at registration, so a
// layout pass depends only on the parent's current size.
#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QResizeHelper {
public:
    QResizeHelper() = default;

    // Binds the layout to its parent; must precede addCtrl.
    void create(QWidget* parent);
    // moveX/moveY shift the control by the parent's change of size (moveX scaled), growW/growH
    // stretch it by that change. extra is kept for callers and has no effect.
    void addCtrl(QWidget* ctrl, bool moveX, bool moveY, bool growW, bool growH, bool extra = false,
                 float scale = 1.0f);
    // Re-applies every record; called from the parent's resizeEvent.
    void resing();
    void setDisable(bool disable) { m_disabled = disable; }

private:
    struct Anchor {
        // Guarded: a control deleted while registered is skipped rather than touched.
        QPointer<QWidget> ctrl;
        QRect parentRect;
        QRect ctrlRect;
        bool moveX = false;
        bool moveY = false;
        bool growW = false;
        bool growH = false;
        float scale = 1.0f;
    };

    QWidget* m_parent = nullptr;
    QList<Anchor> m_anchors;
    bool m_disabled = false;
};
