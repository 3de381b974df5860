/*
 * Drives the forum server over HTTP and checks what it answers. Each fixture test loads the demo
 * site data into a new server on its own port and sends plugin.php queries through an httplib
 * client, then looks for substrings in the replies after converting them from GBK. The credential
 * strings below are fixed query fragments spliced into those queries; the tests cover logins, chat
 * tickets, QQ callback sessions, credential checks on actions, file serving, polling and
 * friendships. Plain tests cover the secret cache, bad data files and the program's --hash mode,
 * which runs through a shell.
 */
#include "forumserver/ForumServer.h"
#include "ForumProcess.h"
#include "sitedata/Ticket.h"
#include "testing/TestSupport.h"

#include "win32/Text.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Demo accounts (servers/demo/README.md): 张三 "zhang123", Alice "alice&pw" with
// question 2 answered "上海 浦东", 赵六 "zhao6" in a banned group.
namespace {

// Credential forms as the client builds them (password addend 7).
const std::string Zhang = "username=JUQ1JUM1JUM4JUZE&password==oTO44Wdo9Wg";
// Question 0 with an empty answer: the login reply asks for the security question (Secques 1)
// instead of accepting.
const std::string AliceNoAnswer = "username=YWxpY2U=&password==43dtwmawNHa&questionid=0&answer=";
// The answer is sent percent-encoded; AliceWrongAnswer differs from it only in its last byte, so a
// near miss is tested.
const std::string AliceAnswered =
    "username=YWxpY2U=&password==43dtwmawNHa&questionid=2&answer=%C9%CF%BA%A3%20%C6%D6%B6%AB";
// Account in the banned group; the login table expects result 2 for it.
const std::string Zhao = "username=JUQ1JUQ0JUMxJUY5&password==0jdo9Wg";
// Differs from Zhang only in the last character of the password form, so the server must compare
// the whole secret.
const std::string ZhangWrongPassword = "username=JUQ1JUM1JUM4JUZE&password==oTO44Wdo9Wh";
const std::string AliceWrongAnswer =
    "username=YWxpY2U=&password==43dtwmawNHa&questionid=2&answer=%C9%CF%BA%A3%20%C6%D6%B6%AC";

// Gtest builds a new fixture for every TEST_F, so SetUp loads the data file and starts a server
// again for each test.
class ForumServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // On failure fromFile returns null and fills `error`, which the assertion prints.
        server = forum::ForumServer::fromFile(FORUM_DEMO_DATA, &error);
        ASSERT_TRUE(server) << error;
        ASSERT_TRUE(server->start());
        // The port is read only after start(), so the client reaches whatever port the server
        // actually bound.
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        testing_support::waitAsATest(*client);
    }

    // The reply body converted from GBK, or "<status>" for a failed request.
    std::string get(const std::string& query) {
        // The caller's text follows "id=", so it names the plugin action and adds further
        // parameters with '&'.
        auto res = client->Get(("/plugin.php?id=" + query).c_str());
        if (!res)
            return "<no reply>";
        // Tests compare whole replies such as "<403>" with EXPECT_EQ, so these bracketed forms
        // must not look like a real reply body.
        if (res->status != 200)
            return "<" + std::to_string(res->status) + ">";
        // Converted so the tests can search for UTF-8 literals.
        return platform::gbkToUtf8(res->body);
    }

    std::unique_ptr<forum::ForumServer> server;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(ForumServerTest, LoginChainReplies) {
    EXPECT_NE(get("quol:check_file").find("<CheckFile><Ok>1</Ok></CheckFile>"), std::string::npos);
    EXPECT_NE(get("quol:get_info&type=ckeck_install").find("<Install><Check>1</Check></Install>"),
              std::string::npos);
    const std::string update = get("quol:get_info&type=update_config");
    EXPECT_NE(update.find("<cur_version>20240101</cur_version>"), std::string::npos);
    EXPECT_NE(update.find("<server_ip>127.0.0.1</server_ip>"), std::string::npos);
    // The update URL must carry the live port, so the server has to put its own bound port into
    // the reply.
    EXPECT_NE(update.find("<update_url>http://127.0.0.1:" + std::to_string(server->port()) +
                          "/update</update_url>"),
              std::string::npos);
    // An unknown quol action and an unknown plugin id both give 404.
    EXPECT_EQ(get("quol:no_such_action"), "<404>");
    EXPECT_EQ(get("other:check_file"), "<404>");
}

