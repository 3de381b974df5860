#pragma once
// The accounts made by signing up on the forum, kept in a file of the forum's data folder
// beside the site data: the forum writes it, the chat server rereads it when a member it does
// not know logs in with a valid ticket. JSON, UTF-8, the users' form of the site data:
//
//   { "members": [ { "uid": 206, "username": "…", "passwordHash": "$argon2id$…", "groupid": 10 } ] }
#include "sitedata/SiteData.h"

#include <QJsonObject>

#include <string>
#include <vector>

namespace sitedata {

inline constexpr const char* MembersFileName = "members.json";
// Bounds of the file and of what one member may hold, so a damaged or hostile file cannot
// make a reader allocate without end.
inline constexpr qint64 MembersFileMaxBytes = 8 << 20;
inline constexpr std::size_t MembersMax = 10000;

// The members of the folder's accounts file; none when there is no file. False with a reason
// when the file is unreadable, too large or malformed (a clear secret, a bad hash, a repeated
// uid or name).
bool loadMembers(const std::string& folder, std::vector<User>& out, std::string* error = nullptr);
// Writes the whole file through a temporary file and a rename (readers see the old or the new
// file, never a part). False, with the file as it was, when it could not be written whole.
bool saveMembers(const std::string& folder, const std::vector<User>& members);

// Writes `json` to `path` through a temporary file in the same folder and a rename; false, with
// the last good file kept, when any write, the flush or the rename fails (a full disk).
bool replaceJsonFile(const std::string& path, const QJsonObject& json);

} // namespace sitedata
