/*
 * Keeps the forum's member-written items (threads, posts, doings, comments, private messages,
 * feedback), per-member reminder and message counts, friendships and last-seen times in memory
 * behind one mutex, and answers queries from them. load reads boards, settings and items from a
 * data object. attachStore may then replace the items with a stored JSON file and remembers its
 * path, so that each later change rewrites that whole file through saveLocked. Writes go through
 * append or changeFriends, which undo the in-memory change when saving fails. newDataXml builds
 * the polling reply: settings, counts, and the newest item above each id the client already knows.
 */
#include "forumserver/ForumNews.h"
#include "forumserver/ForumServer.h"

#include "sitedata/Members.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <ctime>
#include <iterator>

namespace forum {
namespace {

// A missing or non-string key gives an empty string, because QJsonValue::toString returns an empty
// string for such values.
std::string str(const QJsonObject& o, const char* key) {
    return o.value(key).toString().toStdString();
}

QString qstr(const std::string& text) {
    return QString::fromStdString(text);
}

// Times are kept as JSON doubles; a missing "time" reads as 0.
std::int64_t when(const QJsonObject& o) {
    return static_cast<std::int64_t>(o.value("time").toDouble());
}

// Turns an object keyed by uid text into a map. A key that isn't a number becomes uid 0 through
// toInt. Keys "5" and "05" both land on uid 5, and the later one in key order wins.
std::map<int, int> counts(const QJsonObject& o) {
    std::map<int, int> out;
    for (auto it = o.begin(); it != o.end(); ++it)
        out[it.key().toInt()] = it.value().toInt();
    return out;
}

// The inverse of counts: each uid becomes its decimal text key, so a saved map reads back the
// same.
QJsonObject countsJson(const std::map<int, int>& m) {
    QJsonObject o;
    for (const auto& [uid, n] : m)
        o.insert(QString::number(uid), n);
    return o;
}

// Returns one above the largest id, or 1 for an empty list; ids 3 and 7 give 8. Gaps are never
// reused. `id` is a pointer to the id member.
template <class T, class Id> int nextId(const std::vector<T>& items, Id id) {
    int top = 0;
    for (const T& item : items)
        top = std::max(top, item.*id);
    return top + 1;
}

// The newest item above `seen`, or null.
template <class T, class Id> const T* newest(const std::vector<T>& items, Id id, int seen) {
    // A single linear scan. With seen 5 and ids 4, 9, 6 it keeps 9; with no id above 5 it returns
    // null.
    const T* best = nullptr;
    for (const T& item : items)
        if (item.*id > seen && (!best || item.*id > best->*id))
            best = &item;
    return best;
}

// A missing key or a non-array gives an empty list. A non-object entry is read from an empty
// object, which yields zero ids and empty text.
template <class T, class Read> std::vector<T> readList(const QJsonObject& forum, const char* key, Read read) {
    std::vector<T> out;
    for (const auto& v : forum.value(key).toArray())
        out.push_back(read(v.toObject()));
    return out;
}

template <class T, class Write> QJsonArray writeList(const std::vector<T>& items, Write write) {
    QJsonArray out;
    for (const T& item : items)
        out.append(write(item));
    return out;
}

// The braced list is positional, so its order must match NewsThread's members: tid, fid, authorid,
// title, message, time.
NewsThread readThread(const QJsonObject& o) {
    return {o.value("tid").toInt(), o.value("fid").toInt(), o.value("authorid").toInt(),
            str(o, "title"),        str(o, "message"),      when(o)};
}
NewsPost readPost(const QJsonObject& o) {
    return {o.value("tid").toInt(), o.value("pid").toInt(), o.value("authorid").toInt(), str(o, "text"),
            when(o)};
}
NewsDoing readDoing(const QJsonObject& o) {
    return {o.value("doid").toInt(), o.value("uid").toInt(), str(o, "text"), when(o)};
}
NewsComment readComment(const QJsonObject& o) {
    return {o.value("docid").toInt(), o.value("doid").toInt(), o.value("upid").toInt(),
            o.value("uid").toInt(),   str(o, "text"),          when(o)};
}
// "unread" defaults to true when absent, so stored messages without the flag count as unread.
NewsMessage readMessage(const QJsonObject& o) {
    return {o.value("pmid").toInt(),
            o.value("from").toInt(),
            o.value("to").toInt(),
            str(o, "text"),
            when(o),
            o.value("unread").toBool(true)};
}
NewsFeedback readFeedback(const QJsonObject& o) {
    return {o.value("id").toInt(), o.value("uid").toInt(), str(o, "text"), when(o)};
}

// Uses the same keys readThread reads, so a thread written to the store reads back unchanged. The
// time goes out as a double to fit JSON numbers.
QJsonObject threadJson(const NewsThread& t) {
    return {{"tid", t.tid},
            {"fid", t.fid},
            {"authorid", t.authorid},
            {"title", qstr(t.title)},
            {"message", qstr(t.message)},
            {"time", static_cast<double>(t.time)}};
}
QJsonObject postJson(const NewsPost& p) {
    return {{"tid", p.tid},
            {"pid", p.pid},
            {"authorid", p.authorid},
            {"text", qstr(p.text)},
            {"time", static_cast<double>(p.time)}};
}
QJsonObject doingJson(const NewsDoing& d) {
    return {{"doid", d.doid}, {"uid", d.uid}, {"text", qstr(d.text)}, {"time", static_cast<double>(d.time)}};
}
QJsonObject commentJson(const NewsComment& c) {
    return {{"docid", c.docid}, {"doid", c.doid},       {"upid", c.upid},
            {"uid", c.uid},     {"text", qstr(c.text)}, {"time", static_cast<double>(c.time)}};
}
QJsonObject messageJson(const NewsMessage& m) {
    return {{"pmid", m.pmid},
            {"from", m.from},
            {"to", m.to},
            {"text", qstr(m.text)},
            {"time", static_cast<double>(m.time)},
            {"unread", m.unread}};
}
QJsonObject feedbackJson(const NewsFeedback& f) {
    return {{"id", f.id}, {"uid", f.uid}, {"text", qstr(f.text)}, {"time", static_cast<double>(f.time)}};
}

// Builds flat XML of the form <parent><name>text</name>…</parent>. Only the child text passes
// through xmlEscape; tag names go in as given, so they must be plain tag names.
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

// Unlike operator[], a missing key gives 0 without inserting an entry, which keeps const callers
// const.
int countOf(const std::map<int, int>& m, int key) {
    const auto it = m.find(key);
    return it == m.end() ? 0 : it->second;
}

} // namespace

// Boards are appended here rather than replaced. m_friends is rebuilt from the site list before
// loadItems calls its read on the forum data. Missing settings take defaults: announcement 300 by
// 200, poll interval 15, pop-box time 5.
void ForumNews::load(const QJsonObject& forum, const std::vector<sitedata::Friend>& siteFriends) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_friends = sitedata::Friendships(siteFriends);
    for (const auto& v : forum.value("boards").toArray())
        m_boards.push_back({v.toObject().value("fid").toInt(), str(v.toObject(), "name")});
    loadItems(forum);
    const QJsonObject a = forum.value("announcement").toObject();
    m_announcement = {a.value("code").toInt(), a.value("width").toInt(300), a.value("height").toInt(200),
                      str(a, "title"), str(a, "text")};
    m_pollInterval = forum.value("pollInterval").toInt(15);
    m_noshowSelf = forum.value("noshowSelf").toInt() != 0;
    m_popboxTime = forum.value("popboxTime").toInt(5);
}

