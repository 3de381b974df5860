#pragma once
// What the user aimed at on a web page. WebKit follows a link that the user's press or key
// reaches, but also one that the page's handlers click, move under the pointer, rewrite or
// focus meanwhile. A link counts as the user's only when
//  - the user's press of a clicking button (not the right one, which asks for a menu) landed on
//    it and the release on the same element, its address the one it had at the press, read
//    before the page saw the press, what lay under the pointer visibly on the page; or
//  - the user's Enter landed on it while it held the focus that the user's own Tab or press
//    gave it, the page having moved neither the focus nor the address since;
// and it was visibly on the page at those moments (see VisiblyShown.h). A button counts the
// same way, for what its click may open. One click or Enter acts once.
// The forum views and the hosted view derive their page and view from these two, so that
// both follow one rule. GUI thread only.
#include <QUrl>
#include <QWebElement>
#include <QWebPage>
#include <QWebView>

class UserLinkPage : public QWebPage {
    Q_OBJECT
public:
    explicit UserLinkPage(QObject* parent);
    bool event(QEvent* event) override;
    // The view's Tab (next) or Backtab: WebKit moves the focus; where it lands counts as the
    // user's focus when its address did not change on the way (Enter asks whether it shows).
    bool moveFocusAsUser(bool next);

protected:
    // Whether `url` is the address of the link that the user's input, handled now, landed on.
    // One input acts once: a yes uses it up, so that a page cannot make one click many.
    bool takeUserLink(const QUrl& url);
    // Whether the page handles now the user's click or Enter on a visible link or button; a yes
    // uses it up as above.
    bool takeUserActivation();

private:
    // A link or button and the address it had (empty for a button): as its `href` reads, to
    // tell when the page rewrote it, and as WebKit's request for it will carry it (from the
    // hit test; for a link focused with Tab, the former).
    struct Aim {
        QWebElement element;
        QUrl address;
        QUrl url;
    };
    // The visible link or button at `pos` of the view; none there, or none visible: nothing.
    Aim aimAt(const QPoint& pos) const;
    bool handlePress(QEvent* event);
    bool handleRelease(QEvent* event);
    bool handleKey(QEvent* event);
    // Runs WebKit's handling of `event` with `active` as what the user aimed at meanwhile.
    bool handleAs(QEvent* event, const Aim& active);

    // What the user's press landed on, until its release.
    Aim m_pressed;
    // The element the user put the focus on, with Tab or by pressing it, and its address then.
    Aim m_userFocus;
    // While the page handles the user's click or Enter, what it landed on; nothing otherwise.
    Aim m_active;
};

// A web view whose Tab and Backtab move the focus as the user's (UserLinkPage::moveFocusAsUser).
class UserLinkView : public QWebView {
    Q_OBJECT
public:
    using QWebView::QWebView;

protected:
    bool focusNextPrevChild(bool next) override;
};
