// The chat server on its ports, driven by plain sockets as hostile or careless clients would.
#include "chatserver/ChatServer.h"
#include "ChatPeer.h"
#include "ChatPort.h"
#include "sitedata/Members.h"
#include "sitedata/Ticket.h"
#include "testing/TestSupport.h"
#include "win32/Text.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <linux/capability.h>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <random>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace drossel;
using chattest::ChatPeer;
using chattest::Frame;

namespace {

sitedata::SiteData site(int rooms) {
    sitedata::SiteData d;
    for (int uid = 1; uid <= 3; ++uid)
        d.users.push_back(sitedata::User{uid, "user" + std::to_string(uid), "", 0, 0, "", "", ""});
    d.friends = {sitedata::Friend{1, 2, 1, ""}, sitedata::Friend{2, 1, 1, ""}};
    d.groups = {sitedata::Group{10, 1, 1, "g", "", "", {1, 2}}};
    for (int i = 0; i < rooms; ++i)
        d.groups.push_back(sitedata::Group{100 + i, 2, 1, "room", std::string(1000, 'i'), "", {1}});
    return d;
}

sitedata::SiteData twoUsers() {
    sitedata::SiteData d;
    for (int uid = 1; uid <= 2; ++uid)
        d.users.push_back(sitedata::User{uid, "user" + std::to_string(uid), "", 0, 0, "", "", ""});
    return d;
}

// Asks the version and logs in; the login answer, or none.
Frame login(ChatPeer& peer, int uid, const std::u16string& name, const std::string& ticket = {}) {
    ReqCmd version{};
    version.cmd = eCmdServerVersion;
    peer.send(eReqCmd, bytesOf(version));
    if (peer.readType(ePackServerVersion).type != ePackServerVersion)
        return Frame{};
    ReqLogin req{};
    req.uid = uid;
    putText(req.username, name);
    std::strncpy(req.ticket, ticket.c_str(), sizeof req.ticket - 1);
    peer.send(eReqLogin, bytesOf(req));
    return peer.readType(ePackLogin);
}

// A version question and its answer: what the server queued before it has arrived, and
// what is passed over on the way is returned.
std::vector<Frame> roundTrip(ChatPeer& peer) {
    ReqCmd version{};
    version.cmd = eCmdServerVersion;
    peer.send(eReqCmd, bytesOf(version));
    std::vector<Frame> before;
    for (Frame f = peer.read(); f.type != -1; f = peer.read()) {
        if (f.type == ePackServerVersion)
            return before;
        before.push_back(std::move(f));
    }
    ADD_FAILURE() << "no version answer";
    return before;
}

// The names of the groups the server lists for `uid`.
std::vector<std::u16string> groupNames(ChatPeer& peer, int uid) {
    ReqRoomList list{};
    list.uid = uid;
    peer.send(eReqGroupList, bytesOf(list));
    std::vector<std::u16string> groups;
    for (const Frame& f : roundTrip(peer))
        if (f.type == ePackGroupInfo)
            groups.emplace_back(textOf(f.as<PackGroupRoom>().name));
    return groups;
}
std::string chat(int from, int to, int kind, const std::u16string& html, int pictures = 0,
                 const std::u16string& msgId = {}) {
    ChatMessage m;
    m.senderUid = from;
    m.targetId = to;
    m.kind = kind;
    m.html = html;
    m.picCount = pictures;
    m.msgId = msgId;
    return encodeChat(m);
}

class ChatServerTest : public ::testing::Test {
protected:
    void start(chatserver::Options options = {}, int rooms = 1) { start(options, site(rooms)); }
    void start(const chatserver::Options& options, const sitedata::SiteData& data) {
        server = std::make_unique<chatserver::ChatServer>(options);
        server->load(data);
        chatPort = testing_support::freePort();
        do
            filePort = testing_support::freePort();
        while (filePort == chatPort);
        ASSERT_TRUE(server->start(chatPort, filePort));
    }

    std::unique_ptr<chatserver::ChatServer> server;
    int chatPort = 0;
    int filePort = 0;
};

// The largest request is a picture upload; a header announcing more ends the connection at
// once, on either port, and the largest picture itself still goes through.
TEST_F(ChatServerTest, FramesBeyondTheLargestRequestEndTheConnection) {
    start();
    ChatPeer alice(chatPort);
    const Frame answer = login(alice, 1, u"user1");
    ASSERT_EQ(answer.as<PackLogin>().result, 1);
    ChatPeer file(filePort);
    ReqFileLogin fileLogin{};
    fileLogin.uid = 1;
    std::memcpy(fileLogin.token, answer.as<PackLogin>().token, kTokenBytes);
    file.send(eReqFileLogin, bytesOf(fileLogin));
    ASSERT_EQ(file.readType(ePackFileLogin).as<PackFileResult>().result, 1);
    ReqImgUpload up{};
    up.uid = 1;
    up.byteCount = kMaxPictureBytes;
    putText(up.msgId, u"{big}");
    putText(up.imgId, u"a");
    putText(up.ext, u".png");
    ASSERT_TRUE(file.send(eReqImgUpload, bytesOf(up) + std::string(kMaxPictureBytes, 'p')));
    EXPECT_EQ(file.readType(ePackFileUploadAck).as<PackFileResult>().result, 1);

    for (int port : {chatPort, filePort}) {
        ChatPeer peer(port);
        ASSERT_TRUE(peer.connected());
        std::string header(12, '\0');
        const int32_t fields[] = {0x00ABCDEF, 12 + 5 * 1024 * 1024, eReqImgUpload};
        std::memcpy(header.data(), fields, sizeof fields);
        peer.sendBytes(header);
        EXPECT_TRUE(peer.closedByServer()) << "port " << (port == chatPort ? "chat" : "file");
    }
}

// A uid the site data does not know logs in as a guest, and is gone with its connection.
TEST_F(ChatServerTest, GuestsAreForgottenWhenTheyLeave) {
    start();
    ChatPeer alice(chatPort);
    ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
    {
        ChatPeer guest(chatPort);
        ASSERT_EQ(login(guest, 99, u"stranger").as<PackLogin>().result, 1);
        alice.send(eReqChatMess, chat(1, 99, eChatMessBuddy, u"hello"));
        EXPECT_EQ(guest.readType(ePackChatMess).as<ChatWire>().senderUid, 1);
        EXPECT_TRUE(server->core().isKnown(99));
    }
    ASSERT_TRUE(testing_support::waitUntil([&] { return !server->core().isKnown(99); }));
    alice.send(eReqChatMess, chat(1, 99, eChatMessBuddy, u"still there?"));
    const Frame refused = alice.readType(ePackCmd);
    EXPECT_EQ(refused.as<PackCmd>().code, eCmdResultRejected);
    EXPECT_EQ(refused.as<PackCmd>().request, eReqChatMess);
}

// Messages announcing pictures that never come are kept up to a bound, oldest dropped first.
TEST_F(ChatServerTest, MessagesWaitingForPicturesAreBounded) {
    chatserver::Options options;
    options.pendingPicturesLimit = 20;
    start(options);
    ChatPeer alice(chatPort);
    ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
    for (int i = 0; i < 60; ++i) {
        const std::u16string msgId = u"{" + std::u16string(1, static_cast<char16_t>(u'A' + i)) + u"}";
        alice.send(eReqChatMess, chat(1, 2, eChatMessBuddy, u"look", 1, msgId));
    }
    for (const Frame& f : roundTrip(alice))
        EXPECT_NE(f.type, ePackCmd) << "a message was refused";
    EXPECT_EQ(server->core().pendingPictures(), 20u);
}

// One request never queues more than the answer bound, however long its list; a reader
// still sees a complete answer as far as it goes.
TEST_F(ChatServerTest, OneRequestQueuesNoMoreThanItsBound) {
    chatserver::Options options;
    options.answerBytesLimit = 64 * 1024;
    start(options, 200);
    ChatPeer alice(chatPort);
    ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
    ReqRoomList list{};
    list.uid = 1;
    alice.send(eReqRoomList, bytesOf(list));
    std::size_t rooms = 0;
    for (const Frame& f : roundTrip(alice))
        rooms += f.type == ePackRoomInfo;
    EXPECT_EQ(rooms, options.answerBytesLimit / sizeof(PackGroupRoom));

    // A history page is cut the same way.
    ChatPeer bob(chatPort);
    ASSERT_EQ(login(bob, 2, u"user2").as<PackLogin>().result, 1);
    for (int i = 0; i < 10; ++i)
        alice.send(eReqChatMess, chat(1, 2, eChatMessBuddy, std::u16string(4000, u'x')));
    roundTrip(alice);
    ReqRecord page{};
    page.uid = 2;
    page.chatId = 1;
    page.cmd = eCmdBuddyRecordPage;
    page.page = 1;
    bob.send(eReqRecordPage, bytesOf(page));
    std::size_t records = 0, bytes = 0;
    for (const Frame& f : roundTrip(bob)) {
        records += f.type == ePackChatMess && f.as<ChatWire>().history;
        bytes += f.type == ePackChatMess && f.as<ChatWire>().history ? f.body.size() : 0;
    }
    EXPECT_GT(records, 0u);
    EXPECT_LT(records, 10u);
    EXPECT_LE(bytes, options.answerBytesLimit);
}

// The relation list is cut by the same bound, and numbered as it is sent: the last record's
// index + 1 is the count, which is how the client knows its load has ended.
TEST_F(ChatServerTest, RelationsCutByTheBoundAreNumberedAsSent) {
    constexpr int kFits = 10;
    chatserver::Options options;
    options.answerBytesLimit = kFits * sizeof(PackRelation) + sizeof(PackRelation) / 2;
    sitedata::SiteData data = site(1);
    for (int uid = 4; uid < 4 + 3 * kFits; ++uid) {
        data.users.push_back(sitedata::User{uid, "user" + std::to_string(uid), "", 0, 0, "", "", ""});
        data.friends.push_back(sitedata::Friend{1, uid, 1, ""});
    }
    start(options, data);
    ChatPeer alice(chatPort);
    ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
    ReqCmd relations{};
    relations.uid = 1;
    relations.cmd = eCmdRelations;
    alice.send(eReqCmd, bytesOf(relations));
    std::vector<PackRelation> records;
    for (const Frame& f : roundTrip(alice))
        if (f.type == ePackRelation)
            records.push_back(f.as<PackRelation>());
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kFits));
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].index, static_cast<int>(i));
        EXPECT_EQ(records[i].count, kFits);
    }
}

