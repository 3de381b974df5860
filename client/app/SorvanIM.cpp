/*
 * Acts as the client's controller window: at construction it moves the settings into the session,
 * opens the local data store, registers a native window that the network libraries post their
 * notifications to, and shows either the tools window or the login dialog. A web login success
 * starts the chat session and builds the panel, whose body connectPanel wires to this window's
 * signals. Network messages come in through handleMessage and winEvent, are split by packet type
 * into chat, member, friend and group handlers, and reach the panel body through sig_chat_packet;
 * forum replies come back through web_data_resp and web_img_resp. m_loginDialog, m_qqDialog and
 * m_toolsDialog are the shared state that each path checks and that the closing paths clear.
 * Log-out resets the account and returns to the login dialog; exit also stops the services and
 * ends the event loop.
 */
#include "app/SorvanIM.h"

#include "app/LoginDialog.h"
#include "chat/ChatBaseDialog.h"
#include "chat/ChatBaseManage.h"
#include "chat/ChatPictureWriter.h"
#include "chat/GroupDialogs.h"
#include "chat/GroupDlgMange.h"
#include "chat/MessageDelivery.h"
#include "core/AccountWindows.h"
#include "core/ClientSettings.h"
#include "core/DesktopNotifier.h"
#include "core/ImgServices.h"
#include "core/LocalDataStore.h"
#include "core/OmbreyEx.h"
#include "core/PacketText.h"
#include "core/PlatformQt.h"
#include "core/QSkinMessageBox.h"
#include "core/SessionInfo.h"
#include "core/TrayIconManager.h"
#include "core/UpdateDialog.h"
#include "core/WebServices.h"
#include "drossel/InfoManage.h"
#include "drossel/MessageManage.h"
#include "drossel/NetFile.h"
#include "drossel/NetNotifyManage.h"
#include "drossel/NetService.h"
#include "drossel/NetServiceG.h"
#include "drossel/protocol/Packets.h"
#include "forum/AddFriendValidateDialog.h"
#include "forum/PopBoxManage.h"
#include "forum/ToolsDialog.h"
#include "panel/MiniPage.h"
#include "panel/QQChildDialog.h"
#include "panel/QQDialog.h"
#include "vantor/QSkinNetworkAccess.h"
#include "vantor/SkinTheme.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include <memory>

namespace {

const QString kSystemIcon = QStringLiteral("Skins/icon/system.png");
const QString kSystemSound = QStringLiteral("sound/system.wav");

// A notice of a friend or group event, with the system picture.
void announce(int id, const QString& text, TrayNoticeKind kind) {
    // The id together with the kind is what finds the notice again later, through takeNotice in
    // openWaitingNotice or removeNotices in showChatDlg.
    TrayIconManager::instance()->addNotice(id, text, kSystemIcon, kind);
}

// The requests by which the user changes the groups the panel lists.
bool isGroupChange(int request) {
    using namespace drossel;
    // A database refusal of any of these makes the panel fetch its group list again (see
    // net_data_cmd_resp), since the panel showed the change before the server answered.
    return request == eReqEditGroup || request == eReqJoinGroup || request == eReqGroupOpera ||
           request == eReqDelGroup;
}

} // namespace

