// The core's state, its connections and the one dispatch table; the handlers of each domain
// are in ChatCoreSessions, ChatCoreFriends, ChatCoreGroups, ChatCoreHistory and
// ChatCorePictures.
#include "chatserver/ChatCore.h"

#include "ChatStore.h"

#include "win32/Text.h"

#include <algorithm>

using namespace drossel;

namespace chatserver {

// Complete only once a message announcing at least one picture is known and at least that many
// pictures have arrived; extra pictures still count as complete.
bool ChatCore::MessagePictures::complete() const {
    return message && message->picCount > 0 && static_cast<int>(pictures.size()) >= message->picCount;
}

ChatCore::ChatCore(Outbox& outbox, Options options)
    : m_outbox(outbox), m_options(std::move(options)), m_store(std::make_unique<ChatStore>()) {}

// Defined here, where ChatStore.h makes ChatStore a complete type, so the unique_ptr can destroy
// it.
ChatCore::~ChatCore() = default;

// Rebuilds users, teams, friendships and groups from site data under the lock. The order matters:
// users come first so the later lookups find owners and friends, and teams come before friend
// links so each link's team can be checked.
void ChatCore::load(const sitedata::SiteData& data) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ticketKey = sitedata::ticketKey(data);
    m_siteFriends = data.friends;
    m_forumFriends = sitedata::Friendships(data.friends);
    for (const auto& u : data.users) {
        // The map creates the entry on first sight; a repeated uid keeps one user, with the last
        // name given.
        User& user = m_users[u.uid];
        user.uid = u.uid;
        user.name = platform::fromUtf8(u.username);
    }
    // Teams of unknown owners are dropped; team id 1 gets kind 0 and every other team kind 1.
    for (const auto& t : data.teams) {
        if (User* owner = user(t.uid))
            owner->teams.push_back(Team{t.id, platform::fromUtf8(t.name), t.id == 1 ? 0 : 1});
    }
    // Every user ends up with team 1, even one whose site data listed no teams.
    for (auto& [uid, u] : m_users)
        keepDefaultTeam(u);
    // Rows with an unknown side or a user befriending themselves are skipped, and a team the owner
    // lacks falls back to team 1.
    for (const auto& f : data.friends) {
        User* owner = user(f.uid);
        if (owner && user(f.fuid) && f.uid != f.fuid)
            befriend(*owner, *user(f.fuid),
                     FriendLink{hasTeam(*owner, f.team) ? f.team : 1, platform::fromUtf8(f.remark)});
    }
    for (const auto& g : data.groups) {
        // Only groups and rooms with a known owner are loaded; any other kind is ignored.
        if (!user(g.owner) || (g.kind != eGroupRoomGroup && g.kind != eGroupRoomRoom))
            continue;
        Group& group = m_groups[g.id];
        group.id = g.id;
        group.kind = g.kind;
        group.owner = g.owner;
        group.name = platform::fromUtf8(g.name);
        group.intro = platform::fromUtf8(g.intro);
        group.notice = platform::fromUtf8(g.notice);
        for (int member : g.members)
            if (User* u = user(member))
                join(group, *u);
        // The owner is joined even when absent from the member list; the check above guarantees
        // the lookup is non-null.
        join(group, *user(g.owner));
    }
}

bool ChatCore::isOnline(int uid) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return isOnlineLocked(uid);
}

// Takes no lock, so the caller must already hold m_mutex.
bool ChatCore::isOnlineLocked(int uid) const {
    const auto it = m_users.find(uid);
    return it != m_users.end() && it->second.chatClient != 0;
}

bool ChatCore::isKnown(int uid) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_users.count(uid) != 0;
}

std::size_t ChatCore::pendingPictures() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pictures.size();
}

int ChatCore::relationsApplied(int uid) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_users.find(uid);
    return it == m_users.end() ? 0 : it->second.relationsApplied;
}

// A user counts as online while its chatClient is non-zero.
int ChatCore::onlineCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(
        std::count_if(m_users.begin(), m_users.end(), [](const auto& e) { return e.second.chatClient; }));
}

// ---- connections and dispatch -----------------------------------------------------------------

