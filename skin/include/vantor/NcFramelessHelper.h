#pragma once
// Moves a frameless window by dragging its surface and, when resizing is on, resizes it by a
// 5-pixel border with the matching cursor. Works as an event filter only. Where the window
// system offers its own interactive move and resize (Qt 5.15 startSystemMove/Resize), the drag
// is handed to it so frameless windows move smoothly on X11 and Wayland; elsewhere the
// helper moves the geometry itself.
#include <QHash>
#include <QObject>
#include <QPoint>
#include <QRect>

class QWidget;
class QMouseEvent;

// Which border parts a point lies on. All bounds are inclusive: the band is kBorder + 1
// pixels wide and reaches one pixel past the right and bottom of the frame.
struct NcEdgeHitState {
    bool onEdge = false;
    bool left = false;
    bool right = false;
    bool top = false;
    bool bottom = false;
    bool topLeft = false;
    bool bottomLeft = false;
    bool topRight = false;
    bool bottomRight = false;

    static constexpr int kBorder = 5;

    void reset() { *this = NcEdgeHitState(); }
    void update(const QPoint& globalPos, const QRect& frame);
    // The window system's edge set for this state (no edges when on none).
    Qt::Edges edges() const;
};

class NcFramelessHelper;

class NcFramelessTarget {
public:
    NcFramelessTarget(NcFramelessHelper* helper, QWidget* widget);
    // Gives the widget back its flags, tracking and hover state.
    void detach();
    NcFramelessTarget(const NcFramelessTarget&) = delete;
    NcFramelessTarget& operator=(const NcFramelessTarget&) = delete;

    void handleMousePress(QMouseEvent* e);
    void handleMouseRelease(QMouseEvent* e);
    void handleMouseMove(QMouseEvent* e);
    void handleHoverMove(const QPoint& globalPos);
    void handleLeave();

private:
    void updateCursor(const QPoint& globalPos);
    void resizeTo(const QPoint& globalPos);
    bool startSystemDrag();

    NcFramelessHelper* m_helper;
    QWidget* m_widget;
    bool m_leftPressed = false;
    QPoint m_dragOffset;
    NcEdgeHitState m_pressed;
    NcEdgeHitState m_hover;
    bool m_cursorChanged = false;
    Qt::WindowFlags m_savedFlags;
};

class NcFramelessHelper : public QObject {
    Q_OBJECT
public:
    explicit NcFramelessHelper(QObject* parent = nullptr);
    ~NcFramelessHelper() override;

    void attach(QWidget* widget);
    void setMovable(bool movable) { m_movable = movable; }
    void setResizable(bool resizable) { m_resizable = resizable; }
    bool isMovable() const { return m_movable; }
    bool isResizable() const { return m_resizable; }

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;

private:
    void forget(QObject* widget);

    QHash<QWidget*, NcFramelessTarget*> m_targets;
    bool m_movable = true;
    bool m_resizable = true;
};
