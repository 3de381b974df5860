/*
 * Keeps the friendships a site's data gives plus those made or ended since, and stores only the
 * latter two as JSON arrays of uid pairs under "friendships" and "endedFriendships". Site pairs
 * are fixed at construction, made pairs are a list, and ended pairs are a key set naming site
 * pairs only. After each change index() rebuilds m_of, which has() and of() read.
 */
#include "sitedata/Friendships.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace sitedata {
namespace {

// A uid of zero or less, or a pair of one uid with itself, drops the entry; a short or non-array
// entry reads as 0 and is dropped too.
std::vector<Friendships::Pair> readPairs(const QJsonObject& store, const char* key) {
    std::vector<Friendships::Pair> out;
    for (const QJsonValue& v : store.value(key).toArray()) {
        const int a = v.toArray().at(0).toInt();
        const int b = v.toArray().at(1).toInt();
        if (a > 0 && b > 0 && a != b)
            out.emplace_back(a, b);
    }
    return out;
}

template <class Pairs> QJsonArray pairsJson(const Pairs& pairs) {
    QJsonArray out;
    for (const auto& [a, b] : pairs)
        out.append(QJsonArray{a, b});
    return out;
}

} // namespace

// Self-pairs and repeated keys are skipped, so each key is in m_site once.
Friendships::Friendships(const std::vector<Friend>& site) {
    for (const Friend& f : site)
        if (f.uid != f.fuid && m_siteKeys.insert(key(f.uid, f.fuid)).second)
            m_site.emplace_back(f.uid, f.fuid);
    index();
}

// An ended pair with no matching site key is ignored, as only site pairs need remembering as
// ended.
void Friendships::read(const QJsonObject& store) {
    m_made.clear();
    m_ended.clear();
    std::set<Pair> made;
    for (const Pair& p : readPairs(store, "friendships"))
        if (made.insert(key(p.first, p.second)).second)
            m_made.push_back(p);
    for (const Pair& p : readPairs(store, "endedFriendships"))
        if (m_siteKeys.count(key(p.first, p.second)))
            m_ended.insert(key(p.first, p.second));
    index();
}

void Friendships::write(QJsonObject& store) const {
    store.insert("friendships", pairsJson(m_made));
    store.insert("endedFriendships", pairsJson(m_ended));
}

bool Friendships::has(int a, int b) const {
    const auto list = m_of.find(a);
    return list != m_of.end() && std::find(list->second.begin(), list->second.end(), b) != list->second.end();
}

// An unknown uid gets a shared empty list, so the reference stays valid.
const std::vector<int>& Friendships::of(int uid) const {
    static const std::vector<int> none;
    const auto list = m_of.find(uid);
    return list == m_of.end() ? none : list->second;
}

// Making an ended pair only lifts the ending: with site pair (1,2), end(1,2) then make(1,2) leaves
// m_made unchanged.
bool Friendships::make(int a, int b) {
    if (a == b || has(a, b))
        return false;
    if (m_ended.erase(key(a, b)) == 0)
        m_made.emplace_back(a, b);
    index();
    return true;
}

// Removes every made entry with this key; only a site pair is recorded as ended.
bool Friendships::end(int a, int b) {
    if (!has(a, b))
        return false;
    m_made.erase(std::remove_if(m_made.begin(), m_made.end(),
                                [&](const Pair& p) { return key(p.first, p.second) == key(a, b); }),
                 m_made.end());
    if (m_siteKeys.count(key(a, b)))
        m_ended.insert(key(a, b));
    index();
    return true;
}

// Each pair not ended is listed both ways, once each, so of(1) and of(2) name each other.
void Friendships::index() {
    m_of.clear();
    const auto add = [this](const Pair& p) {
        if (m_ended.count(key(p.first, p.second)))
            return;
        for (const auto& [from, to] : {p, Pair{p.second, p.first}}) {
            std::vector<int>& list = m_of[from];
            if (std::find(list.begin(), list.end(), to) == list.end())
                list.push_back(to);
        }
    };
    std::for_each(m_site.begin(), m_site.end(), add);
    std::for_each(m_made.begin(), m_made.end(), add);
}

// A missing store file leaves out with the site pairs alone and succeeds; a failure also leaves
// them.
bool loadFriendships(const std::string& forumFolder, const std::vector<Friend>& site, Friendships& out,
                     std::string* error) {
    out = Friendships(site);
    QFile file(QDir(QString::fromStdString(forumFolder)).filePath(ForumStoreFileName));
    if (!file.exists())
        return true;
    const auto fail = [&](const char* why) {
        if (error)
            *error = file.fileName().toStdString() + ": " + why;
        return false;
    };
    if (!file.open(QIODevice::ReadOnly))
        return fail("cannot be opened");
    if (file.size() > ForumStoreMaxBytes)
        return fail("too large");
    const QJsonDocument stored = QJsonDocument::fromJson(file.readAll());
    if (!stored.isObject())
        return fail("not the forum's store");
    out.read(stored.object());
    return true;
}

} // namespace sitedata
