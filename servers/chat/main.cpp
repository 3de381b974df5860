// sv_chatserver: the chat server stand-in.
//   sv_chatserver --data site.json [--data-folder DIR] [--address 127.0.0.1] [--chat-port 5001]
//                 [--file-port 5002] [--site-id 1] [--version 20240101] [--lowest 20240101]
//                 [--forum-store <folder>]   the forum's data folder (members who signed up, and
//                                            which pairs are friends)
//                 [--log FILE]               the connections' log (default: TcpLog.txt in the
//                                            data folder; none without one)
// With a data folder, offline messages, history, groups and rooms and the users' contacts
// (teams, friends, remarks, friend requests) outlive the process (chat.db there); without one
// they last as long as it runs. One server at a time uses a data folder, and only while its
// chat.db reads whole: an empty or damaged one stops the start (exit code 1, the file named).
#include "chatserver/ChatServer.h"
#include "win32/Text.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>

namespace {

bool toPort(const char* text, int& out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!end || *end || value <= 0 || value > 65535)
        return false;
    out = static_cast<int>(value);
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: sv_chatserver --data FILE [--data-folder DIR] [--address IPv4] [--chat-port N] "
                 "[--file-port N] [--site-id N] [--version TEXT] [--lowest TEXT] [--forum-store FOLDER] "
                 "[--log FILE]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // SIGINT and SIGTERM are blocked before any thread starts (each inherits the mask) and taken
    // by the main thread alone with sigwait: a handler could run on another thread, or between the
    // main thread's look at a flag and its pause, and leave the server running.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::string dataPath;
    std::string dataFolder;
    int chatPort = 5001;
    int filePort = 5002;
    chatserver::Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        bool ok = true;
        if (key == "--data")
            dataPath = value;
        else if (key == "--data-folder")
            dataFolder = value;
        else if (key == "--address")
            options.address = value; // 0.0.0.0 for every interface
        else if (key == "--chat-port")
            ok = toPort(value, chatPort);
        else if (key == "--file-port")
            ok = toPort(value, filePort);
        else if (key == "--site-id")
            options.siteId = std::atoi(value);
        else if (key == "--version")
            options.version = platform::fromUtf8(value);
        else if (key == "--lowest")
            options.lowestClientVersion = platform::fromUtf8(value);
        else if (key == "--forum-store")
            options.membersFolder = value;
        else if (key == "--log")
            options.logFile = value;
        else
            ok = false;
        if (!ok)
            return usage();
    }
    if (dataPath.empty() || argc % 2 == 0)
        return usage();
    if (options.logFile.empty() && !dataFolder.empty())
        options.logFile = dataFolder + "/TcpLog.txt";
    sitedata::SiteData data;
    std::string error;
    if (!sitedata::load(dataPath, data, &error)) {
        std::fprintf(stderr, "sv_chatserver: %s: %s\n", dataPath.c_str(), error.c_str());
        return 1;
    }
    chatserver::ChatServer server(options);
    server.load(data);
    if (!dataFolder.empty() && !server.open(dataFolder, &error)) {
        std::fprintf(stderr, "sv_chatserver: %s\n", error.c_str());
        return 1;
    }
    if (!server.start(chatPort, filePort)) {
        std::fprintf(stderr, "sv_chatserver: cannot listen on %s, ports %d and %d\n", options.address.c_str(),
                     chatPort, filePort);
        return 1;
    }
    std::printf("sv_chatserver: %s, chat port %d, file port %d, %zu users\n", options.address.c_str(),
                chatPort, filePort, data.users.size());
    std::fflush(stdout);
    int stopSignal = 0;
    sigwait(&stopSignals, &stopSignal);
    server.stop();
    return 0;
}