// A client that asks for history page after page and reads nothing is dropped once its unsent
// answers pass the transport's bound; the others are answered meanwhile.
TEST_F(ChatServerTest, HistoryFloodWithoutReadingGetsTheClientDropped) {
    start();
    ChatPeer alice(chatPort), bob(chatPort);
    ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
    ASSERT_EQ(login(bob, 2, u"user2").as<PackLogin>().result, 1);
    for (int i = 0; i < 10; ++i)
        alice.send(eReqChatMess, chat(1, 2, eChatMessBuddy, std::u16string(8000, u'x')));
    roundTrip(alice);
    ReqRecord page{};
    page.uid = 2;
    page.chatId = 1;
    page.cmd = eCmdBuddyRecordPage;
    page.page = 1;
    for (int i = 0; i < 2000 && server->core().isOnline(2); ++i) {
        bob.send(eReqRecordPage, bytesOf(page));
        if (i % 500 == 0)
            roundTrip(alice); // fails the test when it has no answer
    }
    EXPECT_TRUE(testing_support::waitUntil([&] { return !server->core().isOnline(2); }));
    roundTrip(alice);
}

// Chat messages a peer reads, as the numbers their texts begin with: until it has `upTo`, or no
// frame came for `wait` or the connection ended. The other frames read go to `passed`.
std::vector<int> chatNumbers(ChatPeer& peer, int upTo,
                             std::chrono::milliseconds wait = testing_support::kHangDeadline,
                             std::vector<Frame>* passed = nullptr) {
    std::vector<int> numbers;
    while (static_cast<int>(numbers.size()) < upTo) {
        Frame f = peer.read(wait);
        if (f.type == -1)
            break;
        ChatMessage m;
        if (f.type == ePackChatMess && decodeChat(f.body.data(), f.body.size(), m))
            numbers.push_back(std::stoi(std::string(m.html.begin(), m.html.begin() + m.html.find(u':'))));
        else if (passed)
            passed->push_back(std::move(f));
    }
    return numbers;
}

// How many records the server keeps of `uid`'s chat with `chatId`: a buddy, or with
// eCmdGroupRecordCount a group.
int recordCount(ChatPeer& peer, int uid, int chatId, int cmd = eCmdBuddyRecordCount) {
    ReqRecord count{};
    count.uid = uid;
    count.chatId = chatId;
    count.cmd = cmd;
    peer.send(eReqRecordCount, bytesOf(count));
    const int answer = cmd == eCmdGroupRecordCount ? ePackGroupRecordCount : ePackBuddyRecordCount;
    return peer.readType(answer).as<PackRecordCount>().count;
}

// Between the chat port and the core: holds the report of the loss of `uid`'s first connection
// that hands messages back, until the core has taken `uid`'s next login. The login that a
// quick reconnect sends while the loss is being reported comes in that window every time.
class HoldingEvents final : public chatserver::PortEvents {
public:
    HoldingEvents(chatserver::PortEvents& core, int uid) : m_core(core), m_uid(uid) {}

    void connected(chatserver::Side side, int clientId) override { m_core.connected(side, clientId); }
    void frame(chatserver::Side side, int clientId, int type, const void* body, std::size_t length) override {
        ReqLogin login{};
        const bool ours = side == chatserver::Side::Chat && type == eReqLogin && length >= sizeof login &&
                          (std::memcpy(&login, body, sizeof login), login.uid == m_uid);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (ours && m_first == 0)
                m_first = clientId;
        }
        m_core.frame(side, clientId, type, body, length);
        if (ours && clientId != m_first)
            open(m_loginTaken);
    }
    void disconnected(chatserver::Side side, int clientId,
                      const std::vector<chatserver::Unsent>& unsent) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (side == chatserver::Side::Chat && clientId == m_first && !unsent.empty() && !m_holding) {
            m_holding = true;
            m_wake.notify_all();
            m_wake.wait(lock, [&] { return m_loginTaken || m_released; });
        }
        lock.unlock();
        m_core.disconnected(side, clientId, unsent);
    }
    void drained(chatserver::Side side, int clientId) override { m_core.drained(side, clientId); }
    // Waits until a report is held; false when none came within the time.
    bool reportHeld() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_wake.wait_for(lock, testing_support::kHangDeadline, [&] { return m_holding; });
    }
    void release() { open(m_released); }

private:
    void open(bool& flag) {
        std::lock_guard<std::mutex> lock(m_mutex);
        flag = true;
        m_wake.notify_all();
    }

    chatserver::PortEvents& m_core;
    const int m_uid;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_first = 0;
    bool m_holding = false, m_loginTaken = false, m_released = false;
};

// The chat port and the core joined as the chat server joins them, with the holding events
// between them.
class HeldChatServer final : public chatserver::Outbox {
public:
    HeldChatServer(const sitedata::SiteData& data, int uid) : holding(core, uid) {
        core.load(data);
        port = testing_support::freePort();
        chat.server.init(&chat, port);
        started = chat.server.start() == 1;
    }
    ~HeldChatServer() {
        holding.release();
        chat.server.stop();
    }
    bool send(chatserver::Side side, int clientId, int type, const std::string& body) override {
        return side != chatserver::Side::Chat ||
               chat.server.send(clientId, body.data(), static_cast<int>(body.size()), type);
    }
    std::size_t waiting(chatserver::Side side, int clientId) override {
        return side == chatserver::Side::Chat ? chat.server.unsentBytes(clientId) : 0;
    }

    chatserver::ChatCore core{*this};
    HoldingEvents holding;
    chatserver::ChatPort chat{holding, chatserver::Side::Chat, chatserver::Options()};
    int port = 0;
    bool started = false;
};

