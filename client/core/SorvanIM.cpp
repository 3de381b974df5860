/*
 * Runs the client's hidden main window, which wires the settings, the session, the web and image
 * services and the network channels together, then leads through login: the login dialog, the web
 * login, the chat connection, the server version check, the login packet and the main panel. The
 * network libraries post their notifications to the registered window, and winEvent dispatches
 * them to the packet handlers. Chat messages go straight into an open chat window through its
 * registry, or wait in PendingMessageCache behind a tray notice. A long backlog is fed to a window
 * in timed steps by a single-shot timer. Received pictures are written to the account's picture
 * folder and attached to their chat or cached. resetApp undoes the session for both logout and
 * exit.
 */
#include "core/SorvanIM.h"

#include "chat/ChatBaseManage.h"
#include "chat/ChatMessageHtml.h"
#include "chat/GroupDlgMange.h"
#include "chat/PendingMessageCache.h"
#include "core/ClientSettings.h"
#include "core/ImgServices.h"
#include "core/LocalDataStore.h"
#include "core/LoginDialog.h"
#include "core/OmbreyEx.h"
#include "core/PlatformQt.h"
#include "core/QSkinMessageBox.h"
#include "core/SessionInfo.h"
#include "core/TextEncodings.h"
#include "core/TrayIconManager.h"
#include "core/UpdateDialog.h"
#include "core/WebServices.h"
#include "drossel/InfoManage.h"
#include "drossel/NetFile.h"
#include "drossel/NetNotifyManage.h"
#include "drossel/NetService.h"
#include "drossel/NetServiceG.h"
#include "drossel/protocol/Packets.h"
#include "forum/AddFriendValidateDialog.h"
#include "forum/PopBoxManage.h"
#include "forum/ToolsDialog.h"
#include "panel/QQChildDialog.h"
#include "panel/QQDialog.h"
#include "tessaly/Tessaly.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QMessageBox>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace {

// Relative paths; playWave resolves the sounds against the current directory when a file is first
// played.
const QString kSystemIcon = QStringLiteral("Skins/icon/system.png");
const QString kGroupHead = QStringLiteral("Skins/DefGroupHeadPic.jpg");
const QString kBuddyHead = QStringLiteral("Skins/DefBuddyHeadPic.png");
const QString kMsgSound = QStringLiteral("sound/msg.wav");
const QString kSystemSound = QStringLiteral("sound/system.wav");

// A fixed-room text of a packet: up to its first NUL, never past its room.
template <std::size_t N> QString roomText(const char16_t (&units)[N]) {
    // When no NUL is found, end is units + N, so a completely filled room keeps all N units; for N
    // = 4 holding "ab\0x", the result is "ab".
    const auto end = std::find(units, units + N, u'\0');
    return QString::fromUtf16(units, static_cast<int>(end - units));
}

// Plays a wave file once without waiting. One player per file: a burst of messages restarts
// the same sound instead of piling up players.
void playWave(const QString& path) {
    // The map lives for the whole program, and each player is parented to the application
    // instance. On the first lookup of a path, operator[] inserts a null entry, which the check
    // below fills in.
    static QMap<QString, QSoundEffect*> players;
    QSoundEffect*& player = players[path];
    if (!player) {
        player = new QSoundEffect(QCoreApplication::instance());
        // The path is made absolute against the working directory at the first play only; a later
        // change of directory does not move an existing player.
        player->setSource(QUrl::fromLocalFile(QDir::current().absoluteFilePath(path)));
    }
    player->play();
}

// Messages handed to a window in one go; a longer backlog goes in slices of about this time.
constexpr int kHandoverSlice = 200;
// The budget is checked before each slice of 50 in onHandoverStep, so one step can run over by the
// cost of a single slice.
constexpr int kHandoverBudgetMs = 20;

// The results are compared as plain integers in net_resp_server_version, where a higher value is
// taken as a later version.
int versionNumber(const QString& text) {
    return Tessaly::str_verison_to_int(toAnsi(text).constData());
}

} // namespace

// A backlog of messages being fed to one chat window. It is keyed by registry plus id; kind picks
// the pending-picture table that is emptied once the queue is drained. Messages that arrive
// meanwhile are appended to queue, so they keep their order behind the backlog.
struct SorvanIM::Handover {
    ChatBaseManage* registry = nullptr;
    int kind = eChatMessBuddy;
    int id = 0;
    QList<ChatMessItem> queue;
};

