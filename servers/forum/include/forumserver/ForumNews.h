#pragma once
// What the forum has to say while the client runs: boards, threads, replies, doings and their
// comments, short messages, unread reminders, feedback, the announcement, the friendships
// (the site data's, with those made and ended since) and who is online. It starts from the data file's
// "forum" object and changes while the server runs (the forms of the forum's pages, the admin action
// news_admin, or a test calling the add operations). With a data folder attached, what members write is kept
// in its file "forum.json" and read back at the next start. Shared by the server's threads behind one lock.
//
//   "forum": { "boards": [ {"fid": 2, "name": "灌水区"} ],
//              "threads": [ {"tid": 1, "fid": 2, "authorid": 1, "title": "...", "message": "..."} ],
//              "posts": [ {"tid": 1, "pid": 1, "authorid": 2, "text": "..."} ],
//              "doings": [ {"doid": 1, "uid": 1, "text": "..."} ],
//              "comments": [ {"docid": 1, "doid": 1, "upid": 0, "uid": 2, "text": "..."} ],
//              "messages": [ {"pmid": 1, "from": 2, "to": 1, "text": "...", "unread": true} ],
//              "prompts": {"1": 2}, "pms": {"1": 1},
//              "announcement": {"code": 0, "width": 300, "height": 200, "title": "", "text": ""},
//              "pollInterval": 15, "noshowSelf": 0, "popboxTime": 5 }
//
// Items may carry "time" (seconds since 1970, UTC).
#include "sitedata/Friendships.h"

#include <QJsonObject>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace forum {

class ForumServer;

struct NewsThread {
    int tid = 0;
    int fid = 0;
    int authorid = 0;
    std::string title;
    std::string message;
    std::int64_t time = 0;
};

struct NewsPost {
    int tid = 0;
    int pid = 0;
    int authorid = 0;
    std::string text;
    std::int64_t time = 0;
};

struct NewsDoing {
    int doid = 0;
    int uid = 0;
    std::string text;
    std::int64_t time = 0;
};

// A comment on a doing (upid: the comment it answers, 0 for the doing itself).
struct NewsComment {
    int docid = 0;
    int doid = 0;
    int upid = 0;
    int uid = 0;
    std::string text;
    std::int64_t time = 0;
};

struct NewsMessage {
    int pmid = 0;
    int from = 0;
    int to = 0;
    std::string text;
    std::int64_t time = 0;
    bool unread = true;
};

struct NewsFeedback {
    int id = 0;
    int uid = 0;
    std::string text;
    std::int64_t time = 0;
};

struct Announcement {
    int code = 0;
    int width = 300;
    int height = 200;
    std::string title;
    std::string text;
};

struct Board {
    int fid = 0;
    std::string name;
};

// One conversation of a member's short messages.
struct Conversation {
    int peer = 0;
    int unread = 0;
    NewsMessage last;
};

class ForumNews {
public:
    static constexpr const char* StoreFileName = sitedata::ForumStoreFileName;
    // Items of one kind the forum keeps at most; adding more is refused.
    static constexpr std::size_t MaxItems = 20000;
    // A member counts as online this long after the last request that showed the account.
    static constexpr std::int64_t OnlineHoldSeconds = 300;

    // The data file's "forum" object and the friendships of its site data.
    void load(const QJsonObject& forum, const std::vector<sitedata::Friend>& siteFriends = {});
    // Reads what was written before from the folder's forum.json (when there is one) in place
    // of the data file's items, and keeps every change there from then on. False with a reason
    // when the file exists but cannot be read.
    bool attachStore(const std::string& folder, std::string* error = nullptr);

    // Each returns the new item's id (one above the largest so far); 0 when the forum holds
    // as many as it keeps or the store could not keep it (then nothing changed).
    int addThread(int fid, int authorid, const std::string& title, const std::string& message = {});
    int addPost(int tid, int authorid, const std::string& text);
    int addDoing(int uid, const std::string& text);
    int addComment(int doid, int upid, int uid, const std::string& text);
    int addMessage(int from, int to, const std::string& text);
    int addFeedback(int uid, const std::string& text);
    void setPrompts(int uid, int count);
    // One more unread reminder for `uid` (a comment on a doing, a reply to a thread).
    void remind(int uid);
    void setPms(int uid, int count);
    void setAnnouncement(const Announcement& a);
    void setPollInterval(int seconds);
    void setNoshowSelf(bool noshow);
    // Every poll answers only after this long (a slow forum).
    void setPollDelayMs(int ms);
    int pollDelayMs() const;

    // The poll reply for `uid` that has seen up to the given ids.
    std::string newDataXml(int uid, int tid, int pid, int doid, int docid) const;

    std::vector<Board> boards() const;
    std::vector<NewsThread> threads(int fid) const; // fid 0: every board
    bool thread(int tid, NewsThread& out) const;
    std::vector<NewsPost> posts(int tid) const;
    bool post(int pid, NewsPost& out) const;
    bool doing(int doid, NewsDoing& out) const;
    std::vector<NewsDoing> doings() const;
    std::vector<NewsComment> comments(int doid) const;
    Announcement announcement(int code) const;
    int prompts(int uid) const;
    // Unread short messages: the count the forum was given plus the messages not yet read.
    int pms(int uid) const;
    // The messages between two members, oldest first; those to `reader` count as read now.
    std::vector<NewsMessage> readConversation(int reader, int peer);
    std::vector<Conversation> conversations(int uid) const;
    std::vector<NewsFeedback> feedback(int uid) const;

    // Once for each pair, whichever side accepts (up to MaxItems). False, with nothing changed,
    // when the forum holds as many as it keeps or the store could not keep the new one.
    bool addFriendship(int uid, int fid);
    // Ends the pair's friendship, made here or given by the site data. False, with nothing
    // changed, when the store could not keep the change; true when they were not friends.
    bool endFriendship(int uid, int fid);
    bool areFriends(int a, int b) const;
    std::vector<int> friendsOf(int uid) const;
    // Those made since the site data, as first made.
    std::vector<std::pair<int, int>> friendships() const;

    // Notes that `uid` showed its account at `now`; who did so within the hold time of `now`.
    void seen(int uid, std::int64_t now);
    std::vector<std::pair<int, std::int64_t>> online(std::int64_t now) const;

private:
    template <class T, class Id> int append(std::vector<T>& items, Id id, T item);
    template <class Change> bool changeFriends(Change change);
    bool saveLocked() const;
    void loadItems(const QJsonObject& forum);

    mutable std::mutex m_lock;
    std::vector<Board> m_boards;
    std::vector<NewsThread> m_threads;
    std::vector<NewsPost> m_posts;
    std::vector<NewsDoing> m_doings;
    std::vector<NewsComment> m_comments;
    std::vector<NewsMessage> m_messages;
    std::vector<NewsFeedback> m_feedback;
    std::map<int, int> m_prompts;
    std::map<int, int> m_pms;
    Announcement m_announcement;
    int m_pollInterval = 15;
    bool m_noshowSelf = false;
    int m_popboxTime = 5;
    int m_pollDelayMs = 0;
    sitedata::Friendships m_friends;
    std::map<int, std::int64_t> m_seen;
    std::string m_storeFile; // empty: nothing is kept
};

// The forum actions of the forum windows, the pop-up notices, the thread list and the member
// cards: the poll (get_server_new_data), the board list, the member card figures, accepting a
// friend, the admin action news_admin (administrators only), and the pages these windows open.
void registerForumActions(ForumServer& server);

} // namespace forum
