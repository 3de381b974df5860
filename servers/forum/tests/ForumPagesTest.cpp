// The forum's pages and forms over HTTP: forwarding addresses, posting with a form token,
// bounds, escaping, who is online, the friend search, the mini page and the data folder.
#include "forumserver/ForumServer.h"
#include "sitedata/Ticket.h"
#include "testing/TestSupport.h"

#include "win32/Text.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>

namespace {

// Credential forms as the client builds them (password addend 7): 张三 (uid 1), 王五 (uid 3,
// an administrator).
const std::string Zhang = "uid=1&username=JUQ1JUM1JUM4JUZE&password==oTO44Wdo9Wg";
const std::string Wang = "uid=3&username=JUNEJUY1JUNFJUU1&password==wjb1hmf";
const std::string Li = "uid=2&username=JUMwJUVFJUNCJUM0&password===ge6h2d7A3c";

class ForumPagesTest : public ::testing::Test {
protected:
    void SetUp() override { startForum(); }

    void startForum() {
        std::string error;
        server = forum::ForumServer::fromFile(FORUM_DEMO_DATA, &error);
        ASSERT_TRUE(server) << error;
        ASSERT_TRUE(server->attachStore(store.path(), &error)) << error;
        server->setClock([this] { return sitedata::systemSeconds() + clockShift.load(); });
        ASSERT_TRUE(server->start());
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        testing_support::waitAsATest(*client);
        client->set_url_encode(false);
    }

    struct Page {
        int status = 0;
        std::string body; // UTF-8
        std::string location;
    };
    // The session cookie ("sv_auth=...") sent with every request, as a browser keeps it: the
    // last one a reply set.
    std::string session;
    httplib::Headers sessionHeader() const {
        return session.empty() ? httplib::Headers{} : httplib::Headers{{"Cookie", session}};
    }
    void keepSession(const httplib::Response& res) {
        const std::string set = res.get_header_value("Set-Cookie");
        if (set.rfind("sv_auth=", 0) == 0)
            session = set.substr(0, set.find(';'));
    }
    Page get(const std::string& target) {
        auto res = client->Get(target.c_str(), sessionHeader());
        if (!res)
            return {};
        keepSession(*res);
        return {res->status, platform::gbkToUtf8(res->body), res->get_header_value("Location")};
    }
    Page action(const std::string& query) { return get("/plugin.php?id=" + query); }
    // Posted as the forum's forms post, in parts.
    Page post(const std::string& query, const httplib::Params& fields) {
        httplib::MultipartFormDataItems parts;
        for (const auto& [name, value] : fields)
            parts.push_back({name, value, {}, {}});
        auto res = client->Post(("/plugin.php?id=" + query).c_str(), sessionHeader(), parts);
        if (!res)
            return {};
        keepSession(*res);
        return {res->status, platform::gbkToUtf8(res->body), {}};
    }
    // The form token a page hands out.
    static std::string token(const std::string& page) {
        std::smatch m;
        return std::regex_search(page, m, std::regex("name=\"formhash\" value=\"([^\"]+)\"")) ? m[1].str()
                                                                                              : "";
    }
    httplib::Params formFor(const std::string& page, int uid, httplib::Params fields) {
        fields.emplace("uid", std::to_string(uid));
        fields.emplace("formhash", token(page));
        return fields;
    }

