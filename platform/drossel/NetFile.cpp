#include "drossel/NetFile.h"

#include "Channel.h"
#include "Notifier.h"
#include "drossel/NetService.h"
#include "drossel/protocol/Codec.h"

#include <deque>
#include <mutex>
#include <optional>

using namespace drossel;

namespace {

// What both file channels share: the connection, its login, the window told, and the queue
// of items (pictures to upload, messages whose pictures to fetch) sent one at a time.
template <class Item> struct FileChannel : ChannelOwner {
    Channel channel{*this};
    Notifier notifier;
    NetService* chat = nullptr;
    int siteId = 0;
    std::mutex mutex;   // guards the fields below
    bool ready = false; // the file login was accepted
    int loginUid = 0;
    std::deque<Item> queue;
    std::optional<Item> current; // sent, not yet answered

    // Called first by the derived destructor: no report and no callback after it.
    void shutdown() {
        notifier.set(nullptr, {});
        channel.stop();
    }

    // Sends the file login for the chat login; false when there is none yet.
    bool sendLogin() {
        ReqFileLogin req{};
        if (!chat || !chat->loginToken(req.uid, req.token))
            return false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            loginUid = req.uid;
        }
        return channel.send(eReqFileLogin, bytesOf(req));
    }

    void setSite(int site) {
        siteId = site;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ready = false;
        }
        if (channel.isConnected())
            sendLogin();
        else
            channel.start();
    }

    void stop() {
        channel.stop();
        std::lock_guard<std::mutex> lock(mutex);
        queue.clear();
        current.reset();
        ready = false;
    }

    void channelConnected(bool ok) override {
        if (ok)
            sendLogin();
    }

    // The item on its way goes back to the front of the queue, for the next connection.
    void channelLost(int) override {
        std::lock_guard<std::mutex> lock(mutex);
        ready = false;
        if (current) {
            queue.push_front(std::move(*current));
            current.reset();
        }
    }

    // The login answer; true when it was one.
    bool takeLoginAnswer(const NetData& packet) {
        if (packet.type != ePackFileLogin)
            return false;
        std::lock_guard<std::mutex> lock(mutex);
        ready = packet.as<PackFileResult>()->result != 0;
        return true;
    }

    void enqueue(Item item) {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(std::move(item));
    }

    // Makes the next item the one on its way and lets `build` make its request from it;
    // false while the channel is not ready, an item is on its way or none waits.
    template <class Build> bool takeNext(Build build) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!ready || current || queue.empty())
            return false;
        current = std::move(queue.front());
        queue.pop_front();
        build(*current);
        return true;
    }

    void finishCurrent() {
        std::lock_guard<std::mutex> lock(mutex);
        current.reset();
    }
};

// The process-wide file channel, bound to the process-wide chat channel.
template <class FileChannelClass> FileChannelClass* processWide() {
    NetService* chat = NetService::inst(); // made first, so that it outlives the file channel
    static FileChannelClass channel;
    channel.attach(chat);
    return &channel;
}

struct Upload {
    ReqImgUpload head{};
    std::unique_ptr<char[]> bytes;
};

enum SendSlot { eSendA, eSendB, eSendKick };
enum RecvSlot { eRecvData, eRecvKick };

} // namespace

struct NetFileSend::Impl final : FileChannel<Upload> {
    ~Impl() { shutdown(); }

    void channelFrame(int type, const void* body, int length) override {
        std::unique_ptr<NetData> packet = decodeFilePacket(type, body, static_cast<std::size_t>(length));
        if (!packet)
            return;
        if (takeLoginAnswer(*packet)) {
            notifier.post(eSendKick, eQueueKickSend);
            return;
        }
        if (packet->type == ePackFileUploadAck) {
            finishCurrent();
            notifier.post(eSendKick, eQueueKickSend);
        }
    }
};

NetFileSend::NetFileSend() : d(std::make_unique<Impl>()) {}
NetFileSend::~NetFileSend() = default;

NetFileSend* NetFileSend::inst() {
    static NetFileSend* const instance = processWide<NetFileSend>();
    return instance;
}

void NetFileSend::attach(NetService* chat) {
    d->chat = chat;
}

void NetFileSend::setNotify(HWND window, UINT msgA, UINT msgB, UINT msgKick) {
    d->notifier.set(window, {msgA, msgB, msgKick, 0});
}

