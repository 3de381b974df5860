#pragma once
// The chat server's lasting state in one SQLite file, chat.db in its data folder: messages kept
// for users offline, the history of every conversation, and the groups and rooms with their
// members. The core writes each change as it makes it; commit() ends the request's changes, so
// that nothing a request did is lost once it counts as done, even when the process is killed.
// Not thread-safe: the core uses it under its own lock. A store that is not open keeps nothing.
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

    // Opens (or makes) chat.db in the folder, which is made when missing.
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
    // Makes every change since the last commit lasting.
    void commit();

private:
    // Runs one statement with the bound values, inside the current request's transaction.
    void run(const char* sql, const std::vector<int64_t>& numbers,
             const std::vector<std::string>& texts = {});
    void begin();
    bool exec(const char* sql);
    sqlite3_stmt* prepare(const char* sql);
    void fail(const char* what);

    sqlite3* m_db = nullptr;
    bool m_inTransaction = false;
    std::map<const char*, sqlite3_stmt*> m_statements; // prepared once, by their text
};

} // namespace chatserver