TEST_F(ForumServerTest, LoginChecksEveryCredential) {
    struct Case {
        std::string query;
        std::string expect;
    };
    // Each expectation is a substring, so it can stop after the fields it checks. A wrong password
    // and a wrong name (the third entry changes only the name) both give Uid 0. An answer cut
    // short still asks for the question. Valid credentials with IsQQLogin=1 still fail, because a
    // QQ login depends on the callback's cookie.
    const Case cases[] = {
        {Zhang, "<Login>1</Login><Uid>1</Uid><Username>张三</Username><Groupid>10</Groupid>"},
        {ZhangWrongPassword, "<Login>0</Login><Uid>0</Uid>"},
        {"username=JUQ1JUM1JUM4JUZF&password==oTO44Wdo9Wg", "<Login>0</Login><Uid>0</Uid>"}, // name
        {"username=&password=", "<Login>0</Login>"},
        {AliceNoAnswer, "<Login>0</Login><Uid>0</Uid><Username></Username><Groupid>0</Groupid><Secques>1"},
        {AliceAnswered, "<Login>1</Login><Uid>4</Uid><Username>Alice</Username>"},
        {"username=YWxpY2U=&password==43dtwmawNHa&questionid=2&answer=%C9%CF%BA%A3", "<Secques>1"},
        {Zhao, "<Login>2</Login>"},
        {Zhang + "&IsQQLogin=1", "<Login>0</Login>"},
    };
    for (const auto& c : cases)
        EXPECT_NE(get("quol:login&uid=0&" + c.query).find(c.expect), std::string::npos) << c.query;
}

TEST_F(ForumServerTest, AcceptedLoginsCarryAChatTicket) {
    const std::string reply = get("quol:login&uid=0&" + Zhang);
    const auto start = reply.find("<Ticket>");
    ASSERT_NE(start, std::string::npos);
    // 8 is the length of "<Ticket>". If the tag starts at s, the ticket starts at s + 8 and is
    // (end tag position − s − 8) characters long.
    const std::string ticket = reply.substr(start + 8, reply.find("</Ticket>") - start - 8);
    const auto key = sitedata::ticketKey(server->site());
    ASSERT_TRUE(key);
    // Seconds since the epoch, the time the ticket check compares against.
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    EXPECT_TRUE(sitedata::checkTicket(*key, 1, ticket, now));
    // The ticket is bound to uid 1, so the same text checked for uid 2 must fail.
    EXPECT_FALSE(sitedata::checkTicket(*key, 2, ticket, now));
    // A refused login carries no ticket at all.
    EXPECT_EQ(get("quol:login&uid=0&" + ZhangWrongPassword).find("<Ticket>"), std::string::npos);
}

