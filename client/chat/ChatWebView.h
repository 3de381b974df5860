#pragma once
// The view of a chat pane. Its page never navigates away from the page it was given, so no
// other document ever sees the window's page object: a clicked link that the browser may be
// given (platform::browserAddress) opens there, everything else is refused; dropped files and
// addresses are ignored.
#include <QPointer>
#include <QWebPage>
#include <QWebView>

// What a window hands a receive page, as signals the page connects its functions to (as
// `qt_feed`): a message reaches the page without a script text compiled for it, which for
// thousands of messages grew the page's script heap and its collection pauses. Signals only:
// nothing of the window is reached through it.
class ChatPageFeed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void msgLeft(int uid, const QString& username, const QString& imgFile, const QString& msg,
                 const QString& time);
    void msgRight(const QString& msg, const QString& imgFile, const QString& id);
    // The own message `id` did not reach the server's keeping: shown as not sent.
    void unsent(const QString& id);
    // `count` messages were left out at this place of the page; the chat records hold them.
    void skipped(int count);
};

class ChatWebPage : public QWebPage {
    Q_OBJECT
public:
    explicit ChatWebPage(QObject* parent);

signals:
    // A clicked link for the browser (the view hands it to SessionInfo::openUrl).
    void webLinkClicked(const QUrl& url);

protected:
    bool acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request,
                                 NavigationType type) override;
    QWebPage* createWindow(WebWindowType type) override;
};

class ChatWebView : public QWebView {
    Q_OBJECT
public:
    explicit ChatWebView(QWidget* parent);
    // Loads a page of the resources (":/res/send.html", ":/res/recv.html"), read as UTF-8,
    // with an empty base address. False when the resource does not open.
    bool loadChatPage(const QString& resource);
    // The page's feed; a new one when the page's script deleted it (its slots are the page's),
    // which the page gets when it next loads.
    ChatPageFeed* feed();

protected:
    // Select all works in the read-only conversation too, where no caret is; Return stays in
    // the pane, where the window's default button would take it.
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QPointer<ChatPageFeed> m_feed;
};
