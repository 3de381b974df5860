#pragma once
// What the forum has to say while the client runs: boards, threads, replies, doings, unread
// reminders and short messages, the announcement, and the friendships made. It starts from the
// data file's "forum" object and changes while the server runs (the admin action news_admin,
// or a test calling the add operations). Shared by the server's threads behind one lock.
//
//   "forum": { "boards": [ {"fid": 2, "name": "灌水区"} ],
//              "threads": [ {"tid": 1, "fid": 2, "authorid": 1, "title": "..."} ],
//              "posts": [ {"tid": 1, "pid": 1, "authorid": 2, "text": "..."} ],
//              "doings": [ {"doid": 1, "uid": 1, "text": "..."} ],
//              "prompts": {"1": 2}, "pms": {"1": 1},
//              "announcement": {"code": 0, "width": 300, "height": 200, "title": "", "text": ""},
//              "pollInterval": 15, "noshowSelf": 0, "popboxTime": 5 }
#include <QJsonObject>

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
};

struct NewsPost {
    int tid = 0;
    int pid = 0;
    int authorid = 0;
    std::string text;
};

struct NewsDoing {
    int doid = 0;
    int uid = 0;
    std::string text;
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

class ForumNews {
public:
    void load(const QJsonObject& forum);

    // Each returns the new item's id (one above the largest so far).
    int addThread(int fid, int authorid, const std::string& title);
    int addPost(int tid, int authorid, const std::string& text);
    int addDoing(int uid, const std::string& text);
    void setPrompts(int uid, int count);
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
    bool post(int pid, NewsPost& out) const;
    bool doing(int doid, NewsDoing& out) const;
    std::vector<NewsDoing> doings() const;
    Announcement announcement(int code) const;
    int prompts(int uid) const;
    int pms(int uid) const;

    void addFriendship(int uid, int fid);
    std::vector<std::pair<int, int>> friendships() const;

private:
    mutable std::mutex m_lock;
    std::vector<Board> m_boards;
    std::vector<NewsThread> m_threads;
    std::vector<NewsPost> m_posts;
    std::vector<NewsDoing> m_doings;
    std::map<int, int> m_prompts;
    std::map<int, int> m_pms;
    Announcement m_announcement;
    int m_pollInterval = 15;
    bool m_noshowSelf = false;
    int m_popboxTime = 5;
    int m_pollDelayMs = 0;
    std::vector<std::pair<int, int>> m_friendships;
};

// The forum actions of the forum windows, the pop-up notices, the thread list and the member
// cards: the poll (get_server_new_data), the board list, the member card figures, accepting a
// friend, the admin action news_admin (administrators only), and the pages these windows open.
void registerForumActions(ForumServer& server);

} // namespace forum
