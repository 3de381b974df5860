#pragma once
// The chat server's state and its answers, apart from any socket: users (uids of the forum),
// friends with teams, remarks and requests, groups and rooms with members, owners and the
// users present in a room, who is online on which connection, the chat history of every
// conversation, messages kept for users offline, and the pictures of messages.
//
// Every request is checked: its uid must be the one logged in on its connection (a
// connection takes one login, and the file channels bind to that login with its token), and
// every change needs the right to make it (owner, member, friend, pending request).
// One lock guards everything; answers are queued to the Outbox while it is held, so that a
// connection's answers never overtake its disconnect. With a data folder (open()), offline
// messages, history, groups and rooms and every user's contacts are also kept in a file there,
// written before the request that changed them counts as done: a chat message, and every change
// a member asks for (of its contacts: teams, remarks, moves, removals, friend requests and
// answers; of groups and rooms: making, editing, joining, leaving, removing a member,
// dissolving), is committed before anyone hears of it, and refused to its sender
// (eCmdResultDbError), undone in memory, when the file cannot take it; so what a member was
// shown is what a restart gives back. What the server changes by itself and the file could not
// take (offline queues, history, the friendships a login aligns with the forum, a guest's
// traces when it goes) is kept in memory and written once it can (retryStore()), whole and in
// one transaction. Which pairs are friends is the forum's to say (Options::membersFolder): at
// each login the user's friends are made to agree with its store. Messages kept for a user,
// and answers to its friend requests that came while it was away, are handed over only once
// the file has let them go, so that none is given twice; messages in slices that the
// connection's queue takes (a slice more each time it has drained).
#include "drossel/protocol/Codec.h"
#include "sitedata/Friendships.h"
#include "sitedata/SiteData.h"
#include "sitedata/Ticket.h"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace chatserver {

enum class Side { Chat, File };

// A frame queued for a connection that its socket never wholly took.
struct Unsent {
    int type = 0;
    const void* body = nullptr;
    std::size_t length = 0;
};

// What a port reports of its connections; the core takes it (a test may stand between).
class PortEvents {
public:
    virtual void connected(Side side, int clientId) = 0;
    // The connection went, with what was queued to it and never written, in the order it was sent.
    virtual void disconnected(Side side, int clientId, const std::vector<Unsent>& unsent) = 0;
    virtual void frame(Side side, int clientId, int type, const void* body, std::size_t length) = 0;
    // Everything queued for the connection has gone to its socket.
    virtual void drained(Side side, int clientId) = 0;

protected:
    ~PortEvents() = default;
};

class Outbox {
public:
    // False when the frame was not taken because its connection is broken: the core keeps a
    // chat message for its receiver, as when the connection hands it back.
    virtual bool send(Side side, int clientId, int type, const std::string& body) = 0;
    // Bytes queued for the connection that its socket has not taken yet.
    virtual std::size_t waiting(Side side, int clientId) = 0;

protected:
    ~Outbox() = default;
};

struct Options {
    int siteId = 1;
    // Versions compare as the client compares them (digit by digit, longer is newer): the
    // demo client is 20240101.
    std::u16string version = u"20240101";
    std::u16string lowestClientVersion = u"20240101";
    std::size_t historyLimit = 10000; // records kept per conversation
    std::size_t offlineLimit = 1000;  // messages kept per user while offline
    // Pictures of messages kept or awaited, in all: past either bound the oldest message of the
    // sender who holds the most goes, so that no sender's flood takes another's share.
    std::size_t pictureBytesLimit = 256u << 20;
    std::size_t pendingPicturesLimit = 10000;
    int ownedLimit = 10; // groups (rooms) one user may own
    // Bytes the answer to one request may queue, and that a backlog handed over at a login
    // may keep waiting on its connection at a time: well within the connection's own bound.
    std::size_t answerBytesLimit = 2u << 20;
    std::chrono::milliseconds loginTimeout{30000}; // a chat connection may stay without a login
    std::string address = "127.0.0.1";             // both ports listen here; empty: everywhere
    // The forum's data folder: a member who signed up after the start is read from its
    // accounts file when it first logs in with a valid ticket, and which pairs are friends is
    // read from its store (at each login, when it changed). Empty: no such members, and the
    // friends are the site data's and those made here.
    std::string membersFolder;
    // The time tickets are checked by; tests move it past a ticket's life.
    sitedata::TicketClock ticketClock = sitedata::systemSeconds;
    // The ports' log (Pellith's); empty: none.
    std::string logFile;
};

