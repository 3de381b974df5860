#pragma once
// The forum's friendships: those of the site data, and since then those made (an accepted
// request) and those ended (a friend removed), which the forum keeps in its store file in its
// data folder:
//
//   { ..., "friendships": [[1, 5]], "endedFriendships": [[1, 2]] }
//
// Friendship goes both ways. The forum's friend lists come from here, and the chat server
// makes its friends agree with them: which pairs are friends is the forum's to say.
#include "sitedata/SiteData.h"

#include <QJsonObject>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sitedata {

inline constexpr const char* ForumStoreFileName = "forum.json";
// The store is rewritten whole with every change; this keeps a damaged one from being read.
inline constexpr qint64 ForumStoreMaxBytes = 64 << 20;

class Friendships {
public:
    using Pair = std::pair<int, int>;

    Friendships() = default;
    explicit Friendships(const std::vector<Friend>& site);

    // What a store holds in place of what was made and ended before; pairs that name no
    // member twice are taken, others are left out.
    void read(const QJsonObject& store);
    void write(QJsonObject& store) const;

    bool has(int a, int b) const;
    // The friends of `uid`: the site data's first, in its order, then those made, in theirs.
    const std::vector<int>& of(int uid) const;
    // False when nothing changed: already friends, or not friends.
    bool make(int a, int b);
    bool end(int a, int b);
    // Those made since the site data, as first made (by whom, with whom).
    const std::vector<Pair>& made() const { return m_made; }

private:
    static Pair key(int a, int b) { return a < b ? Pair{a, b} : Pair{b, a}; }
    void index();

    std::vector<Pair> m_site; // in the site data's order, each pair once
    std::set<Pair> m_siteKeys;
    std::vector<Pair> m_made;
    std::set<Pair> m_ended; // of the site data's pairs
    std::map<int, std::vector<int>> m_of;
};

// The forum's friendships: the site data's with what the store in the forum's data folder
// made and ended. False with a reason when the store cannot be read; without one, the site
// data's alone.
bool loadFriendships(const std::string& forumFolder, const std::vector<Friend>& site, Friendships& out,
                     std::string* error = nullptr);

} // namespace sitedata
