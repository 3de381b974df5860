// sv_forum: the forum stand-in as a program.
//   sv_forum --data <site data file> --port <port> [--updates <update folder>]
//   sv_forum --hash <secret>     prints the passwordHash/answerHash form of a secret
//   sv_forum --hash -            the same for one line read from standard input, so that the
//                                secret need not stand on a command line
#include "forumserver/ForumServer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

int printHash(const char* argument) {
    std::string secret = argument;
    if (secret == "-") {
        if (!std::getline(std::cin, secret)) {
            std::fprintf(stderr, "sv_forum: no secret on standard input\n");
            return 1;
        }
        if (!secret.empty() && secret.back() == '\r')
            secret.pop_back();
    }
    const std::string hash = sitedata::hashSecret(secret);
    if (hash.empty()) {
        std::fprintf(stderr, "sv_forum: cannot hash (out of memory?)\n");
        return 1;
    }
    std::printf("%s\n", hash.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--hash") == 0)
        return printHash(argv[2]);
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
        std::fprintf(stderr,
                     "usage: %s --data <site.json> --port <port> [--updates <folder>]\n"
                     "       %s --hash <secret>|-\n",
                     argv[0], argv[0]);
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
    std::fflush(stdout);
    if (!server->listen(port)) {
        std::fprintf(stderr, "sv_forum: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    return 0;
}
