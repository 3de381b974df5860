#pragma once
// What the group and room chat windows share beside the chat panes: the header (picture, name,
// category), the notice, the intro page behind a second tab, the online count over the member
// list, the member menu and the received messages. Texts written by other users (names,
// notices, introductions) are shown as plain text.
#include "chat/ChatBaseDialog.h"

class QSkinTab;

class MemberChatDialog : public ChatBaseDialog {
    Q_OBJECT
public:
    enum MenuId { eMenuProfile = 1, eMenuMessage = 2, eMenuRemove = 3 };

    void appendMess(int time, int uid, const WCHAR* name, const WCHAR* text) override;
    void updateOnlineCount();

    QLabel* labelNounce() const { return m_labelNounce; }
    QLabel* labelHead() const { return m_labelHead; }
    QLabel* labelName() const { return m_labelName; }
    QLabel* labelIntroduction() const { return m_labelIntroduction; }
    QLabel* labelOnline() const { return m_labelOnline; }
    QLabel* labelIntroPage() const { return m_labelIntroPage; }
    QSkinTab* tabBar() const { return m_tabBar; }
    QString profileUrl(int uid) const;

    virtual int memberCount() const = 0;
    virtual int memberOnlineCount() const = 0;
    virtual QString memberName(int uid) const = 0;
    virtual QString memberHeadPath(int uid) const = 0;

protected:
    explicit MemberChatDialog(QWidget* parent);

    // The parts that follow the member list: tabs, title strip, online count, styles, anchors.
    void finishFrame(QWidget* memberArea, const QString& chatTab, const QString& introTab,
                     const QString& memoTitleStyle);
    // Name, intro page and notice from the record; nothing changes without one.
    void showRecord(const TGroupInfo* record);
    // The member menu; the chosen item when the window still stands afterwards, else 0.
    // Items 1 and 2 are carried out here.
    int runMemberMenu(int uid, bool withRemove);
    // Shows the menu and returns the chosen id (tests answer it without a pop-up).
    virtual int popMenu(const QList<QPair<int, QString>>& items);
    void askChat(int uid);

    QLabel* m_labelNounce = nullptr;
    QLabel* m_labelHead = nullptr;
    QLabel* m_labelName = nullptr;
    QLabel* m_labelIntroduction = nullptr;
    QSkinTab* m_tabBar = nullptr;
    QLabel* m_labelMemoTitle = nullptr;
    QLabel* m_labelOnline = nullptr;
    QLabel* m_labelIntroPage = nullptr;
};
