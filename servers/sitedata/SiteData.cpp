/*
 * Reads the shared site-data JSON into typed tables, and hashes and verifies secrets with
 * libsodium's Argon2 password hashing. parse reads users through readUser, which rejects clear
 * secrets and malformed hashes, then reads teams, friends and groups, and finally runs check for
 * unique positive ids and references to known uids. out is replaced only when every step passes.
 * hashSecret and verifySecret share a sodium_init that runs once and a process-wide HashSlot gate
 * that limits how many hashes run at once.
 */
#include "sitedata/SiteData.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <sodium.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace sitedata {
namespace {

// A missing or non-string value gives an empty string, the QJsonValue::toString default.
std::string text(const QJsonObject& o, const char* key) {
    return o.value(key).toString().toStdString();
}
// A missing or non-number value gives 0; a uid of 0 is then refused by check.
int number(const QJsonObject& o, const char* key) {
    return o.value(key).toInt();
}

bool fail(std::string* error, const std::string& why) {
    if (error)
        *error = why;
    return false;
}

// sodium_init runs once, on first use; a function-local static is initialised thread-safely, and a
// failure is remembered for the process's life.
bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// libsodium wants a pointer even for an empty secret.
const char* bytesOf(std::string_view secret) {
    return secret.empty() ? "" : secret.data();
}

// The forms crypto_pwhash_str_verify understands.
bool looksLikeHash(const std::string& hash) {
    // The size bound leaves room for the terminator, so an over-long string is refused before
    // libsodium sees it; the test's hash with 200 trailing characters fails here despite its
    // Argon2 prefix.
    return hash.size() < crypto_pwhash_STRBYTES &&
           (hash.rfind("$argon2id$", 0) == 0 || hash.rfind("$argon2i$", 0) == 0);
}

// The user is built first so the error prefix can name them. Then it refuses any clear secret
// member (even an empty one), hashes not shaped like Argon2 strings, and a mismatch between
// question and answerHash. An empty passwordHash passes.
bool readUser(const QJsonObject& o, User& user, std::string* error) {
    user = User{number(o, "uid"),      text(o, "username"),   text(o, "passwordHash"), number(o, "groupid"),
                number(o, "question"), text(o, "answerHash"), text(o, "avatar"),       text(o, "signature")};
    const std::string who = "user '" + user.username + "': ";
    if (o.contains("password") || o.contains("answer"))
        return fail(error, who + "clear \"password\" or \"answer\"; store passwordHash and answerHash "
                                 "(sv_forum --hash) instead");
    if (!user.passwordHash.empty() && !looksLikeHash(user.passwordHash))
        return fail(error, who + "passwordHash is not an Argon2 hash string");
    if (!user.answerHash.empty() && !looksLikeHash(user.answerHash))
        return fail(error, who + "answerHash is not an Argon2 hash string");
    // Both sides are booleans, so this fails when exactly one holds: question 2 with no
    // answerHash, or an answerHash with question 0.
    if ((user.question != 0) != !user.answerHash.empty())
        return fail(error, who + "a security question needs an answerHash, and only then");
    return true;
}

// A missing kind defaults to 1; other values are left for check to refuse. A non-number member
// becomes 0, which can never be a known uid.
Group readGroup(const QJsonObject& o) {
    Group g{number(o, "id"),
            o.value("kind").toInt(1),
            number(o, "owner"),
            text(o, "name"),
            text(o, "intro"),
            text(o, "notice"),
            {}};
    for (const auto& m : o.value("members").toArray())
        g.members.push_back(m.toInt());
    return g;
}

// Users come first because the later tables are checked against the uid set they build; the first
// bad entry stops the check.
bool check(const SiteData& d, std::string* error) {
    std::set<int> uids;
    std::set<std::string> names;
    for (const auto& u : d.users) {
        if (u.uid <= 0 || !uids.insert(u.uid).second)
            return fail(error, "bad or repeated uid " + std::to_string(u.uid));
        if (u.username.empty() || !names.insert(u.username).second)
            return fail(error, "bad or repeated user name '" + u.username + "'");
    }
    auto known = [&](int uid) { return uids.count(uid) != 0; };
    for (const auto& t : d.teams)
        if (!known(t.uid))
            return fail(error, "team of unknown uid " + std::to_string(t.uid));
    for (const auto& f : d.friends)
        if (!known(f.uid) || !known(f.fuid))
            return fail(error, "friend entry with unknown uid");
    std::set<int> groupIds;
    for (const auto& g : d.groups) {
        // Refuses a non-positive or repeated group id, a kind other than 1 or 2, or an owner who
        // is not a user.
        if (g.id <= 0 || !groupIds.insert(g.id).second || (g.kind != 1 && g.kind != 2) || !known(g.owner))
            return fail(error, "bad group " + std::to_string(g.id));
        for (int m : g.members)
            if (!known(m))
                return fail(error, "group " + std::to_string(g.id) + " has unknown member");
    }
    return true;
}

// Each hash holds HashMemLimit while it runs. No more run at once than the machine has cores
// (they would only share them): a flood of sign-ups or wrong passwords then costs time, not
// a hash's memory for every request at once.
class HashSlot {
public:
    // Blocks until fewer than limit() hashes are running; the predicate form of wait rechecks
    // after spurious wakeups.
    HashSlot() {
        std::unique_lock<std::mutex> lock(s_lock);
        s_free.wait(lock, [] { return s_running < limit(); });
        ++s_running;
    }
    // The count is lowered under the lock and the notify follows its release, so the woken waiter
    // can take the mutex at once; one freed slot wakes one waiter.
    ~HashSlot() {
        {
            std::lock_guard<std::mutex> lock(s_lock);
            --s_running;
        }
        s_free.notify_one();
    }
    HashSlot(const HashSlot&) = delete;
    HashSlot& operator=(const HashSlot&) = delete;

private:
    // hardware_concurrency may return 0 when unknown, which the clamp lifts to 2; a 16-core
    // machine still gets 8.
    static unsigned limit() { return std::clamp(std::thread::hardware_concurrency(), 2u, 8u); }

