// Groups and rooms: lists, search, joining and leaving, the owner's changes, and members.
#include "chatserver/ChatCore.h"

#include "ChatStore.h"

#include "win32/Text.h"

#include <algorithm>

using namespace drossel;

namespace chatserver {

namespace {

constexpr int kMaxFindResults = 50;

// Folds only the ASCII capitals A to Z; any other character, accented ones included, is compared
// as it is.
char16_t foldCase(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// True when needle occurs anywhere in haystack, ignoring ASCII case, so "team" matches "Red TEAM".
// An empty needle matches any non-empty name, because std::search returns the start of the
// haystack.
bool containsFolded(const std::u16string& haystack, std::u16string_view needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                       [](char16_t a, char16_t b) { return foldCase(a) == foldCase(b); }) != haystack.end();
}

} // namespace

// Sends one group record for each group the session's user belongs to. Ids whose group is gone, or
// that name a room, are skipped, and a failed answer stops the rest.
void ChatCore::onGroupList(int clientId, const Request& req) {
    User* u = sessionUser(clientId);
    if (!u)
        return;
    for (int id : u->groups) {
        if (const Group* g = group(id, eGroupRoomGroup)) {
            PackGroupRoom p = groupRecord(*g, u->uid);
            p.requester = req.requester;
            if (!answer(clientId, ePackGroupInfo, bytesOf(p)))
                break;
        }
    }
}

// Joins the user to the requested default room when that room exists and the user is not yet a
// member, then lists every room in m_groups, whether the user is a member or not.
void ChatCore::onRoomList(int clientId, const Request& req) {
    User* u = sessionUser(clientId);
    if (!u)
        return;
    // The list goes out whether the room could be joined or not: it says which.
    if (Group* room = group(req.as<ReqRoomList>().defaultJoinRoom, eGroupRoomRoom);
        room && !room->members.count(u->uid))
        changeGroup(clientId, req.type, room->id, [&] { join(*room, *u); });
    for (const auto& [id, g] : m_groups) {
        if (g.kind == eGroupRoomRoom) {
            PackGroupRoom p = groupRecord(g, u->uid);
            p.requester = req.requester;
            if (!answer(clientId, ePackRoomInfo, bytesOf(p)))
                break;
        }
    }
}

// Matches only groups, never rooms, by a case-folded substring of the name or by the exact decimal
// id. So the text "42" finds group 42 by id, but "4" does not. At most kMaxFindResults records go
// out.
void ChatCore::onGroupFind(int clientId, const Request& req) {
    User* u = sessionUser(clientId);
    if (!u)
        return;
    const std::u16string_view text = textOf(req.as<ReqGroupFind>().text);
    int found = 0;
    for (const auto& [id, g] : m_groups) {
        // Only groups that matched and were answered are counted towards the bound.
        if (found == kMaxFindResults)
            break;
        const bool match = g.kind == eGroupRoomGroup &&
                           (containsFolded(g.name, text) || platform::fromUtf8(std::to_string(id)) == text);
        if (!match)
            continue;
        PackGroupRoom p = groupRecord(g, u->uid);
        p.requester = req.requester;
        if (!answer(clientId, ePackGroupFind, bytesOf(p)))
            break;
        ++found;
    }
}

void ChatCore::onJoinGroup(int clientId, const Request& req) {
    User* u = sessionUser(clientId);
    Group* g = group(req.as<ReqGroupOpera>().id, eGroupRoomGroup);
    if (!u)
        return;
    // A missing group and a user who is already a member are both refused with the same result.
    if (!g || g->members.count(u->uid)) {
        reply(clientId, req.type, eCmdResultRejected);
        return;
    }
    // Only a kept join is announced. The joiner gets the full group record, and the other members
    // get a joined record from which the joiner is excluded.
    if (!changeGroup(clientId, req.type, g->id, [&] { join(*g, *u); }))
        return;
    toChat(clientId, ePackGroupRoomNew, bytesOf(groupRecord(*g, u->uid)));
    toMembers(*g, ePackGroupChange, membershipRecord(u->uid, g->id, 0, eMemberJoined), u->uid);
}

// Only two operations pass: a member who is not the owner quitting, and the owner removing some
// other member. Everything else is rejected, including the owner trying to quit or to remove
// himself.
void ChatCore::onGroupOpera(int clientId, const Request& req) {
    User* u = sessionUser(clientId);
    if (!u)
        return;
    const auto& op = req.as<ReqGroupOpera>();
    Group* g = group(op.id, eGroupRoomGroup);
    if (g && op.op == eGroupOperaQuit && g->members.count(u->uid) && g->owner != u->uid) {
        // The broadcast runs after the leave, so the record reaches the remaining members and not
        // the one who quit.
        if (changeGroup(clientId, req.type, g->id, [&] { leave(*g, u->uid); }))
            toMembers(*g, ePackGroupChange, membershipRecord(u->uid, g->id, u->uid, eMemberLeft));
        return;
    }
    if (g && op.op == eGroupOperaRemoveMember && g->owner == u->uid && op.memberUid != u->uid &&
        g->members.count(op.memberUid)) {
        if (changeGroup(clientId, req.type, g->id, [&] { leave(*g, op.memberUid); })) {
            const std::string removed = membershipRecord(u->uid, g->id, op.memberUid, eMemberRemoved);
            toMembers(*g, ePackGroupChange, removed);
            toUser(op.memberUid, ePackGroupChange, removed); // a member no more, told all the same
        }
        return;
    }
    reply(clientId, req.type, eCmdResultRejected);
}

void ChatCore::onRoomOpera(int clientId, const Request& req) {
    User* u = sessionUser(clientId);
    if (!u)
        return;
    const auto& op = req.as<ReqGroupOpera>();
    Group* room = group(op.id, eGroupRoomRoom);
    if (!room || (op.op != eRoomOperaEnter && op.op != eRoomOperaLeave)) {
        reply(clientId, req.type, eCmdResultRejected);
        return;
    }
    const bool enter = op.op == eRoomOperaEnter;
    // The set's own answer decides whether anything changed. Entering twice, or leaving a room one
    // is not in, returns with no reply and no notice.
    const bool changed = enter ? room->present.insert(u->uid).second : room->present.erase(u->uid) > 0;
    if (!changed)
        return;
    // The user keeps a mirror of the room's present set; dissolve and putBack keep the two in
    // step.
    if (enter)
        u->present.insert(room->id);
    else
        u->present.erase(room->id);
    const std::string record =
        memberRecord(u->uid, room->id, enter ? eOnlineStateOnline : eOnlineStateOffline);
    // After a leave the leaver is already out of present, so only those still present are told.
    for (int other : room->present)
        if (other != u->uid)
            toUser(other, enter ? ePackRoomMemberIn : ePackRoomMemberOut, record);
}

void ChatCore::onEditGroup(int clientId, const Request& req) {
    User* u = sessionUser(clientId);
    if (!u)
        return;
    const auto& e = req.as<ReqEditGroup>();
    const std::u16string_view name = textOf(e.name);
    // Creating and editing share these checks: the kind must be group or room, and the name must
    // not be empty.
    if ((e.kind != eGroupRoomGroup && e.kind != eGroupRoomRoom) || name.empty()) {
        reply(clientId, req.type, eCmdResultRejected);
        return;
    }
    if (e.create) {
        createGroup(clientId, *u, e);
        return;
    }
    Group* g = group(e.id, e.kind);
    if (!g || g->owner != u->uid) { // the owner named in the request counts for nothing
        reply(clientId, req.type, eCmdResultRejected);
        return;
    }
    // Name, intro and notice are all replaced, so an empty intro or notice in the request clears
    // the stored one.
    const bool kept = changeGroup(clientId, req.type, g->id, [&] {
        g->name = std::u16string(name);
        g->intro = std::u16string(textOf(e.intro));
        g->notice = std::u16string(textOf(e.notice));
        saveGroup(*g);
    });
    if (!kept)
        return;
    // Each member gets a record built for its own uid, because groupRecord takes the viewer's uid.
    for (int member : g->members)
        toUser(member, ePackGroupRoomNew, bytesOf(groupRecord(*g, member)));
}

void ChatCore::createGroup(int clientId, User& owner, const ReqEditGroup& e) {
    // Only ids still in owner.groups are counted, and only those of the requested kind, so rooms
    // and groups each have their own ownedLimit.
    const auto owned = std::count_if(owner.groups.begin(), owner.groups.end(), [&](int id) {
        const Group* g = group(id, e.kind);
        return g && g->owner == owner.uid;
    });
    if (owned >= m_options.ownedLimit) {
        reply(clientId, eReqEditGroup, eCmdResultRejected);
        return;
    }
    const int id = nextGroupId();
    const bool kept = changeGroup(clientId, eReqEditGroup, id, [&] {
        // The entry is created inside the change, so changeGroup found no group for this id and an
        // undo erases it again.
        Group& g = m_groups[id];
        g.id = id;
        g.kind = e.kind;
        g.owner = owner.uid;
        g.name = std::u16string(textOf(e.name));
        g.intro = std::u16string(textOf(e.intro));
        g.notice = std::u16string(textOf(e.notice));
        join(g, owner);
    });
    if (kept)
        toChat(clientId, ePackGroupRoomNew, bytesOf(groupRecord(m_groups.at(id), owner.uid)));
}

void ChatCore::onDelGroup(int clientId, const Request& req) {
    User* u = sessionUser(clientId);
    if (!u)
        return;
    Group* g = group(req.as<ReqGroupOpera>().id, eGroupRoomGroup);
    if (!g || g->owner != u->uid) {
        reply(clientId, req.type, eCmdResultRejected);
        return;
    }
    // A copy is taken because dissolve erases g, and tellDissolved still needs the members and
    // kind of the group.
    const Group gone = *g;
    if (changeGroup(clientId, req.type, gone.id, [&] { dissolve(*g); }))
        tellDissolved(gone);
}

void ChatCore::tellDissolved(const Group& g) {
    const bool room = g.kind == eGroupRoomRoom;
    toMembers(g, room ? ePackRoomChange : ePackGroupChange,
              membershipRecord(g.owner, g.id, 0, room ? eRoomRemoved : eGroupRemoved));
}

// Unhooks every member's and every present user's link to the group, then removes its history, its
// stored row and its map entry.
void ChatCore::dissolve(Group& g) {
    for (int member : g.members)
        if (User* u = user(member))
            u->groups.erase(g.id);
    for (int present : g.present)
        if (User* u = user(present))
            u->present.erase(g.id);
    const int id = g.id; // g goes with the erase
    eraseHistory(conversationOf(g));
    m_store->eraseGroup(id);
    m_groups.erase(id);
}

// Takes a snapshot of the group and its history before the change runs. When the group does not
// exist yet, both stay empty and putBack treats the id as new. The change and the restoring
// putBack go to keptOrRefused together.
bool ChatCore::changeGroup(int clientId, int request, int id, const std::function<void()>& change) {
    // The group as it was, with its history (which goes when it is dissolved); none: the change makes it.
    std::optional<Group> before;
    std::optional<History> history;
    if (const auto found = m_groups.find(id); found != m_groups.end()) {
        before = found->second;
        if (const auto records = m_history.find(conversationOf(found->second)); records != m_history.end())
            history = records->second;
    }
    const auto made = [&] {
        change();
        return true;
    };
    return keptOrRefused(clientId, request, made,
                         [&] { putBack(id, std::move(before), std::move(history)); });
}

// First unhooks the users linked to the group as it is now. If there was no group before, it
// erases the group. Otherwise it relinks the earlier members and present users and restores the
// history. Example: undoing a join by user 9 unlinks 9 and every other member, then relinks
// everyone from before, which excludes 9.
void ChatCore::putBack(int id, std::optional<Group> before, std::optional<History> history) {
    if (const auto now = m_groups.find(id); now != m_groups.end()) {
        for (int member : now->second.members)
            if (User* u = user(member))
                u->groups.erase(id);
        for (int present : now->second.present)
            if (User* u = user(present))
                u->present.erase(id);
        if (!before)
            m_groups.erase(now);
    }
    if (!before)
        return;
    for (int member : before->members)
        if (User* u = user(member))
            u->groups.insert(id);
    for (int present : before->present)
        if (User* u = user(present))
            u->present.insert(id);
    if (history)
        m_history[conversationOf(*before)] = std::move(*history);
    m_groups[id] = std::move(*before); // in place: a pointer to it stays good
}

// The user side is inserted every time, but the group is saved only when the member is new, so a
// repeated join writes nothing.
void ChatCore::join(Group& g, User& u) {
    u.groups.insert(g.id);
    if (g.members.insert(u.uid).second)
        saveGroup(g);
}

// A uid with no loaded user is still erased from the group and saved.
void ChatCore::leave(Group& g, int uid) {
    if (User* u = user(uid))
        u->groups.erase(g.id);
    if (g.members.erase(uid) != 0)
        saveGroup(g);
}

// A group's member list goes only to its members and reports each member's live online state. A
// room's list is open to any user; it names only those present, all as online.
void ChatCore::sendMembers(int clientId, const User& u, int cmd, int id) {
    if (cmd == eCmdGroupMembers) {
        const Group* g = group(id, eGroupRoomGroup);
        if (!g || !g->members.count(u.uid)) {
            reply(clientId, eReqCmd, eCmdResultRejected);
            return;
        }
        for (int member : g->members) {
            const int state = isOnlineLocked(member) ? eOnlineStateOnline : eOnlineStateOffline;
            if (!answer(clientId, ePackGroupMemberIn, memberRecord(member, id, state)))
                break;
        }
        return;
    }
    const Group* room = group(id, eGroupRoomRoom);
    if (!room) {
        reply(clientId, eReqCmd, eCmdResultRejected);
        return;
    }
    for (int member : room->present)
        if (!answer(clientId, ePackRoomMemberIn, memberRecord(member, id, eOnlineStateOnline)))
            break;
}

void ChatCore::toMembers(const Group& g, int type, const std::string& body, int except) {
    // The uid given as except, the joiner in onJoinGroup, is skipped.
    for (int member : g.members)
        if (member != except)
            toUser(member, type, body);
}

int ChatCore::nextGroupId() const {
    // m_groups is ordered by id, so the next id is the largest plus one. With ids 1, 4 and 7 it is
    // 8. Deleting the highest group lets its id be issued again.
    return m_groups.empty() ? 1 : m_groups.rbegin()->first + 1;
}

} // namespace chatserver
