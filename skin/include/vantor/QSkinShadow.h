#pragma once
// Drop shadow of a frameless window: a separate translucent tool window laid around its owner
// and drawn from nine pictures. It follows the owner by filtering the owner's events. It
// never takes focus or input from the owner, and it stays hidden where the window system
// cannot show translucent windows (plain X11 without a compositing manager), where it would
// paint a black frame.
#include <QImage>
#include <QWidget>

class QSkinShadow : public QWidget {
    Q_OBJECT
public:
    explicit QSkinShadow(QWidget* parent = nullptr);
    ~QSkinShadow() override;

    void create(QWidget* owner);

    // Tool, frameless, and never focused or hit by the pointer.
    static Qt::WindowFlags baseFlags() {
        return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
               Qt::WindowTransparentForInput;
    }

    // Whether translucent top-level windows are composited on this display.
    static bool translucencyAvailable();

    // Margins of the shadow window around its owner.
    static constexpr int kOffset = 13;
    static constexpr int kExtraWidth = 33;
    static constexpr int kExtraHeight = 53;

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void followOwner();
    void showBehindOwner();
    void restack();

    QWidget* m_owner = nullptr;
    QImage m_topLeft, m_top, m_topRight;
    QImage m_left, m_centre, m_right;
    QImage m_bottomLeft, m_bottom, m_bottomRight;
};
