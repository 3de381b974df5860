/*
 * Keeps the chat server's lasting state in chat.db, a SQLite file in a data folder that an
 * exclusive flock on chat.lock reserves to one process. open checks what stands at the path before
 * SQLite touches it, makes a new store through a temporary file only when nothing is there,
 * verifies integrity and writability, and switches to WAL. Each write method marks a Subject as
 * touched and runs its statement in one transaction, opened on first use and settled by commit or
 * commitAlone. Subjects whose writes did not commit wait in m_waiting until rewriteWaiting lets
 * the caller write each of them whole, and report logs failure, recovery and changes in what
 * waits.
 */
#include "ChatStore.h"

#include "win32/Files.h"
#include "win32/Text.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace chatserver {

namespace {

// Every statement uses IF NOT EXISTS, so the same text makes a new store and, rerun at each open,
// adds any table an older store lacks.
const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS history(seq INTEGER PRIMARY KEY AUTOINCREMENT, kind INT, a INT, b INT,
                                   message BLOB);
CREATE INDEX IF NOT EXISTS history_by_conversation ON history(kind, a, b, seq);
CREATE TABLE IF NOT EXISTS offline(seq INTEGER PRIMARY KEY AUTOINCREMENT, uid INT, returned INT,
                                   message BLOB);
CREATE INDEX IF NOT EXISTS offline_by_user ON offline(uid, returned, seq);
CREATE TABLE IF NOT EXISTS chat_groups(id INTEGER PRIMARY KEY, kind INT, owner INT, name TEXT,
                                       intro TEXT, notice TEXT);
CREATE TABLE IF NOT EXISTS members(group_id INT, uid INT, PRIMARY KEY(group_id, uid));
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INT);
CREATE TABLE IF NOT EXISTS contacts(uid INTEGER PRIMARY KEY);
CREATE TABLE IF NOT EXISTS teams(uid INT, place INT, id INT, name TEXT, kind INT, PRIMARY KEY(uid, place));
CREATE TABLE IF NOT EXISTS friends(uid INT, fuid INT, team INT, remark TEXT, PRIMARY KEY(uid, fuid));
CREATE TABLE IF NOT EXISTS friend_requests(uid INT, from_uid INT, PRIMARY KEY(uid, from_uid));
CREATE TABLE IF NOT EXISTS friend_answers(seq INTEGER PRIMARY KEY AUTOINCREMENT, uid INT, from_uid INT,
                                          name TEXT, answer INT);
CREATE INDEX IF NOT EXISTS friend_answers_by_user ON friend_answers(uid, seq);
)";

// What the log calls each kind of waiting subject, one and many.
const char* const kSubjectNames[][2] = {{"user's contacts", "users' contacts"},
                                        {"group", "groups"},
                                        {"offline queue", "offline queues"},
                                        {"conversation's history", "conversations' history"}};

// While writing keeps failing, a changed waiting list is logged again no sooner than this after
// the last time it was logged.
constexpr auto kSayWaitingEvery = std::chrono::minutes(1);

// A NULL or empty blob yields an empty string.
std::string columnBytes(sqlite3_stmt* statement, int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
    return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                 : std::string();
}

std::u16string columnText(sqlite3_stmt* statement, int column) {
    return platform::fromUtf8(columnBytes(statement, column));
}

// Steps through the rows of a query, finalizing it at the end.
class Rows {
public:
    // A failed prepare leaves the statement null. next then returns false, so the query reads as
    // having no rows.
    Rows(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK)
            m_statement = nullptr;
    }
    ~Rows() { sqlite3_finalize(m_statement); }
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;
    bool next() { return m_statement && sqlite3_step(m_statement) == SQLITE_ROW; }
    int number(int column) const { return sqlite3_column_int(m_statement, column); }
    int64_t number64(int column) const { return sqlite3_column_int64(m_statement, column); }
    std::string bytes(int column) const { return columnBytes(m_statement, column); }
    std::u16string text(int column) const { return columnText(m_statement, column); }

private:
    sqlite3_stmt* m_statement = nullptr;
};