// The items members write, from the data file or the store.
void ForumNews::loadItems(const QJsonObject& forum) {
    // Each list and count map is replaced wholly. Both callers already hold m_lock.
    m_threads = readList<NewsThread>(forum, "threads", readThread);
    m_posts = readList<NewsPost>(forum, "posts", readPost);
    m_doings = readList<NewsDoing>(forum, "doings", readDoing);
    m_comments = readList<NewsComment>(forum, "comments", readComment);
    m_messages = readList<NewsMessage>(forum, "messages", readMessage);
    m_feedback = readList<NewsFeedback>(forum, "feedback", readFeedback);
    m_prompts = counts(forum.value("prompts").toObject());
    m_pms = counts(forum.value("pms").toObject());
    m_friends.read(forum);
}

// When the file doesn't exist, the loaded data stays, and later saves target this path. An
// unopenable file, one over ForumStoreMaxBytes, or one that doesn't hold a JSON object gives false
// with a message. In that case m_storeFile keeps its old value.
bool ForumNews::attachStore(const std::string& folder, std::string* error) {
    const QString path = QDir(qstr(folder)).filePath(StoreFileName);
    QFile file(path);
    std::lock_guard<std::mutex> lock(m_lock);
    if (file.exists()) {
        QJsonParseError parseError{};
        const QJsonDocument stored =
            file.open(QIODevice::ReadOnly) && file.size() <= sitedata::ForumStoreMaxBytes
                ? QJsonDocument::fromJson(file.readAll(), &parseError)
                : QJsonDocument();
        if (!stored.isObject()) {
            if (error)
                *error = "cannot read " + path.toStdString();
            return false;
        }
        loadItems(stored.object());
    }
    m_storeFile = path.toStdString();
    return true;
}