SorvanIM::SorvanIM(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags) {
    setObjectName(QStringLiteral("SorvanIMClass"));
    setWindowTitle(QStringLiteral("SorvanIM"));
    resize(364, 251);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);

    ClientSettings* settings = ClientSettings::instance();
    SessionInfo* session = SessionInfo::instance();
    // The site address must be in the session before the WebServices base address is built from it
    // further down.
    session->setSiteUrl(settings->getWebSite());
    // A cache clear asked for in the settings runs once, before the image service is initialised,
    // and the flag is reset so the next start keeps the cache.
    if (settings->isClearCache()) {
        ImgServices::instance()->clearCache();
        settings->setClearCache(false);
    }
    ImgServices::instance()->init();
    PopBoxManage::instance()->init();
    // Any nonzero setting turns the pop-ups on; zero leaves them as init left them.
    if (settings->getPopDialog() != 0)
        PopBoxManage::instance()->setPopEnable(true);

    SkinTheme::setSkin(static_cast<int>(settings->getSkin()));
    session->setToolsMode(settings->isToolsVersion());
    session->setCreditName(settings->getCreditName());
    session->setSoftVersion(settings->getSoftVersion());
    session->setUpdateVersion(settings->getUpdateVersion());
    // Runs before any window exists; a damage message is deferred to the event loop rather than
    // shown inside the constructor.
    openLocalStore();

    // This native window is where the network libraries post their notifications, so it must exist
    // before the setNotify calls hand it out; what arrives comes to handleMessage.
    m_window = platform::registerWindow(this, u"SorvanIMClass", u"SorvanIM");
    // These message numbers are the ones winEvent switches on; the file sender and receiver share
    // NetMsgQueueKick and are told apart by wParam there.
    NetService::inst()->setNotify(m_window, NetMsgData, NetMsgConnect, NetMsgDisconnect, 0);
    NetFileSend::inst()->setNotify(m_window, NetMsgFileSendA, NetMsgFileSendB, NetMsgQueueKick);
    NetFileRecv::inst()->setNotify(m_window, NetMsgFileData, NetMsgQueueKick);

    session->setSoftName(settings->getSoftName());
    WebServices::instance()->setBaseUrl(QStringLiteral("%1/plugin.php?id=quol:").arg(session->getSiteUrl()));
    WebServices::instance()->setVCGet(true);

    // The chat connection's state lives in m_session: the net_* and timer slots below only forward
    // to it, and sig_online comes back to onSessionOnline.
    m_session = new ChatSession(this);
    connect(m_session, &ChatSession::sig_online, this, &SorvanIM::onSessionOnline);
    m_delivery = new MessageDelivery(this);
    // The delivery's flash signal is passed on as this window's own, which connectPanel routes to
    // the panel body.
    connect(m_delivery, &MessageDelivery::sig_buddy_flash, this, &SorvanIM::sig_buddy_flash);

    // The update check ends the client through the same exit once the updater runs.
    UpdateDialog::setExitHandler([this] { onExitApp(); });
    // In tools mode the tools window stands first and opens the login on demand; otherwise the
    // login dialog comes up at once with auto-login allowed.
    if (session->isToolsMode()) {
        m_toolsDialog = new ToolsDialog(nullptr);
        m_toolsDialog->show();
        connect(m_toolsDialog, &ToolsDialog::sig_show_login, this, &SorvanIM::onShowLogin);
        connect(m_toolsDialog, &ToolsDialog::sig_close, this, &SorvanIM::onExitApp);
        connect(m_toolsDialog, &ToolsDialog::sig_show_qq_dlg, this, &SorvanIM::onShowQQDlg);
    } else {
        createLoginDlg(true);
    }

    TrayIconManager::instance()->create(
        this, [this](QSystemTrayIcon::ActivationReason reason) { onTrayActivate(reason); });
    connect(TrayIconManager::instance(), &TrayIconManager::sig_notice_added, this, &SorvanIM::onNoticeAdded);
    m_trayTimer = new QTimer(this);
    connect(m_trayTimer, &QTimer::timeout, this, &SorvanIM::onTimerTray);
    // A 250 ms interval gives the tray icon four blink steps a second.
    m_trayTimer->start(250);

    WebServices::instance()->start();
    ImgServices::instance()->start();
    ChatPictureWriter::instance()->start();
}

SorvanIM::~SorvanIM() {
    // Nothing may reach a controller that is going: queued notifications are dropped (and
    // their packets released by the library), replies still out are not delivered.
    platform::unregisterWindow(m_window);
    WebServices::instance()->removeNotify(this);
    ImgServices::instance()->removeNotify(this);
    // The handler captures this window; clearing it keeps a later update check from calling into a
    // destroyed object.
    UpdateDialog::setExitHandler({});
    // Both were created without a parent, so nothing else deletes them; the login dialog is left
    // alone because it deletes itself.
    delete m_qqDialog.data();
    delete m_toolsDialog.data();
}

LoginDialog* SorvanIM::loginDialog() const {
    return m_loginDialog;
}

QQDialog* SorvanIM::qqDialog() const {
    return m_qqDialog;
}

ToolsDialog* SorvanIM::toolsDialog() const {
    return m_toolsDialog;
}

bool SorvanIM::isHandingOver() const {
    return m_delivery->isHandingOver();
}

// Damage::None returns with no message; the other two cases build their text, and the zero-delay
// timer shows the modal box once the event loop runs, not inside the caller.
void SorvanIM::openLocalStore() {
    LocalDataStore* store = LocalDataStore::instance();
    store->open();
    QString text;
    switch (store->damage()) {
    case LocalDataStore::Damage::None:
        return;
    case LocalDataStore::Damage::SetAside:
        text = QStringLiteral(
                   "本地数据文件data.ocx已损坏,已另存为%1,并新建了数据文件(桌面分组和面板模块恢复为默认)。")
                   .arg(QFileInfo(store->setAsidePath()).fileName());
        break;
    case LocalDataStore::Damage::Kept:
        text = QStringLiteral("本地数据文件data.ocx已损坏,且无法移开(文件夹只读),"
                              "主面板将无法显示。请移走或删除该文件后重新启动。");
        break;
    }
    QTimer::singleShot(0, this, [text] { QSkinMessageBox::showModal(text, eMessageBoxNotice); });
}

// ---- session ---------------------------------------------------------------------------------