// The settings are copied into the session before any service is initialised. The picture cache is
// cleared before ImgServices::init. The window is registered before the network channels are given
// it as their notify target. The services are started only at the very end, after every timer and
// connection is in place.
SorvanIM::SorvanIM(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags) {
    setObjectName(QStringLiteral("SorvanIMClass"));
    setWindowTitle(QStringLiteral("SorvanIM"));
    resize(364, 251);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);

    ClientSettings* settings = ClientSettings::instance();
    SessionInfo* session = SessionInfo::instance();
    session->setSiteUrl(settings->getWebSite());
    // The clear-cache flag works once: it is reset after clearing, so the next start keeps the
    // cache.
    if (settings->isClearCache()) {
        ImgServices::instance()->clearCache();
        settings->setClearCache(false);
    }
    ImgServices::instance()->init();
    PopBoxManage::instance()->init();
    // Any nonzero PopDialog setting turns the pop-up boxes on.
    if (settings->getPopDialog() != 0)
        PopBoxManage::instance()->setPopEnable(true);

    session->setToolsMode(settings->isToolsVersion());
    session->setCreditName(settings->getCreditName());
    session->setSoftVersion(settings->getSoftVersion());
    session->setUpdateVersion(settings->getUpdateVersion());
    LocalDataStore::instance()->open();

    // The returned handle is where the network libraries post their notifications. The message ids
    // given here are the cases of winEvent. Both file channels share NetMsgQueueKick, and winEvent
    // tells them apart by wParam: 0 goes to the sender and 1 to the receiver.
    m_window = platform::registerWindow(this, u"SorvanIMClass", u"SorvanIM");
    NetService::inst()->setNotify(m_window, NetMsgData, NetMsgConnect, NetMsgDisconnect, 0);
    NetFileSend::inst()->setNotify(m_window, NetMsgFileSendA, NetMsgFileSendB, NetMsgQueueKick);
    NetFileRecv::inst()->setNotify(m_window, NetMsgFileData, NetMsgQueueKick);

    session->setSoftName(settings->getSoftName());
    WebServices::instance()->setBaseUrl(QStringLiteral("%1/plugin.php?id=quol:").arg(session->getSiteUrl()));
    WebServices::instance()->setVCGet(true);

    // The update check ends the client through the same exit once the updater runs.
    UpdateDialog::setExitHandler([this] { onExitApp(); });
    // In tools mode the tools dialog comes first and asks for the login through sig_show_login;
    // otherwise the login dialog opens at once with auto login on.
    if (session->isToolsMode()) {
        m_toolsDialog = new ToolsDialog(nullptr);
        m_toolsDialog->show();
        connect(m_toolsDialog, &ToolsDialog::sig_show_login, this, &SorvanIM::onShowLogin);
        connect(m_toolsDialog, &ToolsDialog::sig_close, this, &SorvanIM::onExitApp);
        connect(m_toolsDialog, &ToolsDialog::sig_show_qq_dlg, this, &SorvanIM::onShowQQDlg);
    } else {
        createLoginDlg(true);
    }

    // This timer is started only by onWebLoginSuccess, with a period of 60 s, and is stopped by
    // resetApp.
    m_onlineTimer = new QTimer(this);
    connect(m_onlineTimer, &QTimer::timeout, this, &SorvanIM::onTimerSubmitOnline);

    TrayIconManager::instance()->create(this);
    m_trayTimer = new QTimer(this);
    connect(m_trayTimer, &QTimer::timeout, this, &SorvanIM::onTimerTray);
    // The tray blinks every 250 ms for the whole life of the window, including before login.
    m_trayTimer->start(250);

    // onHandoverStep restarts this timer with 0 ms while backlogs remain. Being single-shot, at
    // most one step is pending, and the event loop runs between steps.
    m_handoverTimer = new QTimer(this);
    m_handoverTimer->setSingleShot(true);
    connect(m_handoverTimer, &QTimer::timeout, this, &SorvanIM::onHandoverStep);

    // reConnect arms it with m_reconnectDelay; being single-shot, each arming yields one attempt.
    m_reconnectTimer = new QTimer(this);
    m_reconnectTimer->setSingleShot(true);
    connect(m_reconnectTimer, &QTimer::timeout, this, &SorvanIM::onTimerReConnect);

    WebServices::instance()->start();
    ImgServices::instance()->start();
}