    static inline std::mutex s_lock;
    static inline std::condition_variable s_free;
    static inline unsigned s_running = 0; // guarded by s_lock
};

} // namespace

// The sodium check comes before the slot, so a failed init never waits; crypto_pwhash_str writes a
// NUL-terminated string into the buffer, which the return copies.
std::string hashSecret(std::string_view secret) {
    char hash[crypto_pwhash_STRBYTES];
    if (!sodiumReady())
        return {};
    const HashSlot slot;
    if (crypto_pwhash_str(hash, bytesOf(secret), secret.size(), HashOpsLimit, HashMemLimit) != 0)
        return {};
    return hash;
}

// A malformed hash is refused before a slot is taken, so it costs no wait and no hashing.
bool verifySecret(const std::string& hash, std::string_view secret) {
    if (!sodiumReady() || !looksLikeHash(hash))
        return false;
    const HashSlot slot;
    return crypto_pwhash_str_verify(hash.c_str(), bytesOf(secret), secret.size()) == 0;
}

// Both lookups scan linearly and return the first match; in parsed data check has made uids and
// names unique.
const User* SiteData::userByUid(int uid) const {
    for (const auto& u : users)
        if (u.uid == uid)
            return &u;
    return nullptr;
}

const User* SiteData::userByName(const std::string& username) const {
    for (const auto& u : users)
        if (u.username == username)
            return &u;
    return nullptr;
}

// Everything is built in a local SiteData and moved into out only after check passes, so a failed
// parse leaves out untouched.
bool parse(const QByteArray& json, SiteData& out, std::string* error) {
    QJsonParseError perr{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &perr);
    if (!doc.isObject())
        return fail(error, "not a JSON object: " + perr.errorString().toStdString());
    SiteData d;
    d.raw = doc.object();
    d.site = d.raw.value("site").toObject();
    // A non-object entry becomes an empty object, hence a user with uid 0 that check refuses.
    for (const auto& v : d.raw.value("users").toArray()) {
        User user;
        if (!readUser(v.toObject(), user, error))
            return false;
        d.users.push_back(std::move(user));
    }
    for (const auto& v : d.raw.value("teams").toArray()) {
        const auto o = v.toObject();
        d.teams.push_back(Team{number(o, "uid"), number(o, "id"), text(o, "name")});
    }
    for (const auto& v : d.raw.value("friends").toArray()) {
        const auto o = v.toObject();
        d.friends.push_back(
            Friend{number(o, "uid"), number(o, "fuid"), number(o, "team"), text(o, "remark")});
    }
    for (const auto& v : d.raw.value("groups").toArray())
        d.groups.push_back(readGroup(v.toObject()));
    if (!check(d, error))
        return false;
    out = std::move(d);
    return true;
}

// The whole file is read at once and handed to parse; a missing file is reported as one that
// cannot be opened.
bool load(const std::string& path, SiteData& out, std::string* error) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, "cannot open " + path);
    return parse(file.readAll(), out, error);
}

} // namespace sitedata
