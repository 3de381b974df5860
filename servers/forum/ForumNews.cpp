#include "forumserver/ForumNews.h"
#include "forumserver/ForumServer.h"

#include <QJsonArray>

#include <algorithm>

namespace forum {
namespace {

std::string str(const QJsonObject& o, const char* key) {
    return o.value(key).toString().toStdString();
}

std::map<int, int> counts(const QJsonObject& o) {
    std::map<int, int> out;
    for (auto it = o.begin(); it != o.end(); ++it)
        out[it.key().toInt()] = it.value().toInt();
    return out;
}

template <class T, class Id> int nextId(const std::vector<T>& items, Id id) {
    int top = 0;
    for (const T& item : items)
        top = std::max(top, item.*id);
    return top + 1;
}

// The newest item above `seen`, or null.
template <class T, class Id> const T* newest(const std::vector<T>& items, Id id, int seen) {
    const T* best = nullptr;
    for (const T& item : items)
        if (item.*id > seen && (!best || item.*id > best->*id))
            best = &item;
    return best;
}

std::string element(const std::string& parent,
                    const std::vector<std::pair<std::string, std::string>>& children) {
    std::string xml = "<" + parent + ">";
    for (const auto& [name, text] : children)
        xml += "<" + name + ">" + xmlEscape(text) + "</" + name + ">";
    return xml + "</" + parent + ">";
}

std::string num(int n) {
    return std::to_string(n);
}

} // namespace

void ForumNews::load(const QJsonObject& forum) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const auto& v : forum.value("boards").toArray())
        m_boards.push_back({v.toObject().value("fid").toInt(), str(v.toObject(), "name")});
    for (const auto& v : forum.value("threads").toArray()) {
        const QJsonObject o = v.toObject();
        m_threads.push_back(
            {o.value("tid").toInt(), o.value("fid").toInt(), o.value("authorid").toInt(), str(o, "title")});
    }
    for (const auto& v : forum.value("posts").toArray()) {
        const QJsonObject o = v.toObject();
        m_posts.push_back(
            {o.value("tid").toInt(), o.value("pid").toInt(), o.value("authorid").toInt(), str(o, "text")});
    }
    for (const auto& v : forum.value("doings").toArray()) {
        const QJsonObject o = v.toObject();
        m_doings.push_back({o.value("doid").toInt(), o.value("uid").toInt(), str(o, "text")});
    }
    m_prompts = counts(forum.value("prompts").toObject());
    m_pms = counts(forum.value("pms").toObject());
    const QJsonObject a = forum.value("announcement").toObject();
    m_announcement = {a.value("code").toInt(), a.value("width").toInt(300), a.value("height").toInt(200),
                      str(a, "title"), str(a, "text")};
    m_pollInterval = forum.value("pollInterval").toInt(15);
    m_noshowSelf = forum.value("noshowSelf").toInt() != 0;
    m_popboxTime = forum.value("popboxTime").toInt(5);
}

int ForumNews::addThread(int fid, int authorid, const std::string& title) {
    std::lock_guard<std::mutex> lock(m_lock);
    const int tid = nextId(m_threads, &NewsThread::tid);
    m_threads.push_back({tid, fid, authorid, title});
    return tid;
}

int ForumNews::addPost(int tid, int authorid, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_lock);
    const int pid = nextId(m_posts, &NewsPost::pid);
    m_posts.push_back({tid, pid, authorid, text});
    return pid;
}

int ForumNews::addDoing(int uid, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_lock);
    const int doid = nextId(m_doings, &NewsDoing::doid);
    m_doings.push_back({doid, uid, text});
    return doid;
}

void ForumNews::setPrompts(int uid, int count) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_prompts[uid] = count;
}

void ForumNews::setPms(int uid, int count) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_pms[uid] = count;
}

void ForumNews::setAnnouncement(const Announcement& a) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_announcement = a;
}

void ForumNews::setPollInterval(int seconds) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_pollInterval = seconds;
}

void ForumNews::setNoshowSelf(bool noshow) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_noshowSelf = noshow;
}

void ForumNews::setPollDelayMs(int ms) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_pollDelayMs = ms;
}

int ForumNews::pollDelayMs() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pollDelayMs;
}

std::string ForumNews::newDataXml(int uid, int tid, int pid, int doid, int docid) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const NewsThread* thread = newest(m_threads, &NewsThread::tid, tid);
    const NewsPost* post = newest(m_posts, &NewsPost::pid, pid);
    const NewsDoing* doing = newest(m_doings, &NewsDoing::doid, doid);
    const auto count = [](const std::map<int, int>& m, int key) {
        const auto it = m.find(key);
        return it == m.end() ? 0 : it->second;
    };
    (void)docid; // this forum keeps no docs
    std::string xml = "<?xml version=\"1.0\" encoding=\"GBK\"?><NewData>";
    xml += element("ServerConfig", {{"updatetime", num(m_pollInterval)},
                                    {"noshow_self", m_noshowSelf ? "1" : "0"},
                                    {"popbox_time", num(m_popboxTime)}});
    xml += element("NewPrompt", {{"num", num(count(m_prompts, uid))}});
    xml += element("NewPm", {{"num", num(count(m_pms, uid))}});
    xml += element("Nounce", {{"code", num(m_announcement.code)},
                              {"DlgWidth", num(m_announcement.width)},
                              {"DlgHeight", num(m_announcement.height)},
                              {"DlgTitle", m_announcement.title}});
    xml += element("NewThread", {{"tid", num(thread ? thread->tid : 0)},
                                 {"authorid", num(thread ? thread->authorid : 0)}});
    xml +=
        element("NewDoing", {{"doid", num(doing ? doing->doid : 0)}, {"uid", num(doing ? doing->uid : 0)}});
    xml += element("NewDoc", {{"docid", "0"}});
    xml += element("NewPost", {{"tid", num(post ? post->tid : 0)},
                               {"pid", num(post ? post->pid : 0)},
                               {"authorid", num(post ? post->authorid : 0)}});
    return xml + "</NewData>";
}

std::vector<Board> ForumNews::boards() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_boards;
}

std::vector<NewsThread> ForumNews::threads(int fid) const {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<NewsThread> out;
    for (const NewsThread& t : m_threads)
        if (fid == 0 || t.fid == fid)
            out.push_back(t);
    return out;
}

bool ForumNews::thread(int tid, NewsThread& out) const {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const NewsThread& t : m_threads)
        if (t.tid == tid) {
            out = t;
            return true;
        }
    return false;
}

bool ForumNews::post(int pid, NewsPost& out) const {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const NewsPost& p : m_posts)
        if (p.pid == pid) {
            out = p;
            return true;
        }
    return false;
}

bool ForumNews::doing(int doid, NewsDoing& out) const {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const NewsDoing& d : m_doings)
        if (d.doid == doid) {
            out = d;
            return true;
        }
    return false;
}

std::vector<NewsDoing> ForumNews::doings() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_doings;
}

Announcement ForumNews::announcement(int code) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_announcement.code == code ? m_announcement : Announcement{};
}

int ForumNews::prompts(int uid) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_prompts.find(uid);
    return it == m_prompts.end() ? 0 : it->second;
}

int ForumNews::pms(int uid) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_pms.find(uid);
    return it == m_pms.end() ? 0 : it->second;
}

void ForumNews::addFriendship(int uid, int fid) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_friendships.emplace_back(uid, fid);
}

std::vector<std::pair<int, int>> ForumNews::friendships() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_friendships;
}

} // namespace forum