// The order matters: notifications and replies are cut off first, and only then are the dialogs
// destroyed.
SorvanIM::~SorvanIM() {
    // Nothing may reach a controller that is going: queued notifications are dropped (and
    // their packets released by the library), replies still out are not delivered.
    platform::unregisterWindow(m_window);
    WebServices::instance()->removeNotify(this);
    ImgServices::instance()->removeNotify(this);
    // The exit handler captures this, so it is cleared before the object goes.
    UpdateDialog::setExitHandler({});
    // The panel and the tools dialog were created without a parent, so nothing else deletes them
    // here; deleting a null pointer does nothing.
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

// True only between a reConnect call and the attempt it schedules.
bool SorvanIM::isReconnectPending() const {
    return m_reconnectTimer->isActive();
}

bool SorvanIM::isOnlineTimerActive() const {
    return m_onlineTimer->isActive();
}

// ---- session ---------------------------------------------------------------------------------

void SorvanIM::createLoginDlg(bool autoLogin) {
    // At most one login dialog exists; asking again brings the existing one forward instead of
    // building a second.
    if (m_loginDialog) {
        m_loginDialog->show();
        m_loginDialog->activateWindow();
        return;
    }
    m_loginDialog = new LoginDialog(nullptr);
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

// In tools mode, focus goes back to the tools dialog once the login window is gone.
void SorvanIM::onCloseLogin() {
    m_loginDialog = nullptr; // it deletes itself as it closes
    if (SessionInfo::instance()->isToolsMode() && m_toolsDialog)
        m_toolsDialog->activateWindow();
}

// The config reply reaches web_data_resp, which starts the pop-box poller. The chat connection is
// started here, and its result comes back as NetMsgConnect.
void SorvanIM::onWebLoginSuccess() {
    WebServices::instance()->request(QStringLiteral("get_server_config"), this, eWebTypeServerConfig, true);
    m_onlineTimer->start(60000);
    NetService::inst()->start();
    if (LoginDialog* dialog = m_loginDialog) {
        // The pointer is cleared before the dialog is touched, so createLoginDlg and
        // showMainFromTray no longer reach it. removeNotify keeps web replies still out from
        // landing in a dialog that is about to be deleted.
        m_loginDialog = nullptr;
        dialog->hide();
        WebServices::instance()->removeNotify(dialog);
        dialog->deleteLater(); // after its own signal handling has returned
    }
    initQQDlg();
}

void SorvanIM::initQQDlg() {
    // Calling it again is harmless: a panel that already exists is kept as it is.
    if (m_qqDialog)
        return;
    m_qqDialog = new QQDialog(nullptr);
    QQChildDialog* body = m_qqDialog->getChildDlg();
    PopBoxManage* poller = PopBoxManage::instance();
    // The poller feeds the panel; the panel's close and logout lead to exit and logout; the body's
    // requests to open chats come back through the three onShow handlers.
    connect(poller, &PopBoxManage::sig_new_pm, m_qqDialog.data(), &QQDialog::onSetPm);
    connect(m_qqDialog, &QQDialog::sig_close, this, &SorvanIM::onExitApp);
    connect(m_qqDialog, &QQDialog::sig_loginOut, this, &SorvanIM::onLoginOut);
    connect(body, &QQChildDialog::sig_show_buddy_chat_dlg, this, &SorvanIM::onShowBuddyChatDlg);
    connect(body, &QQChildDialog::sig_show_group_chat_dlg, this, &SorvanIM::onShowGroupChatDlg);
    connect(body, &QQChildDialog::sig_show_room_chat_dlg, this, &SorvanIM::onShowRoomChatDlg);
    connect(poller, &PopBoxManage::sig_listen_update, body, &QQChildDialog::onListenUpdate);
    // In tools mode the panel stays hidden until onShowQQDlg shows it.
    if (!SessionInfo::instance()->isToolsMode()) {
        m_qqDialog->show();
        m_qqDialog->activateWindow();
    } else if (m_toolsDialog) {
        m_toolsDialog->activateWindow();
    }
}

void SorvanIM::onShowQQDlg() {
    if (m_qqDialog)
        m_qqDialog->show();
}

// A failed connection schedules a retry. A successful one empties the trees, resets the retry
// count, marks everything online and asks for the server version, and the login continues in
// net_resp_server_version.
void SorvanIM::net_connect_resp(bool connected) {
    if (!connected) {
        reConnect();
        return;
    }
    if (m_qqDialog)
        m_qqDialog->getChildDlg()->clearTrees(); // the chat login refills them
    closeReConnect();
    SessionInfo::instance()->setOnline(true);
    TrayIconManager::instance()->setOnline(true);
    if (m_qqDialog)
        m_qqDialog->setOnline(true);
    NetService::inst()->sendPackCmd(SessionInfo::instance()->getUid(), eCmdServerVersion, 0);
}

// Three outcomes are possible. With mine 130 and server 120, the box is shown and no login is
// sent. With mine 100, server 120 and lowest 110, the updater runs. With mine 115, server 120 and
// lowest 110, the login packet goes out.
void SorvanIM::net_resp_server_version(NetData* packet) {
    const auto* version = packet->as<drossel::PackServerVersion>();
    if (!version)
        return;
    SessionInfo* session = SessionInfo::instance();
    const int mine = versionNumber(session->getSoftVersion());
    const int server = versionNumber(roomText(version->version));
    const int lowest = versionNumber(roomText(version->lowest));
    if (mine > server) {
        QSkinMessageBox::showModal(QStringLiteral("客户端版本高于通讯服务器,请更新服务器软件!"), 0);
        return;
    }
    if (mine < lowest) {
        // The updater stops the client through the exit handler set in the constructor.
        auto* update = new UpdateDialog(nullptr);
        update->show();
        update->start();
        return;
    }
    // The forum's ticket lets the chat server tell who logs in; empty when the forum gave none.
    const QByteArray ticket = session->getChatTicket().toLatin1();
    // ticket is a named local and the toAnsi temporary lives to the end of the full expression, so
    // both pointers stay valid for the whole call.
    NetService::inst()->sendPackLogin(wide(session->getUsername()), ticket.constData(), session->getUid(),
                                      toAnsi(session->getSiteUrl()).constData());
}

// An unreadable packet or a zero result leaves the site unset. Otherwise the same site id goes to
// the message channel and to both file channels.
void SorvanIM::net_resp_login(NetData* packet) {
    const auto* login = packet->as<drossel::PackLogin>();
    if (!login || login->result == 0)
        return;
    NetService::inst()->setSite(login->siteId);
    NetFileSend::inst()->setSite(login->siteId);
    NetFileRecv::inst()->setSite(login->siteId);
}

// Every disconnect marks the session, the buddy windows, the panel and the tray offline. Only a
// close the client asked for itself skips the retry.
void SorvanIM::net_disconnect_resp(EnNetworkError reason) {
    SessionInfo::instance()->setOnline(false);
    BuddyDlgManage::instance()->setOffline(true);
    if (m_qqDialog)
        m_qqDialog->setOnline(false);
    TrayIconManager::instance()->setOnline(false);
    if (reason != eNetworkErrorClientClose)
        reConnect();
    else
        qDebug("eNetworkErrorClientClose");
}

// start restarts a timer that is already armed, so repeated calls before the attempt still give
// one attempt after a full delay.
void SorvanIM::reConnect() {
    if (m_reconnectCount > 10)
        return; // eleven attempts in a row failed: stay offline
    m_reconnectTimer->start(m_reconnectDelay);
}

void SorvanIM::onTimerReConnect() {
    m_reconnectTimer->stop();
    ++m_reconnectCount; // counted first: a failure reported at once sees this attempt
    NetService::inst()->start();
}

// Called on a successful connection and by resetApp, so each new session starts with the full
// number of retries.
void SorvanIM::closeReConnect() {
    m_reconnectCount = 0;
    m_reconnectTimer->stop();
}

// No receiver is given, so the reply to this periodic ping is not handled here.
void SorvanIM::onTimerSubmitOnline() {
    WebServices::instance()->request(SessionInfo::instance()->getPluginUrl(QStringLiteral("online")), nullptr,
                                     eWebTypeOnline, false);
}

// Shared by logout and exit. Listening, pings and retries stop first, then all three network
// channels, then every chat window; backlogs and cached messages are dropped last.
void SorvanIM::resetApp() {
    PopBoxManage::instance()->stopListen();
    m_onlineTimer->stop();
    SessionInfo::instance()->setQQLogin(false);
    closeReConnect();
    NetService::inst()->stop();
    NetFileSend::inst()->stop();
    NetFileRecv::inst()->stop();
    BuddyDlgManage::instance()->clearAll();
    GroupDlgMange::instance()->clearAll();
    RoomDlgManage::instance()->clearAll();
    // What waited for this account is not the next account's to read.
    m_handovers.clear();
    m_handoverTimer->stop();
    PendingMessageCache::instance()->clear();
}

// The pointer is cleared before close, so handlers running during the close see no panel. Deletion
// is deferred because this runs from the panel's own sig_loginOut and sig_close.
void SorvanIM::closePanel() {
    if (QQDialog* panel = m_qqDialog) {
        m_qqDialog = nullptr;
        panel->close();
        panel->deleteLater();
    }
}

// Also used when the server reports the account logged in elsewhere. Unlike the first start, the
// new login dialog is created with auto login off.
void SorvanIM::onLoginOut() {
    resetApp();
    closePanel();
    createLoginDlg(false);
}

// The event loop's exec returns 2 to whoever started it.
void SorvanIM::onExitApp() {
    resetApp();
    WebServices::instance()->stop();
    ImgServices::instance()->stop();
    closePanel();
    // The poller goes while the application still stands: its pop-ups and timer are Qt objects.
    PopBoxManage::destroy();
    TrayIconManager::instance()->destroyIcon();
    QCoreApplication::exit(2);
}

// ---- chat windows ----------------------------------------------------------------------------

void SorvanIM::showChatDlg(int uid) {
    // For someone who is not a buddy, the user may send a friend request; the chat window opens
    // either way.
    if (!BuddyInfoManage::inst()->getInfo(uid)) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("提示"),
                        QStringLiteral("你需要添加对方为好友,并刷新好友列表,才能进行私聊,是否添加为好友?"),
                        QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        if (box.exec() == QMessageBox::Yes) {
            NetServiceG::inst()->sendAddFriend(SessionInfo::instance()->getUid(), uid);
            QSkinMessageBox::showModal(QStringLiteral("已向对方发出添加好友申请!"), 0);
        }
    }
    // Opening the window is followed by handing it whatever waited for this uid, then clearing
    // that uid's tray notices and the panel flash.
    BuddyDlgManage::instance()->showDlg(uid, true);
    handOver(BuddyDlgManage::instance(), eChatMessBuddy, uid);
    TrayIconManager::instance()->removeNotices(uid, 0);
    if (m_qqDialog)
        m_qqDialog->getChildDlg()->setBuddyFlash(uid, false);
}

void SorvanIM::showGroupDlg(int groupId) {
    GroupDlgMange* registry = GroupDlgMange::instance();
    // A visible group or room window is left alone and nothing is taken from the cache for it; the
    // buddy path has no such check.
    if (registry->isDlgVisible(groupId))
        return;
    registry->showDlg(groupId, true);
    handOver(registry, eChatMessGroup, groupId);
}

void SorvanIM::showRoomDlg(int roomId) {
    RoomDlgManage* registry = RoomDlgManage::instance();
    if (registry->isDlgVisible(roomId))
        return;
    registry->showDlg(roomId, true);
    handOver(registry, eChatMessRoom, roomId);
}

void SorvanIM::takeWaitingImages(int kind, int id, QList<ChatImgItem>& out) {
    PendingMessageCache* cache = PendingMessageCache::instance();
    // Any kind other than buddy or group is read from the room table.
    if (kind == eChatMessBuddy)
        cache->takeBuddyImg(id, out);
    else if (kind == eChatMessGroup)
        cache->takeGroupImg(id, out);
    else
        cache->takeRoomImg(id, out);
}

// A linear search over the running backlogs; null means none is running for this chat.
SorvanIM::Handover* SorvanIM::handoverOf(ChatBaseManage* registry, int id) {
    for (const auto& h : m_handovers)
        if (h->registry == registry && h->id == id)
            return h.get();
    return nullptr;
}

// Everything waiting for the chat is taken out of the cache first. With 150 messages, they go into
// the window at once and the waiting pictures follow. With 500, a Handover is made and its first
// step runs straight away.
void SorvanIM::handOver(ChatBaseManage* registry, int kind, int id) {
    QList<ChatMessItem> messages;
    PendingMessageCache* cache = PendingMessageCache::instance();
    if (kind == eChatMessBuddy)
        cache->takeBuddyMess(id, messages);
    else if (kind == eChatMessGroup)
        cache->takeGroupMess(id, messages);
    else
        cache->takeRoomMess(id, messages);
    // A backlog already running for this chat takes the new messages at its tail, so the order is
    // kept.
    if (Handover* running = handoverOf(registry, id)) {
        running->queue.append(messages);
        return;
    }
    if (messages.size() <= kHandoverSlice) {
        if (!registry->appendMess(id, messages)) {
            // No window could be shown: nothing that waited is lost.
            for (const auto& item : messages)
                cache->addChatMess(item);
            return;
        }
        // Pictures are attached only after their messages are in the window.
        QList<ChatImgItem> pictures;
        takeWaitingImages(kind, id, pictures);
        registry->updateImgList(id, pictures);
        return;
    }
    auto handover = std::make_unique<Handover>();
    handover->registry = registry;
    handover->kind = kind;
    handover->id = id;
    handover->queue = std::move(messages);
    m_handovers.push_back(std::move(handover));
    onHandoverStep();
}

// One clock is shared by every backlog in a step. With slices costing 5 ms each, the checks at 0,
// 5, 10 and 15 ms pass and 200 messages go in; at 20 ms the step stops and the rest waits for the
// next timer shot. A backlog later in the list may get no slice in a step, but it stays for the
// next one.
void SorvanIM::onHandoverStep() {
    QElapsedTimer clock;
    clock.start();
    for (auto it = m_handovers.begin(); it != m_handovers.end();) {
        Handover& h = **it;
        bool done = false;
        while (!h.queue.isEmpty() && clock.elapsed() < kHandoverBudgetMs) {
            // Takes up to 50 messages; near the end of the queue, fewer.
            const QList<ChatMessItem> slice = h.queue.mid(0, 50);
            if (!h.registry->appendMess(h.id, slice)) {
                // The window went away meanwhile: what was not shown waits again.
                for (const auto& item : h.queue)
                    PendingMessageCache::instance()->addChatMess(item);
                h.queue.clear();
                done = true;
                break;
            }
            // Removes exactly as many as were shown, which is less than 50 for the last slice.
            h.queue.erase(h.queue.begin(), h.queue.begin() + slice.size());
        }
        // Only a backlog drained without failure gets its waiting pictures; a failed one leaves
        // them in the cache.
        if (!done && h.queue.isEmpty()) {
            QList<ChatImgItem> pictures;
            takeWaitingImages(h.kind, h.id, pictures);
            h.registry->updateImgList(h.id, pictures);
            done = true;
        }
        // erase returns the next element, so the loop neither skips nor revisits a backlog.
        it = done ? m_handovers.erase(it) : it + 1;
    }
    // The remainder runs after the pending events, which keeps the interface responsive.
    if (!m_handovers.empty())
        m_handoverTimer->start(0);
}

// Closing only hides the window through the same showDlg call with false.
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
    // An id of 0 is ignored for all three chat kinds.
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

// Reached from the friend-validation dialog's sig_accept; without a panel, nothing happens.
void SorvanIM::onAddFriend(int uid) {
    if (m_qqDialog)
        m_qqDialog->getChildDlg()->onAddFriend(uid);
}

// ---- tray ------------------------------------------------------------------------------------

void SorvanIM::onTimerTray() {
    TrayIconManager::instance()->blink();
}

// The argument is unused. In tools mode the tools dialog comes first and the login dialog second.
// Otherwise the panel comes first, shown without activation, and the login dialog second.
void SorvanIM::showMainFromTray(bool) {
    if (SessionInfo::instance()->isToolsMode()) {
        if (m_toolsDialog) {
            m_toolsDialog->show();
            m_toolsDialog->activateWindow();
        } else if (m_loginDialog) {
            m_loginDialog->show();
            m_loginDialog->activateWindow();
        }
        return;
    }
    if (m_qqDialog) {
        m_qqDialog->show();
    } else if (m_loginDialog) {
        m_loginDialog->show();
        m_loginDialog->activateWindow();
    }
}

// A fresh set of callbacks is built on each tray activation; they all capture this.
TrayActions SorvanIM::trayActions() {
    TrayActions actions;
    actions.showChat = [this](int uid) { showChatDlg(uid); };
    actions.showRoom = [this](int id) { showRoomDlg(id); };
    actions.showGroup = [this](int id) { showGroupDlg(id); };
    actions.validateFriend = [this](int uid) {
        // The validation dialog has no parent, and its acceptance reaches onAddFriend.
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

// ---- network notifications -------------------------------------------------------------------

LRESULT SorvanIM::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // winEvent's result is ignored, and 0 is always returned for every message.
    winEvent(message, wParam, lParam);
    return 0;
}

// Depending on the message, wParam carries a packet pointer, a connected flag, a disconnect reason
// or a channel number; lParam is unused.
bool SorvanIM::winEvent(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case NetMsgData:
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
        if (wParam == 0)
            NetFileSend::inst()->check_and_send();
        else if (wParam == 1)
            NetFileRecv::inst()->check_and_send();
        break;
    default:
        break;
    }
    return false;
}

void SorvanIM::net_data_resp(NetData* packet) {
    if (!packet)
        return;
    // A packet with a requester belongs to the notify manager from here on, so it must not be
    // released below.
    if (packet->requester() != 0) {
        // Only the dialog that asked reads it; the notify manager releases it.
        NetNotifyManage::inst()->notify(packet);
        return;
    }
    // Released exactly once, whatever the handling does (code 11 stops the channel meanwhile).
    std::unique_ptr<NetData, void (*)(NetData*)> owned(
        packet, [](NetData* p) { NetService::inst()->deleteNetData(p); });
    // Both handlers read the packet before owned releases it when the function ends.
    handleChatPacket(packet);
    if (m_qqDialog)
        m_qqDialog->getChildDlg()->net_notify_resp(packet);
}

// body is null when there is no panel, and the cases that use it check for that. Each case does
// nothing when as<> yields null. Of history messages, only group history is forwarded; buddy and
// room history are dropped here.
void SorvanIM::handleChatPacket(NetData* packet) {
    using namespace drossel;
    QQChildDialog* body = m_qqDialog ? m_qqDialog->getChildDlg() : nullptr;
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
        if (const auto* m = packet->as<PackChatMess>()) {
            if (!m->history)
                resp_chat_mess(packet);
            else if (m->kind == eChatMessGroup)
                GroupDlgMange::instance()->dispatchNetData(packet);
        }
        break;
    case ePackRoomMemberIn:
        if (const auto* m = packet->as<PackMember>()) {
            RoomDlgManage::instance()->dispatchNetData(packet);
            // The member info reply arrives in web_data_resp, which asks for the head picture; the
            // picture then lands in web_img_resp.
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
    case ePackMuted:
        QSkinMessageBox::showModal(QStringLiteral("你已被禁言,你所发送的消息,对方将无法收到!"), 0);
        break;
    case ePackBuddyState:
        // A buddy state reaches only the panel; a user state also reaches every group and room
        // window.
        if (const auto* s = packet->as<PackState>(); s && body)
            body->setBuddyState(s->uid, s->state);
        break;
    case ePackUserState:
        if (const auto* s = packet->as<PackState>()) {
            if (body)
                body->setBuddyState(s->uid, s->state);
            GroupDlgMange::instance()->dispatchNetData(packet);
            RoomDlgManage::instance()->dispatchNetData(packet);
        }
        break;
    case ePackGroupMemberState:
        if (const auto* s = packet->as<PackState>())
            GroupDlgMange::instance()->setMemberState(s->uid, s->id, s->state);
        break;
    case ePackMsgImgReady:
        if (const auto* m = packet->as<PackMsgId>())
            NetFileRecv::inst()->addMsgId(wide(roomText(m->msgId)));
        break;
    case ePackFriendRequest:
        if (const auto* r = packet->as<PackFriendRequest>()) {
            TrayIconManager::instance()->addNotice(r->uid, QStringLiteral("添加好友"), kSystemIcon, 3);
            playWave(kSystemSound);
        }
        break;
    case ePackFriendAnswer:
        // Only an accepted answer adds the buddy and raises a notice.
        if (const auto* a = packet->as<PackFriendAnswer>(); a && a->answer == eAddFriendAccepted) {
            if (body)
                body->onAddFriend(a->uid);
            TrayIconManager::instance()->addNotice(a->uid, roomText(a->name), kSystemIcon, 4);
            playWave(kSystemSound);
        }
        break;
    case ePackRoomChange:
        // Only the removal of a room is acted on.
        if (const auto* c = packet->as<PackMembership>(); c && c->subKind == eRoomRemoved && body)
            body->delRoom(c->id);
        break;
    case ePackGroupChange:
        handleGroupChange(packet);
        break;
    case ePackGroupRecordCount:
        GroupDlgMange::instance()->dispatchNetData(packet);
        break;
    default:
        break;
    }
}

// Join and leave notices appear only for a manager of a group known locally. In a removal,
// secondUid is the member removed: if that is this user, the group leaves the panel; otherwise
// only that member leaves the group window.
void SorvanIM::handleGroupChange(const NetData* packet) {
    using namespace drossel;
    const auto* c = packet->as<PackMembership>();
    if (!c)
        return;
    QQChildDialog* body = m_qqDialog ? m_qqDialog->getChildDlg() : nullptr;
    const TGroupInfo* group = GroupInfoManage::inst()->getGroup(c->id);
    const bool manager = GroupInfoManage::inst()->isManager(SessionInfo::instance()->getUid(), c->id);
    const QString groupName = group ? QString::fromStdU16String(group->name) : QString();
    TrayIconManager* tray = TrayIconManager::instance();
    switch (c->subKind) {
    case eMemberJoined:
        // dispatchNetData takes a non-const packet, so the constness is cast away.
        GroupDlgMange::instance()->dispatchNetData(const_cast<NetData*>(packet));
        if (manager && group)
            tray->addNotice(c->uid, QStringLiteral("用户 %1 加入群组 %2").arg(roomText(c->name), groupName),
                            kSystemIcon, 5);
        break;
    case eMemberLeft:
        GroupDlgMange::instance()->delMember(c->uid, c->id);
        if (manager && group)
            tray->addNotice(c->uid, QStringLiteral("用户 %1 退出了群 %2").arg(roomText(c->name), groupName),
                            kSystemIcon, 6);
        break;
    case eGroupRemoved:
        if (body)
            body->delGroup(c->id);
        break;
    case eMemberRemoved:
        // A removal from an unknown group is ignored entirely.
        if (!group)
            break;
        if (c->secondUid == SessionInfo::instance()->getUid()) {
            tray->addNotice(c->uid, QStringLiteral("你已被移出了群 %1").arg(groupName), kSystemIcon, 7);
            if (body)
                body->delGroup(c->id);
        } else {
            GroupDlgMange::instance()->delMember(c->secondUid, c->id);
        }
        break;
    default:
        break;
    }
}

// Rooms and groups use the same query, and the type alone decides how the reply is handled. With
// uid 42 and id 7, the query ends in uid=42&roomid=7.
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
    case drossel::eCmdResultDbError:
        QSkinMessageBox::showModal(QStringLiteral("服务器数据库操作失败,请检查服务器设置!"), 0);
        break;
    case drossel::eCmdResultRefused:
        QSkinMessageBox::showModal(QStringLiteral("服务器拒绝连接!"), 0);
        break;
    case drossel::eCmdResultUnknown:
        QSkinMessageBox::showModal(QStringLiteral("服务器发生了未知错误!"), 0);
        break;
    case drossel::eCmdResultLoginElsewhere:
        // The session is torn down before the message is shown.
        onLoginOut();
        QSkinMessageBox::showModal(QStringLiteral("你的帐号已在另一处登陆!"), 0);
        break;
    default:
        break;
    }
}

