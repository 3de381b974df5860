// The forum program's data folder under the faults a machine has: a full disk, a second forum on
// the same folder, a folder that is not there yet. Each case runs the real program and reads
// its files afterwards.
#include "ForumProcess.h"

#include "forumserver/ForumServer.h"
#include "sitedata/Members.h"
#include "testing/StoreFaults.h"
#include "testing/TestSupport.h"

#include "win32/Text.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

namespace {

using forum_test::ForumProcess;

// 张三 (uid 1), credential forms as the client builds them (password addend 7).
const std::string Zhang = "uid=1&username=JUQ1JUM1JUM4JUZE&password==oTO44Wdo9Wg";

struct Answer {
    int status = 0;   // 0: no answer
    std::string body; // UTF-8
};

class Visitor {
public:
    explicit Visitor(int port) : m_client("127.0.0.1", port) {
        m_client.set_url_encode(false);
        testing_support::waitAsATest(m_client);
    }

    Answer get(const std::string& query) {
        return answer(m_client.Get(("/plugin.php?id=" + query).c_str(), sessionHeader()));
    }
    Answer post(const std::string& query, const httplib::Params& fields) {
        httplib::MultipartFormDataItems parts;
        for (const auto& [name, value] : fields)
            parts.push_back({name, value, {}, {}});
        return answer(m_client.Post(("/plugin.php?id=" + query).c_str(), sessionHeader(), parts));
    }

    // Posts a doing as 张三 with the form token his page hands out.
    Answer postDoing(const std::string& text) {
        if (m_token.empty()) {
            std::smatch m;
            const std::string page = get("quol:add_doing_view&doid=0&" + Zhang).body;
            if (std::regex_search(page, m, std::regex("name=\"formhash\" value=\"([^\"]+)\"")))
                m_token = m[1].str();
        }
        return post("quol:add_doing_view&doid=0", {{"uid", "1"}, {"formhash", m_token}, {"message", text}});
    }

    Answer signUp(const std::string& name) {
        return post("quol:register&action=index",
                    {{"username", name}, {"password", "secret-" + name}, {"password2", "secret-" + name}});
    }

private:
    // A form token acts only beside the session cookie of the page that showed it: the
    // visitor keeps the last cookie a reply set, as a browser does.
    httplib::Headers sessionHeader() const {
        return m_session.empty() ? httplib::Headers{} : httplib::Headers{{"Cookie", m_session}};
    }
    Answer answer(const httplib::Result& res) {
        if (!res)
            return {};
        const std::string set = res->get_header_value("Set-Cookie");
        if (set.rfind("sv_auth=", 0) == 0)
            m_session = set.substr(0, set.find(';'));
        return Answer{res->status, platform::gbkToUtf8(res->body)};
    }

