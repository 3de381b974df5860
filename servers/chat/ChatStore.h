#pragma once
// The chat server's lasting state in one SQLite file, chat.db in its data folder: messages kept
// for users offline, the history of every conversation, the groups and rooms with their
// members, and each user's contacts (teams, friends with their team and remark, friend requests
// waiting for an answer, answers waiting for their requester). The core writes each change as
// it makes it; commit() ends the request's changes, so that nothing a request did is lost once
// it counts as done, even when the process is killed. The folder is this store's alone while it
// is open (a lock file, chat.lock). Not thread-safe: the core uses it under its own lock. A
// store that is not open keeps nothing.
//
// A commit the file does not take (a full disk) is undone whole; what it was about (a user's
// contacts, a group, an offline queue, a conversation) is noted as waiting, once however often
// it changed, and the core writes each waiting thing whole from memory when rewriteWaiting()
// is called. So no later request pays for the earlier ones, and what waits is bounded by what
// there is, not by how many changes were made.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace chatserver {

class ChatStore {
public:
    struct GroupRow {
        int id = 0;
        int kind = 0;
        int owner = 0;
        std::u16string name, intro, notice;
        std::vector<int> members;
    };
    struct HistoryRow {
        int kind = 0, a = 0, b = 0; // the conversation
        std::string message;        // the chat record's wire form
    };
    // Rows of one user's queue in their order: `front` rows first (newest put there first),
    // then the others, each part by seq.
    struct OfflineRow {
        int64_t seq = 0;
        int uid = 0;
        bool front = false;
        std::string message;
    };
    struct TeamRow {
        int id = 0;
        std::u16string name;
        int kind = 1;
    };
    struct FriendRow {
        int uid = 0;
        int team = 1;
        std::u16string remark;
    };
    struct AnswerRow {
        int uid = 0; // who answered
        std::u16string name;
        int answer = 0;
    };
    struct ContactsRow {
        int uid = 0;
        std::vector<TeamRow> teams; // in the user's order
        std::vector<FriendRow> friends;
        std::vector<int> requestsFrom;
        std::vector<AnswerRow> answers; // in the order they came
    };

    // What a change is about; a commit the file did not take leaves these waiting.
    struct Subject {
        enum Kind { Contacts, Group, Offline, History } kind;
        int a = 0, b = 0, c = 0; // uid; group id; uid; conversation (kind, a, b)
        bool operator<(const Subject& o) const {
            return std::tie(kind, a, b, c) < std::tie(o.kind, o.a, o.b, o.c);
        }
    };

    // Commits the changes of one request when it ends.
    class Batch {
    public:
        explicit Batch(ChatStore& store) : m_store(store) {}
        ~Batch() { m_store.commit(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        ChatStore& m_store;
    };

    ChatStore() = default;
    ~ChatStore();
    ChatStore(const ChatStore&) = delete;
    ChatStore& operator=(const ChatStore&) = delete;

    // Opens (or makes) chat.db in the folder, which is made when missing; false, with the
    // reason, when another store holds the folder, or the file is empty (a new one is made only
    // where there is none), damaged (SQLite's check of the whole file) or cannot be written: the
    // file is then left as it is. A file of the earlier form (without contacts) gets the new
    // tables and keeps what it holds.
    bool open(const std::string& folder, std::string& error);
    bool isOpen() const { return m_db != nullptr; }

    // What the last run left: groups (once any were saved), the contacts of each user whose
    // contacts were ever saved, history and offline messages, each in the order they were kept.
    bool hasGroups();
    std::vector<GroupRow> groups();
    std::vector<ContactsRow> contacts();
    std::vector<HistoryRow> history();
    std::vector<OfflineRow> offline();

    void addHistory(int kind, int a, int b, const std::string& message);
    void dropOldestHistory(int kind, int a, int b);
    void eraseHistory(int kind, int a, int b);
    // Offline rows carry the seq the core gives them, never used twice.
    void addOffline(int64_t seq, int uid, bool front, const std::string& message);
    void removeOffline(int uid, int64_t seq);
    void clearOffline(int uid);
    void saveGroup(const GroupRow& group);
    void eraseGroup(int id);
    // The user's contacts, whole, in place of what was kept before.
    void saveContacts(const ContactsRow& contacts);
    void eraseContacts(int uid);

    // Makes every change since the last commit lasting; false when the file did not take them:
    // they are undone in the file, and what they were about waits.
    bool commit();
    // Commits what came before, then the changes `write` makes, in a transaction of their own;
    // false when the file did not take those: they are undone in the file and do not wait (the
    // caller refuses or keeps for later what they were for, and leaves its memory as it was).
    bool commitAlone(const std::function<void()>& write);
    // What waits for the file, and in words for the log ("2 groups, 1 offline queue").
    const std::set<Subject>& waiting() const { return m_waiting; }
    std::string waitingText() const;
    // Writes each waiting subject whole (`write` makes its changes from memory, and commits
    // nothing) in one transaction, with one commit; false, with everything still waiting, when
    // the file does not take it.
    bool rewriteWaiting(const std::function<void(const Subject&)>& write);

private:
    // Runs one statement with the bound values, inside the current request's transaction.
    void run(const char* sql, const std::vector<int64_t>& numbers,
             const std::vector<std::string>& texts = {});
    // The statements since the last commit change `subject`; `whole` when they write all of it.
    void touch(Subject subject, bool whole);
    bool execute(const char* sql, const std::vector<int64_t>& numbers, const std::vector<std::string>& texts);
    void begin();
    // Ends the transaction; false, with everything in it undone, when it could not be committed.
    bool finish();
    // Commits; on failure what the changes were about waits, or not.
    bool settle(bool keepOnFailure);
    // Says in the log when writing fails, what waits meanwhile, and when it works again.
    void report(bool committed);
    void close();
    bool exec(const char* sql);
    bool lockFolder(const std::string& folder, std::string& error);
    // A new chat.db at `path` with its tables, made whole under another name and renamed into
    // place: no crash leaves an empty chat.db, which the next start would refuse.
    static bool makeStore(const std::string& path, std::string& error);
    // SQLite's check of the whole file; false, with its first finding, when a page cannot be read.
    bool readsWhole(std::string& damage);
    // A first write, so that a file that cannot be written stops the start and not each request.
    bool writable();
    sqlite3_stmt* prepare(const char* sql);
    void fail(const char* what);

    sqlite3* m_db = nullptr;
    int m_lockFd = -1;
    bool m_inTransaction = false;
    bool m_failed = false;  // a statement of the transaction failed: it cannot commit
    bool m_failing = false; // the last commit failed (said once, and once when it passes)
    std::string m_lastError;
    std::map<Subject, bool> m_touched; // by the transaction: whether it writes the subject whole
    std::set<Subject> m_waiting;       // subjects of commits the file did not take
    std::string m_saidWaiting;         // what the log said waits, and when
    std::chrono::steady_clock::time_point m_saidAt;
    std::map<const char*, sqlite3_stmt*> m_statements; // prepared once, by their text
};

} // namespace chatserver