// Each fixed room is cut at its first NUL. A negative picture count becomes 0, and one above
// kMaxPictures becomes kMaxPictures. All kMaxPictures id slots are copied whatever the count.
void SorvanIM::resp_chat_mess(NetData* packet) {
    const auto* m = packet->as<drossel::PackChatMess>();
    if (!m)
        return;
    ChatMessItem item;
    item.senderUid = m->senderUid;
    item.senderName = roomText(m->senderName);
    item.targetId = m->targetId;
    item.targetName = roomText(m->secondName);
    item.html = fromChatMessageHtml(roomText(m->html));
    std::copy(std::begin(m->font), std::end(m->font), item.font.begin());
    item.time = m->time;
    item.pictureCount = std::clamp(m->picCount, 0, drossel::kMaxPictures);
    item.msgUuid = roomText(m->msgId);
    for (int i = 0; i < drossel::kMaxPictures; ++i)
        item.pictureIds[i] = roomText(m->pictures[i]);
    item.kind = m->kind;
    deliverChatMess(item);
}

// A buddy chat is keyed by the sender, and a group or room chat by its target. A message of any
// other kind passes the backlog check and is dropped by the default case.
void SorvanIM::deliverChatMess(ChatMessItem& item) {
    // While a backlog is being handed to the chat, a new message goes behind it.
    ChatBaseManage* registry =
        item.kind == eChatMessRoom    ? static_cast<ChatBaseManage*>(RoomDlgManage::instance())
        : item.kind == eChatMessGroup ? static_cast<ChatBaseManage*>(GroupDlgMange::instance())
                                      : static_cast<ChatBaseManage*>(BuddyDlgManage::instance());
    const int chatId = item.kind == eChatMessBuddy ? item.senderUid : item.targetId;
    if (Handover* running = handoverOf(registry, chatId);
        running &&
        (item.kind == eChatMessBuddy || item.kind == eChatMessGroup || item.kind == eChatMessRoom)) {
        if (item.kind == eChatMessBuddy)
            playWave(kMsgSound);
        running->queue.append(item);
        return;
    }
    // appendMess takes a list, so the single message is wrapped in one.
    const QList<ChatMessItem> one{item};
    PendingMessageCache* cache = PendingMessageCache::instance();
    TrayIconManager* tray = TrayIconManager::instance();
    switch (item.kind) {
    case eChatMessRoom:
        if (!RoomDlgManage::instance()->appendMess(item.targetId, one)) {
            cache->addChatMess(item);
            tray->addNotice(item.targetId, item.senderName, kGroupHead, 1);
            playWave(kMsgSound);
        }
        break;
    case eChatMessGroup:
        if (!GroupDlgMange::instance()->appendMess(item.targetId, one)) {
            cache->addChatMess(item);
            tray->addNotice(item.targetId, item.senderName, kGroupHead, 2);
            playWave(kMsgSound);
        }
        break;
    // A buddy message sounds whether or not a window took it. Without a window, it also flashes
    // the panel entry, waits in the cache and raises a tray notice.
    case eChatMessBuddy: {
        // A sender who is no buddy is announced like one, with the default head picture.
        QString head = kBuddyHead;
        if (const BUDDY_INFO* buddy = BuddyInfoManage::inst()->getInfo(item.senderUid);
            buddy && !buddy->headpath.empty())
            head = QString::fromStdU16String(buddy->headpath);
        playWave(kMsgSound);
        if (!BuddyDlgManage::instance()->appendMess(item.senderUid, one)) {
            if (m_qqDialog)
                m_qqDialog->getChildDlg()->setBuddyFlash(item.senderUid, true);
            cache->addChatMess(item);
            tray->addNotice(item.senderUid, item.senderName, head, 0);
        }
        break;
    }
    default:
        break;
    }
}

