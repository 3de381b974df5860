// Sessions: logins on the chat and file channels, presence, and the commands that read one's
// own lists.
#include "chatserver/ChatCore.h"

#include "ChatStore.h"
#include "sitedata/Members.h"
#include "win32/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace drossel;

namespace chatserver {

// Answers a chat login in one of three ways chosen by takeLogin. A held login gets no answer yet
// and is replayed later by serveHeldLogins. A refused one gets the answer with result left at
// zero. A taken one gets result 1 and a fresh token, and then goes online. Indexing m_sessions
// creates the session if the connection has none yet.
void ChatCore::onLogin(int clientId, const Request& req) {
    Session& session = m_sessions[clientId];
    PackLogin answer{};
    answer.siteId = m_options.siteId;
    answer.uid = req.uid;
    User* u = nullptr;
    // takeLogin fills u. It is non-null whenever the login is taken, so the dereferences below
    // rely on the Refused and Held returns coming first.
    const Admission admission = takeLogin(clientId, session, req, u);
    if (admission == Admission::Held)
        return;
    if (admission == Admission::Refused) {
        toChat(clientId, ePackLogin, bytesOf(answer));
        return;
    }
    // Binds this connection to the user. onFileLogin accepts a file channel only while the chat
    // session's uid still equals the user's, so clearing it unbinds the token.
    session.uid = u->uid;
    if (readForumFriends())
        alignFriends(*u);
    // Fills the token with 32-bit random draws, four bytes per step, so the token's size is walked
    // in steps of four.
    for (std::size_t i = 0; i < session.token.size(); i += 4) {
        const uint32_t r = m_random();
        std::memcpy(session.token.data() + i, &r, 4);
    }
    answer.result = 1;
    // The same bytes go to the client. onFileLogin later compares a file channel's token against
    // this session copy.
    std::memcpy(answer.token, session.token.data(), session.token.size());
    toChat(clientId, ePackLogin, bytesOf(answer));
    // Goes online only after the login answer is queued, so the client gets its answer before any
    // friend requests goOnline sends.
    goOnline(clientId, *u);
}

// Moves the logins held behind connection `earlier` out and erases them before replaying any of
// them. A login that is held again while replaying is then not part of the range being walked or
// erased.
void ChatCore::serveHeldLogins(int earlier) {
    const auto [first, last] = m_heldLogins.equal_range(earlier);
    std::vector<HeldLogin> due;
    for (auto held = first; held != last; ++held)
        due.push_back(std::move(held->second));
    m_heldLogins.erase(first, last);
    for (const HeldLogin& held : due) {
        // A held client that disconnected in the meantime has no session, and its login is
        // dropped.
        const auto session = m_sessions.find(held.clientId);
        if (session == m_sessions.end())
            continue;
        // takeLogin marked the login as taken before holding it. Without this reset, the replay
        // would be refused as a second login on the same connection.
        session->second.loginTaken = false; // it was held, not served
        onLogin(held.clientId, held.request);
    }
}

// The user a login names, or why not. One login per connection. A uid the forum never gave is
// taken with the name it brings, as a guest kept only while online.
ChatCore::Admission ChatCore::takeLogin(int clientId, Session& session, const Request& req, User*& u) {
    // Null for a uid this server does not know; signedUpMember may still fill it from the accounts
    // file below.
    u = user(req.uid);
    const auto& login = req.as<ReqLogin>();
    const std::u16string_view name = textOf(login.username);
    // A site with a ticket key lets in only the uid its forum vouched for.
    const bool vouched =
        !m_ticketKey || sitedata::checkTicket(*m_ticketKey, req.uid, login.ticket, m_options.ticketClock());
    // A vouched uid that the accounts file cannot tell about is refused, not taken as a guest
    // whose traces would go with it.
    if (!u && m_ticketKey && vouched && req.uid > 0 && !signedUpMember(req.uid, u))
        return Admission::Refused;
    // Refused when the connection already logged in, the uid is not positive, an unknown uid
    // brings no name, or the ticket did not check out. A uid found by signedUpMember passes with u
    // set.
    if (session.loginTaken || req.uid <= 0 || (!u && name.empty()) || !vouched)
        return Admission::Refused;
    // Set before the logged-in-elsewhere case, so even a held login counts as the connection's one
    // login until it is replayed.
    session.loginTaken = true;
    // A guest: kept in m_users with its given name and a default team. The guest flag makes
    // rewriteContacts erase its rows instead of keeping them.
    if (!u) {
        u = &m_users[req.uid];
        u->uid = req.uid;
        u->name = std::u16string(name);
        keepDefaultTeam(*u);
        u->guest = true;
    }
    // A non-zero chatClient is another connection. It cannot be this one, because loginTaken would
    // have refused a second login.
    if (u->chatClient != 0) {
        // Logged in elsewhere: the earlier connection loses the login.
        const int earlier = u->chatClient;
        reply(earlier, eReqLogin, eCmdResultLoginElsewhere);
        const auto before = m_sessions.find(earlier);
        // A broken earlier session has not yet been closed. The new login is filed under the
        // earlier client id and waits for serveHeldLogins with that id.
        if (before != m_sessions.end() && before->second.broken) {
            // Its end, with what it still held for the user, comes soon: this login waits for it.
            m_heldLogins.emplace(earlier, HeldLogin{clientId, req});
            return Admission::Held;
        }
        // Records which user the earlier connection held, then takes the user offline. Clearing
        // that session's uid means its token no longer passes onFileLogin.
        m_departed[earlier] = u->uid;
        goOffline(*u);
        if (before != m_sessions.end())
            before->second.uid = 0;
    }
    return Admission::Taken;
}

// Only a uid the forum vouched for makes the file be read again.
bool ChatCore::signedUpMember(int uid, User*& member) {
    // With no accounts folder, nothing is looked up. member stays null, and the login goes on to
    // the guest path, which needs a name.
    if (m_options.membersFolder.empty())
        return true;
    std::vector<sitedata::User> members;
    std::string error;
    // A failed read refuses the login and logs the reason on stderr.
    if (!sitedata::loadMembers(m_options.membersFolder, members, &error)) {
        std::fprintf(stderr, "sv_chatserver: login of uid %d refused: %s\n", uid, error.c_str());
        return false;
    }
    const auto found =
        std::find_if(members.begin(), members.end(), [uid](const sitedata::User& m) { return m.uid == uid; });
    // A uid missing from the file returns true with member still null, leaving the decision to the
    // checks in takeLogin.
    if (found != members.end())
        member = &addMember(*found);
    return true;
}

// Creates or reuses the entry for the member's uid and sets its uid and name (converted from
// UTF-8). Every other field of an existing entry, the guest flag included, is left as it was.
ChatCore::User& ChatCore::addMember(const sitedata::User& member) {
    User& u = m_users[member.uid];
    u.uid = member.uid;
    u.name = platform::fromUtf8(member.username);
    keepDefaultTeam(u);
    return u;
}

// Sets chatClient first, so the user counts as online before presence is told and before the
// backlog and requests are handed over.
void ChatCore::goOnline(int clientId, User& u) {
    u.chatClient = clientId;
    tellState(u, eOnlineStateOnline);
    const std::size_t asked = u.requestsFrom.size();
    // A guest gone since, or a friend already (accepted on the forum while this server was
    // down), asks no more.
    for (auto from = u.requestsFrom.begin(); from != u.requestsFrom.end();)
        from = user(*from) && !u.friends.count(*from) ? std::next(from) : u.requestsFrom.erase(from);
    // Contacts are written only when the loop dropped something.
    if (u.requestsFrom.size() != asked)
        writeContacts({&u});
    handOver(u);
    // Every remaining request is sent again at each login. user(from) is non-null here because the
    // loop dropped unknown uids.
    for (int from : u.requestsFrom) {
        PackFriendRequest request{};
        request.uid = from;
        putText(request.name, user(from)->name);
        toChat(clientId, ePackFriendRequest, bytesOf(request));
    }
}

// Empties u.present before walking it. Only rooms are left here, and a room the user was not
// present in is skipped. The others still present are sent the leaving record.
void ChatCore::goOffline(User& u) {
    for (int id : std::exchange(u.present, {})) {
        Group* room = group(id, eGroupRoomRoom);
        if (!room || !room->present.erase(u.uid))
            continue;
        const std::string left = memberRecord(u.uid, id, eOnlineStateOffline);
        for (int other : room->present)
            toUser(other, ePackRoomMemberOut, left);
    }
    u.chatClient = 0;
    // File channels bound to this login are unbound; they must log in again on the file channel.
    for (int fileClient : std::exchange(u.fileClients, {}))
        m_fileSessions[fileClient] = 0; // the file channels were bound to this login
    tellState(u, eOnlineStateOffline);
}

// Removes a guest and every trace of it. Friend links are removed both ways; only the followers'
// side is written, because followers are not part of a stored contacts row. Groups the guest owns
// are announced as dissolved and then dissolved; groups it only belongs to are left. Buddy
// histories with its partners are erased. The user record goes last, since guest refers into
// m_users.
void ChatCore::forget(User& guest) {
    const int uid = guest.uid;
    for (int follower : guest.followers)
        if (User* f = user(follower)) {
            f->friends.erase(uid);
            writeContacts({f});
        }
    for (const auto& [fuid, link] : guest.friends)
        if (User* f = user(fuid))
            f->followers.erase(uid);
    // Walks a copy of the group set, so leaving or dissolving groups does not alter the set being
    // walked.
    for (int id : std::set<int>(guest.groups)) {
        const auto g = m_groups.find(id);
        if (g != m_groups.end() && g->second.owner == uid) {
            tellDissolved(g->second);
            dissolve(g->second);
        } else if (g != m_groups.end())
            leave(g->second, uid);
    }
    for (int partner : guest.partners) {
        eraseHistory(conversation(eChatMessBuddy, uid, partner));
        if (User* p = user(partner))
            p->partners.erase(uid);
    }
    m_users.erase(uid);
}

// Friends and fellow group members learn that the user came or went.
void ChatCore::tellState(const User& u, int state) {
    PackState buddy{};
    buddy.uid = u.uid;
    buddy.state = state;
    const std::string buddyState = bytesOf(buddy);
    for (int follower : u.followers)
        toUser(follower, ePackBuddyState, buddyState);
    for (int id : u.groups) {
        const Group* g = group(id, eGroupRoomGroup);
        if (!g)
            continue;
        PackState member{};
        member.uid = u.uid;
        member.id = id;
        member.state = state;
        toMembers(*g, ePackGroupMemberState, bytesOf(member), u.uid);
    }
}

// The server version is answered before login. Every other command needs a logged-in session and
// is dropped silently without one. An unknown command is answered as malformed.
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
        // The state is sent only for a uid already among the user's friends.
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

void ChatCore::sendVersion(int clientId, uint32_t requester) {
    PackServerVersion p{};
    p.requester = requester;
    putText(p.version, m_options.version);
    putText(p.lowest, m_options.lowestClientVersion);
    toChat(clientId, ePackServerVersion, bytesOf(p));
}

void ChatCore::sendBuddyState(int clientId, int uid) {
    PackState state{};
    state.uid = uid;
    state.state = isOnlineLocked(uid) ? eOnlineStateOnline : eOnlineStateOffline;
    toChat(clientId, ePackBuddyState, bytesOf(state));
}

// Each team packet carries its index and the total, so the client knows when the list is complete.
// A user with no teams is sent nothing.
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
    // As many as the answer may hold, numbered so that the client sees the last one.
    const int count = static_cast<int>(std::min(u.friends.size(), m_answerLeft / sizeof(PackRelation)));
    int index = 0;
    for (const auto& [fuid, link] : u.friends) {
        if (index == count)
            break;
        PackRelation p{};
        p.requester = requester;
        p.teamId = link.team;
        p.friendUid = fuid;
        p.ownUid = u.uid;
        putText(p.remark, link.remark);
        p.state = isOnlineLocked(fuid) ? eOnlineStateOnline : eOnlineStateOffline;
        p.index = index++;
        p.count = count;
        answer(clientId, ePackRelation, bytesOf(p));
    }
}