class ChatStore;

class ChatCore final : public PortEvents {
public:
    ChatCore(Outbox& outbox, Options options = Options());
    ~ChatCore();
    // Users, teams, friends, groups and rooms of the site data file.
    void load(const sitedata::SiteData& data);
    // From now on keeps offline messages, history, groups and rooms in the data folder, and
    // takes up what an earlier run left there; after load(). False, with the reason (the file
    // named), when the folder is another server's, its file is empty, damaged (SQLite cannot read
    // it whole) or cannot be opened or written, or the forum's accounts file cannot be read (what
    // the last run kept for those members would be dropped).
    bool open(const std::string& dataFolder, std::string* error = nullptr);
    // Writes what the data folder's file could not take before, each waiting thing whole from
    // memory, in one transaction; the server calls it now and then.
    void retryStore();

    void connected(Side side, int clientId) override;
    // In one step: the user goes offline and each chat message it was not sent waits for it
    // again, as an offline message, in the order it was sent; a login of that user held for the
    // connection's end is then served.
    void disconnected(Side side, int clientId, const std::vector<Unsent>& unsent) override;
    void frame(Side side, int clientId, int type, const void* body, std::size_t length) override;
    // The next slice of a backlog being handed over goes to the connection.
    void drained(Side side, int clientId) override;
    // Chat connections that have not logged in within the login time-out, as of `now`.
    std::vector<int> overdueLogins(std::chrono::steady_clock::time_point now) const;

    // For tests and the log.
    bool isOnline(int uid) const;
    int onlineCount() const;
    // How often the uid reported its friend list applied (command 7).
    int relationsApplied(int uid) const;
    bool isKnown(int uid) const;
    std::size_t pendingPictures() const;

private:
    struct Team {
        int id = 0;
        std::u16string name;
        int kind = 1;
    };
    struct FriendLink {
        int team = 1;
        std::u16string remark;
    };
    // A message kept for a user, as its row in the file: `seq` is never given twice, and
    // `front` rows come before the others.
    struct Kept {
        std::shared_ptr<const drossel::ChatMessage> message;
        int64_t seq = 0;
        bool front = false;
    };
    struct User {
        int uid = 0;
        std::u16string name;
        std::vector<Team> teams;
        std::map<int, FriendLink> friends;
        // Kept while offline, and while online until handed over: a new message for the user
        // goes behind them.
        std::deque<Kept> offline;
        std::set<int> requestsFrom;                    // friend requests waiting for this user's answer
        std::deque<drossel::PackFriendAnswer> answers; // answers that came while offline
        int chatClient = 0;                            // 0: offline
        int relationsApplied = 0;
        bool guest = false; // a uid the site data does not know: forgotten when it goes offline
        // Indexes, so that nothing walks every user or group.
        std::set<int> followers;   // users who have this one as a friend
        std::set<int> groups;      // groups and rooms this user is a member of
        std::set<int> present;     // rooms this user is in now
        std::set<int> partners;    // buddy conversations with history
        std::set<int> fileClients; // file connections bound to the login
    };
    struct Group {
        int id = 0;
        int kind = 1;
        int owner = 0;
        std::u16string name, intro, notice;
        std::set<int> members;
        std::set<int> present; // rooms: users in the room now
    };
    struct Session {
        int uid = 0;
        bool loginTaken = false;
        bool broken = false;  // a frame to it was refused: its end, with what it held, comes soon
        int chatMessages = 0; // chat message frames that came, numbered as their sender numbers them
        std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
        std::array<uint8_t, drossel::kTokenBytes> token{};
    };
    struct Picture {
        std::u16string imgId, ext;
        std::string bytes;
    };
    struct MessagePictures {
        int owner = 0; // the sender; nobody else may add to them
        std::shared_ptr<const drossel::ChatMessage> message;
        std::vector<Picture> pictures;
        std::set<int> waiting; // received the message, wait for the pictures
        uint64_t order = 0;    // key in its sender's share
        bool complete() const;
    };
    // One sender's part of the pictures store: its messages, oldest first, and their bytes.
    struct PictureShare {
        std::map<uint64_t, std::u16string> messages;
        std::size_t bytes = 0;
    };
    // A login that waits for the end of the user's broken earlier connection, so that what
    // that one still held reaches the user first.
    struct HeldLogin {
        int clientId = 0;
        drossel::Request request;
    };
    enum class Admission { Refused, Held, Taken };
    using ConversationKey = std::tuple<int, int, int>;
    using History = std::deque<std::shared_ptr<const drossel::ChatMessage>>; // oldest first
    struct Route;
    // The route of a request type on that side; null for a type the side does not take.
    static const Route* route(Side side, int type);
    // The request may run: the connection is known and, past the open requests, speaks for
    // the uid logged in on it. Answers a refusal itself.
    bool admitted(Side side, int clientId, const Route& route, const drossel::Request& req);