// Why what stands at `path` cannot be opened as the store; empty when it can, or when nothing
// stands there (`absent`), where a new one is made. SQLite would take an empty file, or one too
// short to begin as a store, for a new store, and the rename that puts a new store in place would
// replace a link to nothing (a store on a disk not mounted yet): what they held would be gone
// unsaid. This server never leaves such a file (makeStore), so another did.
std::string unservable(const std::string& path, bool& absent) {
    // Only a missing path counts as absent. Any other lstat failure falls through to stat, which
    // reports it.
    struct stat link {};
    absent = ::lstat(path.c_str(), &link) != 0 && errno == ENOENT;
    if (absent)
        return {};
    struct stat seen {};
    // stat follows links, so a link to nothing fails here and is named as such.
    if (::stat(path.c_str(), &seen) != 0)
        return S_ISLNK(link.st_mode) ? std::string("it links to nothing: ") + std::strerror(errno)
                                     : std::strerror(errno);
    if (!S_ISREG(seen.st_mode))
        return "it is not a file";
    if (seen.st_size == 0)
        return "the file is empty (0 bytes); a new store is made only where there is none";
    // Compares 16 bytes, the terminating zero included.
    static constexpr char kHeader[] = "SQLite format 3"; // with its terminating zero: 16 bytes
    char head[sizeof kHeader] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    // A file shorter than the header fails the length check and is left as it is.
    const ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    if (got != static_cast<ssize_t>(sizeof head) || std::memcmp(head, kHeader, sizeof head) != 0)
        return "the file is not a store (it does not begin as one); it is left as it is";
    return {};
}

} // namespace

// Commits whatever is still open in a transaction before closing.
ChatStore::~ChatStore() {
    commit();
    close();
}

// Statements are finalized before the database is closed. Closing the lock descriptor releases the
// flock.
void ChatStore::close() {
    for (auto& [sql, statement] : m_statements)
        sqlite3_finalize(statement);
    m_statements.clear();
    sqlite3_close(m_db);
    m_db = nullptr;
    if (m_lockFd != -1)
        ::close(m_lockFd); // and the folder's lock with it
    m_lockFd = -1;
}

bool ChatStore::open(const std::string& folder, std::string& error) {
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) {
        error = folder + ": " + made.message();
        return false;
    }
    if (!lockFolder(folder, error))
        return false;
    const std::string path = (std::filesystem::path(folder) / "chat.db").string();
    const auto refuse = [&](const std::string& why) {
        error = path + ": " + why;
        close();
        return false;
    };
    // The folder is ours alone now: a new store beside none is what a start killed while making
    // it left.
    platform::removeUnfinishedReplacements(path);
    bool absent = false;
    if (const std::string why = unservable(path, absent); !why.empty())
        return refuse(why);
    if (absent && !makeStore(path, error))
        return refuse("cannot be made: " + error);
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
        return refuse(m_db ? sqlite3_errmsg(m_db) : "cannot open");
    // Before anything is written to it: a page that cannot be read would make what it holds
    // (a team, a remark) silently give way to the site data's, and take no later change.
    std::string damage;
    if (!readsWhole(damage))
        return refuse("the file is damaged (" + damage + "); it is left as it is");
    // The write-ahead log keeps every commit once written, whenever the process ends; a
    // checkpoint brings it back to the file.
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL") || !exec(kSchema))
        return refuse(sqlite3_errmsg(m_db));
    // Found out now, not at each request: a file that takes nothing of what it is asked to keep.
    if (sqlite3_db_readonly(m_db, "main") != 0)
        return refuse("cannot be written (read-only)");
    if (!writable())
        return refuse("cannot be written: " + m_lastError);
    return true;
}

// makeFile hands a temporary path to the callback. The store is built there in one transaction
// with no journal, and only a callback returning true counts as made.
bool ChatStore::makeStore(const std::string& path, std::string& error) {
    error.clear();
    const bool made = platform::makeFile(path, [&](const std::string& temporary) {
        sqlite3* db = nullptr;
        // No journal beside the new file, which goes whole if its making fails; makeFile syncs it.
        const bool written =
            sqlite3_open_v2(temporary.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
                SQLITE_OK &&
            sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr,
                         nullptr) == SQLITE_OK &&
            sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!written)
            error = db ? sqlite3_errmsg(db) : "cannot open";
        // A failed close also counts as failure, even when every statement ran.
        return sqlite3_close(db) == SQLITE_OK && written;
    });
    // When makeFile failed outside the callback, errno gives the reason.
    if (!made && error.empty())
        error = std::strerror(errno);
    return made;
}