// The caller must hold m_lock. With no store attached it reports success, so changes stay in
// memory only. Each call writes the whole state, but never the online times, announcement or poll
// settings.
bool ForumNews::saveLocked() const {
    if (m_storeFile.empty())
        return true;
    QJsonObject forum{{"threads", writeList(m_threads, threadJson)},
                      {"posts", writeList(m_posts, postJson)},
                      {"doings", writeList(m_doings, doingJson)},
                      {"comments", writeList(m_comments, commentJson)},
                      {"messages", writeList(m_messages, messageJson)},
                      {"feedback", writeList(m_feedback, feedbackJson)},
                      {"prompts", countsJson(m_prompts)},
                      {"pms", countsJson(m_pms)}};
    m_friends.write(forum);
    return sitedata::replaceJsonFile(m_storeFile, forum);
}

// Gives the item the next id and keeps it, or leaves everything as it was.
template <class T, class Id> int ForumNews::append(std::vector<T>& items, Id id, T item) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (items.size() >= MaxItems)
        return 0;
    item.*id = nextId(items, id);
    items.push_back(std::move(item));
    if (!saveLocked()) {
        items.pop_back();
        return 0;
    }
    return items.back().*id;
}

int ForumNews::addThread(int fid, int authorid, const std::string& title, const std::string& message) {
    // The 0 passed as tid is only a placeholder; append overwrites it with the next id. The same
    // holds for the other add methods below.
    return append(m_threads, &NewsThread::tid,
                  NewsThread{0, fid, authorid, title, message, std::time(nullptr)});
}

int ForumNews::addPost(int tid, int authorid, const std::string& text) {
    return append(m_posts, &NewsPost::pid, NewsPost{tid, 0, authorid, text, std::time(nullptr)});
}

int ForumNews::addDoing(int uid, const std::string& text) {
    return append(m_doings, &NewsDoing::doid, NewsDoing{0, uid, text, std::time(nullptr)});
}

int ForumNews::addComment(int doid, int upid, int uid, const std::string& text) {
    return append(m_comments, &NewsComment::docid, NewsComment{0, doid, upid, uid, text, std::time(nullptr)});
}

int ForumNews::addMessage(int from, int to, const std::string& text) {
    // A new message starts unread, so it counts in pms for its receiver until readConversation
    // marks it.
    return append(m_messages, &NewsMessage::pmid, NewsMessage{0, from, to, text, std::time(nullptr), true});
}

int ForumNews::addFeedback(int uid, const std::string& text) {
    return append(m_feedback, &NewsFeedback::id, NewsFeedback{0, uid, text, std::time(nullptr)});
}

void ForumNews::setPrompts(int uid, int count) {
    std::lock_guard<std::mutex> lock(m_lock);
    // The count is overwritten, not added to. The result of the save is not checked.
    m_prompts[uid] = count;
    saveLocked();
}