    // Sessions (ChatCoreSessions.cpp).
    void onLogin(int clientId, const drossel::Request& req);
    // Serves the logins held for the end of the connection `earlier`, in the order they came.
    void serveHeldLogins(int earlier);
    // The member `uid` of the forum's accounts file, added as a user (left null when it is not
    // there); false when the file cannot be read.
    bool signedUpMember(int uid, User*& member);
    User& addMember(const sitedata::User& member);
    void onCmd(int clientId, const drossel::Request& req);
    void onFileLogin(int clientId, const drossel::Request& req);
    void goOnline(int clientId, User& user);
    void goOffline(User& user);
    // Erases a guest and every trace of it in others' lists, groups and history.
    void forget(User& guest);
    Admission takeLogin(int clientId, Session& session, const drossel::Request& req, User*& user);
    void tellState(const User& user, int state);
    void sendVersion(int clientId, uint32_t requester);
    void sendBuddyState(int clientId, int uid);
    void sendTeams(int clientId, const User& user, uint32_t requester);
    void sendRelations(int clientId, const User& user, uint32_t requester);

    // Friends and teams (ChatCoreFriends.cpp).
    void onTeam(int clientId, const drossel::Request& req);
    void onFriend(int clientId, const drossel::Request& req);
    void onAddFriend(int clientId, const drossel::Request& req);
    void onAddFriendRet(int clientId, const drossel::Request& req);
    bool changeTeam(User& user, const drossel::Request& req);
    void link(User& a, User& b);
    void unlink(User& a, User& b);
    void befriend(User& owner, User& other, FriendLink link);
    static bool hasTeam(const User& user, int team);
    // Every user has the default team, first.
    static void keepDefaultTeam(User& user);
    // A member's change of contacts: `change` makes it in memory (false: it may not be made, and
    // the member is refused) for `users`, whose contacts are then written; kept or refused as
    // keptOrRefused says. True when it is kept.
    bool changeContacts(int clientId, int request, const std::vector<User*>& users,
                        const std::function<bool()>& change);
    // Hands over the answers to the online user's friend requests that came while it was away,
    // once the file has let them go; false when it has not, and they wait.
    bool handOverAnswers(User& user);
    // Writes the users' contacts whole in the current transaction; whoever ends it commits.
    void writeContacts(const std::vector<User*>& users);
    // Whether the forum's friendships are known, read again when its store changed.
    bool readForumFriends();
    // The forum says which pairs are friends: a friendship it has that this server lacks is
    // made (in the default team), one it does not have is ended. Teams, remarks and requests
    // are this server's.
    void alignFriends(User& user);

