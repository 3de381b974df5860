// Soak of the chat server as a program with a data folder: 50 clients send 20,000 buddy
// messages to each other (about 4,000 a second) while the server is killed (SIGKILL) three
// times and restarted; the clients log in again each time. Every message a receiver got must be
// in the server's history at the end (kept before it was shown), no message may come twice, and
// each sender's messages come in the order sent. Every message kept must reach its receiver,
// but for the one the server was handing over at each kill (kept, then killed before it reached
// the socket: the receiver finds it in its records). Then a flood: clients that ask for much
// and read nothing, and what the server keeps resident once they are gone.
//   sv_chat_soak <sv_chatserver program>
#include "../tests/ChatPeer.h"
#include "drossel/protocol/Codec.h"
#include "testing/TestSupport.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace drossel;
using chattest::ChatPeer;
using chattest::Frame;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kClients = 50;
constexpr int kMessages = 20000;
constexpr int kKills = 3;

// The running program.
class Server {
public:
    Server(std::string program, std::string site, std::string folder)
        : m_program(std::move(program)), m_site(std::move(site)), m_folder(std::move(folder)) {}
    ~Server() { kill(SIGKILL); }
    bool start() {
        chatPort = testing_support::freePort();
        do
            filePort = testing_support::freePort();
        while (filePort == chatPort);
        const std::string chat = std::to_string(chatPort), file = std::to_string(filePort);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execl(m_program.c_str(), "sv_chatserver", "--data", m_site.c_str(), "--data-folder",
                    m_folder.c_str(), "--chat-port", chat.c_str(), "--file-port", file.c_str(), nullptr);
            ::_exit(127);
        }
        return testing_support::waitUntil([&] { return ChatPeer(chatPort).connected(); },
                                          std::chrono::seconds(20));
    }
    void kill(int signal) {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, signal);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    // Resident and peak resident memory, in KiB.
    std::pair<long, long> memory() const {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        long rss = 0, peak = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0)
                rss = std::stol(line.substr(6));
            if (line.rfind("VmHWM:", 0) == 0)
                peak = std::stol(line.substr(6));
        }
        return {rss, peak};
    }
    int chatPort = 0, filePort = 0;

private:
    std::string m_program, m_site, m_folder;
    pid_t m_pid = -1;
};

bool login(ChatPeer& peer, int uid) {
    ReqCmd version{};
    version.cmd = eCmdServerVersion;
    peer.send(eReqCmd, bytesOf(version));
    if (peer.readType(ePackServerVersion).type != ePackServerVersion)
        return false;
    ReqLogin req{};
    req.uid = uid;
    putText(req.username, u"u"); // a known uid keeps the site's name
    peer.send(eReqLogin, bytesOf(req));
    return peer.readType(ePackLogin).as<PackLogin>().result == 1;
}

std::string chatText(int sender, int seq) {
    return std::to_string(sender) + ":" + std::to_string(seq);
}

// What the receivers got: (sender, seq) in the order each receiver read them.
struct Received {
    std::mutex mutex;
    std::map<int, std::vector<std::pair<int, int>>> byReceiver;
};

// One logged-in client and the thread reading what comes for it, until the connection ends.
struct Client {
    Client(int uid, int port, Received& received) : uid(uid), peer(port) {
        ok = peer.connected() && login(peer, uid);
        if (!ok)
            return;
        reader = std::thread([this, &received] {
            for (;;) {
                const Frame f = peer.read(std::chrono::seconds(3600));
                if (f.type == -1)
                    return;
                ChatMessage m;
                if (f.type != ePackChatMess || !decodeChat(f.body.data(), f.body.size(), m))
                    continue;
                const std::string text(m.html.begin(), m.html.end());
                const auto colon = text.find(':');
                std::lock_guard<std::mutex> lock(received.mutex);
                received.byReceiver[this->uid].emplace_back(std::stoi(text.substr(0, colon)),
                                                            std::stoi(text.substr(colon + 1)));
            }
        });
    }
    ~Client() {
        peer.shutdownWrite();
        if (reader.joinable())
            reader.join();
    }
    int uid;
    ChatPeer peer;
    bool ok = false;
    std::thread reader;
};