// A receiver that reads nothing while messages pile up for it and is then dropped finds each
// message exactly once, in order, whether it left itself or the server dropped it for reading
// nothing: what its old connection did not get waits for its next login, even when that login
// comes while the old connection's loss is being reported. Once it was dropped, the sender
// sends one more.
TEST_F(ChatServerTest, MessagesNotWrittenToADroppedReceiverWaitForItsReturn) {
    const struct {
        const char* name;
        int messages; // of the largest text each
        bool leaves;  // the receiver ends its connection; else the transport's unsent bound drops it
    } cases[] = {{"the receiver leaves", 300, true}, {"the server drops it", 900, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int kMessages = c.messages;
        HeldChatServer held(site(1), 2);
        ASSERT_TRUE(held.started);
        ChatPeer alice(held.port);
        ChatPeer bob(held.port, "127.0.0.1", 4096);
        ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
        ASSERT_EQ(login(bob, 2, u"user2").as<PackLogin>().result, 1);
        const auto say = [&](int i, std::size_t length) {
            const std::string number = std::to_string(i);
            std::u16string text = std::u16string(number.begin(), number.end()) + u":";
            text.resize(length, u'm');
            alice.send(eReqChatMess, chat(1, 2, eChatMessBuddy, text));
        };
        for (int i = 0; i < kMessages; ++i)
            say(i, kHtmlUnits - 1);
        roundTrip(alice);
        if (c.leaves)
            bob.shutdownWrite();
        ASSERT_TRUE(held.holding.reportHeld());
        say(kMessages, 10); // refused by the broken connection: kept behind what it hands back
        roundTrip(alice);
        std::vector<int> got = chatNumbers(bob, kMessages + 1); // until its connection ends
        const std::size_t first = got.size();
        EXPECT_LT(first, static_cast<std::size_t>(kMessages)) << "nothing waited at the server";

        ChatPeer back(held.port);
        ASSERT_EQ(login(back, 2, u"user2").as<PackLogin>().result, 1);
        const std::vector<int> later = chatNumbers(back, kMessages + 1 - static_cast<int>(first));
        got.insert(got.end(), later.begin(), later.end());
        std::vector<int> expected(kMessages + 1);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(got, expected) << first << " on the first connection, " << later.size() << " later, ending "
                                 << (got.empty() ? -1 : got.back());
    }
}

// How sv_chatserver is started: its site, data folder and the forum's folder, and the bytes
// one file may grow to (writes past it fail with EFBIG, as on a full disk).
struct Launch {
    Launch(std::string site, std::string folder, std::string forumStore = {},
           rlim_t fileSizeLimit = RLIM_INFINITY)
        : site(std::move(site)), folder(std::move(folder)), forumStore(std::move(forumStore)),
          fileSizeLimit(fileSizeLimit) {}
    std::string site, folder, forumStore;
    rlim_t fileSizeLimit;
};

// sv_chatserver as a program on fresh ports, with a data folder; killed without warning. It runs
// in the folder that holds the data folder, without the powers that pass over file permissions
// (as root), so that a file without write permission refuses it; what it writes to stderr is kept.
class ChatProgram {
public:
    explicit ChatProgram(const Launch& launch) {
        chatPort = testing_support::freePort();
        do
            filePort = testing_support::freePort();
        while (filePort == chatPort);
        m_errors = launch.folder + "." + std::to_string(chatPort) + ".err";
        std::vector<std::string> args = {"sv_chatserver",          "--data",      launch.site,
                                         "--data-folder",          launch.folder, "--chat-port",
                                         std::to_string(chatPort), "--file-port", std::to_string(filePort)};
        if (!launch.forumStore.empty())
            args.insert(args.end(), {"--forum-store", launch.forumStore});
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const std::string workingFolder = std::filesystem::path(launch.folder).parent_path().string();
        m_pid = ::fork();
        if (m_pid == 0)
            runChild(argv.data(), workingFolder.c_str(), launch.fileSizeLimit, m_errors.c_str());
        listening =
            testing_support::waitUntil([&] { return ended() || ChatPeer(chatPort).connected(); }) && !ended();
    }
    ~ChatProgram() { kill(); }
    // Asks it to end, as a service manager does, and waits: its file is closed whole.
    void stop() {
        if (m_pid > 0)
            ::kill(m_pid, SIGTERM);
        EXPECT_EQ(exitCode(), 0);
    }
    void kill() {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    // The exit code once it ended by itself; -1 when it did not end within the time.
    int exitCode() {
        if (!testing_support::waitUntil([&] { return ended(); }))
            return -1;
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }
    std::string errors() const { return testing_support::readFile(m_errors); }
    // From now on no write of it reaches past the first byte of a file, as on a disk that has no
    // room left (what it writes to stderr is lost meanwhile).
    bool fillDisk() {
        const rlimit full{1, RLIM_INFINITY};
        return ::prlimit(m_pid, RLIMIT_FSIZE, &full, nullptr) == 0;
    }
    // Lets its files grow again, as when disk space returns.
    bool liftFileSizeLimit() {
        const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
        return ::prlimit(m_pid, RLIMIT_FSIZE, &none, nullptr) == 0;
    }
    // The processor time its threads have had so far (those still running): what its work cost,
    // however busy the machine keeps it waiting.
    std::chrono::nanoseconds processorTime() const {
        long long total = 0;
        const std::string tasks = "/proc/" + std::to_string(m_pid) + "/task";
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            long long onProcessor = 0;
            std::istringstream(testing_support::readFile(task.path().string() + "/schedstat")) >> onProcessor;
            total += onProcessor;
        }
        return std::chrono::nanoseconds(total);
    }
    int chatPort = 0, filePort = 0;
    bool listening = false;

private:
    bool ended() {
        if (m_pid > 0 && ::waitpid(m_pid, &m_status, WNOHANG) == m_pid)
            m_pid = -1;
        return m_pid <= 0;
    }
    // Only calls that are safe between fork and exec.
    [[noreturn]] static void runChild(char* const* argv, const char* workingFolder, rlim_t fileSizeLimit,
                                      const char* errors) {
        const int err = ::open(errors, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (err != -1)
            ::dup2(err, STDERR_FILENO);
        if (::chdir(workingFolder) != 0)
            ::_exit(126);
        for (int power : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            ::prctl(PR_CAPBSET_DROP, power, 0, 0, 0); // refused without them anyway
        ::signal(SIGXFSZ, SIG_IGN);                   // a write past the limit fails, as on a full disk
        if (fileSizeLimit != RLIM_INFINITY) {
            const rlimit limit{fileSizeLimit, RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execv(SV_CHATSERVER_PROGRAM, argv);
        ::_exit(127);
    }

    pid_t m_pid = -1;
    int m_status = 0;
    std::string m_errors;
};

// The program stops at its start, with exit code 1 and a word that names `why`. One that
// listens will not stop by itself: the check fails at once (callers assert that it held, so
// that the test ends there rather than wait on what the started server did).
void expectRefusedStart(const Launch& launch, const std::string& why) {
    ChatProgram refused(launch);
    ASSERT_FALSE(refused.listening) << "the server started: " << refused.errors();
    EXPECT_EQ(refused.exitCode(), 1);
    EXPECT_NE(refused.errors().find(why), std::string::npos) << refused.errors();
}

// A site whose forum vouches for logins with tickets, with the forum's folder of members who
// signed up.
struct KeyedSite {
    explicit KeyedSite(const testing_support::TempDir& dir, const std::vector<sitedata::User>& signedUp)
        : site(dir.file("site.json")), forum(dir.file("forum")) {
        const std::string secret = "MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY=";
        testing_support::writeFile(site, R"({"site": {"ticketSecret": ")" + secret + R"("},
                                   "users": [{"uid": 1, "username": "user1"}], "teams": [],
                                   "friends": [], "groups": []})");
        std::filesystem::create_directories(forum);
        EXPECT_TRUE(sitedata::saveMembers(forum, signedUp));
        sitedata::SiteData keyed;
        keyed.site.insert("ticketSecret", QString::fromStdString(secret));
        key = *sitedata::ticketKey(keyed);
    }
    std::string ticket(int uid) const {
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        return sitedata::issueTicket(key, uid, now + 600);
    }
    std::string site, forum;
    sitedata::TicketKey key;
};

// Buddy messages "0:" to "<count - 1>:" from `from` to `to`.
void sayNumbers(ChatPeer& peer, int from, int to, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(i);
        ChatMessage m;
        m.senderUid = from;
        m.targetId = to;
        m.kind = eChatMessBuddy;
        m.html = std::u16string(number.begin(), number.end()) + u":";
        peer.send(eReqChatMess, encodeChat(m));
    }
}

// user1 logs in on `port` and leaves "0:" to "<count - 1>:" for `to`; all are served.
void leaveNumbers(int port, int to, int count, const std::string& ticket = {}) {
    ChatPeer alice(port);
    ASSERT_EQ(login(alice, 1, u"user1", ticket).as<PackLogin>().result, 1);
    sayNumbers(alice, 1, to, count);
    roundTrip(alice);
}

// `uid` logs in on `port` and gets "0:" to "<count - 1>:", in order and once.
void expectNumbersOnce(int port, int uid, const std::u16string& name, int count,
                       const std::string& ticket = {}) {
    ChatPeer peer(port);
    ASSERT_EQ(login(peer, uid, name, ticket).as<PackLogin>().result, 1);
    std::vector<int> expected(count);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(chatNumbers(peer, count), expected);
    for (const Frame& f : roundTrip(peer))
        EXPECT_NE(f.type, ePackChatMess) << "given out twice";
}

// Offline messages, history and a new group are kept in the data folder as each request is
// served: after SIGKILL and a restart, all of it is there.
TEST_F(ChatServerTest, NothingAcceptedIsLostWhenTheProgramIsKilled) {
    testing_support::TempDir dir;
    testing_support::writeFile(dir.file("site.json"),
                               R"({"site": {}, "users": [{"uid": 1, "username": "user1"},
                                   {"uid": 2, "username": "user2"}], "teams": [], "friends": [],
                                   "groups": [{"id": 10, "kind": 1, "owner": 1, "name": "g",
                                               "members": [1, 2]}]})");
    constexpr int kMessages = 50;
    {
        ChatProgram first({dir.file("site.json"), dir.file("data")});
        ASSERT_TRUE(first.listening);
        ChatPeer alice(first.chatPort);
        ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
        sayNumbers(alice, 1, 2, kMessages);
        ReqEditGroup group{};
        group.uid = 1;
        group.kind = eGroupRoomGroup;
        group.create = 1;
        putText(group.name, u"kept");
        alice.send(eReqEditGroup, bytesOf(group));
        ASSERT_EQ(alice.readType(ePackGroupRoomNew).type, ePackGroupRoomNew);
        roundTrip(alice); // everything before it is served
        first.kill();
    }
    ChatProgram second({dir.file("site.json"), dir.file("data")});
    ASSERT_TRUE(second.listening);
    ChatPeer bob(second.chatPort);
    ASSERT_EQ(login(bob, 2, u"user2").as<PackLogin>().result, 1);
    std::vector<int> expected(kMessages);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(chatNumbers(bob, kMessages), expected);

    ChatPeer alice(second.chatPort);
    ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
    EXPECT_EQ(recordCount(alice, 1, 2), kMessages);
    EXPECT_EQ(groupNames(alice, 1), (std::vector<std::u16string>{u"g", u"kept"}));
}

// A member who signed up on the forum is as lasting as one of the site data: what waits for
// them, their history and the groups they own or joined are there after a restart, before they
// log in again.
TEST_F(ChatServerTest, ASignedUpMembersMessagesAndGroupsOutliveARestart) {
    testing_support::TempDir dir;
    const KeyedSite keyed(dir, {sitedata::User{206, "newbie", "", 10, 0, "", "", ""}});
    const Launch launch{keyed.site, dir.file("data"), keyed.forum};
    constexpr int kMessages = 3;
    {
        ChatProgram first(launch);
        ASSERT_TRUE(first.listening);
        {
            ChatPeer newbie(first.chatPort);
            ASSERT_EQ(login(newbie, 206, u"newbie", keyed.ticket(206)).as<PackLogin>().result, 1);
            ReqEditGroup group{};
            group.uid = 206;
            group.kind = eGroupRoomGroup;
            group.create = 1;
            putText(group.name, u"newbie's");
            newbie.send(eReqEditGroup, bytesOf(group));
            ASSERT_EQ(newbie.readType(ePackGroupRoomNew).type, ePackGroupRoomNew);
            // Gone before the messages come: a message the server wrote to a connection whose
            // end it had not seen yet would be lost with it.
            newbie.shutdownWrite();
            ASSERT_TRUE(newbie.closedByServer());
        }
        leaveNumbers(first.chatPort, 206, kMessages, keyed.ticket(1));
        first.kill();
    }
    ChatProgram second(launch);
    ASSERT_TRUE(second.listening);
    ChatPeer newbie(second.chatPort);
    ASSERT_EQ(login(newbie, 206, u"newbie", keyed.ticket(206)).as<PackLogin>().result, 1);
    EXPECT_EQ(chatNumbers(newbie, kMessages), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(recordCount(newbie, 206, 1), kMessages);
    EXPECT_EQ(groupNames(newbie, 206), (std::vector<std::u16string>{u"newbie's"}));
}

// An accounts file that cannot be read (the forum was writing it, or a disk filled up) stops
// the start with a word; what the last run kept for its members stays and reaches them once the
// file is whole again.
TEST_F(ChatServerTest, ADamagedAccountsFileStopsTheStartAndLosesNothing) {
    testing_support::TempDir dir;
    const std::vector<sitedata::User> members = {sitedata::User{300, "newbie", "", 10, 0, "", "", ""}};
    const KeyedSite keyed(dir, members);
    const Launch launch{keyed.site, dir.file("data"), keyed.forum};
    constexpr int kMessages = 30;
    {
        ChatProgram first(launch);
        ASSERT_TRUE(first.listening);
        leaveNumbers(first.chatPort, 300, kMessages, keyed.ticket(1));
    }
    const std::string accounts = keyed.forum + "/members.json";
    const std::string whole = testing_support::readFile(accounts);
    testing_support::writeFile(accounts, whole.substr(0, whole.size() / 2));
    ASSERT_NO_FATAL_FAILURE(expectRefusedStart(launch, "members.json"));
    testing_support::writeFile(accounts, whole);
    ChatProgram repaired(launch);
    ASSERT_TRUE(repaired.listening);
    expectNumbersOnce(repaired.chatPort, 300, u"newbie", kMessages, keyed.ticket(300));
}

// A site of two users without tickets, in a folder of the test's.
std::string twoUserSite(const testing_support::TempDir& dir) {
    testing_support::writeFile(dir.file("site.json"),
                               R"({"site": {}, "users": [{"uid": 1, "username": "user1"},
                                   {"uid": 2, "username": "user2"}], "teams": [], "friends": [],
                                   "groups": []})");
    return dir.file("site.json");
}

