#include "chatserver/ChatCore.h"

#include "win32/Text.h"

#include <algorithm>
#include <chrono>
#include <cstring>

using namespace drossel;

namespace chatserver {

namespace {

int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

char16_t foldCase(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool containsFolded(const std::u16string& haystack, std::u16string_view needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                       [](char16_t a, char16_t b) { return foldCase(a) == foldCase(b); }) != haystack.end();
}

// A picture name or extension becomes part of a file name on the receiving side.
bool safeFileText(std::u16string_view text) {
    if (text.empty() || text.find(u"..") != std::u16string_view::npos)
        return false;
    return std::none_of(text.begin(), text.end(),
                        [](char16_t c) { return c == u'/' || c == u'\\' || c == u':' || c < 0x20; });
}

constexpr int kMaxTeams = 100;
constexpr int kMaxFindResults = 50;

int recordCountType(int cmd) {
    switch (cmd) {
    case eCmdGroupRecordCount:
        return ePackGroupRecordCount;
    case eCmdBuddyRecordCount:
        return ePackBuddyRecordCount;
    case eCmdRoomRecordCount:
        return ePackRoomRecordCount;
    default:
        return -1;
    }
}

int chatKindOfRecordCmd(int cmd) {
    switch (cmd) {
    case eCmdGroupRecordCount:
    case eCmdGroupRecordPage:
        return eChatMessGroup;
    case eCmdBuddyRecordCount:
    case eCmdBuddyRecordPage:
        return eChatMessBuddy;
    case eCmdRoomRecordCount:
    case eCmdRoomRecordPage:
        return eChatMessRoom;
    default:
        return -1;
    }
}

} // namespace

bool ChatCore::MessagePictures::complete() const {
    return message && message->picCount > 0 && static_cast<int>(pictures.size()) >= message->picCount;
}

ChatCore::ChatCore(Outbox& outbox, Options options) : outbox_(outbox), options_(std::move(options)) {}

void ChatCore::load(const sitedata::SiteData& data) {
    std::lock_guard<std::mutex> lock(mutex_);
    ticketKey_ = sitedata::ticketKey(data);
    for (const auto& u : data.users) {
        User& user = users_[u.uid];
        user.uid = u.uid;
        user.name = platform::fromUtf8(u.username);
    }
    for (const auto& t : data.teams) {
        if (User* owner = user(t.uid))
            owner->teams.push_back(Team{t.id, platform::fromUtf8(t.name), t.id == 1 ? 0 : 1});
    }
    for (auto& [uid, u] : users_) {
        if (std::none_of(u.teams.begin(), u.teams.end(), [](const Team& t) { return t.id == 1; }))
            u.teams.insert(u.teams.begin(), Team{1, u"我的好友", 0});
    }
    for (const auto& f : data.friends) {
        User* owner = user(f.uid);
        if (!owner || !user(f.fuid) || f.uid == f.fuid)
            continue;
        const bool teamKnown = std::any_of(owner->teams.begin(), owner->teams.end(),
                                           [&](const Team& t) { return t.id == f.team; });
        owner->friends[f.fuid] = FriendLink{teamKnown ? f.team : 1, platform::fromUtf8(f.remark)};
    }
    for (const auto& g : data.groups) {
        if (!user(g.owner) || (g.kind != eGroupRoomGroup && g.kind != eGroupRoomRoom))
            continue;
        Group& group = groups_[g.id];
        group.id = g.id;
        group.kind = g.kind;
        group.owner = g.owner;
        group.name = platform::fromUtf8(g.name);
        group.intro = platform::fromUtf8(g.intro);
        group.notice = platform::fromUtf8(g.notice);
        group.members.insert(g.members.begin(), g.members.end());
        group.members.insert(g.owner);
    }
}

bool ChatCore::isOnline(int uid) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return isOnlineLocked(uid);
}

bool ChatCore::isOnlineLocked(int uid) const {
    const auto it = users_.find(uid);
    return it != users_.end() && it->second.chatClient != 0;
}

int ChatCore::relationsApplied(int uid) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = users_.find(uid);
    return it == users_.end() ? 0 : it->second.relationsApplied;
}

int ChatCore::onlineCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(
        std::count_if(users_.begin(), users_.end(), [](const auto& e) { return e.second.chatClient; }));
}

// ---- connections ---------------------------------------------------------------------------

void ChatCore::connected(Side side, int clientId) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (side == Side::Chat)
        sessions_[clientId] = Session{};
    else
        fileSessions_[clientId] = 0;
}

