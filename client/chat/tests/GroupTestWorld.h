#pragma once
// A chat server with groups and a room, the own client logged in as alice (uid 1) on the
// process-wide channel, and the controller's routing of member packets to the group and room
// windows: what the group window, room window and group dialog tests share.
#include "ChatServerLink.h"
#include "ChatTestSupport.h"
#include "chat/GroupChatDialog.h"
#include "chat/GroupDlgMange.h"
#include "chat/GroupMessage.h"
#include "chat/RoomChatDialog.h"
#include "core/SessionInfo.h"
#include "drossel/protocol/Codec.h"

#include <QPointer>

#include <map>

namespace chat_test {

// alice owns group 7; bob owns 8; dave owns 9 (alice is not in it); carol, whose name is
// markup, owns 10; room 101 belongs to carol.
inline const char* kGroupSite = R"({
  "users": [ {"uid": 1, "username": "alice"}, {"uid": 2, "username": "bob"},
             {"uid": 3, "username": "<b>carol</b>"}, {"uid": 4, "username": "dave"} ],
  "teams": [], "friends": [],
  "groups": [
    {"id": 7, "kind": 1, "owner": 1, "name": "<i>Tech</i>", "intro": "<b>intro</b> & more",
     "notice": "<a href='http://x'>notice</a>", "members": [1, 2, 3]},
    {"id": 8, "kind": 1, "owner": 2, "name": "Bob's", "intro": "", "notice": "", "members": [1, 2]},
    {"id": 9, "kind": 1, "owner": 4, "name": "Dave club", "intro": "dave <script>x</script>", "notice": "",
     "members": [4]},
    {"id": 10, "kind": 1, "owner": 3, "name": "Carol's", "intro": "", "notice": "", "members": [1, 3]},
    {"id": 101, "kind": 2, "owner": 3, "name": "大厅", "intro": "公共<br>聊天室", "notice": "", "members": [1, 2, 3, 4]}
  ]
})";

inline TGroupInfo groupRecord(int id, int owner, const std::u16string& ownerName, const std::u16string& name,
                              int kind = eGroupRoomGroup) {
    TGroupInfo g;
    g.id = id;
    g.ownerUid = owner;
    g.kind = kind;
    g.ownerName = ownerName;
    g.name = name;
    return g;
}

class GroupWorld {
public:
    GroupWorld() : server(kGroupSite), alice(server, true, app.path("pictures")) {
        SessionInfo* session = SessionInfo::instance();
        session->setUid(1);
        session->setUsername("alice");
        session->setOnline(true);
        GroupInfoManage::inst()->clear();
        RoomInfoManage::inst()->clear();
        TGroupInfo tech = groupRecord(7, 1, u"alice", u"<i>Tech</i>");
        tech.intro = u"<b>intro</b> & more";
        tech.notice = u"<a href='http://x'>notice</a>";
        GroupInfoManage::inst()->addGroup(&tech);
        TGroupInfo bobs = groupRecord(8, 2, u"bob", u"Bob's");
        GroupInfoManage::inst()->addGroup(&bobs);
        TGroupInfo carols = groupRecord(10, 3, u"<b>carol</b>", u"Carol's");
        GroupInfoManage::inst()->addGroup(&carols);
        TGroupInfo hall = groupRecord(101, 3, u"<b>carol</b>", u"大厅", eGroupRoomRoom);
        hall.intro = u"公共<br>聊天室";
        RoomInfoManage::inst()->addGroup(&hall);
        alice.onPacket = [this](NetData* p) { route(p); };
        loggedIn = server.ok && alice.login(1, u"alice");
        setGroupMessageSink([this](const QString& text) { messages << text; });
    }
    ~GroupWorld() {
        setGroupMessageSink(nullptr);
        for (const auto& w : windows)
            delete w.data();
        GroupDlgMange::instance()->clearAll();
        RoomDlgManage::instance()->clearAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SessionInfo::instance()->setOnline(false);
        GroupInfoManage::inst()->clear();
        RoomInfoManage::inst()->clear();
    }

