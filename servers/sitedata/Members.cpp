/*
 * Loads and saves the forum's accounts file in a data folder. loadMembers reads the file under
 * size and count bounds. It then rewraps the file's "members" array as the "users" array of a
 * site-data document and passes it through parse, so accounts get the same secret, hash and
 * uniqueness checks as the site data. A missing file yields an empty list. saveMembers turns each
 * User into a JSON object with the site data's keys and hands the whole document to
 * replaceJsonFile, which serialises it compactly and passes the bytes to platform::replaceFile.
 */
#include "sitedata/Members.h"

#include "win32/Files.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace sitedata {
namespace {

// Stores the reason only when the caller asked for one, and returns false so a caller can write
// `return fail(...)`.
bool fail(std::string* error, const std::string& why) {
    if (error)
        *error = why;
    return false;
}

QString pathIn(const std::string& folder) {
    return QDir(QString::fromStdString(folder)).filePath(MembersFileName);
}

// The keys match those the site data's readUser reads, so a saved file loads back through parse;
// the group key is the lower-case "groupid".
QJsonObject memberJson(const User& u) {
    return {{"uid", u.uid},
            {"username", QString::fromStdString(u.username)},
            {"passwordHash", QString::fromStdString(u.passwordHash)},
            {"groupid", u.groupId},
            {"question", u.question},
            {"answerHash", QString::fromStdString(u.answerHash)},
            {"avatar", QString::fromStdString(u.avatar)},
            {"signature", QString::fromStdString(u.signature)}};
}

} // namespace

bool loadMembers(const std::string& folder, std::vector<User>& out, std::string* error) {
    out.clear();
    QFile file(pathIn(folder));
    // A missing file is not an error: out is already cleared, so the caller gets no members.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, "cannot open " + file.fileName().toStdString());
    // The size is checked after opening and before readAll, so an oversized file is never read
    // into memory.
    if (file.size() > MembersFileMaxBytes)
        return fail(error, file.fileName().toStdString() + " is too large");
    // A damaged file is refused, never read as an empty one that the next sign-up overwrites.
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject() || !document.object().value("members").isArray())
        return fail(error, file.fileName().toStdString() + " is not an accounts file");
    const QJsonArray members = document.object().value("members").toArray();
    // QJsonArray::size is signed but never negative here, so the cast compares the count directly.
    if (static_cast<std::size_t>(members.size()) > MembersMax)
        return fail(error, file.fileName().toStdString() + " holds too many members");
    // The site data's own checks: hashes only, uids and names unique.
    SiteData data;
    // Rewrapping the array as "users" reuses readUser's per-user checks and check's unique uid and
    // name rules; teams, friends and groups are absent, so only users are checked.
    if (!parse(QJsonDocument(QJsonObject{{"users", members}}).toJson(), data, error))
        return false;
    // out is written only on success; on every failing path it stays as cleared at the start.
    out = std::move(data.users);
    return true;
}

bool saveMembers(const std::string& folder, const std::vector<User>& members) {
    QJsonArray list;
    for (const User& u : members)
        list.append(memberJson(u));
    // The whole list replaces the file in one write; single members are never updated in place.
    return replaceJsonFile(pathIn(folder).toStdString(), QJsonObject{{"members", list}});
}

bool replaceJsonFile(const std::string& path, const QJsonObject& json) {
    const QByteArray bytes = QJsonDocument(json).toJson(QJsonDocument::Compact);
    return platform::replaceFile(path,
                                 std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace sitedata
