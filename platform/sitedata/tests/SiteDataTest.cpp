/*
 * Tests sitedata::parse on one consistent file, checking every table, the lookups and the kept
 * extra member, and on inputs that each break one consistency rule.
 */
#include "SiteData.h"

#include <gtest/gtest.h>

namespace {

// The input covers every table, UTF-8 names, and an unknown top-level member "extra" that must
// land in raw.
const char* kGood = R"({
  "site": {"name": "demo"},
  "users": [{"uid": 1, "username": "alice", "password": "a"}, {"uid": 2, "username": "张三", "password": "b"}],
  "teams": [{"uid": 1, "id": 1, "name": "我的好友"}],
  "friends": [{"uid": 1, "fuid": 2, "team": 1}],
  "groups": [{"id": 7, "kind": 2, "owner": 1, "name": "room", "members": [1, 2]}],
  "extra": 5
})";

TEST(SiteData, ReadsEveryTableAndKeepsTheRest) {
    sitedata::SiteData d;
    std::string error;
    ASSERT_TRUE(sitedata::parse(kGood, d, &error)) << error;
    ASSERT_EQ(d.users.size(), 2u);
    EXPECT_EQ(d.userByName("张三")->uid, 2);
    EXPECT_EQ(d.userByUid(1)->username, "alice");
    // An unknown uid gives null rather than failing.
    EXPECT_EQ(d.userByUid(3), nullptr);
    EXPECT_EQ(d.teams.at(0).name, "我的好友");
    EXPECT_EQ(d.friends.at(0).fuid, 2);
    EXPECT_EQ(d.groups.at(0).kind, 2);
    EXPECT_EQ(d.groups.at(0).members, (std::vector<int>{1, 2}));
    EXPECT_EQ(d.site.value("name").toString(), "demo");
    EXPECT_EQ(d.raw.value("extra").toInt(), 5);
}

TEST(SiteData, RefusesInconsistentData) {
    // In order the inputs have: a non-object top level, a duplicate uid, a duplicate name, uid 0,
    // a friend naming unknown uid 9, group kind 3, and unknown member 4.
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
        // Every refusal must also give a reason.
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