void ForumNews::remind(int uid) {
    std::lock_guard<std::mutex> lock(m_lock);
    // operator[] starts a new uid at 0, so the first remind makes the count 1.
    ++m_prompts[uid];
    saveLocked();
}

void ForumNews::setPms(int uid, int count) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_pms[uid] = count;
    saveLocked();
}

void ForumNews::setAnnouncement(const Announcement& a) {
    std::lock_guard<std::mutex> lock(m_lock);
    // This and the setters below change memory only; saveLocked does not write these values.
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
    // Read before taking m_lock, because pms locks the same std::mutex itself and a std::mutex
    // can't be locked twice by one thread.
    const int unreadPms = pms(uid);
    std::lock_guard<std::mutex> lock(m_lock);
    // Each lookup reports the newest item above the id the client sent. Example: client tid 10
    // with threads 8, 11 and 12 gives 12 and its author; with no thread above 10 the XML says tid
    // 0.
    const NewsThread* thread = newest(m_threads, &NewsThread::tid, tid);
    const NewsPost* post = newest(m_posts, &NewsPost::pid, pid);
    const NewsDoing* doing = newest(m_doings, &NewsDoing::doid, doid);
    const NewsComment* comment = newest(m_comments, &NewsComment::docid, docid);
    std::string xml = "<?xml version=\"1.0\" encoding=\"GBK\"?><NewData>";
    xml += element("ServerConfig", {{"updatetime", num(m_pollInterval)},
                                    {"noshow_self", m_noshowSelf ? "1" : "0"},
                                    {"popbox_time", num(m_popboxTime)}});
    xml += element("NewPrompt", {{"num", num(countOf(m_prompts, uid))}});
    xml += element("NewPm", {{"num", num(unreadPms)}});
    // Only the announcement's code, size and title go out here; the text is fetched later through
    // announcement(code).
    xml += element("Nounce", {{"code", num(m_announcement.code)},
                              {"DlgWidth", num(m_announcement.width)},
                              {"DlgHeight", num(m_announcement.height)},
                              {"DlgTitle", m_announcement.title}});
    xml += element("NewThread", {{"tid", num(thread ? thread->tid : 0)},
                                 {"authorid", num(thread ? thread->authorid : 0)}});
    xml +=
        element("NewDoing", {{"doid", num(doing ? doing->doid : 0)}, {"uid", num(doing ? doing->uid : 0)}});
    xml += element("NewDoc", {{"docid", num(comment ? comment->docid : 0)}});
    xml += element("NewPost", {{"tid", num(post ? post->tid : 0)},
                               {"pid", num(post ? post->pid : 0)},
                               {"authorid", num(post ? post->authorid : 0)}});
    return xml + "</NewData>";
}

std::vector<Board> ForumNews::boards() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_boards;
}

// fid 0 returns every thread. Results keep stored order, which is oldest first for appended items.
std::vector<NewsThread> ForumNews::threads(int fid) const {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<NewsThread> out;
    for (const NewsThread& t : m_threads)
        if (fid == 0 || t.fid == fid)
            out.push_back(t);
    return out;
}

// Leaves `out` untouched when no thread has this tid.
bool ForumNews::thread(int tid, NewsThread& out) const {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const NewsThread& t : m_threads)
        if (t.tid == tid) {
            out = t;
            return true;
        }
    return false;
}

std::vector<NewsPost> ForumNews::posts(int tid) const {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<NewsPost> out;
    std::copy_if(m_posts.begin(), m_posts.end(), std::back_inserter(out),
                 [tid](const NewsPost& p) { return p.tid == tid; });
    return out;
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

std::vector<NewsComment> ForumNews::comments(int doid) const {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<NewsComment> out;
    std::copy_if(m_comments.begin(), m_comments.end(), std::back_inserter(out),
                 [doid](const NewsComment& c) { return c.doid == doid; });
    return out;
}

Announcement ForumNews::announcement(int code) const {
    std::lock_guard<std::mutex> lock(m_lock);
    // Returns a default Announcement when the code differs; the pages treat a code of 0 as no
    // announcement.
    return m_announcement.code == code ? m_announcement : Announcement{};
}

int ForumNews::prompts(int uid) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return countOf(m_prompts, uid);
}

