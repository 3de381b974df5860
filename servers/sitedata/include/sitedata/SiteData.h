#pragma once
// The data file shared by the forum stand-in and the chat server stand-in, so that both agree
// on accounts, uids, friends, teams, groups and rooms. JSON, UTF-8:
//
// { "site":    { ...free-form settings of the forum stand-in... },
//   "users":   [ { "uid": 1, "username": "alice", "passwordHash": "$argon2id$...", "groupid": 10,
//                  "question": 0, "answerHash": "", "avatar": "avatar/1.png", "signature": "" } ],
//   "teams":   [ { "uid": 1, "id": 1, "name": "我的好友" } ],
//   "friends": [ { "uid": 1, "fuid": 2, "team": 1, "remark": "" } ],
//   "groups":  [ { "id": 1, "kind": 1, "owner": 1, "name": "…", "intro": "", "notice": "",
//                  "members": [1, 2] } ] }            // kind 1 group, 2 room
//
// Any other top-level member is kept in `raw` for the program that needs it.
//
// Secrets are stored only as hashes (hashSecret() below, or `sv_forum --hash`) of their UTF-8
// text. An empty answerHash means the account has no security question (question 0). A user
// with a clear "password" or "answer" member is refused: the file must not hold secrets.
#include <QJsonObject>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sitedata {

// Argon2id costs of new hashes: 2 passes over 19 MiB, about 35 ms on a desktop core. Costly
// enough to slow guessing from a stolen file, cheap enough for the first request of a session.
inline constexpr unsigned long long HashOpsLimit = 2;
inline constexpr std::size_t HashMemLimit = std::size_t{19} << 20;

// A libsodium crypto_pwhash_str string of `secret`; empty when hashing fails (out of memory).
std::string hashSecret(std::string_view secret);
// True when `secret` is what `hash` was made from. False for an empty or malformed hash.
bool verifySecret(const std::string& hash, std::string_view secret);

struct User {
    int uid = 0;
    std::string username;
    std::string passwordHash; // empty: the account cannot sign in
    int groupId = 0;
    int question = 0;
    std::string answerHash; // empty exactly when question is 0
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

// Reads and checks the file: uids unique and positive, names unique, no clear secrets, hashes
// well-formed, friends, teams and members naming known users. False with a reason in `error`
// otherwise.
bool load(const std::string& path, SiteData& out, std::string* error = nullptr);
bool parse(const QByteArray& json, SiteData& out, std::string* error = nullptr);

} // namespace sitedata