void ChatCore::disconnected(Side side, int clientId) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (side == Side::File) {
        fileSessions_.erase(clientId);
        return;
    }
    if (User* u = sessionUser(clientId))
        goOffline(*u);
    sessions_.erase(clientId);
}

void ChatCore::frame(Side side, int clientId, int type, const void* body, std::size_t length) {
    static const std::map<int, Handler> chatHandlers = {
        {eReqLogin, &ChatCore::onLogin},           {eReqCmd, &ChatCore::onCmd},
        {eReqChatMess, &ChatCore::onChat},         {eReqTeamAdd, &ChatCore::onTeam},
        {eReqTeamRename, &ChatCore::onTeam},       {eReqTeamDelete, &ChatCore::onTeam},
        {eReqFriendRelation, &ChatCore::onFriend}, {eReqRemark, &ChatCore::onFriend},
        {eReqMoveFriend, &ChatCore::onFriend},     {eReqDelFriend, &ChatCore::onFriend},
        {eReqAddFriend, &ChatCore::onAddFriend},   {eReqAddFriendRet, &ChatCore::onAddFriendRet},
        {eReqGroupList, &ChatCore::onGroupList},   {eReqRoomList, &ChatCore::onRoomList},
        {eReqGroupFind, &ChatCore::onGroupFind},   {eReqJoinGroup, &ChatCore::onJoinGroup},
        {eReqGroupOpera, &ChatCore::onGroupOpera}, {eReqRoomOpera, &ChatCore::onRoomOpera},
        {eReqEditGroup, &ChatCore::onEditGroup},   {eReqDelGroup, &ChatCore::onDelGroup},
        {eReqRecordCount, &ChatCore::onRecord},    {eReqRecordPage, &ChatCore::onRecord},
    };
    static const std::map<int, Handler> fileHandlers = {
        {eReqFileLogin, &ChatCore::onFileLogin},
        {eReqImgUpload, &ChatCore::onUpload},
        {eReqImgFetch, &ChatCore::onFetch},
    };
    const auto& handlers = side == Side::Chat ? chatHandlers : fileHandlers;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto handler = handlers.find(type);
    Request req;
    if (handler == handlers.end() || !decodeRequest(type, body, length, req)) {
        if (side == Side::Chat && sessions_.count(clientId))
            reply(clientId, type, eCmdResultMalformed);
        return;
    }
    if (side == Side::Chat) {
        const auto session = sessions_.find(clientId);
        if (session == sessions_.end())
            return;
        const bool open = type == eReqLogin || (type == eReqCmd && req.as<ReqCmd>().cmd == eCmdServerVersion);
        // The sender named in the request must be the one logged in here.
        if (!open && (session->second.uid == 0 || req.uid != session->second.uid)) {
            reply(clientId, type, eCmdResultRejected);
            return;
        }
    } else {
        const auto session = fileSessions_.find(clientId);
        if (session == fileSessions_.end())
            return;
        if (type != eReqFileLogin && (session->second == 0 || req.uid != session->second)) {
            PackFileResult refused{};
            refused.result = 0;
            outbox_.send(Side::File, clientId, type == eReqImgUpload ? ePackFileUploadAck : ePackFileDone,
                         type == eReqImgUpload ? bytesOf(refused) : bytesOf(PackMsgId{}));
            return;
        }
    }
    (this->*handler->second)(clientId, req);
}

// ---- helpers -------------------------------------------------------------------------------

ChatCore::User* ChatCore::user(int uid) {
    const auto it = users_.find(uid);
    return it == users_.end() ? nullptr : &it->second;
}

ChatCore::Group* ChatCore::group(int id, int kind) {
    const auto it = groups_.find(id);
    return it == groups_.end() || it->second.kind != kind ? nullptr : &it->second;
}

ChatCore::User* ChatCore::sessionUser(int clientId) {
    const auto it = sessions_.find(clientId);
    if (it == sessions_.end() || it->second.uid == 0)
        return nullptr;
    User* u = user(it->second.uid);
    return u && u->chatClient == clientId ? u : nullptr;
}

void ChatCore::toChat(int clientId, int type, const std::string& body) {
    outbox_.send(Side::Chat, clientId, type, body);
}

void ChatCore::toUser(int uid, int type, const std::string& body) {
    const User* u = user(uid);
    if (u && u->chatClient)
        toChat(u->chatClient, type, body);
}

void ChatCore::reply(int clientId, int request, int code) {
    PackCmd answer{};
    answer.request = request;
    answer.code = code;
    toChat(clientId, ePackCmd, bytesOf(answer));
}

ChatCore::ConversationKey ChatCore::conversation(int kind, int a, int b) {
    if (kind == eChatMessBuddy)
        return {kind, std::min(a, b), std::max(a, b)};
    return {kind, a, 0};
}