std::vector<std::unique_ptr<Client>> connectAll(int port, Received& received) {
    std::vector<std::unique_ptr<Client>> clients;
    for (int uid = 1; uid <= kClients; ++uid)
        clients.push_back(std::make_unique<Client>(uid, port, received));
    return clients;
}

// (sender, seq) -> receiver of every message in the server's history.
std::map<std::pair<int, int>, int> accepted(const std::string& folder) {
    std::map<std::pair<int, int>, int> out;
    sqlite3* db = nullptr;
    sqlite3_stmt* rows = nullptr;
    if (sqlite3_open_v2((folder + "/chat.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT message FROM history", -1, &rows, nullptr) == SQLITE_OK) {
        while (sqlite3_step(rows) == SQLITE_ROW) {
            ChatMessage m;
            if (!decodeChat(sqlite3_column_blob(rows, 0),
                            static_cast<std::size_t>(sqlite3_column_bytes(rows, 0)), m))
                continue;
            const std::string text(m.html.begin(), m.html.end());
            const auto colon = text.find(':');
            out[{std::stoi(text.substr(0, colon)), std::stoi(text.substr(colon + 1))}] = m.targetId;
        }
    }
    sqlite3_finalize(rows);
    sqlite3_close(db);
    return out;
}

int soak(const std::string& program) {
    testing_support::TempDir dir;
    std::string users;
    for (int uid = 1; uid <= kClients; ++uid)
        users += (uid > 1 ? "," : "") + std::string("{\"uid\": ") + std::to_string(uid) +
                 ", \"username\": \"user" + std::to_string(uid) + "\"}";
    testing_support::writeFile(dir.file("site.json"),
                               "{\"site\": {}, \"users\": [" + users +
                                   "], \"teams\": [], \"friends\": [], \"groups\": []}");
    Server server(program, dir.file("site.json"), dir.file("data"));
    if (!server.start())
        return 1;
    Received received;
    auto clients = connectAll(server.chatPort, received);
    std::mt19937 random(7);
    std::vector<int> seq(kClients + 1, 0);
    long peakKiB = 0;
    const auto started = Clock::now();
    for (int m = 0; m < kMessages; ++m) {
        if (m > 0 && m % (kMessages / (kKills + 1)) == 0) {
            peakKiB = std::max(peakKiB, server.memory().second);
            server.kill(SIGKILL);
            clients.clear();
            if (!server.start())
                return 1;
            clients = connectAll(server.chatPort, received);
        }
        const int sender = 1 + m % kClients;
        int target = 1 + static_cast<int>(random() % (kClients - 1));
        target += target >= sender ? 1 : 0;
        ChatMessage message;
        message.senderUid = sender;
        message.targetId = target;
        message.kind = eChatMessBuddy;
        const std::string text = chatText(sender, seq[sender]++);
        message.html.assign(text.begin(), text.end());
        clients[static_cast<std::size_t>(sender - 1)]->peer.send(eReqChatMess, encodeChat(message));
        if (m % 40 == 39)
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // about 4,000 a second
    }
    // Whatever is still on its way arrives; then the clients leave.
    std::size_t before = 0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        std::lock_guard<std::mutex> lock(received.mutex);
        std::size_t now = 0;
        for (const auto& [uid, got] : received.byReceiver)
            now += got.size();
        if (now == before)
            break;
        before = now;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    peakKiB = std::max(peakKiB, server.memory().second);
    clients.clear();
    server.kill(SIGTERM);

    const auto kept = accepted(dir.file("data"));
    long arrived = 0, missing = 0, twice = 0, outOfOrder = 0, extra = 0;
    for (const auto& [receiver, got] : received.byReceiver) {
        std::map<int, int> last; // sender -> last seq seen
        std::set<std::pair<int, int>> seen;
        for (const auto& message : got) {
            const auto found = kept.find(message);
            if (found == kept.end() || found->second != receiver)
                ++extra;
            if (!seen.insert(message).second)
                ++twice;
            if (last.count(message.first) && last[message.first] >= message.second)
                ++outOfOrder;
            last[message.first] = message.second;
            ++arrived;
        }
    }
    for (const auto& [message, receiver] : kept) {
        const auto& got = received.byReceiver[receiver];
        if (std::find(got.begin(), got.end(), message) == got.end())
            ++missing;
    }
    std::printf("soak: %d messages sent among %d clients, server killed %d times: %zu accepted, %ld arrived,"
                " %ld accepted but missing, %ld twice, %ld out of order per sender, %ld not accepted but"
                " arrived; %.1f s, server peak resident %ld MiB\n",
                kMessages, kClients, kKills, kept.size(), arrived, missing, twice, outOfOrder, extra, seconds,
                peakKiB / 1024);
    return missing <= kKills && twice == 0 && outOfOrder == 0 && extra == 0 ? 0 : 1;
}

// Clients that ask for history pages and read none of the answers, until the server drops
// them: the server's resident memory at rest, at the peak, and a few seconds after they left.
int flood(const std::string& program) {
    constexpr int kFlooders = 20;
    testing_support::TempDir dir;
    std::string users;
    for (int uid = 1; uid <= kFlooders + 1; ++uid)
        users += (uid > 1 ? "," : "") + std::string("{\"uid\": ") + std::to_string(uid) +
                 ", \"username\": \"f" + std::to_string(uid) + "\"}";
    testing_support::writeFile(dir.file("site.json"),
                               "{\"site\": {}, \"users\": [" + users +
                                   "], \"teams\": [], \"friends\": [], \"groups\": []}");
    Server server(program, dir.file("site.json"), dir.file("data"));
    if (!server.start())
        return 1;
    {
        ChatPeer alice(server.chatPort);
        login(alice, 1);
        for (int uid = 2; uid <= kFlooders + 1; ++uid) {
            for (int i = 0; i < 300; ++i) {
                ChatMessage m;
                m.senderUid = 1;
                m.targetId = uid;
                m.kind = eChatMessBuddy;
                m.html.assign(kHtmlUnits - 1, u'f');
                alice.send(eReqChatMess, encodeChat(m));
            }
        }
        ReqCmd version{};
        version.cmd = eCmdServerVersion;
        alice.send(eReqCmd, bytesOf(version));
        alice.readType(ePackServerVersion, std::chrono::seconds(60));
    }
    // At rest with the history the flooders will ask for, which stays.
    const long idle = server.memory().first;
    long peak = 0;
    {
        std::vector<std::unique_ptr<ChatPeer>> flooders;
        for (int uid = 2; uid <= kFlooders + 1; ++uid) {
            flooders.push_back(std::make_unique<ChatPeer>(server.chatPort, "127.0.0.1", 4096));
            login(*flooders.back(), uid);
        }
        for (int round = 0; round < 40; ++round) {
            for (std::size_t i = 0; i < flooders.size(); ++i) {
                ReqRecord page{};
                page.uid = static_cast<int>(i) + 2;
                page.chatId = 1;
                page.cmd = eCmdBuddyRecordPage;
                page.page = 1 + round % 10;
                flooders[i]->send(eReqRecordPage, bytesOf(page));
            }
            peak = std::max(peak, server.memory().first);
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        peak = std::max(peak, server.memory().first);
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long after = server.memory().first;
    std::printf("flood: %d clients asking for history and reading nothing: server resident %ld MiB at rest,"
                " %ld MiB at the peak, %ld MiB 3 s after they left\n",
                kFlooders, idle / 1024, peak / 1024, after / 1024);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sv_chat_soak <sv_chatserver program>\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const int soaked = soak(argv[1]);
    return flood(argv[1]) != 0 ? 1 : soaked;
}