int ForumNews::pms(int uid) const {
    std::lock_guard<std::mutex> lock(m_lock);
    // The total is the stored count for uid plus each unread message addressed to uid.
    const auto unread = std::count_if(m_messages.begin(), m_messages.end(),
                                      [uid](const NewsMessage& m) { return m.to == uid && m.unread; });
    return countOf(m_pms, uid) + static_cast<int>(unread);
}

std::vector<NewsMessage> ForumNews::readConversation(int reader, int peer) {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<NewsMessage> out;
    bool changed = false;
    // Messages in both directions between the two members are returned in stored order. Only those
    // addressed to the reader get marked read. Each copy is taken before marking, so a message
    // read just now still shows unread in the result.
    for (NewsMessage& m : m_messages) {
        if (!((m.from == reader && m.to == peer) || (m.from == peer && m.to == reader)))
            continue;
        out.push_back(m);
        if (m.to == reader && m.unread) {
            m.unread = false;
            changed = true;
        }
    }
    // The store is rewritten only when at least one message changed.
    if (changed)
        saveLocked();
    return out;
}

std::vector<Conversation> ForumNews::conversations(int uid) const {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<Conversation> out;
    for (const NewsMessage& m : m_messages) {
        if (m.from != uid && m.to != uid)
            continue;
        // A message a member sent to itself gives peer == uid and forms its own conversation.
        const int peer = m.from == uid ? m.to : m.from;
        auto it =
            std::find_if(out.begin(), out.end(), [peer](const Conversation& c) { return c.peer == peer; });
        if (it == out.end())
            it = out.insert(out.end(), Conversation{peer, 0, m});
        // Because the loop follows stored order, `last` ends as the peer's last stored message,
        // and the sort below keys on its pmid.
        it->last = m;
        if (m.to == uid && m.unread)
            ++it->unread;
    }
    // The newest conversation first.
    std::sort(out.begin(), out.end(),
              [](const Conversation& a, const Conversation& b) { return a.last.pmid > b.last.pmid; });
    return out;
}

std::vector<NewsFeedback> ForumNews::feedback(int uid) const {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<NewsFeedback> out;
    std::copy_if(m_feedback.begin(), m_feedback.end(), std::back_inserter(out),
                 [uid](const NewsFeedback& f) { return f.uid == uid; });
    return out;
}

bool ForumNews::addFriendship(int uid, int fid) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Already friends counts as success, with no save.
    if (m_friends.has(uid, fid))
        return true;
    // No new friendship once the list of friendships reaches MaxItems.
    if (m_friends.made().size() >= MaxItems)
        return false;
    return changeFriends([&](sitedata::Friendships& f) { f.make(uid, fid); });
}

bool ForumNews::endFriendship(int uid, int fid) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Ending a friendship that doesn't exist counts as success, with no save.
    if (!m_friends.has(uid, fid))
        return true;
    return changeFriends([&](sitedata::Friendships& f) { f.end(uid, fid); });
}

// Makes the change and keeps it, or leaves everything as it was.
template <class Change> bool ForumNews::changeFriends(Change change) {
    // Runs under the caller's lock. The whole set is copied first so that a failed save can
    // restore it exactly.
    const sitedata::Friendships before = m_friends;
    change(m_friends);
    if (saveLocked())
        return true;
    m_friends = before;
    return false;
}

bool ForumNews::areFriends(int a, int b) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_friends.has(a, b);
}

std::vector<int> ForumNews::friendsOf(int uid) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_friends.of(uid);
}

std::vector<std::pair<int, int>> ForumNews::friendships() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_friends.made();
}

void ForumNews::seen(int uid, std::int64_t now) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Last-seen times live in memory only and are never removed here.
    m_seen[uid] = now;
}

std::vector<std::pair<int, std::int64_t>> ForumNews::online(std::int64_t now) const {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::pair<int, std::int64_t>> out;
    for (const auto& [uid, at] : m_seen)
        if (now - at <= OnlineHoldSeconds)
            out.emplace_back(uid, at);
    return out;
}

} // namespace forum