PackGroupRoom ChatCore::groupRecord(const Group& g, int uid) const {
    PackGroupRoom p{};
    p.ownerUid = g.owner;
    p.id = g.id;
    p.kind = g.kind;
    const auto owner = users_.find(g.owner);
    if (owner != users_.end())
        putText(p.ownerName, owner->second.name);
    putText(p.name, g.name);
    putText(p.intro, g.intro);
    putText(p.notice, g.notice);
    p.followed = g.members.count(uid) ? 1 : 0;
    return p;
}

std::string ChatCore::memberRecord(int uid, int id, int state) const {
    PackMember p{};
    p.uid = uid;
    const auto u = users_.find(uid);
    if (u != users_.end())
        putText(p.name, u->second.name);
    p.id = id;
    p.state = state;
    return bytesOf(p);
}

std::string ChatCore::membershipRecord(int uid, int id, int secondUid, int subKind) const {
    PackMembership p{};
    p.uid = uid;
    p.id = id;
    p.secondUid = secondUid;
    const auto named = users_.find(subKind == eMemberRemoved ? secondUid : uid);
    if (named != users_.end())
        putText(p.name, named->second.name);
    p.subKind = subKind;
    return bytesOf(p);
}

int ChatCore::nextGroupId() const {
    return groups_.empty() ? 1 : groups_.rbegin()->first + 1;
}

void ChatCore::link(User& a, User& b) {
    a.friends.emplace(b.uid, FriendLink{});
    b.friends.emplace(a.uid, FriendLink{});
}

void ChatCore::unlink(User& a, User& b) {
    a.friends.erase(b.uid);
    b.friends.erase(a.uid);
}

// ---- login and presence ----------------------------------------------------------------------

void ChatCore::onLogin(int clientId, const Request& req) {
    Session& session = sessions_[clientId];
    const auto& login = req.as<ReqLogin>();
    PackLogin answer{};
    answer.siteId = options_.siteId;
    answer.uid = req.uid;
    User* u = user(req.uid);
    const std::u16string_view name = textOf(login.username);
    // One login per connection; a uid the forum never gave is taken with the name it brings.
    // A site with a ticket key lets in only the uid its forum vouched for.
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const bool vouched = !ticketKey_ || sitedata::checkTicket(*ticketKey_, req.uid, login.ticket, now);
    if (session.loginTaken || req.uid <= 0 || (!u && name.empty()) || !vouched) {
        toChat(clientId, ePackLogin, bytesOf(answer));
        return;
    }
    session.loginTaken = true;
    if (!u) {
        u = &users_[req.uid];
        u->uid = req.uid;
        u->name = std::u16string(name);
        u->teams.push_back(Team{1, u"我的好友", 0});
    }
    if (u->chatClient != 0) {
        // Logged in elsewhere: the earlier connection loses the login.
        const int earlier = u->chatClient;
        reply(earlier, eReqLogin, eCmdResultLoginElsewhere);
        goOffline(*u);
        sessions_[earlier].uid = 0;
    }
    session.uid = u->uid;
    for (std::size_t i = 0; i < session.token.size(); i += 4) {
        const uint32_t r = random_();
        std::memcpy(session.token.data() + i, &r, 4);
    }
    answer.result = 1;
    std::memcpy(answer.token, session.token.data(), session.token.size());
    toChat(clientId, ePackLogin, bytesOf(answer));
    goOnline(clientId, *u);
}

void ChatCore::goOnline(int clientId, User& u) {
    u.chatClient = clientId;
    tellState(u, eOnlineStateOnline);
    for (const auto& message : std::exchange(u.offline, {}))
        deliver(u, message);
    for (int from : u.requestsFrom) {
        PackFriendRequest request{};
        request.uid = from;
        if (User* requester = user(from))
            putText(request.name, requester->name);
        toChat(clientId, ePackFriendRequest, bytesOf(request));
    }
    for (const auto& answer : std::exchange(u.answers, {}))
        toChat(clientId, ePackFriendAnswer, bytesOf(answer));
}

void ChatCore::goOffline(User& u) {
    for (auto& [id, g] : groups_) {
        if (g.kind == eGroupRoomRoom && g.present.erase(u.uid)) {
            const std::string left = memberRecord(u.uid, id, eOnlineStateOffline);
            for (int other : g.present)
                toUser(other, ePackRoomMemberOut, left);
        }
    }
    u.chatClient = 0;
    for (auto& [fileClient, uid] : fileSessions_)
        if (uid == u.uid)
            uid = 0; // the file channels were bound to this login
    tellState(u, eOnlineStateOffline);
}