// LOCK_NB makes a second server fail at once. EWOULDBLOCK tells a lock held elsewhere apart from
// other errors.
bool ChatStore::lockFolder(const std::string& folder, std::string& error) {
    const std::string path = (std::filesystem::path(folder) / "chat.lock").string();
    m_lockFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockFd == -1) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0)
        return true;
    error = errno == EWOULDBLOCK ? folder + " is in use by another chat server (" + path + " is locked)"
                                 : path + ": " + std::strerror(errno);
    ::close(m_lockFd);
    m_lockFd = -1;
    return false;
}

// BEGIN IMMEDIATE takes the write lock at once, so a real row write in the meta table proves the
// file can be written at startup.
bool ChatStore::writable() {
    if (exec("BEGIN IMMEDIATE") && exec("INSERT OR REPLACE INTO meta(key, value) VALUES('written', 1)") &&
        exec("COMMIT"))
        return true;
    m_lastError = sqlite3_errmsg(m_db);
    exec("ROLLBACK");
    return false;
}

bool ChatStore::readsWhole(std::string& damage) {
    // integrity_check rather than quick_check: it also finds an index that no longer matches its
    // table (the order kept messages are read in), and on the demo site's largest stores it
    // costs well under a second at the start.
    Rows check(m_db, "PRAGMA integrity_check(1)");
    if (!check.next()) {
        damage = sqlite3_errmsg(m_db);
        return false;
    }
    damage = check.bytes(0);
    return damage == "ok";
}

bool ChatStore::exec(const char* sql) {
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void ChatStore::fail(const char* what) {
    std::fprintf(stderr, "sv_chatserver: chat.db: %s: %s\n", what, sqlite3_errmsg(m_db));
}

// Prepared statements are cached and reused. A failed prepare is logged, returns null and is not
// cached, so the next call tries again.
sqlite3_stmt* ChatStore::prepare(const char* sql) {
    const auto found = m_statements.find(sql);
    if (found != m_statements.end())
        return found->second;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        fail(sql);
        return nullptr;
    }
    m_statements.emplace(sql, statement);
    return statement;
}

// Nested calls join the open transaction. m_failed is reset only here, when a new transaction
// starts.
void ChatStore::begin() {
    if (m_inTransaction)
        return;
    m_inTransaction = true;
    m_failed = !exec("BEGIN");
}

// COMMIT is attempted only when no statement failed, and then m_lastError takes its error.
// Otherwise m_lastError already holds the failing statement's error. ROLLBACK runs only if a
// transaction is still open.
bool ChatStore::finish() {
    m_inTransaction = false;
    if (!m_failed && exec("COMMIT"))
        return true;
    if (!m_failed)
        m_lastError = sqlite3_errmsg(m_db);
    if (sqlite3_get_autocommit(m_db) == 0)
        exec("ROLLBACK");
    return false;
}

bool ChatStore::commit() {
    return settle(true);
}

// Settles earlier pending writes first, so write's changes commit or fail on their own. Failure
// does not put its subjects in the waiting set.
bool ChatStore::commitAlone(const std::function<void()>& write) {
    commit();
    write();
    return settle(false);
}

// Without a database or an open transaction, there is nothing to settle and the call succeeds.
// Touched subjects of a failed commit start waiting, when keepOnFailure is set. A committed whole
// write ends a subject's wait. A committed partial write changes nothing. For example, waiting
// contacts of uid 5 stay waiting after a committed addHistory, but not after a committed
// saveContacts for uid 5.
bool ChatStore::settle(bool keepOnFailure) {
    if (!m_db || !m_inTransaction)
        return true;
    const bool committed = finish();
    for (const auto& [subject, whole] : std::exchange(m_touched, {})) {
        if (!committed && keepOnFailure)
            m_waiting.insert(subject);
        else if (committed && whole)
            m_waiting.erase(subject); // written whole since it began to wait
    }
    report(committed);
    return committed;
}