// The QQ road: the callback opens a forum session; a QQ login counts only with its cookie.
TEST_F(ForumServerTest, QQLoginNeedsTheCallbacksSession) {
    // Returns only the name=value part of Set-Cookie, the part a Cookie header sends back, or an
    // empty string when the callback fails.
    const auto callback = [this](const std::string& qq) {
        auto res = client->Get(("/connect.php?receive=yes&mod=login&op=callback&qq=" + qq).c_str());
        EXPECT_TRUE(res);
        if (!res || res->status != 200)
            return std::string();
        const std::string cookie = res->get_header_value("Set-Cookie");
        EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
        return cookie.substr(0, cookie.find(';'));
    };
    const auto qqLogin = [this](const std::string& cookie) {
        httplib::Headers headers;
        if (!cookie.empty())
            headers.emplace("Cookie", cookie);
        // Name and password are empty, so only the cookie can identify the account.
        auto res = client->Get("/plugin.php?id=quol:login&uid=0&username=&password=&IsQQLogin=1", headers);
        return res ? platform::gbkToUtf8(res->body) : std::string();
    };
    // QQ number 10001 is bound to uid 1 in the demo data.
    const std::string bound = callback("10001");
    ASSERT_EQ(bound.rfind("sv_qq_sid=", 0), 0u);
    EXPECT_NE(qqLogin(bound).find("<Login>1</Login><Uid>1</Uid><Username>张三</Username>"),
              std::string::npos);
    // No cookie, an invented session id, and a session from a QQ number bound to no account all
    // give Login 0.
    EXPECT_NE(qqLogin("").find("<Login>0</Login>"), std::string::npos);
    EXPECT_NE(qqLogin("sv_qq_sid=0123456789abcdef0123456789abcdef").find("<Login>0</Login>"),
              std::string::npos);
    EXPECT_NE(qqLogin(callback("55555")).find("<Login>0</Login>"), std::string::npos) << "bound to nobody";

    // A non-numeric qq, receive=no, and a bare path must each give 400 and open no session.
    for (const char* bad : {"/connect.php?receive=yes&mod=login&op=callback&qq=abc",
                            "/connect.php?receive=no&mod=login&op=callback&qq=10001", "/connect.php"}) {
        auto res = client->Get(bad);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << bad;
        EXPECT_FALSE(res->has_header("Set-Cookie"));
    }
    const std::string page = get("quol:qq_login");
    // The QQ login page must submit receive=yes, the value the callback requires.
    EXPECT_NE(page.find("name=\"receive\" value=\"yes\""), std::string::npos);
    EXPECT_NE(get("quol:register&action=index").find("注册"), std::string::npos);
}

