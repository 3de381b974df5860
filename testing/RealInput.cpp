#include "testing/RealInput.h"

#include <QWidget>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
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

// Whether one of `probes` was put in a frame, among the events that came so far.
bool framedOne(Display* display, const std::vector<Window>& probes) {
    bool reparented = false;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        reparented = reparented ||
                     (event.type == ReparentNotify && event.xreparent.parent != DefaultRootWindow(display) &&
                      std::find(probes.begin(), probes.end(), event.xreparent.window) != probes.end());
    }
    return reparented;
}

// A small window of `display`'s, mapped, its changes of place reported.
Window mapProbe(Display* display) {
    const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 8, 8, 0, 0, 0);
    XSelectInput(display, probe, StructureNotifyMask);
    XMapWindow(display, probe);
    XFlush(display);
    return probe;
}

// Waits for the display to send an event, a tenth of a second at most.
void awaitEvent(Display* display) {
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    ::poll(&p, 1, 100);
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

WindowManager::WindowManager(const std::string& displayName) {
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display) {
        m_error = "no X display to manage";
        return;
    }
    if (start(DisplayString(display)))
        awaitFraming(display);
    XCloseDisplay(display);
}

bool WindowManager::start(const std::string& display) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // What it says goes to a file of its own, kept for a test's failure message (report()).
    const std::string said = m_folder.file("said.log");
    posix_spawn_file_actions_addopen(&actions, 1, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Its settings and log in a home of its own: those of the user who runs the tests, and the
    // log that each window manager of a parallel run would write over, stay untouched.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0 &&
            entry.rfind("XDG_CACHE_HOME=", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("HOME=" + m_folder.path());
    env.push_back("DISPLAY=" + display);
    std::vector<std::string> args{"openbox", "--sm-disable"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const bool started = ::posix_spawnp(&pid, "openbox", &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) {
        m_error = "openbox could not be started";
        return false;
    }
    m_pid = pid;
    return true;
}

// Openbox takes the selection before it handles windows, and a window mapped in its first moments
// is never framed nor shown: the tests' windows come once it has framed one of this connection's.
// A probe is mapped each second until one is framed, so that a probe it lost does not stop the
// wait, nor a slow start fail it.
void WindowManager::awaitFraming(Display* display) {
    const auto deadline = std::chrono::steady_clock::now() + kHangDeadline;
    const auto failed = [&](const char* why) {
        if (ended())
            m_error = "openbox ended";
        else if (std::chrono::steady_clock::now() > deadline)
            m_error = why;
        else
            return false;
        m_error += "; " + report();
        return true;
    };
    while (!managed(display)) {
        if (failed("openbox did not manage the screen"))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<Window> probes;
    auto nextProbe = std::chrono::steady_clock::now();
    while (!framedOne(display, probes) && !failed("openbox framed no window")) {
        if (std::chrono::steady_clock::now() >= nextProbe) {
            probes.push_back(mapProbe(display));
            nextProbe = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        }
        awaitEvent(display);
    }
    for (Window probe : probes)
        XDestroyWindow(display, probe);
    XSync(display, False);
}

WindowManager::~WindowManager() {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

bool WindowManager::ended() {
    int status = 0;
    if (m_pid <= 0 || ::waitpid(m_pid, &status, WNOHANG) != m_pid)
        return m_pid <= 0;
    m_pid = -1;
    m_exit = WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status))
                               : "ended by signal " + std::to_string(WTERMSIG(status));
    return true;
}

std::string WindowManager::report() {
    std::string said;
    for (const char* log : {"said.log", ".cache/openbox/openbox.log"}) {
        std::ifstream file(m_folder.file(log));
        said.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return (ended() ? "openbox " + m_exit : std::string("openbox runs")) +
           "; it said: " + (said.empty() ? "nothing" : said);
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
    moveOnScreen(onScreen(widget, at));
}

// Asks the X server where the window is now: Qt learns of the window manager's placing and moving
// only as their events come, so its own global coordinates may still be those of before.
QPoint RealInput::onScreen(const QWidget* widget, QPoint at) const {
    const QWidget* window = widget->window();
    const QPoint inWindow = widget->mapTo(window, at);
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(m_display, static_cast<Window>(window->winId()), DefaultRootWindow(m_display),
                          inWindow.x(), inWindow.y(), &x, &y, &child);
    return {x, y};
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
    clickOnScreen(onScreen(widget, at), button);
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

void RealInput::key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    unsigned long keysym = 0;
    if (key == Qt::Key_Tab) {
        keysym = XK_Tab;
    } else if (key == Qt::Key_Backtab) {
        keysym = XK_Tab;
        modifiers |= Qt::ShiftModifier;
    } else if (key == Qt::Key_Return) {
        keysym = XK_Return;
    } else if (key == Qt::Key_Space) {
        keysym = XK_space;
    } else if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        keysym = XK_a + static_cast<unsigned long>(key - Qt::Key_A);
    } else if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        keysym = XK_0 + static_cast<unsigned long>(key - Qt::Key_0);
    } else {
        std::abort(); // a key the tests do not type yet
    }
    if (modifiers & ~(Qt::ShiftModifier | Qt::ControlModifier))
        std::abort(); // a modifier the tests do not hold yet
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool control = modifiers & Qt::ControlModifier;
    if (control)
        keyCode(XK_Control_L, true);
    if (shift)
        keyCode(XK_Shift_L, true);
    keyCode(keysym, true);
    keyCode(keysym, false);
    if (shift)
        keyCode(XK_Shift_L, false);
    if (control)
        keyCode(XK_Control_L, false);
}

void RealInput::keyCode(unsigned long keysym, bool down) {
    XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keysym), down ? True : False, CurrentTime);
    XSync(m_display, False);
}

} // namespace testing_support
