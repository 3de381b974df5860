// sv_forum: the forum stand-in as a program.
//   sv_forum --data <site data file> --port <port> [--updates <update folder>]
//            port 0 takes a free one; the line "sv_forum: http://127.0.0.1:<port>" says, once it
//            listens, where
//            [--store <folder>]  keeps what members write and the accounts they make there
//            [--publisher-key <key file>]  signs the plug-in and tool archives it serves
//   sv_forum --make-publisher-key <key file>  writes a new key file (mode 0600) and prints the
//                                public key for config.ocx (Server/UpdateKey)
//   sv_forum --hash <secret>     prints the passwordHash/answerHash form of a secret
//   sv_forum --hash -            the same for one line read from standard input, so that the
//                                secret need not stand on a command line
#include "forumserver/ForumServer.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

// A key file holds the Base64 of libsodium's 64-byte Ed25519 secret key.
int makePublisherKey(const char* path) {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    if (sodium_init() < 0 || crypto_sign_keypair(pk, sk) != 0)
        return 1;
    char text[sodium_base64_ENCODED_LEN(crypto_sign_SECRETKEYBYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(text, sizeof text, sk, sizeof sk, sodium_base64_VARIANT_ORIGINAL);
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0 || ::write(fd, text, std::strlen(text)) != static_cast<ssize_t>(std::strlen(text))) {
        std::fprintf(stderr, "sv_forum: cannot write a new key to %s\n", path);
        return 1;
    }
    ::close(fd);
    char pub[sodium_base64_ENCODED_LEN(crypto_sign_PUBLICKEYBYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(pub, sizeof pub, pk, sizeof pk, sodium_base64_VARIANT_ORIGINAL);
    std::printf("%s\n", pub);
    return 0;
}

bool readPublisherKey(const std::string& path, std::string& key) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    key.assign(crypto_sign_SECRETKEYBYTES, '\0');
    std::size_t length = 0;
    return sodium_init() >= 0 &&
           sodium_base642bin(reinterpret_cast<unsigned char*>(key.data()), key.size(), text.c_str(),
                             text.size(), " \r\n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL) == 0 &&
           length == key.size();
}

// A port number 0-65535, or -1.
int parsePort(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *text && !*end && value >= 0 && value <= 65535 ? static_cast<int>(value) : -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--hash") == 0)
        return printHash(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--make-publisher-key") == 0)
        return makePublisherKey(argv[2]);
    std::string publisherKey;
    std::string data;
    std::string updates;
    std::string store;
    int port = -1;
    long requestDeadlineMs = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--data") == 0)
            data = argv[i + 1];
        else if (std::strcmp(argv[i], "--port") == 0)
            port = parsePort(argv[i + 1]);
        else if (std::strcmp(argv[i], "--updates") == 0)
            updates = argv[i + 1];
        else if (std::strcmp(argv[i], "--publisher-key") == 0)
            publisherKey = argv[i + 1];
        else if (std::strcmp(argv[i], "--store") == 0)
            store = argv[i + 1];
        else if (std::strcmp(argv[i], "--request-deadline-ms") == 0)
            requestDeadlineMs = std::strtol(argv[i + 1], nullptr, 10);
    }
    if (data.empty() || port < 0 || port > 65535) {
        std::fprintf(
            stderr,
            "usage: %s --data <site.json> --port <port> [--updates <folder>] [--publisher-key <file>]\n"
            "                [--store <folder>] [--request-deadline-ms <ms>]\n"
            "       %s --make-publisher-key <file>\n"
            "       %s --hash <secret>|-\n",
            argv[0], argv[0], argv[0]);
        return 2;
    }
    std::string error;
    auto server = forum::ForumServer::fromFile(data, &error);
    if (!server) {
        std::fprintf(stderr, "sv_forum: %s: %s\n", data.c_str(), error.c_str());
        return 1;
    }
    if (!store.empty() && !server->attachStore(store, &error)) {
        std::fprintf(stderr, "sv_forum: %s\n", error.c_str());
        return 1;
    }
    if (!publisherKey.empty()) {
        std::string key;
        if (!readPublisherKey(publisherKey, key)) {
            std::fprintf(stderr, "sv_forum: %s holds no publisher key\n", publisherKey.c_str());
            return 1;
        }
        server->setPublisherKey(key);
    }
    if (!updates.empty() && !server->serveUpdates(updates)) {
        std::fprintf(stderr, "sv_forum: no update folder %s\n", updates.c_str());
        return 1;
    }
    if (requestDeadlineMs > 0)
        server->setRequestDeadline(std::chrono::milliseconds(requestDeadlineMs));
    if (!server->start(port)) {
        std::fprintf(stderr, "sv_forum: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    // Printed only now, so that whoever started it may take this line as the ready signal.
    std::printf("sv_forum: http://127.0.0.1:%d\n", server->port());
    std::fflush(stdout);
    for (;;)
        pause(); // the server's own thread answers; a signal ends the process
}
