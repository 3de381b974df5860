// sv_forum: the forum stand-in as a program.
//   sv_forum --data <site data file> --port <port> [--updates <update folder>]
#include "ForumServer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Options are read in pairs, and an unknown option is skipped with its value. An option with no
// value after it is ignored. A port that atoi cannot read becomes 0 and gets the usage message.
int main(int argc, char** argv) {
    std::string data;
    std::string updates;
    int port = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--data") == 0)
            data = argv[i + 1];
        else if (std::strcmp(argv[i], "--port") == 0)
            port = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--updates") == 0)
            updates = argv[i + 1];
    }
    if (data.empty() || port <= 0 || port > 65535) {
        std::fprintf(stderr, "usage: %s --data <site.json> --port <port> [--updates <folder>]\n", argv[0]);
        // Exit 2 means bad arguments. Failure to load data, find the updates folder or listen
        // returns 1.
        return 2;
    }
    std::string error;
    auto server = forum::ForumServer::fromFile(data, &error);
    if (!server) {
        std::fprintf(stderr, "sv_forum: %s: %s\n", data.c_str(), error.c_str());
        return 1;
    }
    if (!updates.empty() && !server->serveUpdates(updates)) {
        std::fprintf(stderr, "sv_forum: no update folder %s\n", updates.c_str());
        return 1;
    }
    std::printf("sv_forum: http://127.0.0.1:%d\n", port);
    // The address is flushed before listen, so a reader of piped output sees it.
    std::fflush(stdout);
    if (!server->listen(port)) {
        std::fprintf(stderr, "sv_forum: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    return 0;
}