void SorvanIM::createLoginDlg(bool autoLogin) {
    // There is at most one login dialog: a second call only brings the existing one forward and
    // ignores autoLogin.
    if (m_loginDialog) {
        m_loginDialog->show();
        m_loginDialog->activateWindow();
        return;
    }
    m_loginDialog = new LoginDialog(nullptr);
    // The flag must be set before initUserList, because that call may already start the login.
    m_loginDialog->setAutoLogin(autoLogin);
    m_loginDialog->initUserList(); // may start the last account's login at once
    m_loginDialog->show();
    connect(m_loginDialog, &LoginDialog::sig_close, this, &SorvanIM::onExitApp);
    connect(m_loginDialog, &LoginDialog::sig_close_login, this, &SorvanIM::onCloseLogin);
    connect(m_loginDialog, &LoginDialog::sig_web_login_success, this, &SorvanIM::onWebLoginSuccess);
}

void SorvanIM::onShowLogin() {
    createLoginDlg(true);
}

void SorvanIM::onCloseLogin() {
    m_loginDialog = nullptr; // it deletes itself as it closes
    if (SessionInfo::instance()->isToolsMode() && m_toolsDialog)
        m_toolsDialog->activateWindow();
}

void SorvanIM::onWebLoginSuccess() {
    // The reply to this request lands in web_data_resp, which sets the pop-up poll interval and
    // starts the polling.
    WebServices::instance()->request(QStringLiteral("get_server_config"), this, eWebTypeServerConfig, true);
    m_session->start();
    // The pointer is cleared first, so createLoginDlg, showMainFromTray and attentionWindow no
    // longer see the dialog; removeNotify keeps forum replies still out from reaching it.
    if (LoginDialog* dialog = m_loginDialog) {
        m_loginDialog = nullptr;
        dialog->hide();
        WebServices::instance()->removeNotify(dialog);
        dialog->deleteLater(); // after its own signal handling has returned
    }
    initQQDlg();
}

// A call while a panel exists does nothing, so connectPanel runs once per panel and no signal is
// connected twice.
void SorvanIM::initQQDlg() {
    if (m_qqDialog)
        return;
    m_qqDialog = new QQDialog(nullptr);
    connectPanel();
    // In tools mode the panel is built but stays hidden; the tools window keeps the focus and
    // shows it through sig_show_qq_dlg.
    if (!SessionInfo::instance()->isToolsMode()) {
        m_qqDialog->show();
        m_qqDialog->activateWindow();
    } else if (m_toolsDialog) {
        m_toolsDialog->activateWindow();
    }
}

// The panel and its body meet the rest of the client here, once for each panel.
void SorvanIM::connectPanel() {
    QQChildDialog* body = m_qqDialog->getChildDlg();
    PopBoxManage* poller = PopBoxManage::instance();
    connect(poller, &PopBoxManage::sig_new_pm, m_qqDialog.data(), &QQDialog::onSetPm);
    connect(m_qqDialog, &QQDialog::sig_close, this, &SorvanIM::onExitApp);
    connect(m_qqDialog, &QQDialog::sig_loginOut, this, &SorvanIM::onLoginOut);
    connect(m_qqDialog, &QQDialog::sig_open_notice, this, &SorvanIM::openWaitingNotice);
    connect(body, &QQChildDialog::sig_show_buddy_chat_dlg, this, &SorvanIM::onShowBuddyChatDlg);
    connect(body, &QQChildDialog::sig_show_group_chat_dlg, this, &SorvanIM::onShowGroupChatDlg);
    connect(body, &QQChildDialog::sig_show_room_chat_dlg, this, &SorvanIM::onShowRoomChatDlg);
    connect(body, &QQChildDialog::sig_show_group_info, this, &SorvanIM::showGroupInfo);
    connect(body, &QQChildDialog::sig_create_group, this, &SorvanIM::createGroup);
    connect(body, &QQChildDialog::sig_find_group, this, &SorvanIM::findGroup);
    connect(poller, &PopBoxManage::sig_listen_update, body, &QQChildDialog::onListenUpdate);
    // Every connection from this window to the body is cut by the single disconnect in closePanel,
    // so signals sent after log-out do not reach a dying body.
    connect(this, &SorvanIM::sig_contacts_stale, body, &QQChildDialog::clearTrees);
    connect(this, &SorvanIM::sig_groups_stale, body, &QQChildDialog::requestGroupList);
    connect(this, &SorvanIM::sig_buddy_flash, body, &QQChildDialog::setBuddyFlash);
    connect(this, &SorvanIM::sig_buddy_state, body, &QQChildDialog::setBuddyState);
    connect(this, &SorvanIM::sig_friend_added, body, &QQChildDialog::onAddFriend);
    connect(this, &SorvanIM::sig_group_removed, body, &QQChildDialog::delGroup);
    connect(this, &SorvanIM::sig_room_removed, body, &QQChildDialog::delRoom);
    connect(this, &SorvanIM::sig_chat_packet, body, &QQChildDialog::net_notify_resp);
}

