#pragma once
// The forum's members: the accounts of the site data and those made by signing up since,
// which are kept in the accounts file of the forum's data folder (sitedata/Members.h).
// Shared by the server's threads behind one lock; a member once listed stays at its address,
// so the pointers handed out stay valid for the book's life.
#include "sitedata/SiteData.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace forum {

// The user group of members who signed up on the forum.
inline constexpr int NewMemberGroup = 10;

class MemberBook {
public:
    explicit MemberBook(const std::vector<sitedata::User>& siteUsers);

    // Adds the members of the folder's accounts file and stores new ones there from then on.
    // False with a reason when the file does not load or repeats a member of the site data.
    bool attach(const std::string& folder, std::string* error = nullptr);

    const sitedata::User* byUid(int uid) const;
    // ASCII letter case ignored, as the forum's database compares names.
    const sitedata::User* byName(const std::string& username) const;
    std::vector<const sitedata::User*> all() const;

    enum class Added { Ok, NameTaken, Full, NotStored };
    // A new member of the new members' group with the next free uid, stored before it counts.
    Added add(const std::string& username, const std::string& passwordHash, int* uid = nullptr);

private:
    const sitedata::User* byNameLocked(const std::string& username) const;

    mutable std::mutex m_lock;
    std::deque<sitedata::User> m_users;
    std::size_t m_siteCount = 0;
    std::string m_folder; // empty: new members live in memory only
};

} // namespace forum
