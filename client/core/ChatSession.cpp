#include "core/ChatSession.h"

#include "core/OmbreyEx.h"
#include "core/PacketText.h"
#include "core/PlatformQt.h"
#include "core/QSkinMessageBox.h"
#include "core/SessionInfo.h"
#include "core/TextEncodings.h"
#include "core/UpdateDialog.h"
#include "core/WebServices.h"
#include "drossel/NetFile.h"
#include "drossel/NetService.h"
#include "drossel/protocol/Packets.h"
#include "tessaly/Tessaly.h"

#include <QTimer>

#include <utility>

namespace {

constexpr int kOnlineIntervalMs = 60000;
// Attempts in a row after which the client stays offline.
constexpr int kMaxReconnects = 10;

int versionNumber(const QString& text) {
    return Tessaly::str_verison_to_int(toAnsi(text).constData());
}

} // namespace

ChatSession::ChatSession(QObject* parent) : QObject(parent) {
    m_onlineTimer = new QTimer(this);
    connect(m_onlineTimer, &QTimer::timeout, this, &ChatSession::onTimerSubmitOnline);
    m_reconnectTimer = new QTimer(this);
    m_reconnectTimer->setSingleShot(true);
    connect(m_reconnectTimer, &QTimer::timeout, this, &ChatSession::onTimerReConnect);
}

ChatSession::~ChatSession() {
    WebServices::instance()->removeNotify(this);
}

bool ChatSession::isReconnectPending() const {
    return m_reconnectTimer->isActive();
}

bool ChatSession::isOnlineTimerActive() const {
    return m_onlineTimer->isActive();
}

void ChatSession::start() {
    m_ticketFresh = true;
    m_retryOnClose = false;
    m_onlineTimer->start(kOnlineIntervalMs);
    NetService::inst()->start();
}

void ChatSession::stop() {
    setOnline(false);
    m_onlineTimer->stop();
    closeReConnect();
    m_ticketFresh = false;
    m_awaitingTicket = false;
    m_retryOnClose = false;
    WebServices::instance()->removeNotify(this);
    NetService::inst()->stop();
    NetFileSend::inst()->stop();
    NetFileRecv::inst()->stop();
}

void ChatSession::setOnline(bool online) {
    SessionInfo* session = SessionInfo::instance();
    if (session->isOnline() == online)
        return;
    session->setOnline(online);
    emit sig_online(online);
}

void ChatSession::onConnected(bool connected) {
    if (!connected) {
        reConnect();
        return;
    }
    // Not online yet: only an accepted chat login counts, and it resets the attempts.
    m_reconnectTimer->stop();
    NetService::inst()->sendPackCmd(SessionInfo::instance()->getUid(), eCmdServerVersion, 0);
}

void ChatSession::onServerVersion(const NetData* packet) {
    const auto* version = packet->as<drossel::PackServerVersion>();
    if (!version)
        return;
    SessionInfo* session = SessionInfo::instance();
    const int mine = versionNumber(session->getSoftVersion());
    const int server = versionNumber(packetText(version->version));
    const int lowest = versionNumber(packetText(version->lowest));
    if (mine > server) {
        QSkinMessageBox::showModal(QStringLiteral("客户端版本高于通讯服务器,请更新服务器软件!"),
                                   eMessageBoxNotice);
        return;
    }
    if (mine < lowest) {
        // Once a run: the server ends a connection that does not log in, and each reconnect
        // would open the update again.
        if (!std::exchange(m_updateOffered, true)) {
            auto* update = new UpdateDialog(nullptr);
            update->show();
            update->start();
        }
        return;
    }
    if (m_ticketFresh)
        sendChatLogin();
    else
        askForTicket();
}

// The forum's login gives the ticket, as it did at the forum login.
void ChatSession::askForTicket() {
    m_awaitingTicket = true;
    WebServices::instance()->request(SessionInfo::instance()->getPluginUrl(QStringLiteral("login")), this,
                                     eWebTypeLogin, false);
}

void ChatSession::web_data_resp(QString text, EnWebType type) {
    if (type != eWebTypeLogin || !m_awaitingTicket)
        return;
    m_awaitingTicket = false;
    OmbreyEx xml;
    xml.setXml(text);
    SessionInfo* session = SessionInfo::instance();
    // A forum that is gone, or no longer takes the account, gives no ticket: try again later.
    if (xml.getInt("Member", "Login") != 1 || xml.getInt("Member", "Uid") != session->getUid()) {
        retryLater();
        return;
    }
    session->setChatTicket(xml.getText("Member", "Ticket"));
    sendChatLogin();
}

void ChatSession::sendChatLogin() {
    m_ticketFresh = false;
    SessionInfo* session = SessionInfo::instance();
    // The forum's ticket lets the chat server tell who logs in; empty when the forum gave none.
    const QByteArray ticket = session->getChatTicket().toLatin1();
    NetService::inst()->sendPackLogin(wide(session->getUsername()), ticket.constData(), session->getUid(),
                                      toAnsi(session->getSiteUrl()).constData());
}

void ChatSession::onLogin(const NetData* packet) {
    const auto* login = packet->as<drossel::PackLogin>();
    if (!login)
        return;
    if (login->result == 0) {
        retryLater();
        return;
    }
    closeReConnect();
    NetService::inst()->setSite(login->siteId);
    NetFileSend::inst()->setSite(login->siteId);
    NetFileRecv::inst()->setSite(login->siteId);
    setOnline(true);
}

void ChatSession::retryLater() {
    m_retryOnClose = true;
    NetService::inst()->stop();
}

void ChatSession::onDisconnected(EnNetworkError reason) {
    m_awaitingTicket = false;
    WebServices::instance()->removeNotify(this); // a ticket still on its way is of no use now
    setOnline(false);
    const bool retry = std::exchange(m_retryOnClose, false);
    if (reason != eNetworkErrorClientClose || retry)
        reConnect();
    else
        qDebug("eNetworkErrorClientClose");
}

void ChatSession::reConnect() {
    if (m_reconnectCount > kMaxReconnects)
        return; // eleven attempts in a row failed: stay offline
    m_reconnectTimer->start(m_reconnectDelay);
}

void ChatSession::onTimerReConnect() {
    m_reconnectTimer->stop();
    ++m_reconnectCount; // counted first: a failure reported at once sees this attempt
    NetService::inst()->start();
}

void ChatSession::closeReConnect() {
    m_reconnectCount = 0;
    m_reconnectTimer->stop();
}

void ChatSession::onTimerSubmitOnline() {
    WebServices::instance()->request(SessionInfo::instance()->getPluginUrl(QStringLiteral("online")), nullptr,
                                     eWebTypeOnline, false);
}