// Friends and fellow group members learn that the user came or went.
void ChatCore::tellState(const User& u, int state) {
    PackState buddy{};
    buddy.uid = u.uid;
    buddy.state = state;
    const std::string buddyState = bytesOf(buddy);
    for (const auto& [uid, other] : users_)
        if (other.chatClient && other.friends.count(u.uid))
            toChat(other.chatClient, ePackBuddyState, buddyState);
    for (const auto& [id, g] : groups_) {
        if (g.kind != eGroupRoomGroup || !g.members.count(u.uid))
            continue;
        PackState member{};
        member.uid = u.uid;
        member.id = id;
        member.state = state;
        const std::string memberState = bytesOf(member);
        for (int other : g.members)
            if (other != u.uid)
                toUser(other, ePackGroupMemberState, memberState);
    }
}

// ---- commands --------------------------------------------------------------------------------

void ChatCore::sendVersion(int clientId, uint32_t requester) {
    PackServerVersion p{};
    p.requester = requester;
    putText(p.version, options_.version);
    putText(p.lowest, options_.lowestClientVersion);
    toChat(clientId, ePackServerVersion, bytesOf(p));
}

void ChatCore::onCmd(int clientId, const Request& req) {
    const auto& cmd = req.as<ReqCmd>();
    if (cmd.cmd == eCmdServerVersion) {
        sendVersion(clientId, req.requester);
        return;
    }
    User* u = sessionUser(clientId);
    if (!u)
        return;
    switch (cmd.cmd) {
    case eCmdBuddyTeams:
        sendTeams(clientId, *u, req.requester);
        break;
    case eCmdRelations:
        sendRelations(clientId, *u, req.requester);
        break;
    case eCmdRelationsApplied:
        ++u->relationsApplied;
        break;
    case eCmdNewFriend:
        if (u->friends.count(cmd.param))
            sendBuddyState(clientId, cmd.param);
        break;
    case eCmdRoomMembers:
    case eCmdGroupMembers:
        sendMembers(clientId, *u, cmd.cmd, cmd.param);
        break;
    default:
        reply(clientId, eReqCmd, eCmdResultMalformed);
        break;
    }
}

void ChatCore::sendBuddyState(int clientId, int uid) {
    PackState state{};
    state.uid = uid;
    state.state = isOnlineLocked(uid) ? eOnlineStateOnline : eOnlineStateOffline;
    toChat(clientId, ePackBuddyState, bytesOf(state));
}

void ChatCore::sendTeams(int clientId, const User& u, uint32_t requester) {
    const int count = static_cast<int>(u.teams.size());
    for (int i = 0; i < count; ++i) {
        PackTeam p{};
        p.requester = requester;
        p.ownUid = u.uid;
        putText(p.name, u.teams[i].name);
        p.teamId = u.teams[i].id;
        p.index = i;
        p.count = count;
        p.kind = u.teams[i].kind;
        toChat(clientId, ePackTeam, bytesOf(p));
    }
}

void ChatCore::sendRelations(int clientId, const User& u, uint32_t requester) {
    const int count = static_cast<int>(u.friends.size());
    int index = 0;
    for (const auto& [fuid, link] : u.friends) {
        PackRelation p{};
        p.requester = requester;
        p.teamId = link.team;
        p.friendUid = fuid;
        p.ownUid = u.uid;
        putText(p.remark, link.remark);
        p.state = isOnlineLocked(fuid) ? eOnlineStateOnline : eOnlineStateOffline;
        p.index = index++;
        p.count = count;
        toChat(clientId, ePackRelation, bytesOf(p));
    }
}

void ChatCore::sendMembers(int clientId, const User& u, int cmd, int id) {
    if (cmd == eCmdGroupMembers) {
        const Group* g = group(id, eGroupRoomGroup);
        if (!g || !g->members.count(u.uid)) {
            reply(clientId, eReqCmd, eCmdResultRejected);
            return;
        }
        for (int member : g->members)
            toChat(
                clientId, ePackGroupMemberIn,
                memberRecord(member, id, isOnlineLocked(member) ? eOnlineStateOnline : eOnlineStateOffline));
        return;
    }
    const Group* room = group(id, eGroupRoomRoom);
    if (!room) {
        reply(clientId, eReqCmd, eCmdResultRejected);
        return;
    }
    for (int member : room->present)
        toChat(clientId, ePackRoomMemberIn, memberRecord(member, id, eOnlineStateOnline));
}

// ---- chat messages ---------------------------------------------------------------------------

