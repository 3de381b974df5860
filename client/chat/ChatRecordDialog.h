#pragma once
// The stored history of one conversation, page by page, as the chat server keeps it: the
// window asks for the count, opens on the last page and asks for one page at a time.
#include "drossel/DrosselTypes.h"
#include "tessaly/MyPage.h"
#include "vantor/BaseWindow.h"

class QLabel;
class QSkinButton;
class ChatWebView;

class ChatRecordDialog : public BaseWindow, public INetNotifyDialog {
    Q_OBJECT
public:
    explicit ChatRecordDialog(QWidget* parent = nullptr);
    ~ChatRecordDialog() override;

    void setChatType(int kind) { m_chatType = kind; }
    void setChatId(int id) { m_chatId = id; }
    int chatType() const { return m_chatType; }
    // The record requests of a chat kind; 0 for another kind.
    static int countCommandFor(int kind);
    static int pageCommandFor(int kind);
    int chatId() const { return m_chatId; }
    // Shows the window, registers it for its answers and asks for the record count.
    void load();
    void gotoPage(int page);
    void updateImg(int senderUid, const WCHAR* imgId, const WCHAR* path);
    void net_notify_resp(NetData* packet) override;

    QString pageLabelText() const;
    ChatWebView* recordView() const { return m_webView; }

public slots:
    void onBtnFirst();
    void onBtnPre();
    void onBtnNext();
    void onBtnLast();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void leave();
    void showSavedPictures(int senderUid, const QString& html);

    ChatWebView* m_webView = nullptr;
    QSkinButton* m_btnFirst = nullptr;
    QSkinButton* m_btnPre = nullptr;
    QLabel* m_pageLabel = nullptr;
    QSkinButton* m_btnNext = nullptr;
    QSkinButton* m_btnLast = nullptr;
    int m_chatId = 0;
    MyPage m_page;
    int m_chatType = eChatMessGroup;
    bool m_countPending = false; // the record count is asked and not answered yet
};
