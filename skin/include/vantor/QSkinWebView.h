#pragma once
// The WebKit view of the embedded forum pages. Every link the user clicks is offered to the owner
// before the view follows it (sig_loadLink for the main frame, sig_openLink for a new window),
// each with a cancel flag; page loads are reported with the view's address. Only a link that the
// user's own click or key landed on is offered; one the page's script clicks, even while it
// handles the user's input, is not: the owners act on links (open windows, the browser, send
// friend requests) only for the user.
#include <QUrl>
#include <QWebPage>
#include <QWebView>

class QSkinWebPage : public QWebPage {
    Q_OBJECT
public:
    explicit QSkinWebPage(QObject* parent);
    bool event(QEvent* event) override;
    // Called by the view once the user's Tab or Backtab has moved the focus.
    void userMovedFocus();
    // A page that cannot be loaded shows the client's own error page (QSkinErrorPage).
    bool supportsExtension(Extension extension) const override;
    bool extension(Extension extension, const ExtensionOption* option, ExtensionReturn* output) override;
    // Whether the main frame shows that error page in place of the last page asked for.
    bool showsLoadError() const { return m_showsLoadError; }

signals:
    void loadLink(const QUrl& url, bool& cancel);
    void openLink(const QUrl& url, bool& cancel);

protected:
    bool acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request,
                                 NavigationType type) override;

private:
    // The link the user's click or key landed on: the one under the pointer, or the focused
    // link for Enter. Empty for any other input.
    QUrl userLinkOf(const QEvent* event) const;

    // While the page handles an input event of the user's (the view hands them on), the link
    // it landed on; empty otherwise.
    QUrl m_userLink;
    // The link the user put the focus on, with Tab or by pressing it: Enter follows a focused
    // link as the user's only when the page has not moved the focus since.
    QUrl m_userFocus;
    bool m_showsLoadError = false;
};

class QSkinWebView : public QWebView {
    Q_OBJECT
public:
    explicit QSkinWebView(QWidget* parent);
    ~QSkinWebView() override;

    void setUrl(const QString& url);
    // Both scroll bars always on (true) or always off (false).
    void showScroll(bool show);
    void setShowReload(bool show) { m_showReload = show; }
    // Whether it shows the error page of an address that could not be loaded; reload() asks
    // for that address again.
    bool showsLoadError() const;

    // The Inspect entry of the context menu, for views built afterwards; off unless a
    // developer build turns it on.
    static void setDeveloperExtrasEnabled(bool enabled);

signals:
    // Receivers must be connected directly: cancel is read back when the emission returns.
    void sig_loadLink(const QUrl& url, bool& cancel);
    void sig_openLink(const QUrl& url, bool& cancel);
    void sig_loadFinished(QString url);
    void sig_loadStarted(QString url);

public slots:
    // A link to a new window: offered, then handed to the browser unless refused (see
    // platform::browserAddress) or cancelled.
    void onOpenLink(const QUrl& url, bool& cancel);
    void onLoadLink(const QUrl& url, bool& cancel);
    void onLoadProgress(int progress);
    void onLoadStarted();
    void onContentsChanged();
    void onLoadFinished(bool ok);

protected:
    bool focusNextPrevChild(bool next) override;

private:
    bool m_showReload = false;
};