void ChatCore::onChat(int clientId, const Request& req) {
    User* sender = sessionUser(clientId);
    if (!sender)
        return;
    ChatMessage m = req.chat;
    m.requester = 0;
    m.history = false;
    m.senderName = sender->name; // the server's name, not the one the sender wrote
    m.time = nowSeconds();
    std::fill(m.pictures.begin(), m.pictures.end(), std::u16string());
    std::vector<int> receivers;
    ConversationKey key;
    if (m.kind == eChatMessBuddy) {
        if (!user(m.targetId) || m.targetId == sender->uid) {
            reply(clientId, eReqChatMess, eCmdResultRejected);
            return;
        }
        receivers.push_back(m.targetId);
        key = conversation(m.kind, sender->uid, m.targetId);
    } else {
        Group* g = group(m.targetId, m.kind == eChatMessGroup ? eGroupRoomGroup : eGroupRoomRoom);
        const bool mayTalk = g && (g->members.count(sender->uid) ||
                                   (m.kind == eChatMessRoom && g->present.count(sender->uid)));
        if (!mayTalk) {
            reply(clientId, eReqChatMess, eCmdResultRejected);
            return;
        }
        const auto& audience = m.kind == eChatMessGroup ? g->members : g->present;
        for (int uid : audience)
            if (uid != sender->uid)
                receivers.push_back(uid);
        key = conversation(m.kind, m.targetId, 0);
    }
    MessagePictures* entry = nullptr;
    if (m.picCount > 0) {
        if (m.msgId.empty()) {
            reply(clientId, eReqChatMess, eCmdResultMalformed);
            return;
        }
        entry = &pictures_[m.msgId];
        if (entry->message || (entry->owner != 0 && entry->owner != sender->uid)) {
            reply(clientId, eReqChatMess, eCmdResultRejected);
            return;
        }
        entry->owner = sender->uid;
        for (std::size_t i = 0; i < entry->pictures.size() && i < m.pictures.size(); ++i)
            m.pictures[i] = entry->pictures[i].imgId;
    }
    auto message = std::make_shared<const ChatMessage>(std::move(m));
    if (entry) {
        entry->message = message;
        if (std::find(pictureOrder_.begin(), pictureOrder_.end(), message->msgId) == pictureOrder_.end())
            pictureOrder_.push_back(message->msgId);
    }
    keepHistory(key, message);
    for (int uid : receivers) {
        User* to = user(uid);
        if (!to)
            continue;
        if (to->chatClient)
            deliver(*to, message);
        else if (message->kind != eChatMessRoom) {
            to->offline.push_back(message);
            if (to->offline.size() > options_.offlineLimit)
                to->offline.pop_front();
        }
    }
}

void ChatCore::deliver(User& to, const std::shared_ptr<const ChatMessage>& message) {
    toChat(to.chatClient, ePackChatMess, encodeChat(*message));
    if (message->picCount == 0)
        return;
    const auto entry = pictures_.find(message->msgId);
    if (entry == pictures_.end())
        return;
    if (entry->second.complete())
        sendPicturesReady(to.uid, message->msgId, message->picCount);
    else
        entry->second.waiting.insert(to.uid);
}

void ChatCore::sendPicturesReady(int uid, const std::u16string& msgId, int count) {
    PackMsgId ready{};
    putText(ready.msgId, msgId);
    ready.count = count;
    toUser(uid, ePackMsgImgReady, bytesOf(ready));
}

void ChatCore::keepHistory(const ConversationKey& key, std::shared_ptr<const ChatMessage> message) {
    auto& records = history_[key];
    records.push_back(std::move(message));
    if (records.size() > options_.historyLimit)
        records.pop_front();
}

void ChatCore::onRecord(int clientId, const Request& req) {
    User* u = sessionUser(clientId);
    if (!u)
        return;
    const auto& r = req.as<ReqRecord>();
    const int kind = chatKindOfRecordCmd(r.cmd);
    const bool countAsked = req.type == eReqRecordCount;
    if (kind < 0 || countAsked != (recordCountType(r.cmd) >= 0)) {
        reply(clientId, req.type, eCmdResultMalformed);
        return;
    }
    const bool allowed = kind == eChatMessBuddy   ? user(r.chatId) != nullptr
                         : kind == eChatMessGroup ? (group(r.chatId, eGroupRoomGroup) &&
                                                     group(r.chatId, eGroupRoomGroup)->members.count(u->uid))
                                                  : group(r.chatId, eGroupRoomRoom) != nullptr;
    if (!allowed) {
        reply(clientId, req.type, eCmdResultRejected);
        return;
    }
    const auto found = history_.find(conversation(kind, kind == eChatMessBuddy ? u->uid : r.chatId,
                                                  kind == eChatMessBuddy ? r.chatId : 0));
    const std::size_t total = found == history_.end() ? 0 : found->second.size();
    if (countAsked) {
        PackRecordCount p{};
        p.requester = req.requester;
        p.chatId = r.chatId;
        p.count = static_cast<int>(total);
        p.pageSize = kHistoryPageSize;
        toChat(clientId, recordCountType(r.cmd), bytesOf(p));
        return;
    }
    const std::size_t page = static_cast<std::size_t>(std::max(r.page, 1));
    const std::size_t first = (page - 1) * kHistoryPageSize;
    for (std::size_t i = first; i < total && i < first + kHistoryPageSize; ++i) {
        ChatMessage record = *found->second[i];
        record.history = true;
        record.requester = req.requester;
        toChat(clientId, ePackChatMess, encodeChat(record));
    }
}

