#pragma once
// The member card shown beside a friend's head (least form: head, name and group title).
#include "vantor/BaseWindow.h"

class QLabel;
class QSkinLabel;

class MemberInfoMiniDialog : public BaseWindow {
    Q_OBJECT
public:
    explicit MemberInfoMiniDialog(QWidget* parent = nullptr);
    int getUid() const { return m_uid; }
    // uid 0 is ignored; a uid without buddy record changes only the uid.
    void setUid(int uid);

private:
    int m_uid = 0;
    QSkinLabel* m_head = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_level = nullptr;
};