    testing_support::TempDir store;
    std::atomic<std::int64_t> clockShift{0}; // how far the forum's clock runs ahead
    std::unique_ptr<forum::ForumServer> server;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(ForumPagesTest, ForwardingResolvesRelativeAddressesOnTheForumAndAnswersEach) {
    const std::string site = "http://127.0.0.1:" + std::to_string(server->port());
    struct Case {
        const char* urlTo;    // percent-encoded, as the client sends it
        std::string location; // empty: refused
        int pageStatus;       // of the page the forwarding leads to
    };
    const Case cases[] = {
        {"%20source/plugin/quol/module/normal/1/vote/index.php",
         site + "/source/plugin/quol/module/normal/1/vote/index.php", 200},
        {"plugin.php%3Fid%3Dfb_opinion%3Amain%26mod%3Dapply",
         site + "/plugin.php?id=fb_opinion:main&mod=apply", 200},
        {"home.php%3Fmod%3Dspace%26uid%3D1", site + "/home.php?mod=space&uid=1", 200},
        {"forum.php%3Fmod%3Dviewthread%26tid%3D2", site + "/forum.php?mod=viewthread&tid=2", 200},
        {"..%2F..%2Fhome.php%3Fmod%3Dspace%26uid%3D2", site + "/home.php?mod=space&uid=2", 200},
        {"%2F%2Fevil.example%2Fx", site + "/evil.example/x", 404}, // stays on the forum
        {"%5C%5Cevil.example%5Cx", site + "/evil.example/x", 404},
        {"javascript%3Aalert(1)", "", 0},
        {"data%3Atext%2Fhtml%2C%3Cscript%3E", "", 0},
        {"http%3A%2F%2F127.0.0.1%3A1%2Fother", "http://127.0.0.1:1/other", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.urlTo);
        const Page forward = action("quol:url_farword&" + Zhang + "&url_to=" + c.urlTo);
        if (c.location.empty()) {
            EXPECT_EQ(forward.status, 400);
            EXPECT_NE(forward.body.find("跳转地址无效"), std::string::npos);
            continue;
        }
        EXPECT_EQ(forward.status, 302);
        EXPECT_EQ(forward.location, c.location);
        if (c.pageStatus != 0 && forward.location.rfind(site, 0) == 0) {
            // The page is there for the forwarded session (feedback needs it).
            auto res = client->Get(forward.location.substr(site.size()).c_str());
            ASSERT_TRUE(res);
            EXPECT_TRUE(res->status == c.pageStatus || (c.pageStatus == 200 && res->status == 403))
                << res->status;
        }
    }
    EXPECT_EQ(action("quol:url_farword&uid=1&url_to=forum.php").status, 403); // no credentials
}

TEST_F(ForumPagesTest, TheForwardedSessionOpensTheFeedbackPage) {
    auto res = client->Get(("/plugin.php?id=quol:url_farword&" + Zhang +
                            "&url_to=plugin.php%3Fid%3Dfb_opinion%3Amain%26mod%3Dapply")
                               .c_str());
    ASSERT_TRUE(res);
    const std::string cookie = res->get_header_value("Set-Cookie");
    ASSERT_EQ(cookie.rfind("sv_auth=1:", 0), 0u) << cookie;
    auto page = client->Get("/plugin.php?id=fb_opinion:main&mod=apply",
                            {{"Cookie", cookie.substr(0, cookie.find(';'))}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(platform::gbkToUtf8(page->body).find("建议反馈"), std::string::npos);
    EXPECT_EQ(get("/plugin.php?id=fb_opinion:main&mod=apply").status, 403);
    auto forged =
        client->Get("/plugin.php?id=fb_opinion:main&mod=apply", {{"Cookie", "sv_auth=1:99999999999.00"}});
    EXPECT_EQ(forged->status, 403);
}

TEST_F(ForumPagesTest, PostsNeedTheFormTokenOfTheirMember) {
    const Page form = action("quol:add_doing_view&doid=0&upid=0&grade=0&" + Zhang);
    ASSERT_FALSE(token(form.body).empty());
    EXPECT_EQ(post("quol:add_doing_view&doid=0", {{"message", "无凭据"}}).status, 403);
    EXPECT_EQ(post("quol:add_doing_view&doid=0", formFor(form.body, 3, {{"message", "冒名"}})).status, 403);
    EXPECT_EQ(
        post("quol:add_doing_view&doid=0", {{"uid", "1"}, {"formhash", "1.00"}, {"message", "伪造"}}).status,
        403);
    EXPECT_EQ(server->news().doings().size(), 1u); // only the demo's own
    EXPECT_EQ(post("quol:add_doing_view&doid=0", formFor(form.body, 1, {{"message", "正式发表"}})).status,
              200);
    ASSERT_EQ(server->news().doings().size(), 2u);
    EXPECT_EQ(server->news().doings().back().uid, 1);
}

// A form token acts only beside the session cookie of the page that showed it: alone, with
// another session of the same member, or with a session altered by hand it is refused.
TEST_F(ForumPagesTest, AFormTokenActsOnlyBesideTheSessionItWasShownIn) {
    const Page first = action("quol:add_doing_view&doid=0&" + Zhang);
    const std::string firstSession = session;
    ASSERT_EQ(firstSession.rfind("sv_auth=1:", 0), 0u) << firstSession;
    // Another page by credentials goes on in the session the cookie holds.
    EXPECT_EQ(action("quol:add_thread_view&" + Zhang).status, 200);
    EXPECT_EQ(session, firstSession);

    session.clear();
    const Page second = action("quol:add_doing_view&doid=0&" + Zhang);
    const std::string secondSession = session;
    ASSERT_FALSE(secondSession.empty());
    ASSERT_NE(secondSession, firstSession);
    ASSERT_NE(token(first.body), token(second.body));

    std::string altered = firstSession;
    altered.replace(std::string("sv_auth=").size(), 1, "3"); // uid 3 with uid 1's proof
    const struct {
        const char* what;
        std::string cookie;
        const Page* page;
        int uid;
    } refused[] = {
        {"no session", "", &first, 1},
        {"another session of the member", secondSession, &first, 1},
        {"the other way round", firstSession, &second, 1},
        {"a session altered", altered, &first, 3},
        {"another uid in the form", firstSession, &first, 3},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        session = c.cookie;
        EXPECT_EQ(
            post("quol:add_doing_view&doid=0", formFor(c.page->body, c.uid, {{"message", "重放"}})).status,
            403);
    }
    EXPECT_EQ(server->news().doings().size(), 1u); // only the demo's own

    // Each form acts in its own session.
    session = firstSession;
    EXPECT_EQ(post("quol:add_doing_view&doid=0", formFor(first.body, 1, {{"message", "第一"}})).status, 200);
    session = secondSession;
    EXPECT_EQ(post("quol:add_doing_view&doid=0", formFor(second.body, 1, {{"message", "第二"}})).status, 200);
    EXPECT_EQ(server->news().doings().size(), 3u);
}

// A session, whether a page by credentials or the login forwarding opened it, acts for 12 hours
// of the forum's clock and the forms shown in it with it; then neither does, and the member's
// next page by credentials opens a new one.
TEST_F(ForumPagesTest, ASessionAndItsFormsEndAfterTwelveHours) {
    const std::string feedback = "/plugin.php?id=fb_opinion:main&mod=apply"; // by the cookie alone
    const Page form = action("quol:add_doing_view&doid=0&" + Zhang);
    const std::string byPage = session;
    session.clear();
    EXPECT_EQ(action("quol:url_farword&" + Zhang + "&url_to=forum.php").status, 302);
    const std::string forwarded = session;
    ASSERT_FALSE(byPage.empty());
    ASSERT_FALSE(forwarded.empty());
    ASSERT_NE(byPage, forwarded);

    const struct {
        const char* when;
        std::int64_t clockAt;
        int status;
    } steps[] = {{"a minute before the end", 12 * 3600 - 60, 200},
                 {"a minute after it", 12 * 3600 + 60, 403}};
    std::size_t doings = server->news().doings().size();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.when);
        clockShift = step.clockAt;
        for (const std::string& cookie : {byPage, forwarded}) {
            session = cookie;
            EXPECT_EQ(get(feedback).status, step.status);
        }
        session = byPage;
        EXPECT_EQ(post("quol:add_doing_view&doid=0", formFor(form.body, 1, {{"message", step.when}})).status,
                  step.status);
        if (step.status == 200)
            ++doings;
        EXPECT_EQ(server->news().doings().size(), doings);
    }

    const Page renewed = action("quol:add_doing_view&doid=0&" + Zhang);
    EXPECT_EQ(renewed.status, 200);
    EXPECT_NE(session, byPage);
    EXPECT_EQ(get(feedback).status, 200);
    EXPECT_EQ(post("quol:add_doing_view&doid=0", formFor(renewed.body, 1, {{"message", "新的会话"}})).status,
              200);
    EXPECT_EQ(server->news().doings().size(), doings + 1);
}

// No address of a private page carries a token: its links and its search go on by the session
// cookie, and an address holding a token that a form showed opens nothing.
TEST_F(ForumPagesTest, PrivatePagesKeepTokensOutOfTheirAddresses) {
    for (int i = 0; i < 25; ++i)
        server->news().addThread(36, 2, "主题 " + std::to_string(i));
    server->news().addMessage(2, 1, "在吗");
    const std::string pages[] = {
        "quol:thread_list&fid=0&pageIndex=1&" + Zhang,
        "quol:prompt_view&" + Zhang,
        "quol:pm_view&" + Zhang,
        "quol:find_friend&do=input&q=5&" + Zhang,
        "quol:mini&" + Zhang,
        "quol:doing_list&" + Zhang,
        "quol:add_pm&type=show&uidto=2&" + Zhang,
        "quol:online_manage&pageIndex=1&order=1&" + Wang,
    };
    for (const std::string& query : pages) {
        SCOPED_TRACE(query);
        session.clear();
        const Page page = action(query);
        ASSERT_EQ(page.status, 200);
        // The only token is the hidden field of a form that posts.
        std::string outsidePostForms = page.body;
        const std::regex postForm("<form method=\"post\"[\\s\\S]*?</form>");
        outsidePostForms = std::regex_replace(outsidePostForms, postForm, "");
        EXPECT_EQ(outsidePostForms.find("formhash"), std::string::npos) << page.body;
    }

    // The pager's link goes on in the session, and only in it.
    session.clear();
    const Page list = action("quol:thread_list&fid=0&pageIndex=1&" + Zhang);
    std::smatch next;
    ASSERT_TRUE(std::regex_search(list.body, next, std::regex("<a href=\"([^\"]*)\">下一页</a>")))
        << list.body;
    const std::string nextPage = std::regex_replace(next[1].str(), std::regex("&amp;"), "&");
    EXPECT_EQ(nextPage.find("uid="), std::string::npos) << nextPage;
    const Page second = get(nextPage);
    EXPECT_EQ(second.status, 200);
    EXPECT_NE(second.body.find("<b>2/2</b>"), std::string::npos) << second.body;
    session.clear();
    EXPECT_EQ(get(nextPage).status, 403);

    // A token taken from a form, put into an address as links once carried it.
    const Page form = action("quol:add_pm&type=show&uidto=2&" + Zhang);
    session.clear();
    EXPECT_EQ(action("quol:pm_view&uid=1&formhash=" + token(form.body)).status, 403);
}

TEST_F(ForumPagesTest, OverlongOrEmptyTextIsRefusedAndNothingIsKept) {
    const Page form = action("quol:add_thread_view&" + Zhang);
    struct Case {
        const char* what;
        httplib::Params fields;
    };
    const Case cases[] = {
        {"no board", {{"fid", "99"}, {"subject", "标题"}, {"message", "内容"}}},
        {"blank title", {{"fid", "2"}, {"subject", " \t "}, {"message", "内容"}}},
        {"long title", {{"fid", "2"}, {"subject", std::string(81, 'x')}, {"message", "内容"}}},
        {"long text", {{"fid", "2"}, {"subject", "标题"}, {"message", std::string(10001, 'y')}}},
        {"not UTF-8", {{"fid", "2"}, {"subject", "\xff\xfe"}, {"message", "内容"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Page page = post("quol:add_thread_view", formFor(form.body, 1, c.fields));
        EXPECT_EQ(page.status, 200);
        EXPECT_NE(page.body.find("class=\"error\""), std::string::npos) << page.body;
    }
    EXPECT_EQ(server->news().threads(0).size(), 2u);
    // A body above the bound is not read at all.
    auto res = client->Post("/plugin.php?id=quol:add_thread_view", std::string(200 * 1024, 'a'),
                            "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 413);
    EXPECT_NE(platform::gbkToUtf8(res->body).find("提交的内容太长"), std::string::npos);
}

// A hostile post shows as text on every page that shows it, and characters GBK lacks keep the
// page whole.
TEST_F(ForumPagesTest, WhatMembersWriteIsShownAsTextEverywhere) {
    const std::string hostile = "<script>alert('x')</script><img src=x onerror=alert(1)>\"'&😀";
    const std::string shown =
        "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&lt;img src=x onerror=alert(1)&gt;"
        "&quot;&#39;&amp;&#128512;";
    const Page thread = action("quol:add_thread_view&" + Zhang);
    ASSERT_EQ(post("quol:add_thread_view",
                   formFor(thread.body, 1, {{"fid", "36"}, {"subject", hostile}, {"message", hostile}}))
                  .status,
              200);
    const Page doing = action("quol:add_doing_view&doid=0&" + Zhang);
    post("quol:add_doing_view&doid=0", formFor(doing.body, 1, {{"message", hostile}}));
    const Page pm = action("quol:add_pm&type=show&uidto=2&" + Zhang);
    post("quol:add_pm&type=show&uidto=2", formFor(pm.body, 1, {{"message", hostile}}));
    const int tid = server->news().threads(0).back().tid;
    const std::string pages[] = {
        "quol:thread_list&fid=0&pageIndex=1&" + Zhang,
        "quol:doing_list&" + Zhang,
        "quol:add_pm&type=show&uidto=2&" + Zhang,
        "quol:pm_view&" + Li,
        "quol:mini&" + Zhang,
        "quol:pop_box&type=1&sid=" + std::to_string(tid) + "&pid=0",
        "quol:ad_show&ad_name=buddy_chat_ad1",
    };
    for (const std::string& query : pages) {
        SCOPED_TRACE(query);
        const Page page = action(query);
        EXPECT_EQ(page.status, 200);
        EXPECT_NE(page.body.find("&lt;script&gt;alert("), std::string::npos) << page.body;
        EXPECT_EQ(page.body.find("<script>alert("), std::string::npos);
        EXPECT_EQ(page.body.find("<img src=x"), std::string::npos);
    }
    const Page view = get("/forum.php?mod=viewthread&tid=" + std::to_string(tid));
    EXPECT_NE(view.body.find(shown), std::string::npos) << view.body;
}

TEST_F(ForumPagesTest, OnlineManagementListsOnlyMembersOnlineAndOnlyForAdministrators) {
    EXPECT_EQ(action("quol:online&" + Zhang).status, 200); // 张三's client says it is online
    const Page page = action("quol:online_manage&pageIndex=1&order=1&" + Wang);
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("在线会员 (2)"), std::string::npos) << page.body; // 张三 and 王五 himself
    EXPECT_NE(page.body.find("张三"), std::string::npos);
    EXPECT_EQ(page.body.find("李四"), std::string::npos);
    EXPECT_EQ(page.body.find("赵六"), std::string::npos);
    const Page refused = action("quol:online_manage&pageIndex=1&order=1&" + Zhang);
    EXPECT_EQ(refused.status, 403);
    EXPECT_NE(refused.body.find("只有管理员"), std::string::npos);
}

TEST_F(ForumPagesTest, FindFriendSearchesByNameOrUidWithoutYourselfAndYourFriends) {
    const auto found = [&](const std::string& q) {
        const Page page = action("quol:find_friend&do=input&q=" + q + "&" + Zhang);
        std::vector<int> uids;
        const std::regex add("haoyou\\.php&amp;uid=(\\d+)");
        for (auto it = std::sregex_iterator(page.body.begin(), page.body.end(), add);
             it != std::sregex_iterator(); ++it)
            uids.push_back(std::stoi((*it)[1]));
        return uids;
    };
    EXPECT_EQ(found("5"), std::vector<int>{5});                  // 赵六 by uid
    EXPECT_EQ(found("%E8%B5%B5%E5%85%AD"), std::vector<int>{5}); // 赵六 by name (UTF-8)
    EXPECT_TRUE(found("1").empty());                             // yourself
    EXPECT_TRUE(found("2").empty());                             // 李四 is a friend
    EXPECT_TRUE(found("%E5%BC%A0%E4%B8%89").empty());            // 张三: yourself by name
    EXPECT_TRUE(found("ALICE").empty());                         // Alice (uid 4) is a friend
    const Page empty = action("quol:find_friend&do=input&" + Zhang);
    EXPECT_NE(empty.body.find("type=\"search\" name=\"q\""), std::string::npos);
    EXPECT_EQ(empty.body.find("haoyou.php"), std::string::npos);
}

TEST_F(ForumPagesTest, TheMiniPageShowsTheNewestThreadsAndUnreadCounts) {
    server->news().setPrompts(1, 4);
    server->news().addMessage(2, 1, "在吗");
    server->news().addThread(36, 2, "最新的一帖");
    const Page page = action("quol:mini&" + Zhang);
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("新提醒 <span class=\"badge\">4</span>"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("新短消息 <span class=\"badge\">1</span>"), std::string::npos);
    EXPECT_LT(page.body.find("最新的一帖"), page.body.find("周末去哪儿玩?"));
}

// The reminders and the short messages share a window, which opens the link to the other list
// in place: that link shows the other list for the same member.
TEST_F(ForumPagesTest, TheRemindersAndMessagesLinkToEachOther) {
    const struct {
        const char* from;
        const char* to;
        const char* shown;
    } cases[] = {{"prompt_view", "pm_view", "<h3>短消息"}, {"pm_view", "prompt_view", "<h3>提醒"}};
    const std::string site = "http://127.0.0.1:" + std::to_string(server->port());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        const Page page = action(std::string("quol:") + c.from + "&" + Zhang);
        std::smatch link;
        ASSERT_TRUE(std::regex_search(
            page.body, link, std::regex("href=\"" + site + "(/plugin\\.php\\?id=quol:" + c.to + "[^\"]*)\"")))
            << page.body;
        const Page other = get(std::regex_replace(link[1].str(), std::regex("&amp;"), "&"));
        EXPECT_EQ(other.status, 200);
        EXPECT_NE(other.body.find(c.shown), std::string::npos) << other.body;
    }
}

// A name's length counts as the forum's GBK pages hold it, a Chinese character two bytes: two
// characters make a name, as the demo's own members' names are.
TEST_F(ForumPagesTest, SignUpNamesAreThreeToFifteenBytesOfGbk) {
    const struct {
        std::string name;
        bool taken;
    } cases[] = {
        {"小明", true},              // 4 bytes
        {"abc", true},               // 3
        {"ab", false},               // 2
        {"小", false},               // 2
        {"abcdefghijklmno", true},   // 15
        {"abcdefghijklmnop", false}, // 16
        {"一二三四五六七", true},    // 14
        {"一二三四五六七八", false}, // 16
        {"a一二三四五六七", true},   // 15
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Page page = post("quol:register&action=index",
                               {{"username", c.name}, {"password", "abc12345"}, {"password2", "abc12345"}});
        EXPECT_EQ(page.body.find("注册成功") != std::string::npos, c.taken) << page.body;
        EXPECT_EQ(server->members().byName(c.name) != nullptr, c.taken);
    }
}

TEST_F(ForumPagesTest, ErrorPagesAreChinese) {
    for (const char* target :
         {"/nothing.php", "/plugin.php?id=quol:no_such_action", "/forum.php?mod=viewthread&tid=999"}) {
        SCOPED_TRACE(target);
        const Page page = get(target);
        EXPECT_EQ(page.status, 404);
        EXPECT_NE(page.body.find("class=\"error\""), std::string::npos) << page.body;
        EXPECT_EQ(page.body.find("Not Found"), std::string::npos);
    }
}

TEST_F(ForumPagesTest, WhatWasPostedIsReadBackFromTheDataFolderAndADamagedOneIsRefused) {
    ASSERT_NE(post("quol:register&action=index",
                   {{"username", "小新星"}, {"password", "abc12345"}, {"password2", "abc12345"}})
                  .body.find("注册成功"),
              std::string::npos);
    EXPECT_NE(post("quol:register&action=index",
                   {{"username", "小新星"}, {"password", "abc12345"}, {"password2", "abc12345"}})
                  .body.find("已被注册"),
              std::string::npos);
    const Page doing = action("quol:add_doing_view&doid=0&" + Zhang);
    post("quol:add_doing_view&doid=0", formFor(doing.body, 1, {{"message", "存下来"}}));
    server->stop();
    startForum();
    EXPECT_NE(server->members().byName("小新星"), nullptr);
    EXPECT_EQ(server->news().doings().back().text, "存下来");
    // No temporary file is left beside the stored ones and the forum's lock.
    const auto files = std::distance(std::filesystem::directory_iterator(store.path()),
                                     std::filesystem::directory_iterator());
    EXPECT_EQ(files, 3);

    // A damaged file stops the start instead of passing for an empty one, which the next post
    // would overwrite.
    server.reset();
    const std::string kept[] = {testing_support::readFile(store.file("forum.json")),
                                testing_support::readFile(store.file("members.json"))};
    for (const char* name : {"forum.json", "members.json"}) {
        SCOPED_TRACE(name);
        for (const char* damage : {"{\"threads\": [", "{\"members\": [{\"uid\"", "[]", "\x89PNG"}) {
            SCOPED_TRACE(damage);
            testing_support::writeFile(store.file("forum.json"), kept[0]);
            testing_support::writeFile(store.file("members.json"), kept[1]);
            testing_support::writeFile(store.file(name), damage);
            auto damaged = forum::ForumServer::fromFile(FORUM_DEMO_DATA);
            std::string error;
            EXPECT_FALSE(damaged->attachStore(store.path(), &error));
            EXPECT_NE(error.find(name), std::string::npos) << error;
        }
    }
}

} // namespace