// On a full disk no message counts as kept that is not: the sender is told of each one the
// file could not take (eCmdResultDbError), and every other one reaches its receiver, once the
// file has let it go (at once, or when space returns), and never again after a restart.
TEST_F(ChatServerTest, AFullDiskRefusesWhatItCannotKeepAndLosesNothingItTook) {
    testing_support::TempDir dir;
    const Launch full{twoUserSite(dir), dir.file("data"), {}, 256 * 1024};
    constexpr int kMessages = 200;
    std::vector<int> accepted;
    {
        ChatProgram first(full);
        ASSERT_TRUE(first.listening) << first.errors();
        ChatPeer alice(first.chatPort);
        ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
        for (int i = 0; i < kMessages; ++i) {
            const std::string number = std::to_string(i);
            std::u16string text = std::u16string(number.begin(), number.end()) + u":";
            text.resize(1000, u'f');
            alice.send(eReqChatMess, chat(1, 2, eChatMessBuddy, text));
            bool refused = false;
            for (const Frame& f : roundTrip(alice))
                refused = refused || (f.type == ePackCmd && f.as<PackCmd>().request == eReqChatMess &&
                                      f.as<PackCmd>().code == eCmdResultDbError);
            if (!refused)
                accepted.push_back(i);
        }
        ASSERT_GT(accepted.size(), 0u);
        ASSERT_LT(accepted.size(), static_cast<std::size_t>(kMessages)) << "the disk never filled up";
        {
            ChatPeer bob(first.chatPort);
            ASSERT_EQ(login(bob, 2, u"user2").as<PackLogin>().result, 1);
            ASSERT_TRUE(first.liftFileSizeLimit());
            EXPECT_EQ(chatNumbers(bob, static_cast<int>(accepted.size())), accepted);
        }
        EXPECT_TRUE(testing_support::waitUntil([&] {
            return first.errors().find("chat.db is written again") != std::string::npos;
        })) << first.errors();
    }
    ChatProgram second({full.site, full.folder});
    ASSERT_TRUE(second.listening) << second.errors();
    ChatPeer bob(second.chatPort);
    ASSERT_EQ(login(bob, 2, u"user2").as<PackLogin>().result, 1);
    EXPECT_EQ(recordCount(bob, 2, 1), static_cast<int>(accepted.size()));
    for (const Frame& f : roundTrip(bob))
        EXPECT_NE(f.type, ePackChatMess) << "an offline message given out twice";
}

// Buddy messages of `units` code units (8 KB for 4096), numbered from `first`, from user1 to
// user2; all are served.
void leaveLong(ChatPeer& alice, int first, int count, std::size_t units) {
    for (int i = first; i < first + count; ++i) {
        const std::string number = std::to_string(i);
        std::u16string text = std::u16string(number.begin(), number.end()) + u":";
        text.resize(units, u'w');
        alice.send(eReqChatMess, chat(1, 2, eChatMessBuddy, text));
    }
    roundTrip(alice);
}

// A backlog far beyond what one connection may hold waiting reaches a receiver that reads
// slowly in one login, whole and in order: it goes a slice at a time as the connection drains.
TEST_F(ChatServerTest, OneLoginBringsABacklogLargerThanAConnectionHolds) {
    start({}, twoUsers());
    constexpr int kMessages = 1000;
    ChatPeer alice(chatPort);
    ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
    leaveLong(alice, 0, kMessages, kHtmlUnits - 1); // 16 MB, twice what a connection may hold
    ChatPeer bob(chatPort, "127.0.0.1", 4096);
    ASSERT_EQ(login(bob, 2, u"user2").as<PackLogin>().result, 1);
    leaveLong(alice, kMessages, 1, 10); // comes while the backlog goes: behind it
    std::vector<int> expected(kMessages + 1);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(chatNumbers(bob, kMessages + 1), expected);
}

// What is kept for a user is given only once the file has let it go: on a disk too full to
// record that, it is not given at all, however often the server starts again, and goes to the
// waiting user, once, as soon as the disk has room.
TEST_F(ChatServerTest, AFullDiskNeverGivesAKeptMessageTwice) {
    testing_support::TempDir dir;
    const std::string site = twoUserSite(dir);
    constexpr int kMessages = 100;
    {
        ChatProgram first({site, dir.file("data")});
        ASSERT_TRUE(first.listening) << first.errors();
        ChatPeer alice(first.chatPort);
        ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
        leaveLong(alice, 0, kMessages, 4096);
        first.stop();
    }
    // Room for each start's own small write, not for letting the messages go.
    const Launch full{site, dir.file("data"), {}, 40 * 1024};
    for (int restart = 0; restart < 3; ++restart) {
        SCOPED_TRACE(restart);
        ChatProgram program(full);
        ASSERT_TRUE(program.listening) << program.errors();
        ChatPeer bob(program.chatPort);
        ASSERT_EQ(login(bob, 2, u"user2").as<PackLogin>().result, 1);
        for (const Frame& f : roundTrip(bob))
            ASSERT_NE(f.type, ePackChatMess) << "given while the file cannot let it go";
        if (restart < 2)
            continue;
        ASSERT_TRUE(program.liftFileSizeLimit());
        std::vector<int> expected(kMessages);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(chatNumbers(bob, kMessages), expected) << program.errors();
    }
    ChatProgram roomy({site, dir.file("data")});
    ASSERT_TRUE(roomy.listening) << roomy.errors();
    ChatPeer bob(roomy.chatPort);
    ASSERT_EQ(login(bob, 2, u"user2").as<PackLogin>().result, 1);
    for (const Frame& f : roundTrip(bob))
        EXPECT_NE(f.type, ePackChatMess) << "given twice";
}

// Requests of a member about its contacts, as its client sends them.
std::string teamRequest(int uid, int team, const std::u16string& name = {}) {
    ReqTeam t{};
    t.uid = uid;
    t.teamId = team;
    putText(t.name, name);
    return bytesOf(t);
}
std::string friendRequest(int uid, int friendUid, int value = 0, const std::u16string& text = {}) {
    ReqFriend f{};
    f.uid = uid;
    f.friendUid = friendUid;
    f.value1 = value;
    putText(f.text, text);
    return bytesOf(f);
}

// The member's teams and friends as its client asks for them: "id:name" and "uid@team:remark".
std::vector<std::string> contactsOf(ChatPeer& peer, int uid) {
    ReqCmd cmd{};
    cmd.uid = uid;
    for (int list : {eCmdBuddyTeams, eCmdRelations}) {
        cmd.cmd = list;
        peer.send(eReqCmd, bytesOf(cmd));
    }
    std::vector<std::string> contacts;
    for (const Frame& f : roundTrip(peer)) {
        if (f.type == ePackTeam)
            contacts.push_back(std::to_string(f.as<PackTeam>().teamId) + ":" +
                               platform::toUtf8(textOf(f.as<PackTeam>().name)));
        else if (f.type == ePackRelation)
            contacts.push_back(std::to_string(f.as<PackRelation>().friendUid) + "@" +
                               std::to_string(f.as<PackRelation>().teamId) + ":" +
                               platform::toUtf8(textOf(f.as<PackRelation>().remark)));
    }
    return contacts;
}

// How many of `frames` are of that type and name `uid` (a request, an answer, a removal, a state).
long framesAbout(const std::vector<Frame>& frames, int type, int uid) {
    return std::count_if(frames.begin(), frames.end(),
                         [&](const Frame& f) { return f.type == type && f.as<PackUid>().uid == uid; });
}

