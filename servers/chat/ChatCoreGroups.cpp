// Groups and rooms: lists, search, joining and leaving, the owner's changes, and members.
#include "chatserver/ChatCore.h"

#include "ChatStore.h"

#include "win32/Text.h"

#include <algorithm>

using namespace drossel;

namespace chatserver {

namespace {

constexpr int kMaxFindResults = 50;

char16_t foldCase(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool containsFolded(const std::u16string& haystack, std::u16string_view needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                       [](char16_t a, char16_t b) { return foldCase(a) == foldCase(b); }) != haystack.end();
}

} // namespace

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

void ChatCore::onRoomList(int clientId, const Request& req) {
    User* u = sessionUser(clientId);
    if (!u)
        return;
    if (Group* room = group(req.as<ReqRoomList>().defaultJoinRoom, eGroupRoomRoom))
        join(*room, *u);
    for (const auto& [id, g] : m_groups) {
        if (g.kind == eGroupRoomRoom) {
            PackGroupRoom p = groupRecord(g, u->uid);
            p.requester = req.requester;
            if (!answer(clientId, ePackRoomInfo, bytesOf(p)))
                break;
        }
    }
}

void ChatCore::onGroupFind(int clientId, const Request& req) {
    User* u = sessionUser(clientId);
    if (!u)
        return;
    const std::u16string_view text = textOf(req.as<ReqGroupFind>().text);
    int found = 0;
    for (const auto& [id, g] : m_groups) {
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
    if (!g || g->members.count(u->uid)) {
        reply(clientId, req.type, eCmdResultRejected);
        return;
    }
    join(*g, *u);
    toChat(clientId, ePackGroupRoomNew, bytesOf(groupRecord(*g, u->uid)));
    toMembers(*g, ePackGroupChange, membershipRecord(u->uid, g->id, 0, eMemberJoined), u->uid);
}

void ChatCore::onGroupOpera(int clientId, const Request& req) {
    User* u = sessionUser(clientId);
    if (!u)
        return;
    const auto& op = req.as<ReqGroupOpera>();
    Group* g = group(op.id, eGroupRoomGroup);
    if (g && op.op == eGroupOperaQuit && g->members.count(u->uid) && g->owner != u->uid) {
        leave(*g, u->uid);
        toMembers(*g, ePackGroupChange, membershipRecord(u->uid, g->id, u->uid, eMemberLeft));
        return;
    }
    if (g && op.op == eGroupOperaRemoveMember && g->owner == u->uid && op.memberUid != u->uid &&
        g->members.count(op.memberUid)) {
        toMembers(*g, ePackGroupChange, membershipRecord(u->uid, g->id, op.memberUid, eMemberRemoved));
        leave(*g, op.memberUid);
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
    const bool changed = enter ? room->present.insert(u->uid).second : room->present.erase(u->uid) > 0;
    if (!changed)
        return;
    if (enter)
        u->present.insert(room->id);
    else
        u->present.erase(room->id);
    const std::string record =
        memberRecord(u->uid, room->id, enter ? eOnlineStateOnline : eOnlineStateOffline);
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
    g->name = std::u16string(name);
    g->intro = std::u16string(textOf(e.intro));
    g->notice = std::u16string(textOf(e.notice));
    saveGroup(*g);
    for (int member : g->members)
        toUser(member, ePackGroupRoomNew, bytesOf(groupRecord(*g, member)));
}

void ChatCore::createGroup(int clientId, User& owner, const ReqEditGroup& e) {
    const auto owned = std::count_if(owner.groups.begin(), owner.groups.end(), [&](int id) {
        const Group* g = group(id, e.kind);
        return g && g->owner == owner.uid;
    });
    if (owned >= m_options.ownedLimit) {
        reply(clientId, eReqEditGroup, eCmdResultRejected);
        return;
    }
    const int id = nextGroupId();
    Group& g = m_groups[id];
    g.id = id;
    g.kind = e.kind;
    g.owner = owner.uid;
    g.name = std::u16string(textOf(e.name));
    g.intro = std::u16string(textOf(e.intro));
    g.notice = std::u16string(textOf(e.notice));
    join(g, owner);
    toChat(clientId, ePackGroupRoomNew, bytesOf(groupRecord(g, owner.uid)));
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
    dissolve(*g);
}

void ChatCore::dissolve(Group& g) {
    const bool room = g.kind == eGroupRoomRoom;
    toMembers(g, room ? ePackRoomChange : ePackGroupChange,
              membershipRecord(g.owner, g.id, 0, room ? eRoomRemoved : eGroupRemoved));
    for (int member : g.members)
        if (User* u = user(member))
            u->groups.erase(g.id);
    for (int present : g.present)
        if (User* u = user(present))
            u->present.erase(g.id);
    const int id = g.id; // g goes with the erase
    eraseHistory(conversation(room ? eChatMessRoom : eChatMessGroup, id, 0));
    m_store->eraseGroup(id);
    m_groups.erase(id);
}

void ChatCore::join(Group& g, User& u) {
    u.groups.insert(g.id);
    if (g.members.insert(u.uid).second)
        saveGroup(g);
}

void ChatCore::leave(Group& g, int uid) {
    if (User* u = user(uid))
        u->groups.erase(g.id);
    if (g.members.erase(uid) != 0)
        saveGroup(g);
}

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
    for (int member : g.members)
        if (member != except)
            toUser(member, type, body);
}

int ChatCore::nextGroupId() const {
    return m_groups.empty() ? 1 : m_groups.rbegin()->first + 1;
}

} // namespace chatserver
