#pragma once
// The buddy, group and room tables. They are filled by the client from the forum's and the
// server's answers and read in place: the records belong to the tables and stay valid until
// their entry is deleted. Called on the GUI thread only.
// Process-wide (inst()): filled by the panel's contact loading and the group windows, emptied
// at each new chat login and by the panel's menus.
#include "drossel/DrosselTypes.h"

#include <map>
#include <vector>

class BuddyInfoManage {
public:
    BuddyInfoManage();
    ~BuddyInfoManage();
    static BuddyInfoManage* inst();

    // Null when the uid is not in the table.
    BUDDY_INFO* getInfo(int uid);
    bool isExist(int uid) const;
    // Adds the buddy, or refreshes every given field of a known one (its remark stays).
    void addBuddy(unsigned uid, const WCHAR* username, int groupid, const WCHAR* grouptitle,
                  const WCHAR* sightml, int state, const WCHAR* headpath, const WCHAR* avatar,
                  const WCHAR* qq);
    void setInfo(int uid, const WCHAR* username, int groupid, const WCHAR* grouptitle, const WCHAR* sightml);
    // A uid not in the table is accepted and changes nothing.
    void setBuddyHead(int uid, const WCHAR* path);
    // Also kept for a uid not yet in the table, which takes it when it is added.
    void setRemarkName(int uid, const WCHAR* remark);
    void delBuddy(int uid);
    // Appends, in uid order, every buddy whose user name or remark holds `text` (letters
    // compared without regard to case); an empty text matches everybody.
    void getBuddyByUsername(std::vector<BUDDY_INFO*>& out, const WCHAR* text);
    void clear();

private:
    std::map<int, BUDDY_INFO> m_buddies;
    std::map<int, std::u16string> m_remarks;
};

// The group table; RoomInfoManage is the same table kind holding the rooms.
class GroupInfoManage {
public:
    GroupInfoManage();
    virtual ~GroupInfoManage();
    static GroupInfoManage* inst();

    // Null when the user is not a member.
    TGroupInfo* getGroup(int id);
    // Stores a copy; a known id takes the new values in place.
    void addGroup(const TGroupInfo* group);
    // Takes name, introduction and notice of the record's group.
    void updateGroup(const TGroupInfo* group);
    void delGroup(int id);
    // The owner manages the group.
    bool isManager(int uid, int id) const;
    // Groups (rooms) the uid owns.
    int getGroupCountByUid(int uid) const;
    std::vector<int> ids() const;
    void clear();

private:
    std::map<int, TGroupInfo> m_groups;
};

class RoomInfoManage : public GroupInfoManage {
public:
    static RoomInfoManage* inst();
};