// The site data's users 1 to `count`, "user1" and on.
std::string usersJson(int count) {
    std::string users;
    for (int uid = 1; uid <= count; ++uid)
        users += std::string(uid > 1 ? ", " : "") + R"({"uid": )" + std::to_string(uid) +
                 R"(, "username": "user)" + std::to_string(uid) + R"("})";
    return "[" + users + "]";
}

// Users 1 to `users` (4 unless told); 1 and 2 are friends, 2 in 1's team 5 "同学" with the remark
// "老二". In a file of its own for each number of users.
std::string contactsSite(const testing_support::TempDir& dir, int users = 4) {
    const std::string site = dir.file("contacts" + std::to_string(users) + ".json");
    testing_support::writeFile(site, R"({"site": {}, "users": )" + usersJson(users) + R"(,
                                   "teams": [{"uid": 1, "id": 5, "name": "同学"}],
                                   "friends": [{"uid": 1, "fuid": 2, "team": 5, "remark": "老二"},
                                               {"uid": 2, "fuid": 1, "team": 1, "remark": ""}],
                                   "groups": []})");
    return site;
}

// On a full disk, changes the server makes by itself and the file cannot take wait once each,
// whatever their number: the two hundred logins after two thousand, each making the member's
// friends agree with the forum's store, which changed since the last, cost the server what the
// first two hundred cost (with every waiting change replayed before each new one, they cost ten
// times as much), the log says what waits, and the last agreement is what the file holds once the
// disk has room. The cost is the server's processor time, which a busy machine does not stretch
// as it does the time on the clock.
TEST_F(ChatServerTest, OnAFullDiskWaitingChangesCostTheSameHoweverMany) {
    testing_support::TempDir dir;
    const std::string forum = dir.file("forum");
    std::filesystem::create_directories(forum);
    const Launch full{twoUserSite(dir), dir.file("data"), forum, 256 * 1024};
    constexpr int kLogins = 2200, kMeasured = 200;
    {
        ChatProgram program(full);
        ASSERT_TRUE(program.listening) << program.errors();
        {
            ChatPeer alice(program.chatPort);
            ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
            for (int i = 0; program.errors().find("cannot be written") == std::string::npos; ++i) {
                ASSERT_LT(i, 1000) << "the disk never filled up";
                leaveLong(alice, i, 1, 4096);
            }
        }
        const auto logins = [&](int first, int count) {
            const auto start = program.processorTime();
            for (int i = first; i < first + count; ++i) {
                // Since the last login the forum made 1 and 2 friends, or ended it.
                testing_support::writeFile(forum + "/forum.json", i % 2 != 0 ? R"({"friendships": [[1, 2]]})"
                                                                             : R"({"friendships": []})");
                ChatPeer alice(program.chatPort);
                EXPECT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
                roundTrip(alice);
            }
            return program.processorTime() - start;
        };
        const auto firstLogins = logins(0, kMeasured);
        logins(kMeasured, kLogins - 2 * kMeasured);
        const auto lastLogins = logins(kLogins - kMeasured, kMeasured); // the last: friends
        std::printf(
            "server's processor time for the first %d logins: %lld ms, for the last %d after %d: %lld ms\n",
            kMeasured,
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(firstLogins).count()),
            kMeasured, kLogins - kMeasured,
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(lastLogins).count()));
        ASSERT_GT(firstLogins.count(), 0) << "the server's processor time cannot be read";
        EXPECT_LT(lastLogins, 3 * firstLogins + std::chrono::milliseconds(20));
        EXPECT_NE(program.errors().find("waiting to be written: 2 users' contacts"), std::string::npos)
            << program.errors();
        ASSERT_TRUE(program.liftFileSizeLimit());
        EXPECT_TRUE(testing_support::waitUntil(
            [&] { return program.errors().find("chat.db is written again") != std::string::npos; },
            testing_support::kHangDeadline))
            << program.errors();
        {
            // Served after the retry that wrote them has ended.
            ChatPeer alice(program.chatPort);
            EXPECT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
            roundTrip(alice);
        }
        const std::string log = program.errors();
        EXPECT_EQ(log.find("cannot", log.find("chat.db is written again")), std::string::npos)
            << "written in one transaction, committed once: " << log;
    }
    // Without the forum's store, what the file holds is served as it is.
    ChatProgram again({full.site, full.folder});
    ASSERT_TRUE(again.listening) << again.errors();
    ChatPeer alice(again.chatPort);
    ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
    EXPECT_EQ(contactsOf(alice, 1), (std::vector<std::string>{"1:我的好友", "2@1:"}));
}

// Random bytes over the root page of `table` in the store `db`, as a failing disk leaves them.
void damageRootPage(const std::string& db, const char* table) {
    sqlite3* handle = nullptr;
    int root = 0, pageSize = 0;
    // Read as it lies, without a journal or a lock that would change the folder.
    if (sqlite3_open_v2(("file:" + db + "?immutable=1").c_str(), &handle,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
        sqlite3_stmt* query = nullptr;
        sqlite3_prepare_v2(handle,
                           "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                           "WHERE name = ?",
                           -1, &query, nullptr);
        sqlite3_bind_text(query, 1, table, -1, SQLITE_STATIC);
        if (sqlite3_step(query) == SQLITE_ROW) {
            root = sqlite3_column_int(query, 0);
            pageSize = sqlite3_column_int(query, 1);
        }
        sqlite3_finalize(query);
    }
    sqlite3_close(handle);
    ASSERT_GT(root, 1) << table;
    ASSERT_GT(pageSize, 0);
    std::string bytes = testing_support::readFile(db);
    ASSERT_GE(bytes.size(), static_cast<std::size_t>(root) * pageSize);
    std::mt19937 random(static_cast<unsigned>(root));
    for (int i = 0; i < pageSize; ++i)
        bytes[static_cast<std::size_t>(root - 1) * pageSize + i] = static_cast<char>(random());
    testing_support::writeFile(db, bytes);
}

// A chat.db that SQLite cannot read whole (a page of the friends or the teams table damaged), or
// that it would take for a new store (0 bytes, too short to begin as a store, a link to a store
// on a disk not mounted yet), or a folder in its place, stops the start with a word that names
// the file, which is left as it is: put back whole, it is served with everything it held. Where
// there is none, a new one is made.
TEST_F(ChatServerTest, OnlyAStoreThatReadsWholeIsServed) {
    const struct {
        const char* name;
        std::function<void(const std::string& db)> damage;
        const char* why;
    } cases[] = {
        {"the friends table's root page", [](const std::string& db) { damageRootPage(db, "friends"); },
         "the file is damaged"},
        {"the teams table's root page", [](const std::string& db) { damageRootPage(db, "teams"); },
         "the file is damaged"},
        {"no byte left", [](const std::string& db) { testing_support::writeFile(db, ""); },
         "the file is empty (0 bytes)"},
        {"one byte left",
         [](const std::string& db) {
             testing_support::writeFile(db, testing_support::readFile(db).substr(0, 1));
         },
         "the file is not a store"},
        {"a link to a disk not mounted",
         [](const std::string& db) {
             std::filesystem::remove(db);
             std::filesystem::create_symlink(db + ".unmounted/chat.db", db);
         },
         "it links to nothing"},
        {"a folder in its place",
         [](const std::string& db) {
             std::filesystem::remove(db);
             std::filesystem::create_directory(db);
         },
         "it is not a file"},
    };
    const std::vector<std::string> kept = {"1:我的好友", "5:同学", "6:同事", "2@6:老二"};
    constexpr int kMessages = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempDir dir;
        const Launch launch{contactsSite(dir), dir.file("data")};
        const std::string db = dir.file("data/chat.db");
        {
            ChatProgram first(launch);
            ASSERT_TRUE(first.listening) << first.errors();
            ASSERT_TRUE(std::filesystem::exists(db)) << "made where there was none";
            ChatPeer alice(first.chatPort);
            ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
            alice.send(eReqTeamAdd, teamRequest(1, 6, u"同事"));
            alice.send(eReqMoveFriend, friendRequest(1, 2, 6));
            sayNumbers(alice, 1, 2, kMessages);
            ASSERT_EQ(contactsOf(alice, 1), kept);
            first.stop();
        }
        const std::string whole = testing_support::readFile(db);
        ASSERT_NO_FATAL_FAILURE(c.damage(db));
        const auto damagedKind = std::filesystem::symlink_status(db).type();
        const std::string damaged = testing_support::readFile(db);
        ASSERT_NO_FATAL_FAILURE(expectRefusedStart(launch, db + ": " + c.why));
        EXPECT_TRUE(std::filesystem::symlink_status(db).type() == damagedKind &&
                    testing_support::readFile(db) == damaged)
            << "what stood there was changed";

        std::filesystem::remove(db);
        testing_support::writeFile(db, whole);
        ChatProgram repaired(launch);
        ASSERT_TRUE(repaired.listening) << repaired.errors();
        {
            ChatPeer alice(repaired.chatPort);
            ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
            EXPECT_EQ(contactsOf(alice, 1), kept);
        }
        expectNumbersOnce(repaired.chatPort, 2, u"user2", kMessages);
    }
}

