#pragma once
// The body of the main panel: the module tabs and their pages (doings, threads, plug-ins,
// friends, groups, launcher, forum boards). It receives the chat channel's packets, loads the
// friend, team, group and room lists after each login, offers the contact menus, shows a
// member card while the pointer rests on a friend's head, and asks the controller to open or
// close chat windows and to open the group windows by its signals.
//
// Members are defined in QQChildDialog.cpp (pages, tabs, member card, what the controller
// tells), QQChildDialogContacts.cpp (the contact lists after a login) and
// QQChildDialogMenus.cpp (the friend, team and group menus).
#include "core/WebTypes.h"
#include "drossel/DrosselTypes.h"
#include "vantor/QResizeHelper.h"

#include <QElapsedTimer>
#include <QWidget>

#include <deque>
#include <map>

class DesktopDialog;
class ForumListDialog;
class MemberInfoMiniDialog;
class OmbreyEx;
class PluginListDialog;
class QQTab;
class QQTree;
class QSkinTreeFriend;
class QSkinWebPlace;
class QTimer;
class QUrl;
class ThreadListDialog;
namespace drossel {
struct PackGroupRoom;
}

// Module identifiers: rows of the module table select the pages by them.
enum ModulePageId {
    eModuleDoings = 1,
    eModuleThreads = 2,
    eModulePlugins = 3,
    eModuleFriends = 4,
    eModuleGroups = 5,
    eModuleLauncher = 6,
    eModuleBoards = 7,
};

class QQChildDialog : public QWidget,
                      public IWebNotifyDialog,
                      public IImgNotifyDialog,
                      public INetNotifyDialog {
    Q_OBJECT
public:
    explicit QQChildDialog(QWidget* parent);
    ~QQChildDialog() override;

    // Connected to the controller's signals.
    void clearTrees();
    void setBuddyFlash(int uid, bool flash);
    void setBuddyState(int uid, int state);
    void delGroup(int groupId);
    void delRoom(int roomId);
    // Asks the chat server for the user's groups again; each record puts its row and table entry
    // back as the server holds them.
    void requestGroupList();
    void net_notify_resp(NetData* packet) override;
    void web_data_resp(QString text, EnWebType type) override;
    void web_img_resp(StImageData* image, EnWebType type) override;

    // Used by the panel window.
    DesktopDialog* getDesktopDialog() const { return m_desktop; }
    bool isDesktopShown() const;

    void deleteFriend(int uid);

    // The menus' actions by item id, run after their menu returned.
    void runFriendMenu(int id, int team, int uid);
    void runTeamMenu(int id, int team);
    void runGroupMenu(int id, int groupId, bool owner);
    void runNoGroupMenu(int id);

    QSkinTreeFriend* friendTree() const { return m_friendTree; }
    QQTree* groupTree() const { return m_groupTree; }
    QQTab* tabStrip() const { return m_tab; }
    QSkinWebPlace* doingPage() const { return m_doingPage; }
    ThreadListDialog* threadPage() const { return m_threads; }
    MemberInfoMiniDialog* memberCard() const { return m_memberCard; }
    // The widget shown for a module, null for an id outside 1 to 7.
    QWidget* page(int moduleId) const;
    int pendingRelations() const { return static_cast<int>(m_relationQueue.size()); }
    bool isLoadingRelations() const;

    // The QQ web chat address of a number, empty when it is not 5 to 12 digits.
    static QString qqChatLink(const QString& qq);

    // Longest stretch of relation rows built in one tick (ms); the rest waits for the next.
    // The blank strip below the last group, where a right click offers creating and finding groups.
    static constexpr int kBlankStrip = 40;
    static constexpr int kRelationSliceMs = 15;
    static constexpr int kRelationTickMs = 50;
    // Another stretch: 0 builds one row a tick.
    void setRelationSliceMs(int ms) { m_relationSliceMs = ms; }

signals:
    void sig_show_buddy_chat_dlg(int uid, bool show);
    void sig_show_group_chat_dlg(int groupId, bool show);
    void sig_show_room_chat_dlg(int roomId, bool show);
    // The group windows of the group menus, opened by the controller.
    void sig_show_group_info(int groupId);
    void sig_create_group();
    void sig_find_group();

public slots:
    void onAddFriend(int uid);
    void onListenUpdate(bool threads, bool doings);
    void onTabReload();
    void onTabRClick();
    void onFriendTreeClick(int team, int uid, int part);
    void onFriendTreeRClick(int team, int uid);
    void onFriendTreeDbClick(int team, int uid);
    void onGroupTreeRClick(int team, int groupId);
    void onGroupTreeDbClick(int team, int groupId);
    void onMouseMoveUserHead(int uid);
    void onMouseLeaveUserHead(int uid);
    void onTimerMouseInTreeHead();
    void onTimerMouseLeaveTreeHead();
    void onTimerAddFriend();
    void onWebDoingOpenUrl(const QUrl& url, bool& cancel);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // One friend's place in the user's teams, copied out of its packet.
    struct Relation {
        int teamId = 0;
        int uid = 0;
        int state = eOnlineStateOffline;
        int index = 0;
        int count = 0;
        std::u16string remark;
    };

    void requestContactLists();
    void loadFriendList(OmbreyEx& xml);
    void applyRelation(const Relation& relation);
    void addGroupRecord(const drossel::PackGroupRoom& record);
    void onMemberInfo(OmbreyEx& xml);
    void unregister();
    void placeMemberCard();

    QResizeHelper m_resize;
    QQTab* m_tab = nullptr;
    QSkinWebPlace* m_doingPage = nullptr;
    ThreadListDialog* m_threads = nullptr;
    PluginListDialog* m_plugins = nullptr;
    QSkinTreeFriend* m_friendTree = nullptr;
    QQTree* m_groupTree = nullptr;
    DesktopDialog* m_desktop = nullptr;
    ForumListDialog* m_boards = nullptr;
    MemberInfoMiniDialog* m_memberCard = nullptr;

    std::deque<Relation> m_relationQueue;
    QTimer* m_relationTimer = nullptr;
    int m_relationSliceMs = kRelationSliceMs;
    QTimer* m_headInTimer = nullptr;
    QTimer* m_headLeaveTimer = nullptr;
    bool m_registered = false;
};
