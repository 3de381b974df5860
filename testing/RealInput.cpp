#include "testing/RealInput.h"

#include <QWidget>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {
namespace {

// Whether a window manager holds the screen's manager selection (ICCCM's WM_S<n>).
bool managed(Display* display) {
    const std::string name = "WM_S" + std::to_string(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.c_str(), False);
    return XGetSelectionOwner(display, selection) != None;
}

// X's number of a button: 1 left, 2 middle, 3 right.
unsigned int buttonNumber(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::MiddleButton:
        return 2;
    case Qt::RightButton:
        return 3;
    default:
        std::abort(); // a button the tests do not press yet
    }
}

} // namespace

WindowManager::WindowManager() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        m_error = "no X display to manage";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{"openbox", "--sm-disable"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "openbox", &actions, nullptr, argv.data(), environ) != 0) {
        m_error = "openbox could not be started";
    } else {
        m_pid = pid;
        // It takes the selection within seconds even on a loaded machine: only a hang waits
        // this long.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!managed(display)) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                m_error = "openbox ended without managing the screen";
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                m_error = "openbox did not manage the screen";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    XCloseDisplay(display);
}

WindowManager::~WindowManager() {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

RealInput::RealInput() : m_display(XOpenDisplay(nullptr)) {
    int event = 0, error = 0, major = 0, minor = 0;
    if (m_display && !XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
        XCloseDisplay(m_display);
        m_display = nullptr;
    }
}

RealInput::~RealInput() {
    if (m_display)
        XCloseDisplay(m_display);
}

void RealInput::moveTo(const QWidget* widget, QPoint at) {
    // Qt's global coordinates are the screen's, in device pixels at a scale of one.
    moveOnScreen(widget->mapToGlobal(at));
}

void RealInput::moveOnScreen(QPoint at) {
    XTestFakeMotionEvent(m_display, -1, at.x(), at.y(), CurrentTime);
    XSync(m_display, False);
}

void RealInput::press(Qt::MouseButton button) {
    XTestFakeButtonEvent(m_display, buttonNumber(button), True, CurrentTime);
    XSync(m_display, False);
}

void RealInput::release(Qt::MouseButton button) {
    XTestFakeButtonEvent(m_display, buttonNumber(button), False, CurrentTime);
    XSync(m_display, False);
}

void RealInput::click(const QWidget* widget, QPoint at, Qt::MouseButton button) {
    clickOnScreen(widget->mapToGlobal(at), button);
}

void RealInput::clickOnScreen(QPoint at, Qt::MouseButton button) {
    moveOnScreen(at);
    press(button);
    release(button);
}

void RealInput::doubleClick(const QWidget* widget, QPoint at) {
    click(widget, at);
    press();
    release();
}

void RealInput::key(Qt::Key key) {
    unsigned long keysym = 0;
    bool shift = false;
    if (key == Qt::Key_Tab) {
        keysym = XK_Tab;
    } else if (key == Qt::Key_Backtab) {
        keysym = XK_Tab;
        shift = true;
    } else if (key == Qt::Key_Return) {
        keysym = XK_Return;
    } else if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        keysym = XK_a + static_cast<unsigned long>(key - Qt::Key_A);
    } else if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        keysym = XK_0 + static_cast<unsigned long>(key - Qt::Key_0);
    } else {
        std::abort(); // a key the tests do not type yet
    }
    if (shift)
        keyCode(XK_Shift_L, true);
    keyCode(keysym, true);
    keyCode(keysym, false);
    if (shift)
        keyCode(XK_Shift_L, false);
}

void RealInput::keyCode(unsigned long keysym, bool down) {
    XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keysym), down ? True : False, CurrentTime);
    XSync(m_display, False);
}

} // namespace testing_support