// Accepts a file channel only when its token equals the token of the user's current chat session
// and that session is still bound to the user. An unknown or offline user gets result 0.
void ChatCore::onFileLogin(int clientId, const Request& req) {
    const auto& login = req.as<ReqFileLogin>();
    PackFileResult answer{};
    User* u = user(req.uid);
    if (u && u->chatClient) {
        const Session& chat = m_sessions[u->chatClient];
        uint8_t differ = 0;
        // ORs the XOR of every byte pair, so all bytes are compared, not just those up to the
        // first difference.
        for (std::size_t i = 0; i < chat.token.size(); ++i)
            differ |= static_cast<uint8_t>(chat.token[i] ^ login.token[i]);
        answer.result = differ == 0 && chat.uid == u->uid ? 1 : 0;
    }
    // Rebinds this file connection. It is first removed from the user it was bound to, so a file
    // connection belongs to at most one user.
    int& bound = m_fileSessions[clientId];
    if (User* before = user(bound))
        before->fileClients.erase(clientId);
    bound = answer.result ? req.uid : 0;
    if (answer.result)
        u->fileClients.insert(clientId);
    // Sent straight to the file side through the outbox, not through the chat helpers.
    m_outbox.send(Side::File, clientId, ePackFileLogin, bytesOf(answer));
}

} // namespace chatserver