// ---- friends and teams -----------------------------------------------------------------------

void ChatCore::onTeam(int clientId, const Request& req) {
    User* u = sessionUser(clientId);
    if (!u)
        return;
    const auto& t = req.as<ReqTeam>();
    auto team = std::find_if(u->teams.begin(), u->teams.end(),
                             [&](const Team& known) { return known.id == t.teamId; });
    const std::u16string_view name = textOf(t.name);
    bool done = false;
    if (req.type == eReqTeamAdd && team == u->teams.end() && t.teamId > 1 && !name.empty() &&
        static_cast<int>(u->teams.size()) < kMaxTeams) {
        u->teams.push_back(Team{t.teamId, std::u16string(name), 1});
        done = true;
    } else if (req.type == eReqTeamRename && team != u->teams.end() && !name.empty()) {
        team->name = std::u16string(name);
        done = true;
    } else if (req.type == eReqTeamDelete && team != u->teams.end() && t.teamId != 1) {
        for (auto& [fuid, link] : u->friends)
            if (link.team == t.teamId)
                link.team = 1; // the friends stay, in the default team
        u->teams.erase(team);
        done = true;
    }
    if (!done)
        reply(clientId, req.type, eCmdResultRejected);
}

void ChatCore::onFriend(int clientId, const Request& req) {
    User* u = sessionUser(clientId);
    if (!u)
        return;
    const auto& f = req.as<ReqFriend>();
    const auto link = u->friends.find(f.friendUid);
    if (req.type == eReqFriendRelation)
        return; // the forum's friend list only; the server's table stands
    if (link == u->friends.end()) {
        reply(clientId, req.type, eCmdResultRejected);
        return;
    }
    if (req.type == eReqRemark) {
        link->second.remark = std::u16string(textOf(f.text));
    } else if (req.type == eReqMoveFriend) {
        if (std::none_of(u->teams.begin(), u->teams.end(), [&](const Team& t) { return t.id == f.value1; })) {
            reply(clientId, req.type, eCmdResultRejected);
            return;
        }
        link->second.team = f.value1;
    } else if (req.type == eReqDelFriend) {
        if (User* other = user(f.friendUid)) {
            unlink(*u, *other);
            PackUid removed{};
            removed.uid = u->uid;
            toUser(other->uid, ePackFriendRemoved, bytesOf(removed));
        }
    }
}

void ChatCore::onAddFriend(int clientId, const Request& req) {
    User* u = sessionUser(clientId);
    if (!u)
        return;
    const auto& f = req.as<ReqFriend>();
    User* target = user(f.friendUid);
    if (!target || target->uid == u->uid || u->friends.count(target->uid)) {
        reply(clientId, req.type, eCmdResultRejected);
        return;
    }
    target->requestsFrom.insert(u->uid);
    PackFriendRequest request{};
    request.uid = u->uid;
    putText(request.name, u->name);
    toUser(target->uid, ePackFriendRequest, bytesOf(request));
}

void ChatCore::onAddFriendRet(int clientId, const Request& req) {
    User* u = sessionUser(clientId);
    if (!u)
        return;
    const auto& f = req.as<ReqFriend>();
    User* requester = user(f.friendUid);
    // Only an answer to a request that was made.
    if (!requester || !u->requestsFrom.erase(requester->uid)) {
        reply(clientId, req.type, eCmdResultRejected);
        return;
    }
    if (f.value1 == eAddFriendAccepted) {
        link(*u, *requester);
        // The accepting client announces the new friend (command 5) before it answers, so the
        // state it asked for goes out now.
        sendBuddyState(clientId, requester->uid);
    }
    PackFriendAnswer answer{};
    answer.uid = u->uid;
    putText(answer.name, u->name);
    answer.answer = f.value1;
    if (requester->chatClient)
        toChat(requester->chatClient, ePackFriendAnswer, bytesOf(answer));
    else
        requester->answers.push_back(answer);
}