void SorvanIM::onShowQQDlg() {
    if (m_qqDialog)
        m_qqDialog->show();
}

void SorvanIM::net_connect_resp(bool connected) {
    m_session->onConnected(connected);
}

// Online and offline both end by updating the panel, when one exists, and the tray; going offline
// also marks every buddy window offline.
void SorvanIM::onSessionOnline(bool online) {
    if (online) {
        emit sig_contacts_stale(); // the chat login refills them
        // What the lost connection held never comes; the records have it. Nothing to do after
        // the first login of an account: no chat has had a message yet.
        m_delivery->catchUp();
    } else {
        BuddyDlgManage::instance()->setOffline(true);
    }
    if (m_qqDialog)
        m_qqDialog->setOnline(online);
    TrayIconManager::instance()->setOnline(online);
}

void SorvanIM::net_resp_server_version(NetData* packet) {
    m_session->onServerVersion(packet);
}

void SorvanIM::net_resp_login(NetData* packet) {
    m_session->onLogin(packet);
}

void SorvanIM::net_disconnect_resp(EnNetworkError reason) {
    m_session->onDisconnected(reason);
}

void SorvanIM::reConnect() {
    m_session->reConnect();
}

void SorvanIM::onTimerReConnect() {
    m_session->onTimerReConnect();
}

void SorvanIM::closeReConnect() {
    m_session->closeReConnect();
}

void SorvanIM::onTimerSubmitOnline() {
    m_session->onTimerSubmitOnline();
}

// Shared by log-out and exit: it stops the polling and the chat session, empties the three chat
// window registries and the pending deliveries, then closes what belongs to the account.
void SorvanIM::resetApp() {
    PopBoxManage::instance()->stopListen();
    SessionInfo::instance()->setQQLogin(false);
    m_session->stop();
    BuddyDlgManage::instance()->clearAll();
    GroupDlgMange::instance()->clearAll();
    RoomDlgManage::instance()->clearAll();
    m_delivery->clear();
    closeAccountWindows();
}

// What waits for the account that logs out, or acts as it, must not reach the next account:
// a click on an old notice would open its chat or answer its friend request as the new one.
void SorvanIM::closeAccountWindows() {
    TrayIconManager::instance()->clearNotices();
    PopBoxManage::instance()->closePops();
    MiniPage::end();
    QSkinNetworkAccess::forgetCookies();
    AccountWindows::closeAll();
}

// m_qqDialog is cleared before close, so code reached while the panel closes sees no panel (the
// check in showChatDlg, the kMsgAskChat case); deleteLater keeps the object alive until its own
// close handling has returned.
void SorvanIM::closePanel() {
    if (QQDialog* panel = m_qqDialog) {
        m_qqDialog = nullptr;
        // Nothing more reaches the body of a panel that is going.
        disconnect(this, nullptr, panel->getChildDlg(), nullptr);
        panel->close();
        panel->deleteLater();
    }
}

void SorvanIM::onLoginOut() {
    resetApp();
    closePanel();
    // autoLogin is false here, unlike at start and from the tools window.
    createLoginDlg(false);
}

// The account is reset before the services stop, and the panel closes after them; the event loop's
// exec() then returns 2.
void SorvanIM::onExitApp() {
    resetApp();
    WebServices::instance()->stop();
    ImgServices::instance()->stop();
    ChatPictureWriter::instance()->stop();
    closePanel();
    // The poller goes while the application still stands: its pop-ups and timer are Qt objects.
    PopBoxManage::destroy();
    TrayIconManager::instance()->destroyIcon();
    m_mediaStart.leaveToTheProcessEnd();
    QCoreApplication::exit(2);
}

// ---- chat windows ----------------------------------------------------------------------------

void SorvanIM::showChatDlg(int uid) {
    // A user who is not a friend is offered a friend request first; whatever the answer, the chat
    // window opens afterwards unless the account logged out meanwhile.
    if (!BuddyInfoManage::inst()->getInfo(uid)) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("提示"),
                        QStringLiteral("你需要添加对方为好友,并刷新好友列表,才能进行私聊,是否添加为好友?"),
                        QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        // Registering the box lets AccountWindows::closeAll close it at log-out while exec() is
        // still waiting.
        AccountWindows::add(&box);
        if (box.exec() == QMessageBox::Yes) {
            NetServiceG::inst()->sendAddFriend(SessionInfo::instance()->getUid(), uid);
            QSkinMessageBox::showModal(QStringLiteral("已向对方发出添加好友申请!"), eMessageBoxNotice);
        }
        if (!m_qqDialog)
            return; // the account logged out while it was asked
    }
    BuddyDlgManage::instance()->showDlg(uid, true);
    // Messages held for this user go to the now open window; then the user's waiting tray notices
    // and the panel's flash are cleared.
    m_delivery->handOver(eChatMessBuddy, uid);
    TrayIconManager::instance()->removeNotices(uid, eTrayNoticeBuddyMess);
    emit sig_buddy_flash(uid, false);
}

