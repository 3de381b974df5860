#pragma once
// The one-to-one chat window: the buddy's header (head picture, name, signature, links to the
// forum profile and threads), two forum advertisement pages, and the buddy's messages.
#include "chat/ChatBaseDialog.h"

class QSkinWebView;

class BuddyChatDailog : public ChatBaseDialog {
    Q_OBJECT
public:
    explicit BuddyChatDailog(QWidget* parent = nullptr);

    void setChatId(int uid) override;
    void appendMess(int time, int uid, const WCHAR* name, const WCHAR* text) override;

    QLabel* nameLabel() const { return m_labelName; }
    QLabel* signatureLabel() const { return m_labelSign; }
    QLabel* headLabel() const { return m_labelHead; }
    QSkinWebView* adView(int index) const { return index == 0 ? m_ad1 : m_ad2; }
    // The forum addresses the two header buttons open.
    QString profileUrl() const;
    QString threadsUrl() const;

public slots:
    void onBtnInfo();
    void onBtnThread();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* m_labelHead = nullptr;
    QLabel* m_labelName = nullptr;
    QLabel* m_labelSign = nullptr;
    QSkinWebView* m_ad1 = nullptr;
    QSkinWebView* m_ad2 = nullptr;
    QSkinButton* m_btnInfo = nullptr;
    QSkinButton* m_btnThread = nullptr;
};
