#pragma once
// The chat server's lasting state in one SQLite file, chat.db in its data folder: messages kept
// for users offline, the history of every conversation, and the groups and rooms with their
// members. The core writes each change as it makes it; commit() ends the request's changes, so
// that nothing a request did is lost once it counts as done, even when the process is killed.
// Changes that could not be committed (a full disk) are kept and written again, before any
// newer ones, by the next commit. The folder is this store's alone while it is open (a lock
// file, chat.lock). Not thread-safe: the core uses it under its own lock. A store that is not
// open keeps nothing.
#include <cstdint>
#include <map>
#include <string>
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
    struct OfflineRow {
        int uid = 0;
        bool returned = false; // handed back by a connection that went: before the others
        std::string message;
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
    // reason, when another store holds the folder or the file cannot be written.
    bool open(const std::string& folder, std::string& error);
    bool isOpen() const { return m_db != nullptr; }

    // What the last run left: groups (once any were saved), history and offline messages,
    // each in the order they were kept.
    bool hasGroups();
    std::vector<GroupRow> groups();
    std::vector<HistoryRow> history();
    std::vector<OfflineRow> offline();

    void addHistory(int kind, int a, int b, const std::string& message);
    void dropOldestHistory(int kind, int a, int b);
    void eraseHistory(int kind, int a, int b);
    void addOffline(int uid, bool returned, const std::string& message);
    void dropOldestOffline(int uid);
    void clearOffline(int uid);
    void saveGroup(const GroupRow& group);
    void eraseGroup(int id);
    // Makes every change since the last commit lasting, with those that waited from before;
    // false when the file did not take them: they wait for the next commit.
    bool commit();
    // The same, but the changes since the last commit are dropped when the file does not take
    // them (those that waited from before still wait): the caller refuses what they were for.
    bool commitOrDrop();

private:
    struct Statement {
        const char* sql;
        std::vector<int64_t> numbers;
        std::vector<std::string> texts;
    };
    // Runs one statement with the bound values, inside the current request's transaction.
    void run(const char* sql, const std::vector<int64_t>& numbers,
             const std::vector<std::string>& texts = {});
    bool execute(const Statement& statement);
    void begin();
    // Ends the transaction; false, with everything in it undone, when it could not be committed.
    bool finish();
    // Commits; on failure the changes since the last commit wait for the next one, or are dropped.
    bool settle(bool keepOnFailure);
    void close();
    bool exec(const char* sql);
    bool lockFolder(const std::string& folder, std::string& error);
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
    std::vector<Statement> m_batch;   // the statements since the last commit
    std::vector<Statement> m_waiting; // statements of commits the file did not take, in order
    std::map<const char*, sqlite3_stmt*> m_statements; // prepared once, by their text
};

} // namespace chatserver
