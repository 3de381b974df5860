#include "core/ChatSession.h"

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

bool ChatSession::isReconnectPending() const {
    return m_reconnectTimer->isActive();
}

bool ChatSession::isOnlineTimerActive() const {
    return m_onlineTimer->isActive();
}

void ChatSession::start() {
    m_onlineTimer->start(kOnlineIntervalMs);
    NetService::inst()->start();
}

void ChatSession::stop() {
    m_onlineTimer->stop();
    closeReConnect();
    NetService::inst()->stop();
    NetFileSend::inst()->stop();
    NetFileRecv::inst()->stop();
}

void ChatSession::onConnected(bool connected) {
    if (!connected) {
        reConnect();
        return;
    }
    closeReConnect();
    SessionInfo::instance()->setOnline(true);
    emit sig_online(true);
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
        auto* update = new UpdateDialog(nullptr);
        update->show();
        update->start();
        return;
    }
    // The forum's ticket lets the chat server tell who logs in; empty when the forum gave none.
    const QByteArray ticket = session->getChatTicket().toLatin1();
    NetService::inst()->sendPackLogin(wide(session->getUsername()), ticket.constData(), session->getUid(),
                                      toAnsi(session->getSiteUrl()).constData());
}

void ChatSession::onLogin(const NetData* packet) {
    const auto* login = packet->as<drossel::PackLogin>();
    if (!login || login->result == 0)
        return;
    NetService::inst()->setSite(login->siteId);
    NetFileSend::inst()->setSite(login->siteId);
    NetFileRecv::inst()->setSite(login->siteId);
}

void ChatSession::onDisconnected(EnNetworkError reason) {
    SessionInfo::instance()->setOnline(false);
    emit sig_online(false);
    if (reason != eNetworkErrorClientClose)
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
