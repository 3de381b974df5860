#pragma once
// The member card of a friend: head picture, user name, user-group title and a small forum
// page about the member. Built once by the panel and refilled by setUid; its page is made for
// the first member it shows.
#include "vantor/BaseWindow.h"

class QLabel;
class QSkinLabel;
class QSkinWebPlace;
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
    // The card's page, made now when no member was shown yet.
    QSkinWebView* webView() const;
    bool hasWebView() const;

private:
    int m_uid = 0;
    QLabel* m_labelGroupIcon;
    QSkinLabel* m_head;
    QLabel* m_name;
    QLabel* m_level;
    QSkinWebPlace* m_web;
};