// A start that cannot make its store whole (the disk is full) stops and leaves no chat.db, and
// what a start killed while making one leaves beside it goes at the next: either way the next
// start with room makes the store and serves it, rather than refuse an empty chat.db that no
// one but this server made.
TEST_F(ChatServerTest, MakingAStoreLeavesNoEmptyFileBehind) {
    testing_support::TempDir dir;
    const Launch full{contactsSite(dir), dir.file("data"), {}, 4096}; // less than the tables take
    const Launch withRoom{full.site, full.folder};
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(full.folder))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    ASSERT_NO_FATAL_FAILURE(expectRefusedStart(full, "chat.db"));
    EXPECT_EQ(names(), std::vector<std::string>{"chat.lock"}) << "only the folder's lock stays";
    testing_support::writeFile(dir.file("data/chat.db.tmp-4242-0"), ""); // a start killed while making it
    ChatProgram program(withRoom);
    ASSERT_TRUE(program.listening) << program.errors();
    const std::vector<std::string> now = names();
    EXPECT_TRUE(std::none_of(now.begin(), now.end(), [](const std::string& name) {
        return name.find(".tmp-") != std::string::npos;
    })) << "the unfinished store stayed";
    ChatPeer alice(program.chatPort);
    ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
    alice.send(eReqTeamAdd, teamRequest(1, 6, u"同事"));
    EXPECT_EQ(contactsOf(alice, 1), (std::vector<std::string>{"1:我的好友", "5:同学", "6:同事", "2@5:老二"}));
}

// A friend `uid` of the peer's user (or with ePackGroupMemberState a fellow member of a group,
// with ePackRoomMemberOut and PackMember one present in a room) went offline, and its end has
// been served: false when the peer was not told.
template <typename Pack = PackState> bool wentOffline(ChatPeer& peer, int uid, int type = ePackBuddyState) {
    for (Frame f = peer.readType(type); f.type != -1; f = peer.readType(type))
        if (f.as<Pack>().uid == uid && f.as<Pack>().state == eOnlineStateOffline) {
            roundTrip(peer);
            return true;
        }
    return false;
}

// The answers among `frames` that refuse a request of that type, by their code.
std::vector<int> refusals(const std::vector<Frame>& frames, int type) {
    std::vector<int> codes;
    for (const Frame& f : frames)
        if (f.type == ePackCmd && f.as<PackCmd>().request == type)
            codes.push_back(f.as<PackCmd>().code);
    return codes;
}

// Users 1 to 4 of contactsSite (or another site that has them), each logged in on a connection
// of its own.
class Members {
public:
    // What reached each one with its login.
    std::map<int, std::vector<Frame>> logIn(int port) {
        m_peers.clear();
        std::map<int, std::vector<Frame>> came;
        for (int uid = 1; uid <= 4; ++uid) {
            m_peers[uid] = std::make_unique<ChatPeer>(port);
            const std::string name = "user" + std::to_string(uid);
            EXPECT_EQ(
                login(*m_peers[uid], uid, std::u16string(name.begin(), name.end())).as<PackLogin>().result,
                1);
        }
        for (auto& [uid, peer] : m_peers)
            came[uid] = roundTrip(*peer);
        return came;
    }
    ChatPeer& operator[](int uid) { return *m_peers.at(uid); }
    // Its connection ends.
    void leave(int uid) { m_peers.erase(uid); }
    // Each one's contacts, as contactsOf lists them, or what `of` lists.
    std::map<int, std::vector<std::string>>
    lists(const std::function<std::vector<std::string>(ChatPeer&, int uid)>& of = contactsOf) {
        std::map<int, std::vector<std::string>> all;
        for (auto& [uid, peer] : m_peers)
            all[uid] = of(*peer, uid);
        return all;
    }

private:
    std::map<int, std::unique_ptr<ChatPeer>> m_peers;
};

// What a member is shown of a change of its contacts is what a kill leaves. On a full disk each
// change is refused to the member (eCmdResultDbError, as a message is), whoever it concerns
// hears nothing, and every list stays as it was, then and after a kill and a restart with room,
// where the request that was answered waits still. With room each is taken, told to whom it
// concerns, and is there after the next kill.
TEST_F(ChatServerTest, WhatAMemberIsShownOfAContactChangeIsWhatAKillLeaves) {
    testing_support::TempDir dir;
    const Launch launch{contactsSite(dir), dir.file("data")};
    const struct {
        const char* name;
        int type;
        std::string request; // of user 1
        int concerns;        // the other user it concerns, told of it by a frame of type `told`
        int told;
    } changes[] = {
        {"a remark", eReqRemark, friendRequest(1, 2, 0, u"新备注"), 0, 0},
        {"a new team", eReqTeamAdd, teamRequest(1, 6, u"同事"), 0, 0},
        {"a team renamed", eReqTeamRename, teamRequest(1, 5, u"大学同学"), 0, 0},
        {"a friend moved", eReqMoveFriend, friendRequest(1, 2, 1), 0, 0},
        {"a team removed", eReqTeamDelete, teamRequest(1, 5), 0, 0},
        {"a friend removed", eReqDelFriend, friendRequest(1, 2), 2, ePackFriendRemoved},
        {"a friend request", eReqAddFriend, friendRequest(1, 4), 4, ePackFriendRequest},
        {"an answer", eReqAddFriendRet, friendRequest(1, 3, eAddFriendAccepted, u"user1"), 3,
         ePackFriendAnswer},
    };
    Members members;
    std::map<int, std::vector<std::string>> before;
    {
        ChatProgram first(launch);
        ASSERT_TRUE(first.listening) << first.errors();
        members.logIn(first.chatPort);
        members[3].send(eReqAddFriend, friendRequest(3, 1));
        ASSERT_EQ(members[1].readType(ePackFriendRequest).as<PackUid>().uid, 3);
        before = members.lists();
        ASSERT_TRUE(first.fillDisk());
        for (const auto& c : changes) {
            SCOPED_TRACE(c.name);
            members[1].send(c.type, c.request);
            EXPECT_EQ(refusals(roundTrip(members[1]), c.type), std::vector<int>{eCmdResultDbError});
            if (c.concerns) {
                EXPECT_EQ(framesAbout(roundTrip(members[c.concerns]), c.told, 1), 0) << "told of it";
            }
            EXPECT_EQ(members.lists(), before) << "shown as refused, kept in memory";
        }
        // Whom each follows is as it was too: 1 hears of its friend 2 going.
        members.leave(2);
        EXPECT_TRUE(wentOffline(members[1], 2));
        first.kill();
    }
    std::map<int, std::vector<std::string>> shown;
    {
        ChatProgram second(launch);
        ASSERT_TRUE(second.listening) << second.errors();
        auto came = members.logIn(second.chatPort);
        EXPECT_EQ(members.lists(), before);
        EXPECT_EQ(framesAbout(came[1], ePackFriendRequest, 3), 1) << "3's request waits";
        EXPECT_EQ(framesAbout(came[4], ePackFriendRequest, 1), 0);
        EXPECT_EQ(framesAbout(came[3], ePackFriendAnswer, 1), 0);
        for (const auto& c : changes) {
            SCOPED_TRACE(c.name);
            members[1].send(c.type, c.request);
            EXPECT_EQ(refusals(roundTrip(members[1]), c.type), std::vector<int>{});
            if (c.concerns) {
                EXPECT_EQ(framesAbout(roundTrip(members[c.concerns]), c.told, 1), 1) << "not told of it";
            }
        }
        shown = members.lists();
        EXPECT_NE(shown, before);
        second.kill();
    }
    ChatProgram third(launch);
    ASSERT_TRUE(third.listening) << third.errors();
    auto came = members.logIn(third.chatPort);
    EXPECT_EQ(members.lists(), shown);
    EXPECT_EQ(framesAbout(came[4], ePackFriendRequest, 1), 1) << "1's request waits";
    EXPECT_EQ(framesAbout(came[1], ePackFriendRequest, 3), 0) << "answered";
}

// Users 1 to 4 with groups and a room: 10 of 1's with 2 and 3, 20 of 2's with 1, 30 of 3's
// alone, and 1's room 100.
std::string groupsSite(const testing_support::TempDir& dir) {
    testing_support::writeFile(dir.file("groups.json"), R"({"site": {}, "users": )" + usersJson(4) + R"(,
        "teams": [], "friends": [], "groups": [
            {"id": 10, "kind": 1, "owner": 1, "name": "十", "intro": "简介", "notice": "公告", "members": [2, 3]},
            {"id": 20, "kind": 1, "owner": 2, "name": "二十", "members": [1]},
            {"id": 30, "kind": 1, "owner": 3, "name": "三十", "members": []},
            {"id": 100, "kind": 2, "owner": 1, "name": "大厅", "members": []}]})");
    return dir.file("groups.json");
}

// Requests of a member about groups and rooms, as its client sends them.
std::string editGroup(int uid, int id, const std::u16string& name) {
    ReqEditGroup edit{};
    edit.uid = uid;
    edit.id = id;
    edit.kind = eGroupRoomGroup;
    edit.create = id == 0 ? 1 : 0;
    putText(edit.name, name);
    putText(edit.intro, name + u"的简介");
    return bytesOf(edit);
}
std::string groupOpera(int uid, int id, int op = 0, int memberUid = 0) {
    ReqGroupOpera opera{};
    opera.uid = uid;
    opera.id = id;
    opera.op = op;
    opera.memberUid = memberUid;
    return bytesOf(opera);
}
std::string roomList(int uid, int defaultJoinRoom) {
    ReqRoomList list{};
    list.uid = uid;
    list.defaultJoinRoom = defaultJoinRoom;
    return bytesOf(list);
}