    httplib::Client m_client;
    std::string m_token;
    std::string m_session;
};

std::string loginQuery(const std::string& name) {
    return "quol:login&uid=0&username=" + QByteArray::fromStdString(name).toBase64().toStdString() +
           "&password=" + forum_test::passwordForm("secret-" + name);
}

std::set<std::string> doingTexts(const std::string& storeFile) {
    const QJsonDocument stored =
        QJsonDocument::fromJson(QByteArray::fromStdString(testing_support::readFile(storeFile)));
    std::set<std::string> texts;
    for (const auto& d : stored.object().value("doings").toArray())
        texts.insert(d.toObject().value("text").toString().toStdString());
    return texts;
}

// Files beside the stored ones that a writer left behind.
std::vector<std::string> strayFiles(const std::string& folder) {
    const std::set<std::string> known = {"forum.json", "members.json", "forum.lock"};
    std::vector<std::string> stray;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (!known.count(entry.path().filename().string()))
            stray.push_back(entry.path().filename().string());
    return stray;
}

// A doing of the longest kind, numbered.
std::string doingText(int n) {
    std::string text = std::to_string(n) + " ";
    while (platform::fromUtf8(text).size() < 190)
        text += "满";
    return text;
}

// On a disk that fills up, posts are taken while their file can be written whole; from then on
// each is refused with a page that says so, and the file holds exactly the posts that were
// taken. A forum started again from it (with room again) shows them and takes new ones.
TEST(ForumStore, AFullDiskRefusesPostsAndKeepsEachOneItTook) {
    testing_support::TempDir store;
    std::set<std::string> taken;
    {
        ForumProcess forum({"--store", store.path()}, 24 * 1024);
        ASSERT_TRUE(forum.listening()) << forum.errors();
        Visitor zhang(forum.port);
        int n = 0;
        for (; n < 400; ++n) {
            const Answer a = zhang.postDoing(doingText(n));
            ASSERT_NE(a.status, 0) << "no answer to post " << n;
            if (a.status != 200)
                break;
            taken.insert(doingText(n));
        }
        ASSERT_LT(n, 400) << "the disk never filled";
        ASSERT_FALSE(taken.empty());
        std::printf("full disk at 24 KiB: %zu posts taken, then refused; forum.json %zu bytes\n",
                    taken.size(), testing_support::readFile(store.file("forum.json")).size());
        for (int more = 0; more < 3; ++more) {
            const Answer a = zhang.postDoing(doingText(1000 + more));
            EXPECT_EQ(a.status, 503) << a.body;
            EXPECT_NE(a.body.find("保存失败"), std::string::npos) << a.body;
        }
        EXPECT_EQ(doingTexts(store.file("forum.json")).size(), taken.size() + 1); // the demo's own
        for (const std::string& text : taken)
            EXPECT_EQ(doingTexts(store.file("forum.json")).count(text), 1u);
        EXPECT_EQ(strayFiles(store.path()), std::vector<std::string>{});
    }
    ForumProcess again({"--store", store.path()});
    ASSERT_TRUE(again.listening()) << again.errors();
    Visitor zhang(again.port);
    EXPECT_EQ(zhang.postDoing("又有地方了").status, 200);
    const std::set<std::string> kept = doingTexts(store.file("forum.json"));
    for (const std::string& text : taken)
        EXPECT_EQ(kept.count(text), 1u);
    EXPECT_EQ(kept.count("又有地方了"), 1u);
    EXPECT_EQ(kept.size(), taken.size() + 2);
}

// The same for signing up: an account it could not store is refused and not taken, those it
// took can log in after a restart, and the refused names are free there.
TEST(ForumStore, AFullDiskRefusesSignUpsAndKeepsEachAccountItTook) {
    testing_support::TempDir store;
    std::vector<std::string> taken;
    std::string refused;
    {
        ForumProcess forum({"--store", store.path()}, 6 * 1024);
        ASSERT_TRUE(forum.listening()) << forum.errors();
        Visitor visitor(forum.port);
        for (int n = 0; n < 200 && refused.empty(); ++n) {
            const std::string name = "member" + std::to_string(n);
            const Answer a = visitor.signUp(name);
            ASSERT_NE(a.status, 0) << "no answer to sign-up " << n;
            if (a.status == 200 && a.body.find("注册成功") != std::string::npos)
                taken.push_back(name);
            else
                refused = name;
        }
        ASSERT_FALSE(refused.empty()) << "the disk never filled";
        ASSERT_FALSE(taken.empty());
        std::printf("full disk at 6 KiB: %zu sign-ups taken, then refused; members.json %zu bytes\n",
                    taken.size(), testing_support::readFile(store.file("members.json")).size());
        const Answer again = visitor.signUp(refused);
        EXPECT_EQ(again.status, 503);
        EXPECT_NE(again.body.find("暂时无法注册"), std::string::npos) << again.body;
        EXPECT_EQ(strayFiles(store.path()), std::vector<std::string>{});
    }
    std::vector<sitedata::User> members;
    std::string error;
    ASSERT_TRUE(sitedata::loadMembers(store.path(), members, &error)) << error;
    ASSERT_EQ(members.size(), taken.size());

    ForumProcess forum({"--store", store.path()});
    ASSERT_TRUE(forum.listening()) << forum.errors();
    Visitor visitor(forum.port);
    for (const std::string& name : {taken.front(), taken.back()})
        EXPECT_NE(visitor.get(loginQuery(name)).body.find("<Login>1</Login>"), std::string::npos) << name;
    EXPECT_NE(visitor.signUp(refused).body.find("注册成功"), std::string::npos);
}

// A forum killed while it saved leaves the new file of that save beside the store; the next
// start removes such files and reads the store itself as it was.
TEST(ForumStore, WhatAKilledSaveLeftIsRemovedAtTheStart) {
    testing_support::TempDir store;
    {
        ForumProcess forum({"--store", store.path()});
        ASSERT_TRUE(forum.listening()) << forum.errors();
        Visitor zhang(forum.port);
        ASSERT_EQ(zhang.postDoing("杀掉之前").status, 200);
        ASSERT_NE(zhang.signUp("survivor").body.find("注册成功"), std::string::npos);
    }
    const std::set<std::string> saved = doingTexts(store.file("forum.json"));
    ASSERT_EQ(saved.count("杀掉之前"), 1u);
    // As a kill between the write and the rename leaves them, from earlier processes.
    for (const char* left : {"forum.json.tmp-31337-0", "forum.json.tmp-31337-1", "members.json.tmp-4242-3"})
        testing_support::writeFile(store.file(left), "{\"doings\": [{\"doid\": 9, \"text\": \"half");
    ForumProcess forum({"--store", store.path()});
    ASSERT_TRUE(forum.listening()) << forum.errors();
    EXPECT_EQ(strayFiles(store.path()), std::vector<std::string>{});
    EXPECT_EQ(doingTexts(store.file("forum.json")), saved);
    Visitor survivor(forum.port);
    EXPECT_NE(survivor.get(loginQuery("survivor")).body.find("<Login>1</Login>"), std::string::npos);
}

// A second forum on a folder that one already keeps is refused with a word, and leaves the
// first one's files alone; once the first has gone, the folder is free.
TEST(ForumStore, ASecondForumOnTheSameFolderIsRefused) {
    testing_support::TempDir store;
    ForumProcess first({"--store", store.path()});
    ASSERT_TRUE(first.listening()) << first.errors();
    Visitor zhang(first.port);
    ASSERT_EQ(zhang.postDoing("第一个论坛").status, 200);

    ForumProcess second({"--store", store.path()});
    ASSERT_FALSE(second.listening()) << "a second forum started on the folder";
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_NE(second.errors().find("in use by another server"), std::string::npos);

    ASSERT_EQ(zhang.postDoing("还在写").status, 200);
    EXPECT_EQ(doingTexts(store.file("forum.json")).count("还在写"), 1u);
    first.stop();
    ForumProcess third({"--store", store.path()});
    EXPECT_TRUE(third.listening()) << third.errors();
}

// --store names a folder that is not there: the forum makes it and keeps what is written
// there; one that cannot be made stops the start with a word.
TEST(ForumStore, AMissingFolderIsMadeAndOneThatCannotBeIsRefused) {
    testing_support::TempDir root;
    const std::string store = root.file("new/forum-store");
    {
        ForumProcess forum({"--store", store});
        ASSERT_TRUE(forum.listening()) << forum.errors();
        Visitor visitor(forum.port);
        EXPECT_NE(visitor.signUp("newcomer").body.find("注册成功"), std::string::npos);
    }
    std::vector<sitedata::User> members;
    ASSERT_TRUE(sitedata::loadMembers(store, members));
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].username, "newcomer");

    testing_support::writeFile(root.file("plain"), "a file, not a folder");
    ForumProcess refused({"--store", root.file("plain/forum-store")});
    ASSERT_FALSE(refused.listening()) << "a forum started without its folder";
    EXPECT_EQ(refused.exitCode(), 1);
    EXPECT_NE(refused.errors().find("cannot make the folder"), std::string::npos);
}

