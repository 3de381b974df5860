#include "core/WebServices.h"
#include "ServiceFixture.h"
#include "core/SessionInfo.h"

#include "testing/ClientLog.h"
#include "testing/QtTestSupport.h"
#include "testing/TestSupport.h"

#include <QStringList>

#include <new>
#include <vector>

namespace {

struct Recorder : IWebNotifyDialog {
    std::vector<std::pair<QString, int>> got;
    void web_data_resp(QString text, EnWebType type) override { got.emplace_back(text, type); }
};

QString echoed(const QString& reply) {
    const int at = reply.indexOf("<n>");
    return at < 0 ? QString() : reply.mid(at + 3, reply.indexOf("</n>") - at - 3);
}

class WebServicesTest : public ForumFixture {
protected:
    void SetUp() override {
        ForumFixture::SetUp();
        web.setBaseUrl(site() + "/plugin.php?id=quol:");
        web.setVCGet(true);
        web.start();
    }

    WebServices web;
};

TEST_F(WebServicesTest, RepliesReachTheirRequesterInQueueOrder) {
    Recorder a, b;
    web.request(echo(1), &a, eWebTypeFriendList, false);
    web.request(echo(2), &b, eWebTypeMyInfo, false);
    web.request(echo(3), nullptr, eWebTypeOnline, false);
    web.request(echo(4), &a, eWebTypeMemberInfo, false);
    web.request("check_file", &b, eWebTypeCheckFile, true);
    ASSERT_TRUE(pump([&] { return a.got.size() == 2 && b.got.size() == 2; }));
    EXPECT_EQ(echoed(a.got[0].first), "1");
    EXPECT_EQ(a.got[0].second, eWebTypeFriendList);
    EXPECT_EQ(echoed(a.got[1].first), "4");
    EXPECT_EQ(a.got[1].second, eWebTypeMemberInfo);
    EXPECT_EQ(echoed(b.got[0].first), "2");
    EXPECT_TRUE(b.got[1].first.contains("<CheckFile><Ok>1</Ok></CheckFile>"));
    EXPECT_EQ(hitsOf("/plugin.php"), 5); // the null requester's request was fetched too
}

TEST_F(WebServicesTest, GbkRepliesArriveAsText) {
    Recorder r;
    web.request("get_server_config", &r, eWebTypeServerConfig, true);
    ASSERT_TRUE(pump([&] { return !r.got.empty(); }));
    EXPECT_TRUE(r.got[0].first.contains(QString::fromUtf8("<softinfo>欢迎使用演示论坛客户端</softinfo>")));
}

TEST_F(WebServicesTest, ARequesterThatLeftGetsNothingEvenAfterComingBack) {
    Recorder r, marker;
    web.request(slow(200, 1), &r, eWebTypeMyInfo, false);
    web.removeNotify(&r);
    // Replies come in queue order: once the marker's is here, the first one has come and gone.
    web.request(echo(9), &marker, eWebTypeMyInfo, false);
    ASSERT_TRUE(pump([&] { return !marker.got.empty(); }));
    EXPECT_EQ(slowFinished, 1);
    EXPECT_TRUE(r.got.empty());

    // Registering again starts a new registration: only its own replies come.
    web.request(slow(300, 2), &r, eWebTypeMyInfo, false);
    web.removeNotify(&r);
    web.request(echo(3), &r, eWebTypeMyInfo, false);
    ASSERT_TRUE(pump([&] { return !r.got.empty(); }));
    QTest::qWait(100);
    ASSERT_EQ(r.got.size(), 1u);
    EXPECT_EQ(echoed(r.got[0].first), "3");
}

TEST_F(WebServicesTest, ANewRequesterAtAReusedAddressNeverGetsTheOldReplies) {
    alignas(Recorder) unsigned char storage[sizeof(Recorder)];
    auto* first = new (storage) Recorder;
    web.request(slow(300, 1), first, eWebTypeLogin, false);
    web.removeNotify(first);
    first->~Recorder();

    auto* second = new (storage) Recorder;
    ASSERT_EQ(static_cast<void*>(first), static_cast<void*>(second));
    web.request(echo(2), second, eWebTypeLogin, false);
    ASSERT_TRUE(pump([&] { return !second->got.empty(); }));
    QTest::qWait(100);
    ASSERT_EQ(second->got.size(), 1u);
    EXPECT_EQ(echoed(second->got[0].first), "2");
    web.removeNotify(second);
    second->~Recorder();
}

TEST_F(WebServicesTest, ARequesterRemovedAfterTheWorkerEmittedIsNotCalled) {
    Recorder r;
    std::atomic<int> emitted{0};
    QObject::connect(&web, &WebServices::sig_web_data, [&] { ++emitted; }); // on the worker
    web.request(echo(1), &r, eWebTypeMyInfo, false);
    // Let the worker fetch and emit without running the GUI thread's events.
    ASSERT_TRUE(testing_support::waitUntil([&] { return emitted == 1; }));
    web.removeNotify(&r);
    QCoreApplication::processEvents(); // delivers what was posted before this call
    EXPECT_TRUE(r.got.empty());
}

// A stop waits for no network peer: the fetch that a peer never answers ends with it.
TEST_F(WebServicesTest, StopEndsTheRunningFetchAndEmptiesTheQueue) {
    testing_support::SilentServer silent;
    Recorder r;
    web.request(QString::fromStdString(silent.url("/plugin.php?id=test:never")), &r, eWebTypeCheckFile,
                false);
    web.request(echo(2), &r, eWebTypeCheckInstall, false);
    ASSERT_TRUE(silent.takeRequest());
    web.stop();
    EXPECT_FALSE(web.isRunning()) << "the stop left its worker waiting for the peer";
    EXPECT_TRUE(silent.clientsLeft());

    // Started again: the ended fetch's reply never arrives, the queued one was discarded, and
    // new requests are served in queue order (so once the last is here, all before it are).
    web.start();
    web.request(echo(3), &r, eWebTypeUpdateConfig, false);
    web.request(echo(4), &r, eWebTypeUpdateConfig, false);
    ASSERT_TRUE(pump([&] { return r.got.size() >= 2; }));
    ASSERT_EQ(r.got.size(), 2u);
    EXPECT_EQ(echoed(r.got[0].first), "3");
    EXPECT_EQ(echoed(r.got[1].first), "4");
    EXPECT_EQ(hitsOf("/plugin.php"), 2);
}

TEST_F(WebServicesTest, AnIdleWorkerWakesAtOnce) {
    // With a poll that outlasts any wait of a test, only the wake on a queued request can bring
    // the replies at all.
    web.stop();
    web.setPollInterval(2 * testing_support::kHangDeadline);
    web.start();
    Recorder r;
    ASSERT_TRUE(testing_support::waitUntil([&] { return web.isRunning(); }));
    QTest::qWait(50); // the worker is now asleep in its first wait
    for (int i = 1; i <= 3; ++i) {
        web.request(echo(i), &r, eWebTypeMyInfo, false);
        ASSERT_TRUE(pump([&] { return r.got.size() == static_cast<size_t>(i); }));
    }
}

TEST_F(WebServicesTest, DestroyingTheServiceEndsItsRunningFetch) {
    testing_support::SilentServer silent;
    {
        WebServices local;
        local.setVCGet(true);
        local.start();
        local.request(QString::fromStdString(silent.url("/plugin.php?id=test:never")), nullptr,
                      eWebTypeOnline, false);
        ASSERT_TRUE(silent.takeRequest());
    } // its worker has ended: nothing runs on in a destroyed service
    EXPECT_TRUE(silent.clientsLeft());
}

TEST_F(WebServicesTest, ForumRefusesBadCredentialsAsTheClientBuildsThem) {
    SessionInfo* s = SessionInfo::instance();
    s->setSiteUrl(site());
    s->setQQLogin(false);
    s->setUid(0);
    struct Case {
        const char* user;
        const char* password;
        int question;
        const char* answer;
        const char* login;
    };
    const Case cases[] = {
        {"张三", "zhang123", 0, "", "<Login>1</Login>"},
        {"张三", "zhang124", 0, "", "<Login>0</Login>"},
        {"张四", "zhang123", 0, "", "<Login>0</Login>"},
        {"alice", "alice&pw", 0, "", "<Secques>1</Secques>"},
        {"alice", "alice&pw", 2, "上海 浦西", "<Secques>1</Secques>"},
        {"alice", "alice&pw", 2, "上海 浦东", "<Username>Alice</Username>"},
        {"赵六", "zhao6", 0, "", "<Login>2</Login>"},
    };
    for (const auto& c : cases) {
        Recorder r;
        s->setLoginInfo(QString::fromUtf8(c.user), QString::fromUtf8(c.password));
        s->setQuestion(c.question, QString::fromUtf8(c.answer));
        web.request(s->getPluginUrl("login"), &r, eWebTypeLogin, false);
        ASSERT_TRUE(pump([&] { return !r.got.empty(); }));
        EXPECT_TRUE(r.got[0].first.contains(c.login)) << c.user << " " << r.got[0].first.toStdString();
        web.removeNotify(&r);
    }

    // After the login the uid travels too, and must be the account's.
    Recorder r;
    s->setLoginInfo(QString::fromUtf8("张三"), "zhang123");
    s->setQuestion(0, "");
    s->setUid(1);
    web.request(s->getPluginUrl("online"), &r, eWebTypeOnline, false);
    s->setUid(2);
    web.request(s->getPluginUrl("online"), &r, eWebTypeOnline, false);
    ASSERT_TRUE(pump([&] { return r.got.size() == 2; }));
    EXPECT_TRUE(r.got[0].first.contains("<Ok>1</Ok>"));
    EXPECT_TRUE(r.got[1].first.isEmpty());
    web.removeNotify(&r);
}

TEST_F(WebServicesTest, CredentialAddressesReachNoMessageAndNoLogFile) {
    ClientLog log; // seen to take a line before the requests run
    ASSERT_TRUE(log.ready());

    SessionInfo* s = SessionInfo::instance();
    s->setQQLogin(false);
    s->setUid(1);
    s->setLoginInfo(QString::fromUtf8("张三"), "zhang123");
    s->setQuestion(0, "");
    s->setSiteUrl(site());
    const QString answered = s->getPluginUrl("login");
    s->setSiteUrl(QString("http://127.0.0.1:%1").arg(testing_support::freePort()));
    const QString refused = s->getPluginUrl("login"); // a failing fetch must not tell either
    Recorder r;
    web.request(answered, &r, eWebTypeLogin, false);
    web.request(refused, &r, eWebTypeLogin, false);
    web.request(answered, nullptr, eWebTypeOnline, false);
    web.request(echo(1), &r, eWebTypeMyInfo, false);
    ASSERT_TRUE(pump([&] { return r.got.size() == 3; }));
    EXPECT_TRUE(r.got[0].first.contains("<Login>1</Login>"));
    web.removeNotify(&r);

    log.expectNone({s->passwordUrlForm(), s->usernameUrlForm(), QString("password=")});
}

} // namespace
