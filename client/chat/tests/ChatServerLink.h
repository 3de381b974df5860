#pragma once
// The chat server stand-in on free ports, and one chat client acting as the controller does:
// answers naming a dialog go to NetNotifyManage, chat messages and arrived pictures to the
// callbacks, the pictures of a message are fetched when the server says they are ready.
#include "chatserver/ChatServer.h"
#include "drossel/Drossel.h"
#include "win32/Windows.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

namespace chat_test {

class ChatServerRunner {
public:
    ChatServerRunner();
    // With a site of the test's own (users, friends, groups) in place of the two friends.
    explicit ChatServerRunner(const char* site);
    // The two friends on a server with these options, keeping what it keeps in `dataFolder`
    // (nothing when it is empty).
    explicit ChatServerRunner(const chatserver::Options& options, const std::string& dataFolder = {});
    ~ChatServerRunner();
    bool ok = false;
    int chatPort = 0;
    int filePort = 0;
    std::unique_ptr<chatserver::ChatServer> server;

private:
    ChatServerRunner(const char* site, const chatserver::Options& options, const std::string& dataFolder);
};

class ChatLink : public platform::MessageHandler {
public:
    // With processWide, the link drives the library's process-wide channels (what the chat
    // windows send through); otherwise channels of its own.
    ChatLink(const ChatServerRunner& server, bool processWide, const QString& pictureFolder);
    ~ChatLink() override;

    bool login(int uid, const std::u16string& name);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    NetService* service = nullptr;
    NetServiceG* requests = nullptr;
    NetFileSend* upload = nullptr;
    NetFileRecv* download = nullptr;
    std::function<void(const drossel::PackChatMess&)> onChat;
    std::function<void(const QString& imgId, const QString& path)> onPicture;
    // Each answer that names a dialog, before that dialog takes it.
    std::function<void(const NetData*)> onAnswer;
    // Every other packet of the chat channel, before it is released (the controller's routing).
    std::function<void(NetData*)> onPacket;
    int chats = 0;
    int pictures = 0;

private:
    std::unique_ptr<NetService> m_service;
    std::unique_ptr<NetServiceG> m_requests;
    std::unique_ptr<NetFileSend> m_upload;
    std::unique_ptr<NetFileRecv> m_download;
    HWND m_window = nullptr;
    QString m_folder;
    int m_connected = -1;
    int m_loginResult = -1;
    int m_site = 0;
};

} // namespace chat_test
