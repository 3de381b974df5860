#pragma once
// The "好友验证" window: the forum's page for answering one friend request. Accepting on the
// page tells the forum and, once the forum has kept the friendship, the chat server, for the
// member the window was loaded for.
#include "vantor/BaseWindow.h"

class QSkinWebView;
class QUrl;

class AddFriendValidateDialog : public BaseWindow {
    Q_OBJECT
public:
    explicit AddFriendValidateDialog(QWidget* parent = nullptr);

    void load(int fid);
    int fid() const { return m_fid; }
    QSkinWebView* webView() const { return m_webView; }

signals:
    void sig_accept(int fid);

public slots:
    void onLoadLink(const QUrl& url, bool& cancel);

private:
    void acceptRequest();

    int m_fid = 0;
    bool m_asking = false; // the forum has not answered the acceptance yet
    QSkinWebView* m_webView;
};