// owned releases the packet through NetFileRecv on every return. A finished-file packet only kicks
// the receiver to go on with its queue.
void SorvanIM::net_data_resp_file(NetData* packet) {
    if (!packet)
        return;
    std::unique_ptr<NetData, void (*)(NetData*)> owned(
        packet, [](NetData* p) { NetFileRecv::inst()->deleteNetData(p); });
    if (packet->type == drossel::ePackFileDone) {
        NetFileRecv::inst()->check_and_send();
        return;
    }
    if (packet->type != drossel::ePackFileImg)
        return;
    const auto* img = packet->as<drossel::PackFileImg>();
    if (!img)
        return;
    // The count and the names come from a peer: the bytes must lie inside the payload, and
    // the file must be a plain name inside this account's picture folder.
    const int available = packet->size - static_cast<int>(sizeof(drossel::PackFileImg));
    if (img->byteCount < 0 || img->byteCount > available)
        return;
    const QString imgId = roomText(img->imgId);
    const QString ext = roomText(img->ext);
    if (imgId.isEmpty() || imgId.contains(QLatin1String("..")) || ext.contains(QLatin1String("..")))
        return;
    const QString folder = SessionInfo::instance()->getChatImgPath();
    // mkpath also succeeds when the folder already exists.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    const QString path = joinPlainName(folder, imgId + ext);
    // An empty result from joinPlainName rejects the name.
    if (path.isEmpty())
        return;
    QFile file(path);
    // Truncate means a picture with the same id and extension replaces the earlier file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    const char* bytes = packet->data + sizeof(drossel::PackFileImg);
    const bool written = file.write(bytes, img->byteCount) == img->byteCount;
    file.close();
    // A short write leaves no partial file behind.
    if (!written) {
        file.remove();
        return;
    }
    const int own = SessionInfo::instance()->getUid();
    // With own uid 5, a buddy picture sent by 5 to 9 and one sent by 9 to 5 both belong to the
    // chat with 9.
    const int peerId = img->kind == eChatMessBuddy ? (img->senderUid == own ? img->targetId : img->senderUid)
                                                   : img->targetId;
    ChatBaseManage* registry =
        img->kind == eChatMessRoom    ? static_cast<ChatBaseManage*>(RoomDlgManage::instance())
        : img->kind == eChatMessGroup ? static_cast<ChatBaseManage*>(GroupDlgMange::instance())
                                      : static_cast<ChatBaseManage*>(BuddyDlgManage::instance());
    // A picture for a chat still taking its backlog waits until its message is shown.
    const bool waitForHandover = handoverOf(registry, peerId) != nullptr;
    bool taken = false;
    // -1 matches no case, so during a backlog the picture goes to the cache; the backlog's last
    // step takes it out.
    switch (waitForHandover ? -1 : img->kind) {
    case eChatMessRoom:
        taken = RoomDlgManage::instance()->updateImg(img->targetId, wide(imgId), wide(path));
        break;
    case eChatMessGroup:
        taken = GroupDlgMange::instance()->updateImg(img->targetId, wide(imgId), wide(path));
        break;
    case eChatMessBuddy: {
        // A picture the user sent from another place belongs to the chat with its receiver.
        taken = BuddyDlgManage::instance()->updateImg(peerId, wide(imgId), wide(path));
        break;
    }
    default:
        break;
    }
    if (!taken) {
        ChatImgItem item;
        // The id kept in the cache is cut to kLongNameUnits - 1 units.
        item.imgId = imgId.left(drossel::kLongNameUnits - 1);
        item.senderUid = img->senderUid;
        item.targetId = img->targetId;
        item.localPath = path;
        item.kind = img->kind;
        PendingMessageCache::instance()->addChatImg(item);
    }
}

