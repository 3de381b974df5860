#pragma once
// Edge auto-hide of a main panel: when the pointer leaves a window that touches the right or
// the top edge of the primary screen, the window slides off that edge until a 3-pixel strip
// is left; moving the pointer over the strip (or show()) slides it back.
#include <QObject>
#include <QPointer>
#include <QWidget>

class QEvent;
class QMoveEvent;
class QResizeEvent;

class QQHideHelper : public QObject {
    Q_OBJECT
public:
    enum State { Normal = 0, Hiding = 1, Hidden = 2, Showing = 3, Shown = 4 };
    enum Side { TopSide = 0, RightSide = 1 };

    explicit QQHideHelper(QObject* parent = nullptr);
    ~QQHideHelper() override;

    void init(QWidget* target);
    void show();

    int getState() const { return m_state; }
    // The right edge the helper docks against; measured from the primary screen at
    // construction, settable for another screen layout.
    void setScreenWidth(int width) { m_screenWidth = width; }

    // Public: a window may hand the helper events of its own children as its own.
    bool eventFilter(QObject* obj, QEvent* event) override;

    void handle_leeaveEvent(QEvent* event);
    void handle_mouseMoveEvent(QMoveEvent* event);
    void handle_moveEvent(QMoveEvent* event);
    void handle_resizeEvent(QResizeEvent* event);
    void hideing();
    void showing();

    static constexpr int kTickMs = 10;
    static constexpr int kStepX = 40;
    static constexpr int kStepY = 60;
    static constexpr int kStrip = 3;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void stopHideTimer();
    void stopShowTimer();

    QPointer<QWidget> m_target;
    int m_state = Normal;
    int m_side = RightSide;
    int m_screenWidth = 0;
    int m_hideTimer = 0;
    int m_showTimer = 0;
};