void SorvanIM::showGroupDlg(int groupId) {
    GroupDlgMange* registry = GroupDlgMange::instance();
    // A group window already visible returns early and gets no second hand-over of held messages;
    // the same holds for rooms below.
    if (registry->isDlgVisible(groupId))
        return;
    registry->showDlg(groupId, true);
    m_delivery->handOver(eChatMessGroup, groupId);
}

void SorvanIM::showRoomDlg(int roomId) {
    RoomDlgManage* registry = RoomDlgManage::instance();
    if (registry->isDlgVisible(roomId))
        return;
    registry->showDlg(roomId, true);
    m_delivery->handOver(eChatMessRoom, roomId);
}

void SorvanIM::closeChatDlg(int uid) {
    BuddyDlgManage::instance()->showDlg(uid, false);
}

void SorvanIM::closeGroupDlg(int groupId) {
    GroupDlgMange::instance()->showDlg(groupId, false);
}

void SorvanIM::closeRoomDlg(int roomId) {
    RoomDlgManage::instance()->showDlg(roomId, false);
}

void SorvanIM::onShowBuddyChatDlg(int uid, bool show) {
    // Id 0 is ignored for buddies, groups and rooms alike.
    if (uid == 0)
        return;
    show ? showChatDlg(uid) : closeChatDlg(uid);
}

void SorvanIM::onShowGroupChatDlg(int groupId, bool show) {
    if (groupId == 0)
        return;
    show ? showGroupDlg(groupId) : closeGroupDlg(groupId);
}

void SorvanIM::onShowRoomChatDlg(int roomId, bool show) {
    if (roomId == 0)
        return;
    show ? showRoomDlg(roomId) : closeRoomDlg(roomId);
}

// Each call makes a new parentless window; none of the three is kept in a member here.
void SorvanIM::showGroupInfo(int groupId) {
    auto* dialog = new GroupManageDailog(nullptr);
    dialog->setGroupId(groupId);
    dialog->show();
}

void SorvanIM::createGroup() {
    auto* dialog = new GroupEditDailog(nullptr);
    dialog->setCreator(wide(SessionInfo::instance()->getUsername()));
    dialog->exec();
}

void SorvanIM::findGroup() {
    auto* dialog = new GroupFindDialog(nullptr);
    dialog->onSearch();
    dialog->show();
}

// Passed on to the panel body through sig_friend_added.
void SorvanIM::onAddFriend(int uid) {
    emit sig_friend_added(uid);
}

// ---- tray ------------------------------------------------------------------------------------

void SorvanIM::onTimerTray() {
    TrayIconManager::instance()->blink();
}

// Tools mode with a tools window goes there; a panel opens on a menu choice or outside tools mode;
// otherwise the login dialog. Example: tools mode, tools window gone, panel present, plain click
// (fromMenu false): the panel branch fails and a login dialog is shown if one exists.
void SorvanIM::showMainFromTray(bool fromMenu) {
    const bool toolsMode = SessionInfo::instance()->isToolsMode();
    if (toolsMode && m_toolsDialog) {
        m_toolsDialog->show();
        m_toolsDialog->activateWindow();
    } else if (m_qqDialog && (fromMenu || !toolsMode)) {
        // The tools-only client's panel opens from its tools window: a click on the tray
        // leads there only through the menu's "显示".
        m_qqDialog->show();
    } else if (m_loginDialog) {
        m_loginDialog->show();
        m_loginDialog->activateWindow();
    }
}

// Built fresh on each call; every action captures this window, and a friend validation dialog's
// acceptance comes back to onAddFriend.
TrayActions SorvanIM::trayActions() {
    TrayActions actions;
    actions.showChat = [this](int uid) { showChatDlg(uid); };
    actions.showRoom = [this](int id) { showRoomDlg(id); };
    actions.showGroup = [this](int id) { showGroupDlg(id); };
    actions.validateFriend = [this](int uid) {
        auto* dialog = new AddFriendValidateDialog(nullptr);
        dialog->load(uid);
        dialog->show();
        connect(dialog, &AddFriendValidateDialog::sig_accept, this, &SorvanIM::onAddFriend);
    };
    actions.showMain = [this](bool fromMenu) { showMainFromTray(fromMenu); };
    actions.exitApp = [this] { onExitApp(); };
    return actions;
}

void SorvanIM::onTrayActivate(QSystemTrayIcon::ActivationReason reason) {
    handleTrayActivation(reason, this, trayActions());
}