void ChatCore::connected(Side side, int clientId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A chat connection starts with a fresh session without a uid. A file connection maps to uid 0
    // until its file login.
    if (side == Side::Chat) {
        m_sessions[clientId] = Session{};
        // Client ids are reused, so a stale departed uid would send this new connection's unsent
        // frames to the wrong user.
        m_departed.erase(clientId); // the id is another connection's now
    } else
        m_fileSessions[clientId] = 0;
}

void ChatCore::disconnected(Side side, int clientId, const std::vector<Unsent>& unsent) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The batch lives for the whole call, so every store write below falls inside it.
    const ChatStore::Batch batch(*m_store);
    // A file connection only leaves its user's set of file clients.
    if (side == Side::File) {
        const auto session = m_fileSessions.find(clientId);
        if (session == m_fileSessions.end())
            return;
        if (User* u = user(session->second))
            u->fileClients.erase(clientId);
        m_fileSessions.erase(session);
        return;
    }
    if (User* u = sessionUser(clientId)) {
        // Recorded before the session is erased, so frames handed back later for this id still
        // find their recipient.
        m_departed[clientId] = u->uid; // for what was queued to it and never written
        goOffline(*u);
        if (u->guest)
            forget(*u);
    }
    keepUnsent(clientId, unsent, true);
    m_sessions.erase(clientId);
    // erase returns the next iterator, which keeps the walk valid while entries are removed.
    for (auto held = m_heldLogins.begin(); held != m_heldLogins.end();)
        held = held->second.clientId == clientId ? m_heldLogins.erase(held) : std::next(held);
    serveHeldLogins(clientId);
}

// Keeps undelivered chat frames as offline messages. Frames that fail to decode, history replays
// and room messages are dropped.
void ChatCore::keepUnsent(int clientId, const std::vector<Unsent>& frames, bool front) {
    std::vector<std::shared_ptr<const ChatMessage>> messages;
    for (const Unsent& frame : frames) {
        ChatMessage m;
        // Room messages reach only those present, never later.
        if (frame.type == ePackChatMess && decodeChat(frame.body, frame.length, m) && !m.history &&
            m.kind != eChatMessRoom)
            messages.push_back(std::make_shared<const ChatMessage>(std::move(m)));
    }
    const auto session = m_sessions.find(clientId);
    const auto departed = m_departed.find(clientId);
    // The recipient is the session's logged-in uid, else the uid recorded when the connection
    // went, else 0, which finds no user and keeps nothing. Example: client 7 left as uid 42 and
    // its session is gone, so the frames go to 42.
    const int uid = session != m_sessions.end() && session->second.uid ? session->second.uid
                    : departed != m_departed.end()                     ? departed->second
                                                                       : 0;
    User* to = user(uid);
    if (!to || messages.empty())
        return;
    // Handed back by a connection that went: before everything kept, in their order. Refused
    // at once by a broken connection: after it, as what it still held is handed back later.
    keepOffline(*to, messages, front);
    if (to->chatClient && to->chatClient != clientId)
        handOver(*to); // back already, on another connection
}

// Once a chat connection's queue is written out, whatever is still waiting for its logged-in user
// is handed over. File connections need nothing here.
void ChatCore::drained(Side side, int clientId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const ChatStore::Batch batch(*m_store);
    if (User* u = side == Side::Chat ? sessionUser(clientId) : nullptr)
        handOver(*u);
}

// Lists sessions still without a uid once loginTimeout has passed. Example: with a timeout of 30
// s, a session opened at t is overdue at exactly t + 30 s, since the test is >=.
std::vector<int> ChatCore::overdueLogins(std::chrono::steady_clock::time_point now) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<int> overdue;
    for (const auto& [clientId, session] : m_sessions)
        if (session.uid == 0 && now - session.since >= m_options.loginTimeout)
            overdue.push_back(clientId);
    return overdue;
}

struct ChatCore::Route {
    Side side;
    int type;
    void (ChatCore::*handler)(int clientId, const Request& req);
};