    // Groups and rooms (ChatCoreGroups.cpp).
    void onGroupList(int clientId, const drossel::Request& req);
    void onRoomList(int clientId, const drossel::Request& req);
    void onGroupFind(int clientId, const drossel::Request& req);
    void onJoinGroup(int clientId, const drossel::Request& req);
    void onGroupOpera(int clientId, const drossel::Request& req);
    void onRoomOpera(int clientId, const drossel::Request& req);
    void onEditGroup(int clientId, const drossel::Request& req);
    void onDelGroup(int clientId, const drossel::Request& req);
    void createGroup(int clientId, User& owner, const drossel::ReqEditGroup& edit);
    // A member's change of the group or room `id` (one that `change` makes takes that id): made
    // in memory and written by `change`, kept or refused as keptOrRefused says. True when kept.
    bool changeGroup(int clientId, int request, int id, const std::function<void()>& change);
    // The group or room `id` as it was before a change (none: the change made it), with its
    // members' lists and its history.
    void putBack(int id, std::optional<Group> before, std::optional<History> history);
    void sendMembers(int clientId, const User& user, int cmd, int id);
    void toMembers(const Group& group, int type, const std::string& body, int except = 0);
    int nextGroupId() const;
    void join(Group& group, User& user);
    void leave(Group& group, int uid);
    // Ends the group or room in memory and in the file, with its history; tellDissolved tells
    // its members.
    void dissolve(Group& group);
    void tellDissolved(const Group& group);

    // Chat messages and history (ChatCoreHistory.cpp).
    void onChat(int clientId, const drossel::Request& req);
    void onRecord(int clientId, const drossel::Request& req);
    // Who receives a message from `sender`, with its conversation; false when it may not be sent.
    bool audience(const User& sender, const drossel::ChatMessage& m, std::vector<int>& receivers,
                  ConversationKey& key);
    bool mayReadHistory(const User& user, int kind, int chatId);
    void deliver(User& to, const std::shared_ptr<const drossel::ChatMessage>& message);
    // Tells a receiver that a message's pictures are there, or notes it to be told.
    void offerPictures(User& to, const drossel::ChatMessage& message);
    // Writes a new message's record and a copy for each receiver that keeps it, and commits
    // them; false, with nothing written, when the data folder's file cannot take them. The
    // copies' seqs, in the receivers' order.
    bool storeMessage(const ConversationKey& key, const std::string& wire, const std::vector<User*>& keepers,
                      std::vector<int64_t>& seqs);
    // Keeps messages for a user, in the file and in memory: after the others, or (`front`,
    // handed back by a connection that went) in their order before all the others.
    void keepOffline(User& to, const std::vector<std::shared_ptr<const drossel::ChatMessage>>& messages,
                     bool front);
    // A new message kept for the user in memory (storeMessage wrote it): past the bound the
    // oldest goes.
    void holdOffline(User& to, Kept kept);
    // Hands over what is kept for the online user, a slice at a time within the connection's
    // bound, each slice once the file has let it go; the rest waits for the connection to
    // drain, or for the file.
    void handOver(User& to);
    // Whether a new message may go straight to the user: online, nothing kept before it.
    static bool reachable(const User& to) { return to.chatClient != 0 && to.offline.empty(); }
    // Chat messages that did not reach the connection: they wait for their receiver again, at
    // the front (`front`: all that the connection held when it went, in order) or at the back.
    void keepUnsent(int clientId, const std::vector<Unsent>& frames, bool front);
    // Adds a record to a conversation's history in memory (the file has it already).
    void holdHistory(const ConversationKey& key, std::shared_ptr<const drossel::ChatMessage> message);
    void eraseHistory(const ConversationKey& key);

