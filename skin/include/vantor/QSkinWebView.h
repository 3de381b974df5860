#pragma once
// The WebKit view of the embedded forum pages. Every link the user clicks is offered to the owner
// before the view follows it (sig_loadLink for the main frame, sig_openLink for a new window),
// each with a cancel flag; page loads are reported with the view's address. Only a link that the
// user aimed at is offered (see weblinks/UserLinkPage.h); one the page's script clicks, moves
// under the pointer, rewrites or focuses is not: the owners act on links (open windows, the
// browser, send friend requests) only for the user.
#include "weblinks/UserLinkPage.h"

#include <QUrl>

class QSkinWebPage : public UserLinkPage {
    Q_OBJECT
public:
    explicit QSkinWebPage(QObject* parent);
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
    bool m_showsLoadError = false;
};

class QSkinWebView : public UserLinkView {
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

private:
    bool m_showReload = false;
};
