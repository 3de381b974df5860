/*
 * Keeps process-wide in-memory tables of buddies, groups and rooms, each reached through a static
 * inst() instance. Buddies are kept in a map keyed by uid. Remark names sit in a second map, so a
 * remark set before the buddy is added is copied into it by addBuddy. Lookups return pointers into
 * the maps rather than copies. Text arrives as WCHAR pointers and is stored as owned u16string.
 * The name search matches regardless of ASCII or full-width Latin case.
 */
#include "drossel/InfoManage.h"

#include "drossel/protocol/Codec.h"

#include <algorithm>

using drossel::viewOf;

namespace {

// Copies the viewed text into owned storage, so a stored entry never points into the caller's
// buffer.
std::u16string textOf(const WCHAR* text) {
    return std::u16string(viewOf(text));
}

// Lowers only ASCII A-Z and full-width A-Z. For example, u'Q' becomes u'q' and U+FF31 plus 0x20
// becomes U+FF51. Every other character, accented letters included, is compared as it is.
char16_t foldCase(char16_t c) {
    if (c >= u'A' && c <= u'Z')
        return static_cast<char16_t>(c - u'A' + u'a');
    if (c >= 0xFF21 && c <= 0xFF3A) // full-width Latin capitals
        return static_cast<char16_t>(c + 0x20);
    return c;
}

// An empty needle is found at begin(). That is a match for any non-empty haystack, but for an
// empty haystack begin() equals end(), so the result is false.
bool containsFolded(const std::u16string& haystack, std::u16string_view needle) {
    const auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                                [](char16_t a, char16_t b) { return foldCase(a) == foldCase(b); });
    return it != haystack.end();
}

} // namespace

BuddyInfoManage::BuddyInfoManage() = default;
BuddyInfoManage::~BuddyInfoManage() = default;

BuddyInfoManage* BuddyInfoManage::inst() {
    static BuddyInfoManage instance;
    return &instance;
}

// Unlike operator[] in addBuddy, this never creates an entry: an unknown uid gives null.
BUDDY_INFO* BuddyInfoManage::getInfo(int uid) {
    const auto it = m_buddies.find(uid);
    return it == m_buddies.end() ? nullptr : &it->second;
}

bool BuddyInfoManage::isExist(int uid) const {
    return m_buddies.count(uid) != 0;
}

// Inserts or overwrites: operator[] creates the entry for a new uid, otherwise every listed field
// is replaced. The unsigned uid becomes the int key, so 0x80000000 is stored under a negative key,
// and getInfo must be given that key.
void BuddyInfoManage::addBuddy(unsigned uid, const WCHAR* username, int groupid, const WCHAR* grouptitle,
                               const WCHAR* sightml, int state, const WCHAR* headpath, const WCHAR* avatar,
                               const WCHAR* qq) {
    const int id = static_cast<int>(uid);
    BUDDY_INFO& b = m_buddies[id];
    b.uid = id;
    b.username = textOf(username);
    b.groupid = groupid;
    b.grouptitle = textOf(grouptitle);
    b.sightml = textOf(sightml);
    b.state = state;
    b.headpath = textOf(headpath);
    b.avatar = textOf(avatar);
    b.qq = textOf(qq);
    // With no stored remark, an existing entry keeps its old remark and a new one stays empty.
    const auto remark = m_remarks.find(id);
    if (remark != m_remarks.end())
        b.remark = remark->second;
}

// Touches only a known buddy, and leaves state, head, avatar and remark as they were.
void BuddyInfoManage::setInfo(int uid, const WCHAR* username, int groupid, const WCHAR* grouptitle,
                              const WCHAR* sightml) {
    BUDDY_INFO* b = getInfo(uid);
    if (!b)
        return;
    b->username = textOf(username);
    b->groupid = groupid;
    b->grouptitle = textOf(grouptitle);
    b->sightml = textOf(sightml);
}

void BuddyInfoManage::setBuddyHead(int uid, const WCHAR* path) {
    if (BUDDY_INFO* b = getInfo(uid))
        b->headpath = textOf(path);
}

// Stored even when the buddy is unknown, so a later addBuddy picks it up.
void BuddyInfoManage::setRemarkName(int uid, const WCHAR* remark) {
    m_remarks[uid] = textOf(remark);
    if (BUDDY_INFO* b = getInfo(uid))
        b->remark = m_remarks[uid];
}

// Drops the remark as well, so a re-added buddy starts without one.
void BuddyInfoManage::delBuddy(int uid) {
    m_buddies.erase(uid);
    m_remarks.erase(uid);
}

// Appends to out without clearing it. With empty text, every buddy whose username or remark is
// non-empty is listed.
void BuddyInfoManage::getBuddyByUsername(std::vector<BUDDY_INFO*>& out, const WCHAR* text) {
    const std::u16string_view needle = viewOf(text);
    for (auto& [uid, b] : m_buddies)
        if (containsFolded(b.username, needle) || containsFolded(b.remark, needle))
            out.push_back(&b);
}

void BuddyInfoManage::clear() {
    m_buddies.clear();
    m_remarks.clear();
}

GroupInfoManage::GroupInfoManage() = default;
GroupInfoManage::~GroupInfoManage() = default;

GroupInfoManage* GroupInfoManage::inst() {
    static GroupInfoManage instance;
    return &instance;
}

RoomInfoManage* RoomInfoManage::inst() {
    static RoomInfoManage instance;
    return &instance;
}

TGroupInfo* GroupInfoManage::getGroup(int id) {
    const auto it = m_groups.find(id);
    return it == m_groups.end() ? nullptr : &it->second;
}

// Copies the whole record, replacing any group with the same id; a null group is ignored.
void GroupInfoManage::addGroup(const TGroupInfo* group) {
    if (group)
        m_groups[group->id] = *group;
}

// Changes only name, intro and notice, and only of a known group, so it never adds one.
void GroupInfoManage::updateGroup(const TGroupInfo* group) {
    if (!group)
        return;
    if (TGroupInfo* known = getGroup(group->id)) {
        known->name = group->name;
        known->intro = group->intro;
        known->notice = group->notice;
    }
}

void GroupInfoManage::delGroup(int id) {
    m_groups.erase(id);
}

// A uid of 0 is never a manager, even of a group whose ownerUid is 0.
bool GroupInfoManage::isManager(int uid, int id) const {
    const auto it = m_groups.find(id);
    return it != m_groups.end() && uid != 0 && it->second.ownerUid == uid;
}

// Counts the groups whose ownerUid equals uid; unlike isManager, it makes no exception for 0.
int GroupInfoManage::getGroupCountByUid(int uid) const {
    return static_cast<int>(std::count_if(m_groups.begin(), m_groups.end(),
                                          [uid](const auto& entry) { return entry.second.ownerUid == uid; }));
}

std::vector<int> GroupInfoManage::ids() const {
    std::vector<int> out;
    for (const auto& entry : m_groups)
        out.push_back(entry.first);
    return out;
}

void GroupInfoManage::clear() {
    m_groups.clear();
}
