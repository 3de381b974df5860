#pragma once
// The client's main controller: a window that is never shown, alive for the whole run. It
// fills the session from config.ocx, opens data.ocx, starts the forum request and image
// services and the pop-up poller, receives every network notification, keeps the chat
// connection (version check, chat login, reconnects) and the forum's online call, opens the
// chat windows the rest of the client asks for, and carries out log-out and exit.
#include "core/WebTypes.h"
#include "drossel/DrosselTypes.h"
#include "win32/Windows.h"

#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>
#include <vector>

class LoginDialog;
class QQDialog;
class QTimer;
class ToolsDialog;
class ChatBaseManage;
struct ChatMessItem;
struct TrayActions;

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

// Why the chat connection was lost.
enum EnNetworkError {
    eNetworkErrorClientClose = 0,
    eNetworkErrorServerClose = 1,
    eNetworkErrorHeartTimeout = 6,
    eNetworkErrorSocket = 7,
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

    // The network notifications; false for every message, as nothing else is to be stopped.
    bool winEvent(UINT message, WPARAM wParam, LPARAM lParam);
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
    int reconnectCount() const { return m_reconnectCount; }
    bool isReconnectPending() const;
    bool isOnlineTimerActive() const;
    // Whether a long backlog is still being handed to an opened chat window.
    bool isHandingOver() const { return !m_handovers.empty(); }
    // The wait before a reconnect attempt (3000 ms); tests shorten it.
    void setReconnectDelay(int ms) { m_reconnectDelay = ms; }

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
    void handleChatPacket(NetData* packet);
    void handleGroupChange(const NetData* packet);
    void deliverChatMess(ChatMessItem& item);
    void requestMemberInfo(int uid, int id, EnWebType type);
    // Hands what waited to an opened chat: messages first, then pictures, each in arrival
    // order; a long backlog in slices, so that the GUI thread never stalls on it.
    void handOver(ChatBaseManage* registry, int kind, int id);
    void onHandoverStep();
    struct Handover;
    Handover* handoverOf(ChatBaseManage* registry, int id);
    static void takeWaitingImages(int kind, int id, QList<struct ChatImgItem>& out);
    void showMainFromTray(bool fromMenu);
    TrayActions trayActions();

    int m_reconnectCount = 0;
    QTimer* m_reconnectTimer = nullptr;
    QPointer<ToolsDialog> m_toolsDialog;
    QTimer* m_onlineTimer = nullptr;
    QPointer<LoginDialog> m_loginDialog;
    QPointer<QQDialog> m_qqDialog;
    QTimer* m_trayTimer = nullptr;
    HWND m_window = nullptr;
    int m_reconnectDelay = 3000;
    std::vector<std::unique_ptr<Handover>> m_handovers;
    QTimer* m_handoverTimer = nullptr;
};
