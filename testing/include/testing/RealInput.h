#pragma once
// Input as a person gives it, for the tests on an X display of their own (sv_add_tests'
// XDISPLAY): the pointer moved and its button pressed, keys typed, all through the X server
// (XTest), which routes them, as a user's, to the window under the pointer or with the focus;
// and a window manager on that display, which places, frames and activates the windows.
#include "testing/TestSupport.h"

#include <QPoint>
#include <Qt>

#include <string>

class QWidget;
typedef struct _XDisplay Display;

namespace testing_support {

// A window manager (openbox) on a display, for the object's lifetime.
class WindowManager {
public:
    // On `display` (":<number>"), or the one DISPLAY names when empty. Returns once the window
    // manager frames the windows mapped on the screen, or once it has failed.
    explicit WindowManager(const std::string& display = {});
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Empty once it runs; otherwise why it does not.
    const std::string& error() const { return m_error; }
    // Whether it still runs and what it wrote, for a test's failure message.
    std::string report();

private:
    bool start(const std::string& display);
    void awaitFraming(Display* display);
    // Whether it ended (reaped here; m_exit says how).
    bool ended();

    TempDir m_folder;
    int m_pid = -1;
    std::string m_error;
    std::string m_exit;
};

class RealInput {
public:
    RealInput();
    ~RealInput();
    RealInput(const RealInput&) = delete;
    RealInput& operator=(const RealInput&) = delete;

    // Whether the display takes input through XTest.
    bool ok() const { return m_display != nullptr; }

    // Moves the pointer to `at` of `widget`.
    void moveTo(const QWidget* widget, QPoint at);
    // A button (the left one unless told) down and up where the pointer is.
    void press(Qt::MouseButton button = Qt::LeftButton);
    void release(Qt::MouseButton button = Qt::LeftButton);
    // Moves there, then a press and a release.
    void click(const QWidget* widget, QPoint at, Qt::MouseButton button = Qt::LeftButton);
    // The same at `at` of the screen: for a window of another program.
    void clickOnScreen(QPoint at, Qt::MouseButton button = Qt::LeftButton);
    // Two clicks in a row, as a double click.
    void doubleClick(const QWidget* widget, QPoint at);
    // A key down and up: Qt::Key_Tab, Qt::Key_Backtab (Shift and Tab), Qt::Key_Return,
    // Qt::Key_Space or a letter or digit; Shift and Control held around it when asked.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

private:
    // `at` of `widget` in the screen's coordinates (device pixels at a scale of one).
    QPoint onScreen(const QWidget* widget, QPoint at) const;
    void moveOnScreen(QPoint at);
    void keyCode(unsigned long keysym, bool down);

    Display* m_display = nullptr;
};

} // namespace testing_support