// Linear search of a static table; the first entry matching side and type wins, and nullptr means
// the frame is unknown. Several types share one handler, which branches on req.type.
const ChatCore::Route* ChatCore::route(Side side, int type) {
    static const Route routes[] = {
        {Side::Chat, eReqLogin, &ChatCore::onLogin},
        {Side::Chat, eReqCmd, &ChatCore::onCmd},
        {Side::Chat, eReqChatMess, &ChatCore::onChat},
        {Side::Chat, eReqTeamAdd, &ChatCore::onTeam},
        {Side::Chat, eReqTeamRename, &ChatCore::onTeam},
        {Side::Chat, eReqTeamDelete, &ChatCore::onTeam},
        {Side::Chat, eReqFriendRelation, &ChatCore::onFriend},
        {Side::Chat, eReqRemark, &ChatCore::onFriend},
        {Side::Chat, eReqMoveFriend, &ChatCore::onFriend},
        {Side::Chat, eReqDelFriend, &ChatCore::onFriend},
        {Side::Chat, eReqAddFriend, &ChatCore::onAddFriend},
        {Side::Chat, eReqAddFriendRet, &ChatCore::onAddFriendRet},
        {Side::Chat, eReqGroupList, &ChatCore::onGroupList},
        {Side::Chat, eReqRoomList, &ChatCore::onRoomList},
        {Side::Chat, eReqGroupFind, &ChatCore::onGroupFind},
        {Side::Chat, eReqJoinGroup, &ChatCore::onJoinGroup},
        {Side::Chat, eReqGroupOpera, &ChatCore::onGroupOpera},
        {Side::Chat, eReqRoomOpera, &ChatCore::onRoomOpera},
        {Side::Chat, eReqEditGroup, &ChatCore::onEditGroup},
        {Side::Chat, eReqDelGroup, &ChatCore::onDelGroup},
        {Side::Chat, eReqRecordCount, &ChatCore::onRecord},
        {Side::Chat, eReqRecordPage, &ChatCore::onRecord},
        {Side::File, eReqFileLogin, &ChatCore::onFileLogin},
        {Side::File, eReqImgUpload, &ChatCore::onUpload},
        {Side::File, eReqImgFetch, &ChatCore::onFetch},
    };
    const auto found = std::find_if(std::begin(routes), std::end(routes),
                                    [&](const Route& r) { return r.side == side && r.type == type; });
    return found == std::end(routes) ? nullptr : found;
}

void ChatCore::frame(Side side, int clientId, int type, const void* body, std::size_t length) {
    // The table is static and read-only, so it is looked up before the lock is taken.
    const Route* found = route(side, type);
    std::lock_guard<std::mutex> lock(m_mutex);
    const ChatStore::Batch batch(*m_store);
    // The answer byte budget starts afresh with each frame.
    m_answerLeft = m_options.answerBytesLimit;
    // Counted before decoding, so malformed chat messages from a known session count too.
    if (const auto session = m_sessions.find(clientId);
        side == Side::Chat && type == eReqChatMess && session != m_sessions.end())
        ++session->second.chatMessages;
    Request req;
    if (!found || !decodeRequest(type, body, length, req)) {
        // Only a known chat session hears of a malformed frame; file connections and unknown ids
        // get nothing.
        if (side == Side::Chat && m_sessions.count(clientId))
            reply(clientId, type, eCmdResultMalformed);
        return;
    }
    if (admitted(side, clientId, *found, req))
        (this->*found->handler)(clientId, req);
}

// A chat frame from an unknown connection is dropped silently. Before login, only the login itself
// and the server-version command pass, and after login the request's uid must match the session's.
bool ChatCore::admitted(Side side, int clientId, const Route& route, const Request& req) {
    if (side == Side::Chat) {
        const auto session = m_sessions.find(clientId);
        if (session == m_sessions.end())
            return false;
        const bool open =
            route.type == eReqLogin || (route.type == eReqCmd && req.as<ReqCmd>().cmd == eCmdServerVersion);
        // The sender named in the request must be the one logged in here.
        if (!open && (session->second.uid == 0 || req.uid != session->second.uid)) {
            reply(clientId, route.type, eCmdResultRejected);
            return false;
        }
        return true;
    }
    const auto session = m_fileSessions.find(clientId);
    if (session == m_fileSessions.end())
        return false;
    // On the file side, everything but the file login needs a logged-in uid matching the request.
    // An upload is refused with an ack whose result is 0; any other request gets a done frame
    // carrying an empty message id.
    if (route.type != eReqFileLogin && (session->second == 0 || req.uid != session->second)) {
        PackFileResult refused{};
        refused.result = 0;
        const bool upload = route.type == eReqImgUpload;
        m_outbox.send(Side::File, clientId, upload ? ePackFileUploadAck : ePackFileDone,
                      upload ? bytesOf(refused) : bytesOf(PackMsgId{}));
        return false;
    }
    return true;
}

