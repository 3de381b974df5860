/*
 * Tests parse, the user lookups and the Argon2 helpers. Hashes are made at run time with
 * hashSecret and put into JSON templates, so each refused case is a valid file except for the one
 * rule it breaks. The tests cover a full good file, inconsistent tables, clear secrets and
 * malformed hashes, and hash and verify round trips.
 */
#include "sitedata/SiteData.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>

namespace {

// %1, %2 and %3 are QString::arg placeholders for alice's password hash, 张三's password hash and
// 张三's answer hash; "extra" checks that an unknown top-level member survives in raw.
const char* kGood = R"({
  "site": {"name": "demo"},
  "users": [{"uid": 1, "username": "alice", "passwordHash": "%1"},
            {"uid": 2, "username": "张三", "passwordHash": "%2", "question": 3, "answerHash": "%3"}],
  "teams": [{"uid": 1, "id": 1, "name": "我的好友"}],
  "friends": [{"uid": 1, "fuid": 2, "team": 1}],
  "groups": [{"id": 7, "kind": 2, "owner": 1, "name": "room", "members": [1, 2]}],
  "extra": 5
})";

// One arg call with three strings fills the placeholders in a single pass.
QByteArray withHashes(const char* json, const std::string& a, const std::string& b, const std::string& c) {
    return QString::fromUtf8(json)
        .arg(QString::fromStdString(a), QString::fromStdString(b), QString::fromStdString(c))
        .toUtf8();
}

// Alice has no question, so her answerHash must read back empty; uid 3 does not exist and gives
// nullptr.
TEST(SiteData, ReadsEveryTableAndKeepsTheRest) {
    const std::string alice = sitedata::hashSecret("a"), zhang = sitedata::hashSecret("b"),
                      answer = sitedata::hashSecret("上海");
    sitedata::SiteData d;
    std::string error;
    ASSERT_TRUE(sitedata::parse(withHashes(kGood, alice, zhang, answer), d, &error)) << error;
    ASSERT_EQ(d.users.size(), 2u);
    EXPECT_EQ(d.userByName("张三")->uid, 2);
    EXPECT_EQ(d.userByName("张三")->passwordHash, zhang);
    EXPECT_EQ(d.userByName("张三")->answerHash, answer);
    EXPECT_EQ(d.userByUid(1)->username, "alice");
    EXPECT_EQ(d.userByUid(1)->answerHash, "");
    EXPECT_EQ(d.userByUid(3), nullptr);
    EXPECT_EQ(d.teams.at(0).name, "我的好友");
    EXPECT_EQ(d.friends.at(0).fuid, 2);
    EXPECT_EQ(d.groups.at(0).kind, 2);
    EXPECT_EQ(d.groups.at(0).members, (std::vector<int>{1, 2}));
    EXPECT_EQ(d.site.value("name").toString(), "demo");
    EXPECT_EQ(d.raw.value("extra").toInt(), 5);
}

TEST(SiteData, RefusesInconsistentData) {
    // Each entry breaks one rule: not an object, repeated uid, repeated name, uid 0, a friend
    // naming unknown uid 9, group kind 3, and a group member 4 who is not a user.
    const char* bad[] = {
        "[1]",
        R"({"users": [{"uid": 1, "username": "a"}, {"uid": 1, "username": "b"}]})",
        R"({"users": [{"uid": 1, "username": "a"}, {"uid": 2, "username": "a"}]})",
        R"({"users": [{"uid": 0, "username": "a"}]})",
        R"({"users": [{"uid": 1, "username": "a"}], "friends": [{"uid": 1, "fuid": 9}]})",
        R"({"users": [{"uid": 1, "username": "a"}], "groups": [{"id": 1, "kind": 3, "owner": 1}]})",
        R"({"users": [{"uid": 1, "username": "a"}], "groups": [{"id": 1, "owner": 1, "members": [4]}]})",
    };
    for (const char* json : bad) {
        sitedata::SiteData d;
        std::string error;
        EXPECT_FALSE(sitedata::parse(json, d, &error)) << json;
        EXPECT_FALSE(error.empty());
    }
}

TEST(SiteData, RefusesClearSecretsAndMalformedHashes) {
    const std::string hash = sitedata::hashSecret("pw");
    struct Case {
        std::string user;
        std::string why; // a part of the error
    };
    // Each case adds members to user bob, and why is a fragment the error must contain. The second
    // case shows a clear password is refused even when empty and beside a valid hash.
    const Case cases[] = {
        {R"("password": "pw")", "clear \"password\""},
        {R"("password": "", "passwordHash": ")" + hash + "\"", "clear \"password\""},
        {R"("passwordHash": ")" + hash + R"(", "question": 1, "answer": "x")",
         "clear \"password\" or \"answer\""},
        {R"("passwordHash": "pw")", "passwordHash is not"},
        {R"("passwordHash": "$argon2id$v=19$)" + std::string(200, 'a') + "\"", "passwordHash is not"},
        {R"("passwordHash": ")" + hash + R"(", "question": 2, "answerHash": "x")", "answerHash is not"},
        {R"("passwordHash": ")" + hash + R"(", "question": 2)", "security question"},
        {R"("passwordHash": ")" + hash + R"(", "answerHash": ")" + hash + "\"", "security question"},
    };
    for (const auto& c : cases) {
        const std::string json = R"({"users": [{"uid": 1, "username": "bob", )" + c.user + "}]}";
        sitedata::SiteData d;
        std::string error;
        EXPECT_FALSE(sitedata::parse(QByteArray::fromStdString(json), d, &error)) << json;
        EXPECT_NE(error.find("user 'bob': "), std::string::npos) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
}

TEST(SiteData, HashesVerifyOnlyTheirOwnSecret) {
    // Covers ASCII, non-ASCII UTF-8, an embedded NUL kept by the explicit length of 3, and the
    // empty secret that bytesOf handles.
    const std::string secrets[] = {"zhang123", "上海 浦东", std::string("a\0b", 3), ""};
    for (const auto& secret : secrets) {
        const std::string hash = sitedata::hashSecret(secret);
        // The prefix pins the costs: m=19456 KiB is HashMemLimit's 19 MiB (19 × 1024), and t=2 is
        // HashOpsLimit.
        EXPECT_EQ(hash.rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u) << hash;
        EXPECT_TRUE(sitedata::verifySecret(hash, secret)) << secret;
        for (const auto& other : secrets) {
            if (other != secret) {
                EXPECT_FALSE(sitedata::verifySecret(hash, other)) << secret << " / " << other;
            }
        }
        // A trailing space must not verify, so the whole secret is compared, not a prefix.
        EXPECT_FALSE(sitedata::verifySecret(hash, secret + " ")) << secret;
        // Salted: the same secret never gives the same text twice.
        EXPECT_NE(sitedata::hashSecret(secret), hash);
    }
}

TEST(SiteData, MalformedHashesVerifyNothing) {
    std::string hash = sitedata::hashSecret("pw");
    // An empty string, a non-hash, a bare prefix, and a real hash cut short by four characters
    // must all be refused.
    const std::string broken[] = {"", "pw", "$argon2id$", hash.substr(0, hash.size() - 4)};
    for (const auto& h : broken)
        EXPECT_FALSE(sitedata::verifySecret(h, "pw")) << h;
    // Changing one character near the end alters the digest but keeps the format, so only the
    // comparison itself can refuse it.
    char& inDigest = hash[hash.size() - 10];
    inDigest = inDigest == 'A' ? 'B' : 'A';
    EXPECT_FALSE(sitedata::verifySecret(hash, "pw"));
}

} // namespace