// The member's groups and rooms as its client asks for them: "id of owner: name|intro|notice",
// with "followed" for a room it is a member of, then for each group its members and how many
// records its history holds.
std::vector<std::string> groupsOf(ChatPeer& peer, int uid) {
    peer.send(eReqGroupList, roomList(uid, 0));
    peer.send(eReqRoomList, roomList(uid, 0));
    std::vector<std::string> shown;
    std::vector<int> groups;
    for (const Frame& f : roundTrip(peer)) {
        if (f.type != ePackGroupInfo && f.type != ePackRoomInfo)
            continue;
        const auto g = f.as<PackGroupRoom>();
        shown.push_back(std::to_string(g.id) + " of " + std::to_string(g.ownerUid) + ": " +
                        platform::toUtf8(textOf(g.name)) + "|" + platform::toUtf8(textOf(g.intro)) + "|" +
                        platform::toUtf8(textOf(g.notice)) + (g.followed ? " followed" : ""));
        if (f.type == ePackGroupInfo)
            groups.push_back(g.id);
    }
    for (int id : groups) {
        ReqCmd members{};
        members.uid = uid;
        members.cmd = eCmdGroupMembers;
        members.param = id;
        peer.send(eReqCmd, bytesOf(members));
        std::string listed = std::to_string(id) + " has";
        for (const Frame& f : roundTrip(peer))
            if (f.type == ePackGroupMemberIn)
                listed += " " + std::to_string(f.as<PackMember>().uid);
        shown.push_back(listed + ", " + std::to_string(recordCount(peer, uid, id, eCmdGroupRecordCount)) +
                        " records");
    }
    return shown;
}

// What a member is shown of a change of groups and rooms is what a kill leaves, as for contacts:
// on a full disk each change is refused to the member who asked (eCmdResultDbError), the
// members it concerns hear nothing, and every list (groups, rooms, members, the history of a
// group not dissolved) stays as it was, then and after a kill and a restart with room. With room
// each is taken, told to whom it concerns, and is there after the next kill.
TEST_F(ChatServerTest, WhatAMemberIsShownOfAGroupChangeIsWhatAKillLeaves) {
    testing_support::TempDir dir;
    const Launch launch{groupsSite(dir), dir.file("data")};
    const struct {
        const char* name;
        int uid; // who asks
        int type;
        std::string request;
        int concerns; // another member, told of it by a frame of type `told` that names `uid`
        int told;
    } changes[] = {
        {"a group made", 1, eReqEditGroup, editGroup(1, 0, u"新群"), 0, 0},
        {"a group edited", 1, eReqEditGroup, editGroup(1, 10, u"改名"), 2, ePackGroupRoomNew},
        {"a group joined", 1, eReqJoinGroup, groupOpera(1, 30), 3, ePackGroupChange},
        {"a group left", 1, eReqGroupOpera, groupOpera(1, 20, eGroupOperaQuit), 2, ePackGroupChange},
        {"a member removed", 1, eReqGroupOpera, groupOpera(1, 10, eGroupOperaRemoveMember, 3), 3,
         ePackGroupChange},
        {"a group dissolved", 1, eReqDelGroup, groupOpera(1, 10), 2, ePackGroupChange},
        {"a room joined as its list is asked", 4, eReqRoomList, roomList(4, 100), 0, 0},
    };
    Members members;
    // How often the member a change concerns was told of it; what came to the others is passed over.
    const auto told = [&](const auto& change) {
        long times = 0;
        for (int uid = 1; uid <= 4; ++uid) {
            const std::vector<Frame> frames = roundTrip(members[uid]);
            if (uid == change.concerns)
                times = framesAbout(frames, change.told, change.uid);
        }
        return times;
    };
    std::map<int, std::vector<std::string>> before;
    {
        ChatProgram first(launch);
        ASSERT_TRUE(first.listening) << first.errors();
        members.logIn(first.chatPort);
        for (int i = 0; i < 3; ++i)
            members[2].send(eReqChatMess, chat(2, 10, eChatMessGroup, u"在十里说"));
        for (int uid : {1, 2})
            members[uid].send(eReqRoomOpera, groupOpera(uid, 100, eRoomOperaEnter));
        roundTrip(members[2]);
        roundTrip(members[1]);
        before = members.lists(groupsOf);
        ASSERT_TRUE(first.fillDisk());
        for (const auto& c : changes) {
            SCOPED_TRACE(c.name);
            members[c.uid].send(c.type, c.request);
            EXPECT_EQ(refusals(roundTrip(members[c.uid]), c.type), std::vector<int>{eCmdResultDbError});
            EXPECT_EQ(told(c), 0) << "told of it";
            EXPECT_EQ(members.lists(groupsOf), before) << "shown as refused, kept in memory";
        }
        // Who is in the room is as it was too: 1 hears of 2 going from it.
        members.leave(2);
        EXPECT_TRUE(wentOffline<PackMember>(members[1], 2, ePackRoomMemberOut));
        first.kill();
    }
    std::map<int, std::vector<std::string>> shown;
    {
        ChatProgram second(launch);
        ASSERT_TRUE(second.listening) << second.errors();
        members.logIn(second.chatPort);
        EXPECT_EQ(members.lists(groupsOf), before);
        for (const auto& c : changes) {
            SCOPED_TRACE(c.name);
            members[c.uid].send(c.type, c.request);
            EXPECT_EQ(refusals(roundTrip(members[c.uid]), c.type), std::vector<int>{});
            EXPECT_EQ(told(c), c.concerns ? 1 : 0) << "not told of it";
        }
        shown = members.lists(groupsOf);
        EXPECT_NE(shown, before);
        second.kill();
    }
    ChatProgram third(launch);
    ASSERT_TRUE(third.listening) << third.errors();
    members.logIn(third.chatPort);
    EXPECT_EQ(members.lists(groupsOf), shown);
}

// 2 asks 3 and is gone when 3 says no: the answer waits for 2. `alice` (user 1, 2's friend)
// has seen 2 go.
void answerWhileAway(int port, ChatPeer& alice) {
    ChatPeer bob(port), carol(port);
    ASSERT_EQ(login(bob, 2, u"user2").as<PackLogin>().result, 1);
    ASSERT_EQ(login(carol, 3, u"user3").as<PackLogin>().result, 1);
    bob.send(eReqAddFriend, friendRequest(2, 3));
    ASSERT_EQ(carol.readType(ePackFriendRequest).as<PackUid>().uid, 2);
    bob.close();
    ASSERT_TRUE(wentOffline(alice, 2));
    carol.send(eReqAddFriendRet, friendRequest(3, 2, eAddFriendRefused, u"user3"));
    roundTrip(carol);
}

// A group named `name`, made by user 1.
std::string newGroup(const std::u16string& name) {
    ReqEditGroup group{};
    group.uid = 1;
    group.kind = eGroupRoomGroup;
    group.create = 1;
    putText(group.name, name);
    return bytesOf(group);
}

// What the server changes by itself on a full disk waits in memory, and once the disk has room
// is written whole, in one transaction: the messages a connection that went handed back (not
// lost), and what a guest leaves when it goes (its group with that group's history, its place in
// a member's group, its chat with a member), none of which the member who later has its uid finds
// again; the group's id is taken again meanwhile, so that its history would come back rather than
// be dropped at the start. An answer to a friend request waits for the file to let it go: not
// given on the full disk, it comes as soon as there is room, once. After a kill all of it is as
// it was shown.
TEST_F(ChatServerTest, WhatWaitedForRoomIsWrittenInOneTransactionAndOutlivesAKill) {
    testing_support::TempDir dir;
    constexpr int kGuest = 5; // a uid the forum has not given yet
    const Launch launch{contactsSite(dir), dir.file("data")};
    const auto writtenAgain = [](ChatProgram& program, std::size_t times) {
        const auto count = [&] {
            const std::string errors = program.errors();
            std::size_t n = 0;
            for (auto at = errors.find("chat.db is written again"); at != std::string::npos;
                 at = errors.find("chat.db is written again", at + 1))
                ++n;
            return n;
        };
        return testing_support::waitUntil([&] { return count() >= times; }, testing_support::kHangDeadline);
    };
    constexpr int kMessages = 300;
    std::vector<int> got;
    int ones = 0; // user1's group, which the guest joined
    int old = 0;  // the guest's group
    {
        ChatProgram program(launch);
        ASSERT_TRUE(program.listening) << program.errors();
        ChatPeer alice(program.chatPort);
        ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
        ASSERT_NO_FATAL_FAILURE(answerWhileAway(program.chatPort, alice));
        // 2 logs in on a full disk: the answer waits for the file, and goes once it has room.
        ChatPeer bob(program.chatPort, "127.0.0.1", 4096);
        ASSERT_TRUE(program.fillDisk());
        ASSERT_EQ(login(bob, 2, u"user2").as<PackLogin>().result, 1);
        EXPECT_EQ(framesAbout(roundTrip(bob), ePackFriendAnswer, 3), 0) << "given before the file let it go";
        ASSERT_TRUE(program.liftFileSizeLimit());
        EXPECT_EQ(bob.readType(ePackFriendAnswer).as<PackUid>().uid, 3);
        ASSERT_TRUE(writtenAgain(program, 1)) << program.errors();
        roundTrip(alice); // the rewrite that said so has ended
        EXPECT_EQ(program.errors().find("cannot commit"), std::string::npos) << program.errors();

        // With room: messages for 2, who reads none; a guest joins a group of 1's, makes one of
        // its own with a history, and talks with 1.
        for (int i = 0; i < kMessages; ++i) {
            const std::string number = std::to_string(i);
            std::u16string text = std::u16string(number.begin(), number.end()) + u":";
            text.resize(kHtmlUnits - 1, u'm');
            alice.send(eReqChatMess, chat(1, 2, eChatMessBuddy, text));
        }
        alice.send(eReqEditGroup, newGroup(u"ones"));
        ones = alice.readType(ePackGroupRoomNew).as<PackGroupRoom>().id;
        ChatPeer guest(program.chatPort);
        ASSERT_EQ(login(guest, kGuest, u"guest").as<PackLogin>().result, 1);
        guest.send(eReqJoinGroup, groupOpera(kGuest, ones));
        ASSERT_EQ(guest.readType(ePackGroupRoomNew).as<PackGroupRoom>().id, ones);
        guest.send(eReqEditGroup, editGroup(kGuest, 0, u"old"));
        old = guest.readType(ePackGroupRoomNew).as<PackGroupRoom>().id;
        for (int i = 0; i < 3; ++i) {
            guest.send(eReqChatMess, chat(kGuest, old, eChatMessGroup, u"said in the old group"));
            guest.send(eReqChatMess, chat(kGuest, 1, eChatMessBuddy, u"said to user1"));
        }
        ASSERT_EQ(recordCount(guest, kGuest, old, eCmdGroupRecordCount), 3);
        ASSERT_EQ(recordCount(alice, 1, kGuest), 3);

        // On a full disk 2 leaves, handing back what its connection still held, and so does the
        // guest.
        ASSERT_TRUE(program.fillDisk());
        bob.shutdownWrite();
        ASSERT_TRUE(wentOffline(alice, 2));
        got = chatNumbers(bob, kMessages); // until its connection ends
        ASSERT_LT(got.size(), static_cast<std::size_t>(kMessages)) << "nothing waited at the server";
        guest.close();
        ASSERT_TRUE(wentOffline(alice, kGuest, ePackGroupMemberState));
        ASSERT_TRUE(program.liftFileSizeLimit());
        ASSERT_TRUE(writtenAgain(program, 2)) << program.errors();
        roundTrip(alice);
        EXPECT_EQ(program.errors().find("cannot commit"), std::string::npos) << program.errors();

        alice.send(eReqEditGroup, newGroup(u"new"));
        EXPECT_EQ(alice.readType(ePackGroupRoomNew).as<PackGroupRoom>().id, old) << "the id is taken again";
        roundTrip(alice);
        program.kill();
    }
    // The forum has given the guest's uid to a member since.
    ChatProgram again({contactsSite(dir, kGuest), dir.file("data")});
    ASSERT_TRUE(again.listening) << again.errors();
    ChatPeer bob(again.chatPort);
    ASSERT_EQ(login(bob, 2, u"user2").as<PackLogin>().result, 1);
    std::vector<Frame> passed;
    std::vector<int> later =
        chatNumbers(bob, kMessages - static_cast<int>(got.size()), testing_support::kHangDeadline, &passed);
    got.insert(got.end(), later.begin(), later.end());
    std::vector<int> expected(kMessages);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(got, expected) << later.size() << " after the restart";
    for (Frame& f : roundTrip(bob))
        passed.push_back(std::move(f));
    EXPECT_EQ(framesAbout(passed, ePackFriendAnswer, 3), 0) << "given twice";
    ChatPeer alice(again.chatPort);
    ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
    EXPECT_EQ(groupNames(alice, 1), (std::vector<std::u16string>{u"ones", u"new"}));
    EXPECT_EQ(recordCount(alice, 1, old, eCmdGroupRecordCount), 0) << "the guest's group's history came back";
    ChatPeer member(again.chatPort);
    ASSERT_EQ(login(member, kGuest, u"user5").as<PackLogin>().result, 1);
    EXPECT_EQ(groupNames(member, kGuest), std::vector<std::u16string>{}) << "the guest's place came back";
    EXPECT_EQ(recordCount(member, kGuest, 1), 0) << "the guest's chat came back";
}