bool ChatStore::rewriteWaiting(const std::function<void(const Subject&)>& write) {
    if (!m_db || m_waiting.empty())
        return true;
    // Earlier writes are committed apart, so the rewrite transaction holds only the waiting
    // subjects.
    commit(); // what came before is not part of it
    begin();
    for (const Subject& subject : std::set<Subject>(m_waiting))
        write(subject);
    // The rewrite covers what was touched during it, so m_touched is dropped either way. Subjects
    // keep waiting if the commit fails.
    const bool committed = finish();
    m_touched.clear();
    if (committed)
        m_waiting.clear();
    report(committed);
    return committed;
}

// Counts waiting subjects per kind, in kind order, giving for example "2 groups, 1 offline queue",
// or "nothing" when none wait.
std::string ChatStore::waitingText() const {
    std::map<Subject::Kind, std::size_t> counts;
    for (const Subject& subject : m_waiting)
        ++counts[subject.kind];
    std::string text;
    for (const auto& [kind, count] : counts)
        text += (text.empty() ? "" : ", ") + std::to_string(count) + " " +
                kSubjectNames[kind][count == 1 ? 0 : 1];
    return text.empty() ? "nothing" : text;
}

// The first failure is logged with the error and what waits. Recovery is logged only once nothing
// waits. While failing, a changed list is logged at once if the last log said nothing waited, and
// otherwise no more than once per kSayWaitingEvery. Cases that log nothing return before the
// last-said text and time are updated.
void ChatStore::report(bool committed) {
    const std::string waiting = waitingText();
    const auto now = std::chrono::steady_clock::now();
    if (committed && m_failing && m_waiting.empty()) {
        m_failing = false;
        std::fprintf(stderr, "sv_chatserver: chat.db is written again\n");
    } else if (!committed && !m_failing) {
        m_failing = true;
        std::fprintf(stderr,
                     "sv_chatserver: chat.db cannot be written (%s): a message or a change a member asks "
                     "for that it does not take is refused to its sender, the server's own changes "
                     "wait in memory; waiting to be written: %s\n",
                     m_lastError.c_str(), waiting.c_str());
    } else if (m_failing && waiting != m_saidWaiting &&
               (m_saidWaiting == "nothing" || now - m_saidAt >= kSayWaitingEvery)) {
        std::fprintf(stderr, "sv_chatserver: chat.db still cannot be written; waiting to be written: %s\n",
                     waiting.c_str());
    } else {
        return;
    }
    m_saidWaiting = waiting;
    m_saidAt = now;
}

void ChatStore::run(const char* sql, const std::vector<int64_t>& numbers,
                    const std::vector<std::string>& texts) {
    if (!m_db)
        return;
    // Opens a transaction if none is open, so every write joins the current batch.
    begin();
    // After a failed statement the transaction may be gone: nothing more runs in it.
    if (!m_failed)
        m_failed = !execute(sql, numbers, texts);
}

// A subject written whole once in a transaction stays marked whole, even if partial writes follow.
void ChatStore::touch(Subject subject, bool whole) {
    if (!m_db)
        return;
    bool& written = m_touched[subject];
    written = written || whole;
}