// ---- forum replies ---------------------------------------------------------------------------

void SorvanIM::web_data_resp(QString reply, EnWebType type) {
    OmbreyEx xml;
    xml.setXml(reply);
    switch (type) {
    case eWebTypeServerConfig: {
        SessionInfo* session = SessionInfo::instance();
        session->setDefaultJoinRoom(xml.getInt("ServerConfig", "default_join_room"));
        session->setSoftInfo(xml.getText("ServerConfig", "softinfo"));
        // The poll interval never goes below 10: a configured 3 becomes 10, while 30 stays 30.
        const int interval = std::max(10, xml.getInt("ServerConfig", "updatetime"));
        PopBoxManage::instance()->setListenInterval(interval);
        PopBoxManage::instance()->startListen();
        break;
    }
    case eWebTypeRoomMemberInfo:
    case eWebTypeGroupMemberInfo: {
        const EnWebType head =
            type == eWebTypeRoomMemberInfo ? eWebTypeRoomMemberHead : eWebTypeGroupMemberHead;
        // The head picture's reply lands in web_img_resp under the matching head type.
        ImgServices::instance()->request(xml.getInt("MemberInfo", "Uid"), xml.getText("MemberInfo", "Img"),
                                         this, head, QString());
        break;
    }
    default:
        break;
    }
}

void SorvanIM::web_img_resp(StImageData* job, EnWebType type) {
    // The job is owned from the first line, so it is deleted on every return, including for types
    // ignored here.
    std::unique_ptr<StImageData> owned(job);
    if (!job)
        return;
    if (type == eWebTypeRoomMemberHead)
        RoomDlgManage::instance()->updateMemberHead(job->id, wide(job->localPath));
    else if (type == eWebTypeGroupMemberHead)
        GroupDlgMange::instance()->updateMemberHead(job->id, wide(job->localPath));
}