// Prefers the panel, then the tools window, then the login dialog, and returns null when none
// exists.
QWidget* SorvanIM::attentionWindow() const {
    if (m_qqDialog)
        return m_qqDialog;
    if (m_toolsDialog)
        return m_toolsDialog;
    return m_loginDialog;
}

// Created on first use only, and its open requests go through the same path as the panel's.
DesktopNotifier* SorvanIM::desktopNotifier() {
    if (!m_notifier) {
        m_notifier = new DesktopNotifier(this);
        connect(m_notifier, &DesktopNotifier::sig_open, this, &SorvanIM::openWaitingNotice);
    }
    return m_notifier;
}

// With a tray icon present the tray shows the notice; without one, the window is flashed and a
// desktop popup shows it instead.
void SorvanIM::onNoticeAdded(const TrayNotice& notice) {
    if (TrayIconManager::hasTray())
        return;
    if (QWidget* window = attentionWindow())
        QApplication::alert(window);
    desktopNotifier()->show(notice);
}

// Only a notice still waiting opens; once it has been taken or cleared at log-out, takeNotice
// finds none and nothing happens.
void SorvanIM::openWaitingNotice(int id, TrayNoticeKind kind) {
    TrayNotice notice;
    if (TrayIconManager::instance()->takeNotice(id, kind, notice))
        openNotice(notice, trayActions());
}

// ---- network notifications -------------------------------------------------------------------

LRESULT SorvanIM::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // The result of winEvent is ignored and every message returns 0.
    winEvent(message, wParam, lParam);
    return 0;
}

bool SorvanIM::winEvent(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case NetMsgData:
        // wParam carries the packet pointer; net_data_resp sees to its release.
        net_data_resp(reinterpret_cast<NetData*>(wParam));
        break;
    case NetMsgConnect:
        net_connect_resp(wParam != 0);
        break;
    case NetMsgDisconnect:
        net_disconnect_resp(static_cast<EnNetworkError>(wParam));
        break;
    case NetMsgFileData:
        net_data_resp_file(reinterpret_cast<NetData*>(wParam));
        break;
    case NetMsgQueueKick:
        // Any other wParam kicks neither queue.
        if (wParam == eQueueKickSend)
            NetFileSend::inst()->check_and_send();
        else if (wParam == eQueueKickRecv)
            NetFileRecv::inst()->check_and_send();
        break;
    case kMsgAskChat:
        // Posted by a member list; one that arrives after the log-out opens nothing.
        if (const int uid = static_cast<int>(wParam);
            m_qqDialog && uid > 0 && uid != SessionInfo::instance()->getUid())
            showChatDlg(uid);
        break;
    default:
        break;
    }
    return false;
}

void SorvanIM::net_data_resp(NetData* packet) {
    if (!packet)
        return;
    if (packet->requester() != 0) {
        // Only the dialog that asked reads it; the notify manager releases it.
        NetNotifyManage::inst()->notify(packet);
        return;
    }
    // Released exactly once, whatever the handling does (code 11 stops the channel meanwhile).
    std::unique_ptr<NetData, void (*)(NetData*)> owned(
        packet, [](NetData* p) { NetService::inst()->deleteNetData(p); });
    handleChatPacket(packet);
    // The body receives the packet after the handlers above and before the owner releases it at
    // the end of this function, so it must not keep the pointer.
    emit sig_chat_packet(packet);
}

void SorvanIM::handleChatPacket(NetData* packet) {
    using namespace drossel;
    switch (packet->type) {
    case ePackCmd:
        net_data_cmd_resp(packet);
        break;
    case ePackLogin:
        net_resp_login(packet);
        break;
    case ePackServerVersion:
        net_resp_server_version(packet);
        break;
    case ePackChatMess:
        // Each as<> result is checked, here and below; a null result skips the packet.
        if (const auto* m = packet->as<PackChatMess>()) {
            // Live messages go to delivery; of the history messages only group ones are used, the
            // others are dropped.
            if (!m->history)
                resp_chat_mess(packet);
            else if (m->kind == eChatMessGroup)
                GroupDlgMange::instance()->dispatchNetData(packet);
        }
        break;
    case ePackMuted:
        QSkinMessageBox::showModal(QStringLiteral("你已被禁言,你所发送的消息,对方将无法收到!"),
                                   eMessageBoxNotice);
        break;
    case ePackMsgImgReady:
        if (const auto* m = packet->as<PackMsgId>())
            NetFileRecv::inst()->addMsgId(wide(packetText(m->msgId)));
        break;
    case ePackGroupRecordCount:
        GroupDlgMange::instance()->dispatchNetData(packet);
        break;
    default:
        // Both handlers get every packet type not listed above and each ignores the ones it does
        // not know, so a type neither lists is dropped.
        handleMemberPacket(packet);
        handleFriendPacket(packet);
        break;
    }
}