// An answer to a friend request that came while its requester was away is given only once the
// file has let it go: at a login on a full disk it is not given, and after a kill then it comes
// at the next login, once.
TEST_F(ChatServerTest, AnAnswerIsGivenOnlyOnceTheFileHasLetItGo) {
    testing_support::TempDir dir;
    const Launch launch{contactsSite(dir), dir.file("data")};
    // How many of 3's answers reach 2 with a login.
    const auto answersAtLogin = [](ChatProgram& program) {
        ChatPeer bob(program.chatPort);
        EXPECT_EQ(login(bob, 2, u"user2").as<PackLogin>().result, 1);
        return framesAbout(roundTrip(bob), ePackFriendAnswer, 3);
    };
    {
        ChatProgram first(launch);
        ASSERT_TRUE(first.listening) << first.errors();
        ChatPeer alice(first.chatPort);
        ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
        ASSERT_NO_FATAL_FAILURE(answerWhileAway(first.chatPort, alice));
        ASSERT_TRUE(first.fillDisk());
        EXPECT_EQ(answersAtLogin(first), 0) << "given while the file cannot let it go";
        first.kill();
    }
    for (const long expected : {1, 0}) {
        ChatProgram program(launch);
        ASSERT_TRUE(program.listening) << program.errors();
        EXPECT_EQ(answersAtLogin(program), expected);
        program.kill();
    }
}

// Makes a file read-only for the test's lifetime.
class ReadOnly {
public:
    explicit ReadOnly(std::string path) : m_path(std::move(path)) {
        std::filesystem::permissions(m_path,
                                     std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_write |
                                         std::filesystem::perms::others_write,
                                     std::filesystem::perm_options::remove);
    }
    ~ReadOnly() {
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
    }

private:
    std::string m_path;
};

// A data folder whose file cannot be written stops the start with a word, instead of taking
// requests it cannot keep; once it can be written, what it held is given out once.
TEST_F(ChatServerTest, AStoreThatCannotBeWrittenStopsTheStart) {
    for (const char* file : {"chat.db", "chat.db-wal"}) {
        SCOPED_TRACE(file);
        testing_support::TempDir dir;
        const Launch launch{twoUserSite(dir), dir.file("data")};
        constexpr int kMessages = 40;
        {
            ChatProgram first(launch);
            ASSERT_TRUE(first.listening);
            leaveNumbers(first.chatPort, 2, kMessages);
        }
        ASSERT_TRUE(std::filesystem::exists(dir.file("data/") + file));
        {
            const ReadOnly readOnly(dir.file("data/") + file);
            ASSERT_NO_FATAL_FAILURE(expectRefusedStart(launch, "cannot be written"));
        }
        ChatProgram writable(launch);
        ASSERT_TRUE(writable.listening);
        expectNumbersOnce(writable.chatPort, 2, u"user2", kMessages);
    }
}

// A second server on a data folder in use is refused with a word; the first goes on, and what
// it keeps stays its own.
TEST_F(ChatServerTest, TwoServersNeverShareADataFolder) {
    testing_support::TempDir dir;
    const Launch launch{twoUserSite(dir), dir.file("data")};
    constexpr int kMessages = 40;
    ChatProgram first(launch);
    ASSERT_TRUE(first.listening);
    leaveNumbers(first.chatPort, 2, kMessages);
    ASSERT_NO_FATAL_FAILURE(expectRefusedStart(launch, "in use by another chat server"));
    expectNumbersOnce(first.chatPort, 2, u"user2", kMessages);
}

// Ends a connection on `port` with a header no client sends, which the ports log.
void sendBadHeader(int port) {
    ChatPeer peer(port);
    std::string header(12, '\0');
    const int32_t fields[] = {0x00ABCDEF, 11, eReqLogin}; // shorter than a header
    std::memcpy(header.data(), fields, sizeof fields);
    peer.sendBytes(header);
    EXPECT_TRUE(peer.closedByServer());
}

// Restores the working folder when it goes.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& folder) : m_before(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(m_before); }

private:
    std::filesystem::path m_before;
};

// The ports log into the file they are given (the program: its data folder), never into the
// working folder: a server started in the source tree leaves nothing there.
TEST_F(ChatServerTest, ThePortsLogWhereTheyAreToldAndNowhereElse) {
    testing_support::TempDir dir;
    {
        const WorkingFolder inDir(dir.path());
        chatserver::Options options;
        start(options);
        sendBadHeader(chatPort);
        server.reset();
        chatserver::Options logged;
        logged.logFile = dir.file("ports.log");
        start(logged);
        sendBadHeader(filePort);
        server.reset();
    }
    EXPECT_NE(testing_support::readFile(dir.file("ports.log")).find("PackHeader error"), std::string::npos);
    {
        ChatProgram program({twoUserSite(dir), dir.file("data")});
        ASSERT_TRUE(program.listening);
        sendBadHeader(program.chatPort);
        EXPECT_TRUE(testing_support::waitUntil([&] {
            return testing_support::readFile(dir.file("data/TcpLog.txt")).find("PackHeader error") !=
                   std::string::npos;
        }));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("TcpLog.txt")));
}

// A connection that never logs in is dropped once the login time is up; one that logged in
// stays.
TEST_F(ChatServerTest, ConnectionsThatNeverLogInAreDropped) {
    chatserver::Options options;
    options.loginTimeout = std::chrono::milliseconds(300);
    start(options);
    ChatPeer alice(chatPort);
    ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
    const auto connected = std::chrono::steady_clock::now();
    ChatPeer idle(chatPort);
    ASSERT_TRUE(idle.connected());
    EXPECT_TRUE(idle.closedByServer());
    EXPECT_GE(std::chrono::steady_clock::now() - connected, options.loginTimeout);
    EXPECT_TRUE(server->core().isOnline(1));
    roundTrip(alice);
    EXPECT_TRUE(alice.connected());
}

// The ports listen on the address given, loopback unless told otherwise: a connection to
// another local address finds nobody.
TEST_F(ChatServerTest, ListensOnlyOnTheAddressGiven) {
    const struct {
        const char* address;
        bool otherAddressAnswers;
    } cases[] = {{"127.0.0.1", false}, {"0.0.0.0", true}};
    for (const auto& c : cases) {
        chatserver::Options options;
        if (std::string(c.address) != chatserver::Options().address)
            options.address = c.address;
        start(options);
        for (int port : {chatPort, filePort}) {
            EXPECT_TRUE(ChatPeer(port).connected()) << c.address;
            EXPECT_EQ(ChatPeer(port, "127.0.0.2").connected(), c.otherAddressAnswers) << c.address;
        }
        server.reset();
    }
}

} // namespace