    // The data folder's file (ChatCoreStore.cpp).
    // A change a member asks for: `change` makes it in memory and writes it (false: it may not be
    // made, nothing is written, and the member is refused), and it is committed apart from what
    // the request did before, before anyone hears of it. When the file does not take it, `undo`
    // puts memory back as it was and the member is refused (eCmdResultDbError), as a chat message
    // is. True when it is kept.
    bool keptOrRefused(int clientId, int request, const std::function<bool()>& change,
                       const std::function<void()>& undo);
    void restore();
    void restoreGroups();
    void restoreContacts();
    void saveGroup(const Group& group);
    // Each writes what waited for the file, whole, from memory.
    void rewriteContacts(int uid);
    void rewriteGroup(int id);
    void rewriteOffline(int uid);
    void rewriteHistory(const ConversationKey& key);

    // Pictures (ChatCorePictures.cpp).
    void onUpload(int clientId, const drossel::Request& req);
    void onFetch(int clientId, const drossel::Request& req);
    // The pictures entry a message with pictures takes; null, with the answer sent, when it may not.
    MessagePictures* claimPictures(int clientId, const User& sender, drossel::ChatMessage& m);
    MessagePictures* uploadTarget(const drossel::Request& req);
    // The entry of a message id; made as `sender`'s (within the bounds) when there is none.
    MessagePictures& picturesOf(const std::u16string& msgId, int sender);
    void dropPictures(std::map<std::u16string, MessagePictures>::iterator entry);
    // Past either bound of the store, drops the oldest message of the sender who holds the most
    // (by count or by bytes, whichever bound is passed); never the message `keep`.
    void trimPictures(const std::u16string& keep);
    void announcePictures(MessagePictures& entry);
    void sendPicturesReady(int uid, const std::u16string& msgId, int count);
    bool maySeePictures(int uid, const drossel::ChatMessage& message) const;

    // Lookups and answers (ChatCore.cpp).
    User* user(int uid);
    Group* group(int id, int kind);
    User* sessionUser(int clientId);
    void reply(int clientId, int request, int code, int param = 0);
    // Part of the answer to the request being served: false, and nothing sent, once the
    // answer has reached its bound.
    bool answer(int clientId, int type, const std::string& body);
    void toChat(int clientId, int type, const std::string& body);
    void toUser(int uid, int type, const std::string& body);
    drossel::PackGroupRoom groupRecord(const Group& g, int uid) const;
    bool isOnlineLocked(int uid) const;
    std::string memberRecord(int uid, int id, int state) const;
    std::string membershipRecord(int uid, int id, int secondUid, int subKind) const;
    static ConversationKey conversation(int kind, int a, int b);
    static ConversationKey conversationOf(const Group& group);

    Outbox& m_outbox;
    const Options m_options;
    mutable std::mutex m_mutex;
    std::unique_ptr<ChatStore> m_store; // written under m_mutex
    // With a key in the site data, a login counts only with a valid ticket for its uid.
    std::optional<sitedata::TicketKey> m_ticketKey;
    std::map<int, User> m_users;
    std::map<int, Group> m_groups;
    std::map<int, Session> m_sessions;          // chat connections
    std::multimap<int, HeldLogin> m_heldLogins; // by the earlier connection they wait for
    std::map<int, int> m_fileSessions;          // file connections: uid, 0 until bound
    std::map<ConversationKey, History> m_history;
    // By message id, each its sender's alone. Receivers keep a picture under its sender and
    // its id, so two senders may use one picture id.
    std::map<std::u16string, MessagePictures> m_pictures;
    std::map<int, PictureShare> m_pictureShares; // by sender
    uint64_t m_nextPictureOrder = 0;
    std::size_t m_pictureBytes = 0;
    std::map<int, int> m_departed; // chat connections gone: the uid logged in on each
    int64_t m_lastSeq = 0;         // of kept messages: the last given at the back
    int64_t m_firstSeq = 0;        // and the first given at the front
    std::set<int> m_heldBacklogs;  // online users whose backlog (messages, answers) waits for the file
    std::vector<sitedata::Friend> m_siteFriends;
    sitedata::Friendships m_forumFriends;
    std::optional<std::tuple<long, long, long, long>> m_forumStoreSeen; // the store file's identity when read
    std::size_t m_answerLeft = 0; // bytes the request being served may still answer
    std::random_device m_random;  // login tokens
};

} // namespace chatserver