// A friendship the store cannot keep (its folder read-only) is not answered as made, and is
// made once the store takes it.
TEST(ForumStore, AFriendshipTheStoreCannotKeepIsNotAnsweredAsMade) {
    testing_support::TempDir store;
    std::string error;
    auto server = forum::ForumServer::fromFile(FORUM_DEMO_DATA, &error);
    ASSERT_TRUE(server) << error;
    ASSERT_TRUE(server->attachStore(store.path(), &error)) << error;
    ASSERT_TRUE(server->start());
    Visitor zhang(server->port());
    {
        testing_support::ReadOnlyPath readOnly(store.path());
        if (!readOnly.holds())
            GTEST_SKIP() << "this file system lets the test write into a read-only folder";
        EXPECT_NE(zhang.get("quol:make_friend&do=add&fid=5&" + Zhang).body.find("<Ok>0</Ok>"),
                  std::string::npos);
        EXPECT_TRUE(server->news().friendships().empty());
    }
    EXPECT_NE(zhang.get("quol:make_friend&do=add&fid=5&" + Zhang).body.find("<Ok>1</Ok>"), std::string::npos);
    EXPECT_EQ(server->news().friendships().size(), 1u);
}

// An ended friendship stays ended after a restart, whether the site data gave it or it was
// made; one the store cannot keep ending (its folder read-only) is answered as standing, and
// stands.
TEST(ForumStore, AnEndedFriendshipStaysEndedAfterARestart) {
    testing_support::TempDir store;
    const auto started = [&] {
        std::string error;
        auto server = forum::ForumServer::fromFile(FORUM_DEMO_DATA, &error);
        EXPECT_TRUE(server && server->attachStore(store.path(), &error) && server->start()) << error;
        return server;
    };
    const auto friends = [](forum::ForumServer& server, int uid) { return server.news().friendsOf(uid); };
    {
        auto server = started();
        ASSERT_TRUE(server);
        Visitor zhang(server->port());
        ASSERT_NE(zhang.get("quol:make_friend&do=add&fid=5&" + Zhang).body.find("<Ok>1</Ok>"),
                  std::string::npos);
        for (const char* fid : {"2", "5"})
            EXPECT_NE(zhang.get(std::string("quol:make_friend&do=del&fid=") + fid + "&" + Zhang)
                          .body.find("<Ok>1</Ok>"),
                      std::string::npos);
    }
    auto server = started();
    ASSERT_TRUE(server);
    const std::vector<int> left = friends(*server, 1);
    EXPECT_EQ(std::count(left.begin(), left.end(), 2), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), 5), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), 3), 1);
    Visitor zhang(server->port());
    testing_support::ReadOnlyPath readOnly(store.path());
    if (!readOnly.holds())
        GTEST_SKIP() << "this file system lets the test write into a read-only folder";
    const std::string refused = zhang.get("quol:make_friend&do=del&fid=3&" + Zhang).body;
    EXPECT_NE(refused.find("<Ok>0</Ok><Friends>1</Friends>"), std::string::npos) << refused;
    EXPECT_EQ(friends(*server, 1), left);
}

} // namespace
