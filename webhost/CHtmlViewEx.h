#pragma once
// The browser window of a CHtmlViewExport: a WebKit view whose page hands each navigation,
// new-window request, completion, failure, title and status change to its owner object.
#include "weblinks/UserLinkPage.h"
#include "win32/Windows.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

class CHtmlViewExport;
class QNetworkReply;

// The view's network access: the one cookie store, and no Referer to another host (a page's
// address may carry the account's credentials).
class HostedNetworkAccess : public QNetworkAccessManager {
    Q_OBJECT
public:
    explicit HostedNetworkAccess(QObject* parent);

    static QNetworkRequest withoutForeignReferer(const QNetworkRequest& request);

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override;
};

// New windows go to the user's browser, and only for what the user aimed at (UserLinkPage): a
// link to a new window that the user clicked or entered, or a window a script asks for while
// it handles the user's click or Enter on a visible link or button; one window a click or Enter.
class HostedWebPage : public UserLinkPage {
    Q_OBJECT
public:
    HostedWebPage(CHtmlViewExport* owner, QObject* parent);

protected:
    bool acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request,
                                 NavigationType type) override;
    QWebPage* createWindow(WebWindowType type) override;
    // The browser shows no boxes of its own: a page's alert, confirm or prompt opens nothing.
    void javaScriptAlert(QWebFrame*, const QString&) override {}
    bool javaScriptConfirm(QWebFrame*, const QString&) override { return false; }
    bool javaScriptPrompt(QWebFrame*, const QString&, const QString&, QString*) override { return false; }

private:
    // Kind 1 for a new window; true when the owner cancelled it.
    bool newWindowCancelled(const QUrl& url);
    // A new window's address, unless the owner cancels it: to the user's browser, when
    // platform::browserAddress takes it.
    void openInBrowser(const QUrl& url);

    CHtmlViewExport* m_owner;
};

class CHtmlViewEx : public UserLinkView, public platform::MessageHandler {
    Q_OBJECT
public:
    CHtmlViewEx(CHtmlViewExport* owner, QWidget* parent);
    ~CHtmlViewEx() override;

    HWND handle() const { return m_handle; }
    void setScrollbars(bool show) { m_scrollbars = show; }
    LRESULT handleMessage(UINT, WPARAM, LPARAM) override { return 0; }

private:
    void onLoadStarted();
    void onLoadFinished(bool ok);
    void onReplyFinished(QNetworkReply* reply);
    void applyScrollbars();

    CHtmlViewExport* m_owner;
    HWND m_handle = nullptr;
    bool m_scrollbars = true;
    bool m_failed = false; // the current main-frame load already reported its error
};