// ---- groups and rooms ------------------------------------------------------------------------

void ChatCore::onGroupList(int clientId, const Request& req) {
    User* u = sessionUser(clientId);
    if (!u)
        return;
    for (const auto& [id, g] : groups_) {
        if (g.kind == eGroupRoomGroup && g.members.count(u->uid)) {
            PackGroupRoom p = groupRecord(g, u->uid);
            p.requester = req.requester;
            toChat(clientId, ePackGroupInfo, bytesOf(p));
        }
    }
}

void ChatCore::onRoomList(int clientId, const Request& req) {
    User* u = sessionUser(clientId);
    if (!u)
        return;
    if (Group* room = group(req.as<ReqRoomList>().defaultJoinRoom, eGroupRoomRoom))
        room->members.insert(u->uid);
    for (const auto& [id, g] : groups_) {
        if (g.kind == eGroupRoomRoom) {
            PackGroupRoom p = groupRecord(g, u->uid);
            p.requester = req.requester;
            toChat(clientId, ePackRoomInfo, bytesOf(p));
        }
    }
}

void ChatCore::onGroupFind(int clientId, const Request& req) {
    User* u = sessionUser(clientId);
    if (!u)
        return;
    const std::u16string_view text = textOf(req.as<ReqGroupFind>().text);
    int found = 0;
    for (const auto& [id, g] : groups_) {
        if (found == kMaxFindResults)
            break;
        const bool match = g.kind == eGroupRoomGroup &&
                           (containsFolded(g.name, text) || platform::fromUtf8(std::to_string(id)) == text);
        if (!match)
            continue;
        PackGroupRoom p = groupRecord(g, u->uid);
        p.requester = req.requester;
        toChat(clientId, ePackGroupFind, bytesOf(p));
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
    g->members.insert(u->uid);
    toChat(clientId, ePackGroupRoomNew, bytesOf(groupRecord(*g, u->uid)));
    const std::string joined = membershipRecord(u->uid, g->id, 0, eMemberJoined);
    for (int member : g->members)
        if (member != u->uid)
            toUser(member, ePackGroupChange, joined);
}

void ChatCore::onGroupOpera(int clientId, const Request& req) {
    User* u = sessionUser(clientId);
    if (!u)
        return;
    const auto& op = req.as<ReqGroupOpera>();
    Group* g = group(op.id, eGroupRoomGroup);
    if (g && op.op == eGroupOperaQuit && g->members.count(u->uid) && g->owner != u->uid) {
        g->members.erase(u->uid);
        const std::string left = membershipRecord(u->uid, g->id, u->uid, eMemberLeft);
        for (int member : g->members)
            toUser(member, ePackGroupChange, left);
        return;
    }
    if (g && op.op == eGroupOperaRemoveMember && g->owner == u->uid && op.memberUid != u->uid &&
        g->members.count(op.memberUid)) {
        const std::string removed = membershipRecord(u->uid, g->id, op.memberUid, eMemberRemoved);
        for (int member : g->members)
            toUser(member, ePackGroupChange, removed);
        g->members.erase(op.memberUid);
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
        const auto owned = std::count_if(groups_.begin(), groups_.end(), [&](const auto& entry) {
            return entry.second.kind == e.kind && entry.second.owner == u->uid;
        });
        if (owned >= options_.ownedLimit) {
            reply(clientId, req.type, eCmdResultRejected);
            return;
        }
        const int id = nextGroupId();
        Group& g = groups_[id];
        g.id = id;
        g.kind = e.kind;
        g.owner = u->uid;
        g.name = std::u16string(name);
        g.intro = std::u16string(textOf(e.intro));
        g.notice = std::u16string(textOf(e.notice));
        g.members.insert(u->uid);
        toChat(clientId, ePackGroupRoomNew, bytesOf(groupRecord(g, u->uid)));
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
    for (int member : g->members)
        toUser(member, ePackGroupRoomNew, bytesOf(groupRecord(*g, member)));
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
    const std::string removed = membershipRecord(u->uid, g->id, 0, eGroupRemoved);
    for (int member : g->members)
        toUser(member, ePackGroupChange, removed);
    history_.erase(conversation(eChatMessGroup, g->id, 0));
    groups_.erase(g->id);
}

// ---- file channel ----------------------------------------------------------------------------

void ChatCore::onFileLogin(int clientId, const Request& req) {
    const auto& login = req.as<ReqFileLogin>();
    PackFileResult answer{};
    const User* u = user(req.uid);
    if (u && u->chatClient) {
        const Session& chat = sessions_[u->chatClient];
        uint8_t differ = 0;
        for (std::size_t i = 0; i < chat.token.size(); ++i)
            differ |= static_cast<uint8_t>(chat.token[i] ^ login.token[i]);
        answer.result = differ == 0 && chat.uid == u->uid ? 1 : 0;
    }
    fileSessions_[clientId] = answer.result ? req.uid : 0;
    outbox_.send(Side::File, clientId, ePackFileLogin, bytesOf(answer));
}

void ChatCore::onUpload(int clientId, const Request& req) {
    const auto& up = req.as<ReqImgUpload>();
    PackFileResult ack{};
    putText(ack.imgId, textOf(up.imgId));
    const std::u16string msgId(textOf(up.msgId));
    const std::u16string imgId(textOf(up.imgId));
    const std::u16string ext(textOf(up.ext));
    const bool named = !msgId.empty() && safeFileText(imgId) && safeFileText(ext) && ext.front() == u'.';
    MessagePictures* entry = nullptr;
    if (named) {
        entry = &pictures_[msgId];
        const bool mine = entry->owner == 0 || entry->owner == req.uid;
        const bool room =
            !entry->message || static_cast<int>(entry->pictures.size()) < entry->message->picCount;
        const bool fresh = std::none_of(entry->pictures.begin(), entry->pictures.end(),
                                        [&](const Picture& p) { return p.imgId == imgId; });
        if (!(mine && room && fresh && entry->pictures.size() < static_cast<std::size_t>(kMaxPictures)))
            entry = nullptr;
    }
    if (entry) {
        entry->owner = req.uid;
        entry->pictures.push_back(Picture{imgId, ext, req.picture});
        pictureBytes_ += req.picture.size();
        storePicture(msgId, *entry);
        ack.result = 1;
    }
    outbox_.send(Side::File, clientId, ePackFileUploadAck, bytesOf(ack));
    if (entry) {
        auto it = pictures_.find(msgId);
        if (it != pictures_.end() && it->second.complete())
            announcePictures(it->second);
    }
}

void ChatCore::storePicture(const std::u16string& msgId, MessagePictures&) {
    if (std::find(pictureOrder_.begin(), pictureOrder_.end(), msgId) == pictureOrder_.end())
        pictureOrder_.push_back(msgId);
    // Oldest messages' pictures go first when the store grows too big; never the newest.
    while (pictureBytes_ > options_.pictureBytesLimit && pictureOrder_.size() > 1) {
        const auto old = pictures_.find(pictureOrder_.front());
        if (old != pictures_.end()) {
            for (const auto& p : old->second.pictures)
                pictureBytes_ -= p.bytes.size();
            pictures_.erase(old);
        }
        pictureOrder_.pop_front();
    }
}

void ChatCore::announcePictures(MessagePictures& entry) {
    for (int uid : std::exchange(entry.waiting, {}))
        sendPicturesReady(uid, entry.message->msgId, entry.message->picCount);
}

bool ChatCore::maySeePictures(int uid, const ChatMessage& m) const {
    if (uid == m.senderUid)
        return true;
    switch (m.kind) {
    case eChatMessBuddy:
        return uid == m.targetId;
    case eChatMessGroup: {
        const auto g = groups_.find(m.targetId);
        return g != groups_.end() && g->second.members.count(uid);
    }
    default:
        return groups_.count(m.targetId) != 0; // rooms are open to everybody
    }
}

void ChatCore::onFetch(int clientId, const Request& req) {
    const std::u16string msgId(textOf(req.as<ReqImgFetch>().msgId));
    PackMsgId done{};
    putText(done.msgId, msgId);
    const auto entry = pictures_.find(msgId);
    if (entry != pictures_.end() && entry->second.message &&
        maySeePictures(req.uid, *entry->second.message)) {
        const ChatMessage& m = *entry->second.message;
        for (const Picture& p : entry->second.pictures) {
            PackFileImg head{};
            putText(head.msgId, msgId);
            putText(head.imgId, p.imgId);
            putText(head.ext, p.ext);
            head.senderUid = m.senderUid;
            head.targetId = m.targetId;
            head.byteCount = static_cast<int32_t>(p.bytes.size());
            head.kind = m.kind;
            outbox_.send(Side::File, clientId, ePackFileImg, bytesOf(head) + p.bytes);
        }
        done.count = static_cast<int32_t>(entry->second.pictures.size());
    }
    outbox_.send(Side::File, clientId, ePackFileDone, bytesOf(done));
}

} // namespace chatserver