// Numbers are bound first, then texts, so every statement lists its numeric placeholders before
// its text ones. This is why saveContacts names name after kind. Texts are bound as static blobs
// and stay valid because the statement is reset before this returns.
bool ChatStore::execute(const char* sql, const std::vector<int64_t>& numbers,
                        const std::vector<std::string>& texts) {
    sqlite3_stmt* statement = prepare(sql);
    if (!statement)
        return false;
    int at = 1;
    for (int64_t n : numbers)
        sqlite3_bind_int64(statement, at++, n);
    for (const std::string& t : texts)
        sqlite3_bind_blob(statement, at++, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
    const bool done = sqlite3_step(statement) == SQLITE_DONE;
    if (!done)
        m_lastError = sqlite3_errmsg(m_db);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return done;
}

// The mark is set only by saveGroup. A store where no group was ever saved reports false.
bool ChatStore::hasGroups() {
    if (!m_db)
        return false;
    Rows saved(m_db, "SELECT value FROM meta WHERE key = 'groups'");
    return saved.next() && saved.number(0) == 1;
}

// Reads groups, then member rows, joined through a map from group id to position. Member rows of a
// group not read are dropped.
std::vector<ChatStore::GroupRow> ChatStore::groups() {
    std::vector<GroupRow> out;
    if (!m_db)
        return out;
    std::map<int, std::size_t> at;
    Rows rows(m_db, "SELECT id, kind, owner, name, intro, notice FROM chat_groups ORDER BY id");
    while (rows.next()) {
        at[rows.number(0)] = out.size();
        out.push_back(GroupRow{
            rows.number(0), rows.number(1), rows.number(2), rows.text(3), rows.text(4), rows.text(5), {}});
    }
    Rows members(m_db, "SELECT group_id, uid FROM members ORDER BY group_id, uid");
    while (members.next()) {
        const auto group = at.find(members.number(0));
        if (group != at.end())
            out[group->second].members.push_back(members.number(1));
    }
    return out;
}

std::vector<ChatStore::HistoryRow> ChatStore::history() {
    std::vector<HistoryRow> out;
    if (!m_db)
        return out;
    Rows rows(m_db, "SELECT kind, a, b, message FROM history ORDER BY seq");
    while (rows.next())
        out.push_back(HistoryRow{rows.number(0), rows.number(1), rows.number(2), rows.bytes(3)});
    return out;
}

// Reads each table in turn and attaches its rows to the uids read from contacts. Rows for uids
// absent there are dropped, and teams keep their stored order by place.
std::vector<ChatStore::ContactsRow> ChatStore::contacts() {
    std::vector<ContactsRow> out;
    if (!m_db)
        return out;
    std::map<int, std::size_t> at;
    Rows users(m_db, "SELECT uid FROM contacts ORDER BY uid");
    while (users.next()) {
        at[users.number(0)] = out.size();
        out.push_back(ContactsRow{users.number(0), {}, {}, {}, {}});
    }
    const auto of = [&](int uid) -> ContactsRow* {
        const auto found = at.find(uid);
        return found == at.end() ? nullptr : &out[found->second];
    };
    Rows teams(m_db, "SELECT uid, id, name, kind FROM teams ORDER BY uid, place");
    while (teams.next())
        if (ContactsRow* c = of(teams.number(0)))
            c->teams.push_back(TeamRow{teams.number(1), teams.text(2), teams.number(3)});
    Rows friends(m_db, "SELECT uid, fuid, team, remark FROM friends ORDER BY uid, fuid");
    while (friends.next())
        if (ContactsRow* c = of(friends.number(0)))
            c->friends.push_back(FriendRow{friends.number(1), friends.number(2), friends.text(3)});
    Rows requests(m_db, "SELECT uid, from_uid FROM friend_requests ORDER BY uid, from_uid");
    while (requests.next())
        if (ContactsRow* c = of(requests.number(0)))
            c->requestsFrom.push_back(requests.number(1));
    Rows answers(m_db, "SELECT uid, from_uid, name, answer FROM friend_answers ORDER BY uid, seq");
    while (answers.next())
        if (ContactsRow* c = of(answers.number(0)))
            c->answers.push_back(AnswerRow{answers.number(1), answers.text(2), answers.number(3)});
    return out;
}

std::vector<ChatStore::OfflineRow> ChatStore::offline() {
    std::vector<OfflineRow> out;
    if (!m_db)
        return out;
    // Within each user, returned messages come first, then the rest, each in seq order.
    Rows rows(m_db, "SELECT seq, uid, returned, message FROM offline ORDER BY uid, returned DESC, seq");
    while (rows.next())
        out.push_back(OfflineRow{rows.number64(0), rows.number(1), rows.number(2) != 0, rows.bytes(3)});
    return out;
}

void ChatStore::addHistory(int kind, int a, int b, const std::string& message) {
    touch(Subject{Subject::History, kind, a, b}, false);
    run("INSERT INTO history(kind, a, b, message) VALUES(?, ?, ?, ?)", {kind, a, b}, {message});
}

void ChatStore::dropOldestHistory(int kind, int a, int b) {
    touch(Subject{Subject::History, kind, a, b}, false);
    run("DELETE FROM history WHERE seq = (SELECT seq FROM history WHERE kind = ? AND a = ? AND b = ? "
        "ORDER BY seq LIMIT 1)",
        {kind, a, b});
}

void ChatStore::eraseHistory(int kind, int a, int b) {
    touch(Subject{Subject::History, kind, a, b}, false);
    run("DELETE FROM history WHERE kind = ? AND a = ? AND b = ?", {kind, a, b});
}

// The caller's seq is stored as given, so queue order survives a restart.
void ChatStore::addOffline(int64_t seq, int uid, bool front, const std::string& message) {
    touch(Subject{Subject::Offline, uid}, false);
    run("INSERT INTO offline(seq, uid, returned, message) VALUES(?, ?, ?, ?)", {seq, uid, front ? 1 : 0},
        {message});
}

void ChatStore::removeOffline(int uid, int64_t seq) {
    touch(Subject{Subject::Offline, uid}, false);
    run("DELETE FROM offline WHERE seq = ? AND uid = ?", {seq, uid});
}

void ChatStore::clearOffline(int uid) {
    touch(Subject{Subject::Offline, uid}, false);
    run("DELETE FROM offline WHERE uid = ?", {uid});
}

// Counts as a whole write. The group row is replaced, its member rows are rewritten, and the
// groups mark is set so later starts read groups from the store.
void ChatStore::saveGroup(const GroupRow& g) {
    touch(Subject{Subject::Group, g.id}, true);
    run("INSERT OR REPLACE INTO chat_groups(id, kind, owner, name, intro, notice) VALUES(?, ?, ?, ?, ?, ?)",
        {g.id, g.kind, g.owner},
        {platform::toUtf8(g.name), platform::toUtf8(g.intro), platform::toUtf8(g.notice)});
    run("DELETE FROM members WHERE group_id = ?", {g.id});
    for (int uid : g.members)
        run("INSERT INTO members(group_id, uid) VALUES(?, ?)", {g.id, uid});
    run("INSERT OR REPLACE INTO meta(key, value) VALUES('groups', ?)", {1});
}

void ChatStore::eraseGroup(int id) {
    touch(Subject{Subject::Group, id}, true);
    run("DELETE FROM members WHERE group_id = ?", {id});
    run("DELETE FROM chat_groups WHERE id = ?", {id});
}

// Erasing first marks the subject whole. The contacts row is kept even when the lists are empty,
// so restoreContacts still replaces the site data's for this user.
void ChatStore::saveContacts(const ContactsRow& c) {
    eraseContacts(c.uid);
    run("INSERT INTO contacts(uid) VALUES(?)", {c.uid});
    for (std::size_t place = 0; place < c.teams.size(); ++place) {
        const TeamRow& t = c.teams[place];
        run("INSERT INTO teams(uid, place, id, kind, name) VALUES(?, ?, ?, ?, ?)",
            {c.uid, static_cast<int64_t>(place), t.id, t.kind}, {platform::toUtf8(t.name)});
    }
    for (const FriendRow& f : c.friends)
        run("INSERT INTO friends(uid, fuid, team, remark) VALUES(?, ?, ?, ?)", {c.uid, f.uid, f.team},
            {platform::toUtf8(f.remark)});
    for (int from : c.requestsFrom)
        run("INSERT INTO friend_requests(uid, from_uid) VALUES(?, ?)", {c.uid, from});
    for (const AnswerRow& a : c.answers)
        run("INSERT INTO friend_answers(uid, from_uid, answer, name) VALUES(?, ?, ?, ?)",
            {c.uid, a.uid, a.answer}, {platform::toUtf8(a.name)});
}

// Counts as a whole write. It clears the user's rows in every contacts table.
void ChatStore::eraseContacts(int uid) {
    touch(Subject{Subject::Contacts, uid}, true);
    for (const char* sql : {"DELETE FROM contacts WHERE uid = ?", "DELETE FROM teams WHERE uid = ?",
                            "DELETE FROM friends WHERE uid = ?", "DELETE FROM friend_requests WHERE uid = ?",
                            "DELETE FROM friend_answers WHERE uid = ?"})
        run(sql, {uid});
}

} // namespace chatserver
