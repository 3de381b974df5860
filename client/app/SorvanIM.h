#pragma once
// The client's main controller: a window that is never shown, alive for the whole run. It
// fills the session from config.ocx, opens data.ocx, starts the forum request and image
// services and the pop-up poller, receives every network notification and dispatches it, and
// wires the windows together: the login, the main panel, the tools window and the chat
// windows meet only through the signals connected here. The chat connection is its
// ChatSession's job, handing messages to windows its MessageDelivery's; the members below
// that name those jobs forward to them.
#include "core/ChatSession.h"
#include "core/MediaFramework.h"
#include "core/TrayIconManager.h"
#include "core/WebTypes.h"
#include "drossel/DrosselTypes.h"
#include "win32/Windows.h"

#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>

class DesktopNotifier;
class LoginDialog;
class MessageDelivery;
class QQDialog;
class QTimer;
class ToolsDialog;

// The window messages through which the network service library reports to the controller.
enum NetNotifyMessage : UINT {
    NetMsgData = 1025,
    NetMsgConnect = 1026,
    NetMsgDisconnect = 1027,
    NetMsgFileData = 1044,
    NetMsgFileSendA = 1045,
    NetMsgFileSendB = 1046,
    NetMsgQueueKick = 1047,
};

class SorvanIM : public QMainWindow,
                 public IWebNotifyDialog,
                 public IImgNotifyDialog,
                 public platform::MessageHandler {
    Q_OBJECT
public:
    explicit SorvanIM(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~SorvanIM() override;

    void net_connect_resp(bool connected);
    void net_disconnect_resp(EnNetworkError reason);
    void net_resp_server_version(NetData* packet);
    void net_resp_login(NetData* packet);
    // Stops everything of the logged-in state.
    void resetApp();

    // The network notifications, on the GUI thread: the receive threads only post them to the
    // controller's window. False for every message, as nothing else is to be stopped.
    bool winEvent(UINT message, WPARAM wParam, LPARAM lParam);
    // Runs on the GUI thread, which registered the controller's window: the receive threads
    // only post to it, so nothing here needs a lock against them.
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Chat-channel packets; the packet is released here (or by the dialog it names).
    void net_data_resp(NetData* packet);
    void net_data_cmd_resp(const NetData* packet);
    void resp_chat_mess(NetData* packet);
    // Download-channel packets; released here.
    void net_data_resp_file(NetData* packet);
    void web_data_resp(QString reply, EnWebType type) override;
    void web_img_resp(StImageData* job, EnWebType type) override;

    LoginDialog* loginDialog() const;
    QQDialog* qqDialog() const;
    ToolsDialog* toolsDialog() const;
    HWND notifyWindow() const { return m_window; }
    int reconnectCount() const { return m_session->reconnectCount(); }
    bool isReconnectPending() const { return m_session->isReconnectPending(); }
    bool isOnlineTimerActive() const { return m_session->isOnlineTimerActive(); }
    bool isHandingOver() const;
    void setReconnectDelay(int ms) { m_session->setReconnectDelay(ms); }

signals:
    // What the main panel's body shows, connected to it once when the panel is made.
    // The contact trees are out of date: a new connection refills them.
    void sig_contacts_stale();
    // The server refused a change of the user's groups: the group list shows what it kept.
    void sig_groups_stale();
    void sig_buddy_flash(int uid, bool flash);
    void sig_buddy_state(int uid, int state);
    void sig_friend_added(int uid);
    void sig_group_removed(int groupId);
    void sig_room_removed(int roomId);
    // A chat-channel packet for no particular dialog, readable during the emission only.
    void sig_chat_packet(NetData* packet);

public slots:
    void onTrayActivate(QSystemTrayIcon::ActivationReason reason);
    // Shows the login dialog, creating it when there is none.
    void createLoginDlg(bool autoLogin);
    void initQQDlg();
    void showGroupDlg(int groupId);
    void showRoomDlg(int roomId);
    void showChatDlg(int uid);
    void closeChatDlg(int uid);
    void closeGroupDlg(int groupId);
    void closeRoomDlg(int roomId);
    void onShowLogin();
    void onCloseLogin();
    // Stops the services, removes the tray icon and ends the run with exit code 2.
    void onExitApp();
    void onLoginOut();
    void onShowQQDlg();
    void onWebLoginSuccess();
    void onTimerTray();
    void onShowBuddyChatDlg(int uid, bool show);
    void onShowGroupChatDlg(int groupId, bool show);
    void onShowRoomChatDlg(int roomId, bool show);
    void onTimerReConnect();
    void onTimerSubmitOnline();
    void onAddFriend(int uid);

private:
    void reConnect();
    void closeReConnect();
    void closePanel();
    void closeAccountWindows();
    // Opens the local store; a damaged file it had to set aside (or could not) is told once
    // the event loop runs.
    void openLocalStore();
    void connectPanel();
    void onSessionOnline(bool online);
    // The group windows the panel's group menus ask for.
    void showGroupInfo(int groupId);
    void createGroup();
    void findGroup();
    // Chat-channel packets by what they concern.
    void handleChatPacket(NetData* packet);
    void handleMemberPacket(NetData* packet);
    void handleFriendPacket(NetData* packet);
    void handleGroupChange(NetData* packet);
    void requestMemberInfo(int uid, int id, EnWebType type);
    void showMainFromTray(bool fromMenu);
    TrayActions trayActions();
    // Where no tray shows a new notice, the desktop does: the client's window asks for
    // attention in the task bar and a notification names who the notice comes from.
    void onNoticeAdded(const TrayNotice& notice);
    // Opens a waiting notice chosen in the panel's list or by its notification, as the tray
    // would; nothing when it waits no more.
    void openWaitingNotice(int id, TrayNoticeKind kind);
    QWidget* attentionWindow() const;
    DesktopNotifier* desktopNotifier();

    MediaFrameworkStart m_mediaStart; // first made, last gone: while the user logs in
    ChatSession* m_session = nullptr;
    MessageDelivery* m_delivery = nullptr;
    QPointer<ToolsDialog> m_toolsDialog;
    QPointer<LoginDialog> m_loginDialog;
    QPointer<QQDialog> m_qqDialog;
    QTimer* m_trayTimer = nullptr;
    DesktopNotifier* m_notifier = nullptr; // made at the first notice without a tray
    HWND m_window = nullptr;
};
