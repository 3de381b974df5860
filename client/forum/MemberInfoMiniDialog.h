#pragma once
// The member card of a friend: head picture, user name, user-group title and a small forum
// page about the member. Built once by the panel and refilled by setUid.
#include "vantor/BaseWindow.h"

class QLabel;
class QSkinLabel;
class QSkinWebView;

class MemberInfoMiniDialog : public BaseWindow {
    Q_OBJECT
public:
    explicit MemberInfoMiniDialog(QWidget* parent = nullptr);

    int getUid() const { return m_uid; }
    // 0 is ignored; a member the buddy table does not hold changes only the uid.
    void setUid(int uid);

    QLabel* nameLabel() const { return m_name; }
    QLabel* levelLabel() const { return m_level; }
    QSkinWebView* webView() const { return m_webView; }

private:
    int m_uid = 0;
    QLabel* m_labelGroupIcon;
    QSkinLabel* m_head;
    QLabel* m_name;
    QLabel* m_level;
    QSkinWebView* m_webView;
};
