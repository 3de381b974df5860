/*
 * Draws a soft shadow as a separate translucent window behind an owner window. create installs an
 * event filter on the owner; from then on the owner's moves and resizes reposition the shadow, and
 * its show, hide and close are mirrored. An activation puts the shadow back just under its owner.
 * The shadow is painted from nine images: four corners, four edges and a centre. It is shown only
 * when translucency is available, which on X11 means a compositing manager owns its selection.
 */
#include "vantor/QSkinShadow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>

#include <cstdlib>
#include <dlfcn.h>
#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define VANTOR_HAVE_XCB_HEADERS 1
#endif

namespace {

// Set once an owner activation re-stacked its shadow; cleared by the next deactivation of any
// owner, so two activations in a row re-stack only once.
bool g_activationHandled = false;

#ifdef VANTOR_HAVE_XCB_HEADERS
// On X11 a compositing manager owns the selection _NET_WM_CM_S<screen>. libxcb is loaded at
// run time (the xcb platform plugin has it loaded already) so the library needs no link to it.
bool x11CompositorRunning() {
    // RTLD_NOLOAD returns the copy already loaded in the process, if there is one; the second call
    // loads the library otherwise.
    void* lib = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!lib)
        lib = dlopen("libxcb.so.1", RTLD_LAZY);
    if (!lib)
        return false;
    auto connect = reinterpret_cast<decltype(&xcb_connect)>(dlsym(lib, "xcb_connect"));
    auto hasError =
        reinterpret_cast<decltype(&xcb_connection_has_error)>(dlsym(lib, "xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<decltype(&xcb_disconnect)>(dlsym(lib, "xcb_disconnect"));
    auto internAtom = reinterpret_cast<decltype(&xcb_intern_atom)>(dlsym(lib, "xcb_intern_atom"));
    auto internReply =
        reinterpret_cast<decltype(&xcb_intern_atom_reply)>(dlsym(lib, "xcb_intern_atom_reply"));
    auto getOwner =
        reinterpret_cast<decltype(&xcb_get_selection_owner)>(dlsym(lib, "xcb_get_selection_owner"));
    auto ownerReply = reinterpret_cast<decltype(&xcb_get_selection_owner_reply)>(
        dlsym(lib, "xcb_get_selection_owner_reply"));
    // A missing symbol gives the same answer as a missing library: no compositor.
    if (!connect || !hasError || !disconnect || !internAtom || !internReply || !getOwner || !ownerReply)
        return false;

    int screen = 0;
    // A null display name makes xcb use DISPLAY and report its default screen, which is the number
    // in the selection name.
    xcb_connection_t* c = connect(nullptr, &screen);
    bool running = false;
    if (c && !hasError(c)) {
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
        xcb_intern_atom_reply_t* atom =
            internReply(c, internAtom(c, 1, quint16(name.size()), name.constData()), nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE) {
            xcb_get_selection_owner_reply_t* owner = ownerReply(c, getOwner(c, atom->atom), nullptr);
            running = owner && owner->owner != XCB_WINDOW_NONE;
            // xcb allocates its replies with malloc, so free releases them, and free(nullptr) does
            // nothing.
            free(owner);
        }
        free(atom);
    }
    if (c)
        disconnect(c);
    return running;
}
#else
bool x11CompositorRunning() {
    return false;
}
#endif

} // namespace

bool QSkinShadow::translucencyAvailable() {
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return x11CompositorRunning();
    // Wayland is always composited; the offscreen and other platforms draw alpha themselves.
    return true;
}

QSkinShadow::QSkinShadow(QWidget* parent) : QWidget(parent) {
    resize(100, 200);
    setWindowFlags(baseFlags());
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // These are relative paths, so the images load from the working directory; a missing image
    // only leaves its piece undrawn.
    m_topLeft.load("Old/Image/shadow/1_1.png");
    m_top.load("Old/Image/shadow/1_2.png");
    m_topRight.load("Old/Image/shadow/1_3.png");
    m_left.load("Old/Image/shadow/2_1.png");
    m_centre.load("Old/Image/shadow/2_2.png");
    m_right.load("Old/Image/shadow/2_3.png");
    m_bottomLeft.load("Old/Image/shadow/3_1.png");
    m_bottom.load("Old/Image/shadow/3_2.png");
    m_bottomRight.load("Old/Image/shadow/3_3.png");
    hide();
}

QSkinShadow::~QSkinShadow() = default;

void QSkinShadow::create(QWidget* owner) {
    m_owner = owner;
    if (owner)
        owner->installEventFilter(this);
}

bool QSkinShadow::eventFilter(QObject* obj, QEvent* event) {
    if (!m_owner || obj != m_owner)
        return false;
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
        followOwner();
        break;
    case QEvent::WindowDeactivate:
        g_activationHandled = false;
        break;
    case QEvent::WindowActivate:
        if (!g_activationHandled) {
            g_activationHandled = true;
            if (!m_owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
                restack();
        }
        break;
    case QEvent::Hide:
        hide();
        break;
    case QEvent::Show:
        showBehindOwner();
        break;
    case QEvent::Close:
        close();
        break;
    default:
        break;
    }
    // Returning false lets the owner handle each event as well.
    return false;
}

void QSkinShadow::followOwner() {
    const QRect g = m_owner->geometry();
    setGeometry(g.x() - kOffset, g.y() - kOffset, g.width() + kExtraWidth, g.height() + kExtraHeight);
}

// Shown without taking activation, then stacked right below the owner, which keeps (or
// gets) the keyboard.
void QSkinShadow::showBehindOwner() {
    // Without a compositor the transparent parts could not show through, so the shadow stays
    // hidden.
    if (!translucencyAvailable())
        return;
    show();
    raise();
    m_owner->raise();
    m_owner->activateWindow();
}

void QSkinShadow::restack() {
    // A hidden shadow is not raised, so an activation does not bring up a shadow that
    // showBehindOwner kept hidden.
    if (!isVisible())
        return;
    raise();
    m_owner->raise();
}

void QSkinShadow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The middle spans width - 40 by height - 60 between 17-pixel corners, and the right and
    // bottom pieces start one pixel early so they overlap it. Example: a 300 by 400 shadow gives
    // mw 260 and mh 340, so the right column starts at x 276.
    const int mw = width() - 40;
    const int mh = height() - 60;
    const auto draw = [&p](const QImage& img, int x, int y, int w, int h) {
        if (!img.isNull())
            p.drawImage(QRect(x, y, w, h), img);
    };
    draw(m_topLeft, 0, 0, 17, 17);
    draw(m_top, 17, 0, mw, 17);
    draw(m_topRight, 17 + mw - 1, 0, 17, 17);
    draw(m_left, 0, 17, 17, mh);
    draw(m_centre, 17, 17, mw, mh);
    draw(m_right, 17 + mw - 1, 17, 17, mh);
    draw(m_bottomLeft, 0, 17 + mh - 1, 17, 17);
    draw(m_bottom, 17, 17 + mh - 1, mw, 17);
    draw(m_bottomRight, 17 + mw - 1, 17 + mh - 1, 17, 17);
}
