#pragma once
// The dialogs that create a group (GroupEditDailog) or a chat room (RoomEditDailog): the
// creator, a name, an introduction and a notice, and how many more the user may create. The
// request goes to the chat server; the new group or room comes back through the contact panel.
#include "drossel/DrosselTypes.h"
#include "vantor/BaseWindow.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class GroupInfoManage;

// The form and the checks the two dialogs share; each fixes its kind and texts.
class GroupRoomEditBase : public BaseWindow {
    Q_OBJECT
public:
    static constexpr int kQuota = 10;
    static constexpr int kNameMax = 10;
    static constexpr int kTextMax = 1022;

    void setCreator(const WCHAR* name);
    QString creator() const { return m_creator; }
    int remaining() const;

    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    QWidget* gridLayoutWidget = nullptr;
    QGridLayout* gridLayout = nullptr;
    QLabel* label = nullptr;
    QLineEdit* editGroupName = nullptr;
    QPlainTextEdit* editGroupInfo = nullptr;
    QLabel* label_2 = nullptr;
    QLabel* label_3 = nullptr;
    QPlainTextEdit* editGroupNounce = nullptr;
    QLabel* label_4 = nullptr;
    QLabel* labelUsername = nullptr;
    QLabel* label_6 = nullptr;
    QLabel* labelCount = nullptr;

protected:
    struct Texts {
        const char* objectName;
        int kind; // EnGroupRoomType
        QString what;
        QString nameCaption, introCaption, noticeCaption;
        QString countText;
        QString quotaFull, noName, introTooLong, noticeTooLong;
    };
    GroupRoomEditBase(QWidget* parent, Texts texts);
    void check();
    GroupInfoManage* store() const;

private:
    int ownedCount() const;

    Texts m_texts;
    QString m_creator;
};

class GroupEditDailog : public GroupRoomEditBase {
    Q_OBJECT
public:
    explicit GroupEditDailog(QWidget* parent = nullptr);

public slots:
    virtual void onOk();
};

class RoomEditDailog : public GroupRoomEditBase {
    Q_OBJECT
public:
    explicit RoomEditDailog(QWidget* parent = nullptr);

public slots:
    void onOk();
};
