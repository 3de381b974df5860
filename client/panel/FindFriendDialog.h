#pragma once
// The find-friend window and the forum board page. Both show a page of the forum plug-in,
// addressed with the account's credentials, and route some of its links.
#include "core/WebTypes.h"
#include "forum/ForumLinks.h"
#include "vantor/BaseWindow.h"

#include "vantor/QResizeHelper.h"

class QSkinWebPlace;
class QSkinWebView;
class QUrl;

class FindFriendDialog : public BaseWindow {
    Q_OBJECT
public:
    explicit FindFriendDialog(QWidget* parent = nullptr);
    QSkinWebView* webView() const { return m_web; }

public slots:
    // An add-friend link of the page ("haoyou.php?...uid=N") becomes a friend request.
    void onLoadLink(const QUrl& url, bool& cancel);
    void onOpenLink(const QUrl& url, bool& cancel);

private:
    QSkinWebView* m_web = nullptr;
};

class ForumListDialog : public QWidget, public IWebNotifyDialog {
    Q_OBJECT
public:
    explicit ForumListDialog(QWidget* parent);
    ~ForumListDialog() override;
    // The page's view, made now when the page was not yet shown.
    QSkinWebView* webView() const;

    void web_data_resp(QString reply, EnWebType type) override;

public slots:
    // Links asking for a new window leave for the browser: through the login-forwarding
    // address when they point at the forum itself, unchanged otherwise.
    void onWebThreadOpenUrl(const QUrl& url, bool& cancel);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QResizeHelper m_resize;
    QSkinWebPlace* m_web = nullptr;
};
