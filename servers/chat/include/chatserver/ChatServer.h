#pragma once
// The chat server: the chat port and the file port, each a Pellith server, in front of one
// ChatCore. Tests start it in-process on free ports; sv_chatserver runs it as a program.
#include "chatserver/ChatCore.h"

#include <memory>
#include <string>

namespace chatserver {

class ChatServer {
public:
    explicit ChatServer(Options options = Options());
    ~ChatServer();
    ChatServer(const ChatServer&) = delete;
    ChatServer& operator=(const ChatServer&) = delete;

    void load(const sitedata::SiteData& data);
    // Keeps the server's state in the data folder and takes up what a run before left there
    // (ChatCore::open); after load(), before start().
    bool open(const std::string& dataFolder, std::string* error = nullptr);
    // Listens on both ports; false (and nothing left listening) when either cannot be had.
    bool start(int chatPort, int filePort);
    void stop();
    ChatCore& core();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace chatserver
