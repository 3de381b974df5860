#include "ChatServerLink.h"

#include "ChatTestSupport.h"
#include "drossel/protocol/Codec.h"
#include "sitedata/SiteData.h"

#include <QFile>

namespace chat_test {

namespace {
constexpr UINT kMsgData = 1025, kMsgConnect = 1026, kMsgDisconnect = 1027, kMsgFileData = 1044,
               kMsgFileA = 1045, kMsgFileB = 1046, kMsgKick = 1047;

const char* kSite = R"({
  "users": [ {"uid": 1, "username": "alice"}, {"uid": 2, "username": "bob"} ],
  "teams": [ {"uid": 1, "id": 1, "name": "我的好友"}, {"uid": 2, "id": 1, "name": "我的好友"} ],
  "friends": [ {"uid": 1, "fuid": 2, "team": 1, "remark": ""}, {"uid": 2, "fuid": 1, "team": 1, "remark": ""} ],
  "groups": []
})";
} // namespace

ChatServerRunner::ChatServerRunner() : ChatServerRunner(kSite) {}

ChatServerRunner::ChatServerRunner(const char* site) : ChatServerRunner(site, chatserver::Options(), {}) {}

ChatServerRunner::ChatServerRunner(const chatserver::Options& options, const std::string& dataFolder)
    : ChatServerRunner(kSite, options, dataFolder) {}

ChatServerRunner::ChatServerRunner(const char* site, const chatserver::Options& options,
                                   const std::string& dataFolder) {
    sitedata::SiteData data;
    if (!sitedata::parse(QByteArray(site), data))
        return;
    server = std::make_unique<chatserver::ChatServer>(options);
    server->load(data);
    if (!dataFolder.empty() && !server->open(dataFolder))
        return;
    chatPort = testing_support::freePort();
    filePort = testing_support::freePort();
    while (filePort == chatPort)
        filePort = testing_support::freePort();
    ok = server->start(chatPort, filePort);
}

ChatServerRunner::~ChatServerRunner() {
    if (server)
        server->stop();
}

ChatLink::ChatLink(const ChatServerRunner& server, bool processWide, const QString& pictureFolder)
    : m_folder(pictureFolder) {
    if (processWide) {
        service = NetService::inst();
        requests = NetServiceG::inst();
        upload = NetFileSend::inst();
        download = NetFileRecv::inst();
    } else {
        m_service = std::make_unique<NetService>();
        m_requests = std::make_unique<NetServiceG>();
        m_upload = std::make_unique<NetFileSend>();
        m_download = std::make_unique<NetFileRecv>();
        service = m_service.get();
        requests = m_requests.get();
        upload = m_upload.get();
        download = m_download.get();
        requests->init(service);
        upload->attach(service);
        download->attach(service);
    }
    m_window = platform::registerWindow(this);
    service->setNotify(m_window, kMsgData, kMsgConnect, kMsgDisconnect, 0);
    upload->setNotify(m_window, kMsgFileA, kMsgFileB, kMsgKick);
    download->setNotify(m_window, kMsgFileData, kMsgKick);
    service->init("127.0.0.1", server.chatPort);
    upload->init("127.0.0.1", server.filePort);
    download->init("127.0.0.1", server.filePort);
}

ChatLink::~ChatLink() {
    service->stop();
    upload->stop();
    download->stop();
    platform::unregisterWindow(m_window);
    QCoreApplication::processEvents();
}

bool ChatLink::login(int uid, const std::u16string& name) {
    m_connected = -1;
    service->start();
    if (!pump([&] { return m_connected >= 0; }) || m_connected == 0)
        return false;
    m_loginResult = -1;
    service->sendPackCmd(uid, eCmdServerVersion, 0, nullptr);
    service->sendPackLogin(name.c_str(), "", uid, "http://forum.example");
    if (!pump([&] { return m_loginResult >= 0; }) || m_loginResult == 0)
        return false;
    service->setSite(m_site);
    upload->setSite(m_site);
    download->setSite(m_site);
    return true;
}

LRESULT ChatLink::handleMessage(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case kMsgData: {
        auto* packet = reinterpret_cast<NetData*>(wParam);
        if (packet->requester() != 0) {
            if (onAnswer)
                onAnswer(packet);
            NetNotifyManage::inst()->notify(packet); // the asking dialog takes it; released there
            return 0;
        }
        if (packet->type == drossel::ePackLogin) {
            if (const auto* p = packet->as<drossel::PackLogin>()) {
                m_site = p->siteId;
                m_loginResult = p->result != 0 ? 1 : 0;
            }
        } else if (packet->type == drossel::ePackChatMess) {
            if (const auto* p = packet->as<drossel::PackChatMess>()) {
                ++chats;
                if (onChat)
                    onChat(*p);
            }
        } else if (packet->type == drossel::ePackMsgImgReady) {
            if (const auto* p = packet->as<drossel::PackMsgId>())
                download->addMsgId(p->msgId);
        } else if (onPacket) {
            onPacket(packet);
        }
        service->deleteNetData(packet);
        return 0;
    }
    case kMsgConnect:
        m_connected = wParam != 0 ? 1 : 0;
        return 0;
    case kMsgFileData: {
        auto* packet = reinterpret_cast<NetData*>(wParam);
        if (packet->type == drossel::ePackFileImg) {
            const auto* p = packet->as<drossel::PackFileImg>();
            if (p && p->byteCount >= 0 && packet->size - int(sizeof(*p)) >= p->byteCount) {
                const QString imgId = QString::fromStdU16String(std::u16string(drossel::textOf(p->imgId)));
                const QString ext = QString::fromStdU16String(std::u16string(drossel::textOf(p->ext)));
                const QString path = m_folder + "/" + QString(imgId).remove('{').remove('}') + ext;
                QFile file(path);
                if (file.open(QIODevice::WriteOnly)) {
                    file.write(packet->data + sizeof(*p), p->byteCount);
                    file.close();
                    ++pictures;
                    if (onPicture)
                        onPicture(imgId, path);
                }
            }
        } else if (packet->type == drossel::ePackFileDone) {
            download->check_and_send();
        }
        download->deleteNetData(packet);
        return 0;
    }
    case kMsgKick:
        if (wParam == 0)
            upload->check_and_send();
        else
            download->check_and_send();
        return 0;
    default:
        return 0;
    }
}

} // namespace chat_test