// ---- lookups and answers ----------------------------------------------------------------------

ChatCore::User* ChatCore::user(int uid) {
    const auto it = m_users.find(uid);
    return it == m_users.end() ? nullptr : &it->second;
}

ChatCore::Group* ChatCore::group(int id, int kind) {
    const auto it = m_groups.find(id);
    return it == m_groups.end() || it->second.kind != kind ? nullptr : &it->second;
}

// Null unless the session is logged in and is still its user's current chat connection, so an
// older connection of a user who logged in again elsewhere gets null.
ChatCore::User* ChatCore::sessionUser(int clientId) {
    const auto it = m_sessions.find(clientId);
    if (it == m_sessions.end() || it->second.uid == 0)
        return nullptr;
    User* u = user(it->second.uid);
    return u && u->chatClient == clientId ? u : nullptr;
}

// When the send fails, the session is marked broken and the frame goes through keepUnsent behind
// what is already kept, so a chat message in it waits offline.
void ChatCore::toChat(int clientId, int type, const std::string& body) {
    if (m_outbox.send(Side::Chat, clientId, type, body))
        return;
    const auto session = m_sessions.find(clientId);
    if (session != m_sessions.end())
        session->second.broken = true;
    keepUnsent(clientId, {Unsent{type, body.data(), body.size()}}, false);
}

void ChatCore::toUser(int uid, int type, const std::string& body) {
    const User* u = user(uid);
    if (u && u->chatClient)
        toChat(u->chatClient, type, body);
}

// Enforces the per-frame budget: a body larger than what is left is refused whole and nothing is
// sent. Example: with a limit of 1000, answers of 600 and then 500 bytes send only the first.
bool ChatCore::answer(int clientId, int type, const std::string& body) {
    if (body.size() > m_answerLeft)
        return false;
    m_answerLeft -= body.size();
    toChat(clientId, type, body);
    return true;
}

void ChatCore::reply(int clientId, int request, int code, int param) {
    PackCmd answer{};
    answer.request = request;
    answer.code = code;
    answer.param = param;
    toChat(clientId, ePackCmd, bytesOf(answer));
}

// A buddy conversation's key does not depend on direction: (5, 3) and (3, 5) both give {buddy, 3,
// 5}. Group and room conversations are keyed by id alone.
ChatCore::ConversationKey ChatCore::conversation(int kind, int a, int b) {
    if (kind == eChatMessBuddy)
        return {kind, std::min(a, b), std::max(a, b)};
    return {kind, a, 0};
}

ChatCore::ConversationKey ChatCore::conversationOf(const Group& g) {
    return conversation(g.kind == eGroupRoomRoom ? eChatMessRoom : eChatMessGroup, g.id, 0);
}

PackGroupRoom ChatCore::groupRecord(const Group& g, int uid) const {
    PackGroupRoom p{};
    p.ownerUid = g.owner;
    p.id = g.id;
    p.kind = g.kind;
    const auto owner = m_users.find(g.owner);
    if (owner != m_users.end())
        putText(p.ownerName, owner->second.name);
    putText(p.name, g.name);
    putText(p.intro, g.intro);
    putText(p.notice, g.notice);
    // Marks whether the asking user is a member of the group.
    p.followed = g.members.count(uid) ? 1 : 0;
    return p;
}

std::string ChatCore::memberRecord(int uid, int id, int state) const {
    PackMember p{};
    p.uid = uid;
    const auto u = m_users.find(uid);
    if (u != m_users.end())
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
    // For a removal the record carries the removed user's name; for anything else, the first
    // user's.
    const auto named = m_users.find(subKind == eMemberRemoved ? secondUid : uid);
    if (named != m_users.end())
        putText(p.name, named->second.name);
    p.subKind = subKind;
    return bytesOf(p);
}

} // namespace chatserver