    // What the controller does with a packet of the chat channel: member packets to the
    // registries (and to windows a test made itself), new groups into the table.
    void route(NetData* p) {
        ++seen[p->type];
        using namespace drossel;
        GroupDlgMange::instance()->dispatchNetData(p);
        RoomDlgManage::instance()->dispatchNetData(p);
        for (const auto& w : windows) {
            if (auto* g = qobject_cast<GroupChatDialog*>(w.data()))
                g->dispatchNetData(p);
            else if (auto* r = qobject_cast<RoomChatDialog*>(w.data()))
                r->dispatchNetData(p);
        }
        if (p->type == ePackGroupChange) {
            const auto* m = p->as<PackMembership>();
            if (m && (m->subKind == eMemberLeft || m->subKind == eMemberRemoved))
                delGroupMember(m->subKind == eMemberRemoved ? m->secondUid : m->uid, m->id);
        } else if (p->type == ePackGroupMemberOut) {
            if (const auto* m = p->as<PackMember>())
                delGroupMember(m->uid, m->id);
        } else if (p->type == ePackGroupMemberState) {
            if (const auto* s = p->as<PackState>()) {
                GroupDlgMange::instance()->setMemberState(s->uid, s->id, s->state);
                for (const auto& w : windows)
                    if (auto* g = qobject_cast<GroupChatDialog*>(w.data()); g && g->chatId() == s->id)
                        g->setMemberState(s->uid, s->state);
            }
        } else if (p->type == ePackRoomMemberOut) {
            if (const auto* m = p->as<PackMember>()) {
                RoomDlgManage::instance()->delMember(m->uid, m->id);
                for (const auto& w : windows)
                    if (auto* r = qobject_cast<RoomChatDialog*>(w.data()); r && r->chatId() == m->id)
                        r->delMember(m->uid);
            }
        } else if (p->type == ePackGroupRoomNew) {
            if (const auto* g = p->as<PackGroupRoom>()) {
                created.push_back(*g);
            }
        }
    }
    void delGroupMember(int uid, int groupId) {
        GroupDlgMange::instance()->delMember(uid, groupId);
        for (const auto& w : windows)
            if (auto* g = qobject_cast<GroupChatDialog*>(w.data()); g && g->chatId() == groupId)
                g->delMember(uid);
    }

    // A window the test made itself, routed to like the registries' windows.
    template <class W> W* adopt(W* window) {
        windows << QPointer<ChatBaseDialog>(window);
        return window;
    }

    // Everything the server had to say in answer to what was sent before has arrived: the
    // answer to a later request comes after it.
    bool roundTrip() {
        const int before = seen[drossel::ePackServerVersion];
        NetService::inst()->sendPackCmd(1, eCmdServerVersion, 0, nullptr);
        return pump([&] { return seen[drossel::ePackServerVersion] > before; });
    }

    // Another user on a channel of their own, with their packets counted.
    struct Peer {
        Peer(GroupWorld& world, int uid, const std::u16string& name)
            : link(world.server, false, world.app.path("peer")) {
            link.onPacket = [this](NetData* p) { ++seen[p->type]; };
            ok = link.login(uid, name);
        }
        bool roundTrip() {
            const int before = seen[drossel::ePackServerVersion];
            link.service->sendPackCmd(0, eCmdServerVersion, 0, nullptr);
            return pump([&] { return seen[drossel::ePackServerVersion] > before; });
        }
        ChatLink link;
        std::map<int, int> seen;
        bool ok = false;
    };

    AppFolder app;
    ChatServerRunner server;
    ChatLink alice;
    bool loggedIn = false;
    std::map<int, int> seen;
    std::vector<drossel::PackGroupRoom> created;
    QStringList messages;
    QList<QPointer<ChatBaseDialog>> windows;
};

// A member packet as the server would send it, for cases the server does not produce at will.
inline NetData* memberPacket(int type, int uid, const std::u16string& name, int id, int state) {
    drossel::PackMember p{};
    p.uid = uid;
    drossel::putText(p.name, name);
    p.id = id;
    p.state = state;
    auto* packet = new NetData(type, static_cast<int>(sizeof p));
    memcpy(packet->data, &p, sizeof p);
    return packet;
}

} // namespace chat_test
