/*
 * Keeps the forum's members: the site's own users first, then members loaded from a folder and
 * those who sign up, all behind one mutex. Lookups by uid or by name (ASCII case ignored) return
 * pointers into that list. Add gives a new member the next uid and, once a folder is attached,
 * stores the members past the site's users there before taking the new one in memory.
 */
#include "forumserver/MemberBook.h"

#include "sitedata/Members.h"

#include <algorithm>
#include <cctype>

namespace forum {
namespace {

// Lengths must match before any byte is compared, and only single bytes are folded, so "Ana"
// equals "ANA" while multibyte text must match exactly.
bool sameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

// m_siteCount marks where the site's users end; every member past it belongs to the folder.
MemberBook::MemberBook(const std::vector<sitedata::User>& siteUsers)
    : m_users(siteUsers.begin(), siteUsers.end()), m_siteCount(siteUsers.size()) {}

// One clash by uid or name rejects the whole loaded set, so nothing is added from it. m_folder is
// set only on success, and that is what makes add store later sign-ups.
bool MemberBook::attach(const std::string& folder, std::string* error) {
    std::vector<sitedata::User> stored;
    if (!sitedata::loadMembers(folder, stored, error))
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    for (const sitedata::User& u : stored) {
        const bool known = std::any_of(m_users.begin(), m_users.end(), [&](const sitedata::User& m) {
            return m.uid == u.uid || sameIgnoringAsciiCase(m.username, u.username);
        });
        if (known) {
            if (error)
                *error = "member '" + u.username + "' of " + folder + " is already a member";
            return false;
        }
    }
    m_users.insert(m_users.end(), stored.begin(), stored.end());
    m_folder = folder;
    return true;
}

const sitedata::User* MemberBook::byUid(int uid) const {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const sitedata::User& u : m_users)
        if (u.uid == uid)
            return &u;
    return nullptr;
}

const sitedata::User* MemberBook::byName(const std::string& username) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return byNameLocked(username);
}

// The caller holds m_lock; an empty name never matches.
const sitedata::User* MemberBook::byNameLocked(const std::string& username) const {
    if (username.empty())
        return nullptr;
    for (const sitedata::User& u : m_users)
        if (sameIgnoringAsciiCase(u.username, username))
            return &u;
    return nullptr;
}

std::vector<const sitedata::User*> MemberBook::all() const {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<const sitedata::User*> out;
    for (const sitedata::User& u : m_users)
        out.push_back(&u);
    return out;
}

MemberBook::Added MemberBook::add(const std::string& username, const std::string& passwordHash, int* uid) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (byNameLocked(username))
        return Added::NameTaken;
    // Only members beyond the site's users count toward MembersMax.
    if (m_users.size() - m_siteCount >= sitedata::MembersMax)
        return Added::Full;
    // The new uid is one above the largest held: with uids 1, 7 and 3 the member gets 8, and an
    // empty book gives 1.
    int top = 0;
    for (const sitedata::User& u : m_users)
        top = std::max(top, u.uid);
    sitedata::User member;
    member.uid = top + 1;
    member.username = username;
    member.passwordHash = passwordHash;
    member.groupId = NewMemberGroup;
    if (!m_folder.empty()) {
        // The folder gets every member past the site's users plus the new one, written before the
        // member enters memory, so a failed save leaves the book unchanged.
        std::vector<sitedata::User> signedUp(m_users.begin() + static_cast<std::ptrdiff_t>(m_siteCount),
                                             m_users.end());
        signedUp.push_back(member);
        if (!sitedata::saveMembers(m_folder, signedUp))
            return Added::NotStored;
    }
    m_users.push_back(std::move(member));
    if (uid)
        *uid = m_users.back().uid;
    return Added::Ok;
}

} // namespace forum
