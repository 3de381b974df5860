#include "weblinks/UserLinkPage.h"

#include "VisiblyShown.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QVector>
#include <QWebFrame>

#include <utility>

namespace {

bool isLink(const QWebElement& element) {
    const QString tag = element.tagName().toLower();
    return (tag == QLatin1String("a") || tag == QLatin1String("area")) &&
           element.hasAttribute(QStringLiteral("href"));
}

bool isButton(const QWebElement& element) {
    const QString tag = element.tagName().toLower();
    if (tag == QLatin1String("button"))
        return true;
    if (tag != QLatin1String("input"))
        return false;
    const QString type = element.attribute(QStringLiteral("type")).trimmed().toLower();
    return type == QLatin1String("button") || type == QLatin1String("submit") ||
           type == QLatin1String("reset") || type == QLatin1String("image");
}

// The address of a link as its frame resolves it now, read from the element, not from the
// page's script, which may answer anything; empty for anything else.
QUrl addressOf(const QWebElement& element) {
    if (!isLink(element) || !element.webFrame())
        return QUrl();
    return element.webFrame()->baseUrl().resolved(QUrl(element.attribute(QStringLiteral("href")).trimmed()));
}

// The element that holds the keyboard focus in the page's focused frame.
QWebElement focusedElement(QWebPage* page) {
    QWebFrame* frame = page->currentFrame();
    return frame ? frame->findFirstElement(QStringLiteral(":focus")) : QWebElement();
}

// Every link of `frame` and of the frames inside it, with its address.
void collectLinks(QWebFrame* frame, QVector<std::pair<QWebElement, QUrl>>& links) {
    for (const QWebElement& link : frame->findAllElements(QStringLiteral("a[href], area[href]")))
        links.push_back({link, addressOf(link)});
    for (QWebFrame* child : frame->childFrames())
        collectLinks(child, links);
}

// The buttons that click what they land on; the right one asks for a menu.
bool clicks(Qt::MouseButton button) {
    return button == Qt::LeftButton || button == Qt::MiddleButton;
}

bool isEnter(const QEvent* event) {
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return event->type() == QEvent::KeyPress && (key == Qt::Key_Return || key == Qt::Key_Enter);
}

} // namespace

UserLinkPage::UserLinkPage(QObject* parent) : QWebPage(parent) {}

// Each decision is read before WebKit, and with it the page's handlers, sees the event: they may
// move or change what lies under the pointer or holds the focus.
bool UserLinkPage::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return handlePress(event);
    case QEvent::MouseButtonRelease:
        return handleRelease(event);
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return handleKey(event);
    default:
        return QWebPage::event(event);
    }
}

UserLinkPage::Aim UserLinkPage::aimAt(const QPoint& pos) const {
    const QWebHitTestResult hit = mainFrame()->hitTestContent(pos);
    if (hit.element().isNull())
        return Aim();
    QWebElement element = hit.linkElement();
    if (element.isNull() || !isLink(element)) {
        element = hit.element();
        while (!element.isNull() && !isButton(element))
            element = element.parent();
    }
    // What lies under the pointer must show, not only the link around it: a link's box may show
    // while a transparent part of it reaches over something else.
    if (element.isNull() || !visiblyShownAt(hit.element(), element, hit.pos()))
        return Aim();
    // WebKit's own reading of the address is what its request for the link will carry.
    return Aim{element, addressOf(element), isLink(element) ? hit.linkUrl() : QUrl()};
}

bool UserLinkPage::handlePress(QEvent* event) {
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    m_pressed = clicks(mouse->button()) ? aimAt(mouse->pos()) : Aim();
    const bool handled = handleAs(event, Aim());
    // A press focuses what it landed on: the user's focus, while the page changed nothing of it.
    const QWebElement focused = focusedElement(this);
    const bool kept = !m_pressed.element.isNull() && focused == m_pressed.element &&
                      addressOf(focused) == m_pressed.address;
    m_userFocus = kept ? m_pressed : Aim();
    return handled;
}

bool UserLinkPage::handleRelease(QEvent* event) {
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    const Aim pressed = std::exchange(m_pressed, Aim());
    const Aim landed = clicks(mouse->button()) ? aimAt(mouse->pos()) : Aim();
    const bool same = !pressed.element.isNull() && landed.element == pressed.element &&
                      landed.address == pressed.address && landed.url == pressed.url;
    return handleAs(event, same ? landed : Aim());
}

bool UserLinkPage::handleKey(QEvent* event) {
    if (!isEnter(event))
        return handleAs(event, Aim());
    const QWebElement focused = focusedElement(this);
    const bool user = !m_userFocus.element.isNull() && focused == m_userFocus.element &&
                      addressOf(focused) == m_userFocus.address && visiblyShown(focused);
    return handleAs(event, user ? m_userFocus : Aim());
}

bool UserLinkPage::handleAs(QEvent* event, const Aim& active) {
    const Aim outer = std::exchange(m_active, active);
    const bool handled = QWebPage::event(event);
    m_active = outer;
    return handled;
}

bool UserLinkPage::moveFocusAsUser(bool next) {
    // The page's Tab and focus handlers run inside the move: each link's address from before.
    QVector<std::pair<QWebElement, QUrl>> before;
    collectLinks(mainFrame(), before);
    const bool moved = focusNextPrevChild(next);
    const QWebElement focused = focusedElement(this);
    m_userFocus = Aim();
    if (focused.isNull() || !(isLink(focused) || isButton(focused)))
        return moved;
    const QUrl now = addressOf(focused);
    if (isButton(focused)) {
        m_userFocus = Aim{focused, now, now};
        return moved;
    }
    for (const auto& [link, address] : before) {
        if (link == focused && address == now) {
            m_userFocus = Aim{focused, now, now};
            break;
        }
    }
    return moved;
}

bool UserLinkPage::takeUserLink(const QUrl& url) {
    if (m_active.url.isEmpty() || url != m_active.url)
        return false;
    m_active = Aim();
    return true;
}

bool UserLinkPage::takeUserActivation() {
    return !std::exchange(m_active, Aim()).element.isNull();
}

// WebKit's own move, which also runs the page's Tab handlers, from here: QWebView would call it
// past the page's record of the user's focus.
bool UserLinkView::focusNextPrevChild(bool next) {
    auto* userPage = qobject_cast<UserLinkPage*>(page());
    if (!userPage)
        return QWebView::focusNextPrevChild(next);
    return userPage->moveFocusAsUser(next) || QWidget::focusNextPrevChild(next);
}