// Members coming and going in rooms and groups, and who is online.
void SorvanIM::handleMemberPacket(NetData* packet) {
    using namespace drossel;
    switch (packet->type) {
    case ePackRoomMemberIn:
        // A joining member starts a chain: this request's reply reaches web_data_resp, which asks
        // for the head picture, and web_img_resp puts it into the room window; groups take the
        // same path.
        if (const auto* m = packet->as<PackMember>()) {
            RoomDlgManage::instance()->dispatchNetData(packet);
            requestMemberInfo(m->uid, m->id, eWebTypeRoomMemberInfo);
        }
        break;
    case ePackRoomMemberOut:
        if (const auto* m = packet->as<PackMember>())
            RoomDlgManage::instance()->delMember(m->uid, m->id);
        break;
    case ePackGroupMemberIn:
        if (const auto* m = packet->as<PackMember>()) {
            GroupDlgMange::instance()->dispatchNetData(packet);
            requestMemberInfo(m->uid, m->id, eWebTypeGroupMemberInfo);
        }
        break;
    case ePackGroupMemberOut:
        if (const auto* m = packet->as<PackMember>())
            GroupDlgMange::instance()->delMember(m->uid, m->id);
        break;
    case ePackBuddyState:
        if (const auto* s = packet->as<PackState>())
            emit sig_buddy_state(s->uid, s->state);
        break;
    case ePackUserState:
        // Unlike a buddy state, a user state also goes to both group and room registries.
        if (const auto* s = packet->as<PackState>()) {
            emit sig_buddy_state(s->uid, s->state);
            GroupDlgMange::instance()->dispatchNetData(packet);
            RoomDlgManage::instance()->dispatchNetData(packet);
        }
        break;
    case ePackGroupMemberState:
        if (const auto* s = packet->as<PackState>())
            GroupDlgMange::instance()->setMemberState(s->uid, s->id, s->state);
        break;
    default:
        break;
    }
}

// Friend requests and answers, and changes of the user's rooms and groups.
void SorvanIM::handleFriendPacket(NetData* packet) {
    using namespace drossel;
    switch (packet->type) {
    case ePackFriendRequest:
        if (const auto* r = packet->as<PackFriendRequest>()) {
            announce(r->uid, packetText(r->name), eTrayNoticeFriendRequest); // names who asks
            WavePlayer::instance()->play(kSystemSound);
        }
        break;
    case ePackFriendAnswer:
        // Only an accepted answer does anything; any other answer produces no notice or sound.
        if (const auto* a = packet->as<PackFriendAnswer>(); a && a->answer == eAddFriendAccepted) {
            emit sig_friend_added(a->uid);
            announce(a->uid, packetText(a->name), eTrayNoticeFriendAccepted);
            WavePlayer::instance()->play(kSystemSound);
        }
        break;
    case ePackRoomChange:
        // Of the room changes only a removal is acted on.
        if (const auto* c = packet->as<PackMembership>(); c && c->subKind == eRoomRemoved)
            emit sig_room_removed(c->id);
        break;
    case ePackGroupChange:
        handleGroupChange(packet);
        break;
    default:
        break;
    }
}

// The group may be unknown locally; joins and leaves still reach the registry, but their notices
// go out only when the group is known and the user manages it.
void SorvanIM::handleGroupChange(NetData* packet) {
    using namespace drossel;
    const auto* c = packet->as<PackMembership>();
    if (!c)
        return;
    const TGroupInfo* group = GroupInfoManage::inst()->getGroup(c->id);
    const bool manager = GroupInfoManage::inst()->isManager(SessionInfo::instance()->getUid(), c->id);
    const QString groupName = group ? QString::fromStdU16String(group->name) : QString();
    switch (c->subKind) {
    case eMemberJoined:
        GroupDlgMange::instance()->dispatchNetData(packet);
        if (manager && group)
            announce(c->uid, QStringLiteral("用户 %1 加入群组 %2").arg(packetText(c->name), groupName),
                     eTrayNoticeMemberJoined);
        break;
    case eMemberLeft:
        GroupDlgMange::instance()->delMember(c->uid, c->id);
        if (manager && group)
            announce(c->uid, QStringLiteral("用户 %1 退出了群 %2").arg(packetText(c->name), groupName),
                     eTrayNoticeMemberLeft);
        break;
    case eGroupRemoved:
        emit sig_group_removed(c->id);
        break;
    case eMemberRemoved:
        // Removals in an unknown group are ignored; otherwise the user's own removal drops the
        // group, and anyone else's drops only that member.
        if (!group)
            break;
        if (c->secondUid == SessionInfo::instance()->getUid()) {
            announce(c->uid, QStringLiteral("你已被移出了群 %1").arg(groupName), eTrayNoticeRemovedFromGroup);
            emit sig_group_removed(c->id);
        } else {
            GroupDlgMange::instance()->delMember(c->secondUid, c->id);
        }
        break;
    default:
        break;
    }
}