TEST_F(ForumServerTest, ActionsCanBeMadeSlow) {
    // The delay is set per action name. The elapsed-time check is only a lower bound, so a slow
    // machine cannot fail it.
    server->setActionDelay("check_file", 300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(get("quol:check_file").find("<Ok>1</Ok>"), std::string::npos);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    server->setActionDelay("check_file", 0);
}

TEST_F(ForumServerTest, ActionsWithCredentialsRefuseStrangers) {
    // The uid must belong to the account in the credentials, and a bad password with the right
    // name is refused just the same.
    EXPECT_NE(get("quol:online&uid=1&" + Zhang).find("<Ok>1</Ok>"), std::string::npos);
    EXPECT_EQ(get("quol:online&uid=2&" + Zhang), "<403>"); // someone else's uid
    EXPECT_EQ(get("quol:online&uid=1&username=JUQ1JUM1JUM4JUZE&password=x"), "<403>");

    // url_to decodes to the Location value expected below. A javascript: target is refused with
    // 400 rather than redirected.
    auto res = client->Get(("/plugin.php?id=quol:url_farword&uid=1&" + Zhang +
                            "&url_to=http%3A%2F%2F127.0.0.1%2Fhome.php%3Fmod%3Dspace%26uid%3D2")
                               .c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 302);
    EXPECT_EQ(res->get_header_value("Location"), "http://127.0.0.1/home.php?mod=space&uid=2");
    res = client->Get(
        ("/plugin.php?id=quol:url_farword&uid=1&" + Zhang + "&url_to=javascript%3Aalert(1)").c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
}

TEST_F(ForumServerTest, MemberPicturesAreServedFromThePicturesFolderOnly) {
    const std::string reply = get("quol:get_info&type=get_room_memberinfo&uid=2&roomid=101");
    // The image URL carries the live port and points under /pictures.
    const std::string img = "http://127.0.0.1:" + std::to_string(server->port()) + "/pictures/avatar/2.png";
    EXPECT_NE(reply.find("<Uid>2</Uid><Img>" + img + "</Img>"), std::string::npos);

    auto res = client->Get("/pictures/avatar/2.png");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // A PNG file starts with byte 0x89 followed by "PNG", so bytes 1 to 3 identify the file type.
    EXPECT_EQ(res->body.substr(1, 3), "PNG");
    // A raw "..", a percent-encoded "..", and a file outside the folder must all fail; any status
    // other than 200 passes.
    for (const char* path : {"/pictures/../site.json", "/pictures/%2E%2E/site.json", "/site.json"}) {
        res = client->Get(path);
        ASSERT_TRUE(res);
        EXPECT_NE(res->status, 200) << path;
    }
}

TEST_F(ForumServerTest, RepliesAreGbk) {
    auto res = client->Get("/plugin.php?id=quol:get_server_config");
    ASSERT_TRUE(res);
    // The raw body is searched without conversion, so the literal is converted to GBK first.
    EXPECT_NE(res->get_header_value("Content-Type").find("GBK"), std::string::npos);
    EXPECT_NE(res->body.find(platform::utf8ToGbk("<softinfo>欢迎使用演示论坛客户端</softinfo>")),
              std::string::npos);
    EXPECT_NE(res->body.find("<updatetime>30</updatetime>"), std::string::npos);
}

TEST_F(ForumServerTest, VerifiedCredentialsLetNoWrongOneThrough) {
    const std::string online = "quol:online&uid=1&";
    struct Step {
        std::string query;
        std::string expect;
    };
    // The steps run in order against one server. A refused check between two accepted ones must
    // not change the later result, and an accepted one must not let a wrong one through
    // afterwards. The last Alice steps show that the answer and password fields are not
    // interchangeable.
    const Step steps[] = {
        {online + Zhang, "<Ok>1</Ok>"},
        {online + ZhangWrongPassword, "<403>"},
        {"quol:login&uid=0&" + ZhangWrongPassword, "<Login>0</Login><Uid>0</Uid>"},
        {online + "username=JUQ1JUM1JUM4JUZE&password=", "<403>"},
        {online + Zhang, "<Ok>1</Ok>"},
        {"quol:login&uid=0&" + AliceAnswered, "<Login>1</Login><Uid>4</Uid>"},
        {"quol:login&uid=0&" + AliceWrongAnswer, "<Login>0</Login><Uid>0</Uid>"},
        {"quol:online&uid=4&" + AliceWrongAnswer, "<403>"},
        {"quol:online&uid=4&" + AliceNoAnswer, "<403>"},
        // Alice's answer is not a password of hers, nor her password an answer.
        {"quol:online&uid=4&username=YWxpY2U=&password==43dtwmawNHa&questionid=2&answer=alice%26pw", "<403>"},
        {"quol:online&uid=4&" + AliceAnswered, "<Ok>1</Ok>"},
    };
    for (const auto& step : steps)
        EXPECT_NE(get(step.query).find(step.expect), std::string::npos) << step.query;
}

// Each verified session is answered from the cache, not by a new hash check.
TEST_F(ForumServerTest, RepeatedRequestsSkipTheHashCheck) {
    const sitedata::User& zhang = *server->site().userByUid(1);
    // Three direct hash checks, averaged, estimate how long one check takes.
    auto clock = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(sitedata::verifySecret(zhang.passwordHash, "zhang123"));
    const auto oneCheck = (std::chrono::steady_clock::now() - clock) / 3;

    // The first verified request fills the cache.
    ASSERT_NE(get("quol:online&uid=1&" + Zhang).find("<Ok>1</Ok>"), std::string::npos);
    clock = std::chrono::steady_clock::now();
    // Twenty cached requests must together take less than ten hash checks. If one check takes 50
    // ms, all twenty must finish within 500 ms, so most of them cannot be hashing.
    for (int i = 0; i < 20; ++i)
        ASSERT_NE(get("quol:online&uid=1&" + Zhang).find("<Ok>1</Ok>"), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - clock, oneCheck * 10);
}

TEST_F(ForumServerTest, ConcurrentSessionsGetTheirOwnAnswers) {
    struct Case {
        std::string query;
        bool accepted;
    };
    const Case cases[] = {
        {"quol:online&uid=1&" + Zhang, true},
        {"quol:online&uid=1&" + ZhangWrongPassword, false},
        {"quol:online&uid=4&" + AliceAnswered, true},
        {"quol:online&uid=4&" + AliceWrongAnswer, false},
    };
    // Each password check is a deliberately slow hash: on a loaded machine an answer may take
    // long, and only one that never comes counts as none.
    std::atomic<int> wrong{0}, unanswered{0};
    std::vector<std::thread> threads;
    // 8 threads each send 6 requests on their own client. Index (t + i) % 4 mixes all four cases
    // in every thread; thread 3, for example, runs cases 3, 0, 1, 2, 3, 0. Only status 200 counts
    // as accepted.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            httplib::Client own("127.0.0.1", server->port());
            testing_support::waitAsATest(own);
            for (int i = 0; i < 6; ++i) {
                const Case& c = cases[(t + i) % 4];
                const auto res = own.Get(("/plugin.php?id=" + c.query).c_str());
                // A missing reply is counted apart from a wrong verdict.
                if (!res)
                    ++unanswered;
                else if ((res->status == 200) != c.accepted)
                    ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(unanswered, 0);
    EXPECT_EQ(wrong, 0);
}

TEST(SecretCache, AnswersAsTheHashCheckDoes) {
    forum::SecretCache cache;
    const std::string a = sitedata::hashSecret("first"), b = sitedata::hashSecret("second");
    struct Case {
        const std::string& hash;
        std::string secret;
        bool matches;
    };
    // The entries run in order against one cache. A matching pair repeated after misses must still
    // match, and a prefix of the secret, an empty secret and an empty hash must all fail.
    const Case cases[] = {
        {a, "first", true},   {a, "first", true},  {a, "second", false}, {a, "firs", false},
        {b, "first", false},  {b, "second", true}, {a, "second", false}, {a, "", false},
        {"", "first", false}, {a, "first", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cache.verify(c.hash, c.secret), c.matches) << c.hash << " / " << c.secret;
}

TEST(ForumServerFile, RefusesABadDataFile) {
    std::string error;
    // A path that cannot be read gives null and a non-empty error.
    EXPECT_FALSE(forum::ForumServer::fromFile("/nonexistent/site.json", &error));
    EXPECT_FALSE(error.empty());
}

TEST(ForumServerFile, RefusesClearPasswords) {
    testing_support::TempDir dir;
    // A user entry holding a clear "password" field must be refused, with an error that names the
    // field.
    testing_support::writeFile(dir.file("site.json"),
                               R"({"users": [{"uid": 1, "username": "bob", "password": "bob123"}]})");
    std::string error;
    EXPECT_FALSE(forum::ForumServer::fromFile(dir.file("site.json"), &error));
    EXPECT_NE(error.find("clear \"password\""), std::string::npos) << error;
}

// The program's --hash gives what a data file needs, from the argument or from one line of
// standard input.
TEST(ForumProgram, HashesASecret) {
    struct Case {
        std::string command;
        std::string secret;
    };
    const std::string program = SV_FORUM_PROGRAM;
    // The second case passes the secret on standard input with "-". The third sends a CRLF line,
    // so the trailing '\r' must be stripped before hashing "dos".
    const Case cases[] = {
        {program + " --hash 'alice&pw'", "alice&pw"},
        {"printf '上海 浦东\\n' | " + program + " --hash -", "上海 浦东"},
        {"printf 'dos\\r\\n' | " + program + " --hash -", "dos"},
    };
    for (const auto& c : cases) {
        FILE* out = ::popen(c.command.c_str(), "r");
        ASSERT_TRUE(out) << c.command;
        char line[256] = {};
        const bool read = std::fgets(line, sizeof line, out) != nullptr;
        // pclose gives the shell's exit status; 0 means the hash run succeeded.
        EXPECT_EQ(::pclose(out), 0) << c.command;
        ASSERT_TRUE(read) << c.command;
        std::string hash = line;
        ASSERT_FALSE(hash.empty());
        // The hash is printed as one line; the newline is removed before it is verified.
        EXPECT_EQ(hash.back(), '\n');
        hash.pop_back();
        EXPECT_TRUE(sitedata::verifySecret(hash, c.secret)) << c.command << " -> " << hash;
    }
    // Empty standard input must give a nonzero exit; error output is discarded.
    EXPECT_NE(::system((program + " --hash - < /dev/null 2>/dev/null").c_str()), 0);
}

} // namespace

// 王五 "wang5", administrator.
const std::string Wang = "username=JUNEJUY1JUNFJUU1&password==wjb1hmf";

TEST_F(ForumServerTest, PollReportsTheNewestItemsAboveWhatTheClientHasSeen) {
    const std::string poll = "quol:get_server_new_data&uid=1&" + Zhang;
    // Polling without credentials is refused.
    EXPECT_EQ(get("quol:get_server_new_data&uid=1&tid=0&pid=0&doid=0&docid=0"), "<403>");
    // All-zero marks report the newest items.
    std::string reply = get(poll + "&tid=0&pid=0&doid=0&docid=0");
    EXPECT_NE(reply.find("<NewThread><tid>2</tid><authorid>2</authorid></NewThread>"), std::string::npos)
        << reply;
    EXPECT_NE(reply.find("<NewPost><tid>2</tid><pid>1</pid><authorid>1</authorid></NewPost>"),
              std::string::npos);
    EXPECT_NE(reply.find("<updatetime>30</updatetime>"), std::string::npos);
    // Marks at the newest known ids give 0 in the thread and doing fields, meaning there is
    // nothing newer.
    reply = get(poll + "&tid=2&pid=1&doid=1&docid=0");
    EXPECT_NE(reply.find("<NewThread><tid>0</tid>"), std::string::npos) << reply;
    EXPECT_NE(reply.find("<NewDoing><doid>0</doid>"), std::string::npos);

    // News added while the server runs: by an administrator only.
    EXPECT_EQ(get("quol:news_admin&uid=1&" + Zhang + "&kind=thread&fid=2&author=3&text=x"), "<403>");
    // An administrator's added thread gets id 3 and is reported at the next poll; the pms entry
    // sets uid 1's count of new messages to 4.
    EXPECT_NE(
        get("quol:news_admin&uid=3&" + Wang + "&kind=thread&fid=2&author=3&text=%D0%C2").find("<Id>3</Id>"),
        std::string::npos);
    EXPECT_NE(get("quol:news_admin&uid=3&" + Wang + "&kind=pms&touid=1&count=4").find("<News>"),
              std::string::npos);
    reply = get(poll + "&tid=2&pid=1&doid=1&docid=0");
    EXPECT_NE(reply.find("<NewThread><tid>3</tid><authorid>3</authorid></NewThread>"), std::string::npos)
        << reply;
    EXPECT_NE(reply.find("<NewPm><num>4</num></NewPm>"), std::string::npos);
    // The pop box for thread 3 shows the text the administrator added.
    EXPECT_NE(get("quol:pop_box&type=1&sid=3&pid=0").find("新"), std::string::npos);
}

TEST_F(ForumServerTest, BoardListAndMemberCardFigures) {
    // The board list starts with fid 2, followed by fid 36.
    EXPECT_NE(get("quol:get_info&type=forum_list")
                  .find("<ForumList><Forum><Fid>2</Fid><Name>站务公告</Name></Forum><Forum><Fid>36</Fid>"),
              std::string::npos);
    const std::string card = get("quol:get_info&type=member_info_mini_dlg&uid=1");
    EXPECT_NE(card.find("<sightml>今天天气不错</sightml>"), std::string::npos) << card;
    // An unknown uid gets a card with zero figures rather than an error.
    EXPECT_NE(get("quol:get_info&type=member_info_mini_dlg&uid=99").find("<today>0</today>"),
              std::string::npos);
}

TEST_F(ForumServerTest, MakingAFriendNeedsTheAccountAndAKnownMember) {
    // Without credentials the request is refused. With them, an unknown member gives Ok 0 instead.
    EXPECT_EQ(get("quol:make_friend&do=add&fid=5&uid=1"), "<403>");
    EXPECT_NE(get("quol:make_friend&do=add&fid=99&uid=1&" + Zhang).find("<Ok>0</Ok>"), std::string::npos);
    EXPECT_NE(get("quol:make_friend&do=add&fid=5&uid=1&" + Zhang).find("<Ok>1</Ok>"), std::string::npos);
    // Accepting again, from either side, makes no second friendship: repeated requests do not
    // grow the forum's file.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(get("quol:make_friend&do=add&fid=5&uid=1&" + Zhang).find("<Ok>1</Ok>"), std::string::npos);
    // The reversed direct call still counts as the same pair, which stays stored once as (1, 5).
    server->news().addFriendship(5, 1);
    ASSERT_EQ(server->news().friendships().size(), 1u);
    EXPECT_EQ(server->news().friendships()[0], std::make_pair(1, 5));
    // The validation page names the asker and offers its answers; pages need the account.
    const std::string page = get("quol:find_friend&do=validate&fid=5&uid=1&" + Zhang);
    EXPECT_NE(page.find("赵六</b> 请求加您为好友"), std::string::npos);
    EXPECT_NE(page.find("/friend_validate_ok.php?fid=5"), std::string::npos);
    // The validation page also requires credentials.
    EXPECT_EQ(get("quol:find_friend&do=validate&fid=5&uid=1"), "<403>");
}

// Ending a friendship, one the site data gave or one made since, takes it off both members'
// friend lists and lets the search find the other again; making it again brings it back.
TEST_F(ForumServerTest, EndingAFriendshipTakesItOffBothListsUntilItIsMadeAgain) {
    // True when uid's friend list contains `other`. The list is fetched without credentials.
    const auto lists = [&](int uid, int other) {
        return get("quol:get_info&type=friend_list&uid=" + std::to_string(uid))
                   .find("<uid>" + std::to_string(other) + "</uid>") != std::string::npos;
    };
    // Ending a friendship gives 403 both without credentials and for an unknown member, unlike
    // adding one, which gives Ok 0.
    EXPECT_EQ(get("quol:make_friend&do=del&fid=2&uid=1"), "<403>");
    EXPECT_EQ(get("quol:make_friend&do=del&fid=99&uid=1&" + Zhang), "<403>");
    ASSERT_NE(get("quol:make_friend&do=add&fid=5&uid=1&" + Zhang).find("<Ok>1</Ok>"), std::string::npos);
    // Each pass ends the friendship, checks that both sides lost it and that the search offers the
    // member again, then makes it again.
    for (const int fid : {2, 5}) { // 李四 by the site data, 赵六 made just now
        const std::string id = std::to_string(fid);
        ASSERT_TRUE(lists(1, fid) && lists(fid, 1)) << fid;
        const std::string ended = get("quol:make_friend&do=del&fid=" + id + "&uid=1&" + Zhang);
        // The reply reports 0 remaining in Friends after the friendship ends.
        EXPECT_NE(ended.find("<Ok>1</Ok><Friends>0</Friends>"), std::string::npos) << ended;
        EXPECT_FALSE(lists(1, fid)) << fid;
        EXPECT_FALSE(lists(fid, 1)) << fid;
        // The search by the member's number shows an add button again, with id "add" followed by
        // the number.
        EXPECT_NE(get("quol:find_friend&do=input&q=" + id + "&uid=1&" + Zhang).find("id=\"add" + id + "\""),
                  std::string::npos)
            << "the search finds " << fid << " again";
        EXPECT_NE(get("quol:make_friend&do=add&fid=" + id + "&uid=1&" + Zhang).find("<Ok>1</Ok>"),
                  std::string::npos);
        EXPECT_TRUE(lists(1, fid) && lists(fid, 1)) << fid;
    }
}

TEST_F(ForumServerTest, BuddyChatSidePagesShowTheNewestThreadsAndTheBoards) {
    const std::string threads = get("quol:ad_show&ad_name=buddy_chat_ad1");
    // The thread page lists newer threads first.
    EXPECT_LT(threads.find("周末去哪儿玩?"), threads.find("欢迎来到演示论坛")) << threads;
    const std::string boards = get("quol:ad_show&ad_name=buddy_chat_ad2");
    // The second page lists the boards.
    EXPECT_NE(boards.find("灌水乐园"), std::string::npos) << boards;
}
