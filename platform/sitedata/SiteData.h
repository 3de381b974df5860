#pragma once
// The data file shared by the forum stand-in and the chat server stand-in, so that both agree
// on accounts, uids, friends, teams, groups and rooms. JSON, UTF-8:
//
// { "site":    { ...free-form settings of the forum stand-in... },
//   "users":   [ { "uid": 1, "username": "alice", "password": "secret", "groupid": 10,
//                  "question": 0, "answer": "", "avatar": "avatar/1.png", "signature": "" } ],
//   "teams":   [ { "uid": 1, "id": 1, "name": "我的好友" } ],
//   "friends": [ { "uid": 1, "fuid": 2, "team": 1, "remark": "" } ],
//   "groups":  [ { "id": 1, "kind": 1, "owner": 1, "name": "…", "intro": "", "notice": "",
//                  "members": [1, 2] } ] }            // kind 1 group, 2 room
//
// Any other top-level member is kept in `raw` for the program that needs it.
#include <QJsonObject>

#include <string>
#include <vector>

namespace sitedata {

struct User {
    int uid = 0;
    std::string username;
    std::string password;
    int groupId = 0;
    int question = 0;
    std::string answer;
    std::string avatar;
    std::string signature;
};

struct Team {
    int uid = 0;
    int id = 0;
    std::string name;
};

struct Friend {
    int uid = 0;
    int fuid = 0;
    int team = 0;
    std::string remark;
};

struct Group {
    int id = 0;
    int kind = 1; // 1 group, 2 room
    int owner = 0;
    std::string name;
    std::string intro;
    std::string notice;
    std::vector<int> members;
};

struct SiteData {
    QJsonObject site;
    std::vector<User> users;
    std::vector<Team> teams;
    std::vector<Friend> friends;
    std::vector<Group> groups;
    QJsonObject raw;

    const User* userByUid(int uid) const;
    // Case-sensitive, as the forum stores names.
    const User* userByName(const std::string& username) const;
};

// Reads and checks the file: uids unique and positive, names unique, friends, teams and
// members naming known users. False with a reason in `error` otherwise.
bool load(const std::string& path, SiteData& out, std::string* error = nullptr);
bool parse(const QByteArray& json, SiteData& out, std::string* error = nullptr);

} // namespace sitedata
