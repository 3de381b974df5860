#pragma once
// The short-message window of one member (least form: the conversation page in a web view).
#include "vantor/BaseWindow.h"

class QSkinWebView;

class PmChatDialog : public BaseWindow {
    Q_OBJECT
public:
    explicit PmChatDialog(QWidget* parent = nullptr);
    void setUid(int uid);
    int getUid() const { return m_uid; }

private:
    int m_uid = 0;
    QSkinWebView* m_web = nullptr;
};