// Room and group members share this query; the type decides which head-picture type web_data_resp
// asks for later.
void SorvanIM::requestMemberInfo(int uid, int id, EnWebType type) {
    WebServices::instance()->request(
        QStringLiteral("get_info&type=get_room_memberinfo&uid=%1&roomid=%2").arg(uid).arg(id), this, type,
        true);
}

void SorvanIM::net_data_cmd_resp(const NetData* packet) {
    const auto* cmd = packet->as<drossel::PackCmd>();
    if (!cmd)
        return;
    switch (cmd->code) {
    case drossel::eCmdResultDbError: {
        // A message the server could not keep shows in its window as not sent; a group change
        // the panel showed at once is put back as the server kept it; the box says it once for
        // all that are refused while it is open.
        if (cmd->request == drossel::eReqChatMess)
            ChatBaseDialog::showRefused(cmd->param);
        else if (isGroupChange(cmd->request))
            emit sig_groups_stale();
        // showModal runs a nested loop, during which another database error can arrive; that one
        // still updates its window above but opens no second box.
        static bool boxOpen = false;
        if (boxOpen)
            break;
        boxOpen = true;
        QSkinMessageBox::showModal(QStringLiteral("服务器数据库操作失败,请检查服务器设置!"),
                                   eMessageBoxNotice);
        boxOpen = false;
        break;
    }
    case drossel::eCmdResultRefused:
        QSkinMessageBox::showModal(QStringLiteral("服务器拒绝连接!"), eMessageBoxNotice);
        break;
    case drossel::eCmdResultUnknown:
        QSkinMessageBox::showModal(QStringLiteral("服务器发生了未知错误!"), eMessageBoxNotice);
        break;
    case drossel::eCmdResultLoginElsewhere:
        // The account is reset before the box shows, so its windows are gone while the user reads
        // the message.
        onLoginOut();
        QSkinMessageBox::showModal(QStringLiteral("你的帐号已在另一处登陆!"), eMessageBoxNotice);
        break;
    default:
        break;
    }
}

void SorvanIM::resp_chat_mess(NetData* packet) {
    ChatMessItem item;
    // A packet that messageOf cannot read is dropped without delivery.
    if (MessageDelivery::messageOf(packet, item))
        m_delivery->deliver(item);
}

void SorvanIM::net_data_resp_file(NetData* packet) {
    if (!packet)
        return;
    // Released by the receiver's own deleter on every path; a finished file kicks the next send.
    std::unique_ptr<NetData, void (*)(NetData*)> owned(
        packet, [](NetData* p) { NetFileRecv::inst()->deleteNetData(p); });
    if (packet->type == drossel::ePackFileDone)
        NetFileRecv::inst()->check_and_send();
    else if (packet->type == drossel::ePackFileImg)
        m_delivery->receivePicture(packet);
}

// ---- forum replies ---------------------------------------------------------------------------

void SorvanIM::web_data_resp(QString reply, EnWebType type) {
    // Each reply is read as XML; tags missing from it are left to OmbreyEx.
    OmbreyEx xml;
    xml.setXml(reply);
    switch (type) {
    case eWebTypeServerConfig: {
        SessionInfo* session = SessionInfo::instance();
        session->setDefaultJoinRoom(xml.getInt("ServerConfig", "default_join_room"));
        session->setSoftInfo(xml.getText("ServerConfig", "softinfo"));
        // The lower bound is 10: a configured 3 becomes 10, and 30 stays 30.
        const int interval = std::max(10, xml.getInt("ServerConfig", "updatetime"));
        PopBoxManage::instance()->setListenInterval(interval);
        PopBoxManage::instance()->startListen();
        break;
    }
    case eWebTypeRoomMemberInfo:
    case eWebTypeGroupMemberInfo: {
        // The member info type picks the matching head type, so the picture reaches the room
        // registry or the group registry.
        const EnWebType head =
            type == eWebTypeRoomMemberInfo ? eWebTypeRoomMemberHead : eWebTypeGroupMemberHead;
        ImgServices::instance()->request(xml.getInt("MemberInfo", "Uid"), xml.getText("MemberInfo", "Img"),
                                         this, head, QString());
        break;
    }
    default:
        break;
    }
}

void SorvanIM::web_img_resp(StImageData* job, EnWebType type) {
    // The job is taken over before the null check, so it is deleted on return for every type,
    // known or not.
    std::unique_ptr<StImageData> owned(job);
    if (!job)
        return;
    if (type == eWebTypeRoomMemberHead)
        RoomDlgManage::instance()->updateMemberHead(job->id, wide(job->localPath));
    else if (type == eWebTypeGroupMemberHead)
        GroupDlgMange::instance()->updateMemberHead(job->id, wide(job->localPath));
}