bool NetFileSend::init(const char* address, int port) {
    d->channel.init(address, port);
    return true;
}

void NetFileSend::setSite(int siteId) {
    d->setSite(siteId);
}

bool NetFileSend::stop() {
    d->stop();
    return true;
}

void NetFileSend::check_and_send() {
    std::string frame;
    const bool next = d->takeNext([&](const Upload& upload) {
        frame = bytesOf(upload.head);
        frame.append(upload.bytes.get(), static_cast<std::size_t>(upload.head.byteCount));
    });
    if (next)
        d->channel.send(eReqImgUpload, frame);
}

bool NetFileSend::queueImage(const WCHAR* imgId, const WCHAR* msgId, const WCHAR* ext, int ownUid, int chatId,
                             char* buffer, int size, int kind) {
    std::unique_ptr<char[]> bytes(buffer);
    if (!bytes || size <= 0 || size > kMaxPictureBytes || viewOf(imgId).empty() || viewOf(msgId).empty())
        return false;
    Upload upload;
    upload.head.uid = ownUid;
    upload.head.chatId = chatId;
    upload.head.kind = kind;
    upload.head.byteCount = size;
    putText(upload.head.imgId, viewOf(imgId));
    putText(upload.head.msgId, viewOf(msgId));
    putText(upload.head.ext, viewOf(ext));
    upload.bytes = std::move(bytes);
    d->enqueue(std::move(upload));
    check_and_send();
    return true;
}

NetFileSendG* NetFileSendG::inst() {
    static NetFileSendG instance = [] {
        NetFileSendG bound;
        bound.init(NetFileSend::inst());
        return bound;
    }();
    return &instance;
}

void NetFileSendG::init(NetFileSend* channel) {
    m_channel = channel;
}

bool NetFileSendG::qt_sendPackImg(const WCHAR* imgId, const WCHAR* msgId, int /*reserved*/, const WCHAR* ext,
                                  const WCHAR* /*path*/, int ownUid, int chatId, char* buffer, int size,
                                  int kind) {
    if (!m_channel) {
        delete[] buffer;
        return false;
    }
    return m_channel->queueImage(imgId, msgId, ext, ownUid, chatId, buffer, size, kind);
}

struct NetFileRecv::Impl final : FileChannel<std::u16string> {
    ~Impl() { shutdown(); }

    void channelFrame(int type, const void* body, int length) override {
        std::unique_ptr<NetData> packet = decodeFilePacket(type, body, static_cast<std::size_t>(length));
        if (!packet)
            return;
        if (takeLoginAnswer(*packet)) {
            notifier.post(eRecvKick, eQueueKickRecv);
            return;
        }
        if (packet->type == ePackFileDone)
            finishCurrent();
        if (packet->type == ePackFileImg || packet->type == ePackFileDone)
            notifier.postPacket(eRecvData, std::move(packet));
    }
};

NetFileRecv::NetFileRecv() : d(std::make_unique<Impl>()) {}
NetFileRecv::~NetFileRecv() = default;

NetFileRecv* NetFileRecv::inst() {
    static NetFileRecv* const instance = processWide<NetFileRecv>();
    return instance;
}

void NetFileRecv::attach(NetService* chat) {
    d->chat = chat;
}

void NetFileRecv::setNotify(HWND window, UINT msgFileData, UINT msgKick) {
    d->notifier.set(window, {msgFileData, msgKick, 0, 0});
}

bool NetFileRecv::init(const char* address, int port) {
    d->channel.init(address, port);
    return true;
}

void NetFileRecv::setSite(int siteId) {
    d->setSite(siteId);
}

bool NetFileRecv::stop() {
    d->stop();
    return true;
}

void NetFileRecv::addMsgId(const WCHAR* msgId) {
    const std::u16string_view id = viewOf(msgId);
    if (id.empty() || id.size() >= kLongNameUnits)
        return;
    d->enqueue(std::u16string(id));
    check_and_send();
}

void NetFileRecv::check_and_send() {
    ReqImgFetch req{};
    const bool next = d->takeNext([&](const std::u16string& id) {
        putText(req.msgId, id);
        req.uid = d->loginUid; // the mutex is held
    });
    if (next)
        d->channel.send(eReqImgFetch, bytesOf(req));
}

void NetFileRecv::deleteNetData(NetData* packet) {
    delete packet;
}
