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
// connection's answers never overtake its disconnect.
#include "drossel/protocol/Codec.h"
#include "sitedata/SiteData.h"
#include "sitedata/Ticket.h"

#include <deque>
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

class Outbox {
public:
    virtual void send(Side side, int clientId, int type, const std::string& body) = 0;

protected:
    ~Outbox() = default;
};

struct Options {
    int siteId = 1;
    std::u16string version = u"2.0.0";
    std::u16string lowestClientVersion = u"1.0.0";
    std::size_t historyLimit = 10000;           // records kept per conversation
    std::size_t offlineLimit = 1000;            // messages kept per user while offline
    std::size_t pictureBytesLimit = 256u << 20; // picture bytes kept in all
    int ownedLimit = 10;                        // groups (rooms) one user may own
};

class ChatCore {
public:
    ChatCore(Outbox& outbox, Options options = Options());
    // Users, teams, friends, groups and rooms of the site data file.
    void load(const sitedata::SiteData& data);

    void connected(Side side, int clientId);
    void disconnected(Side side, int clientId);
    void frame(Side side, int clientId, int type, const void* body, std::size_t length);

    // For tests and the log.
    bool isOnline(int uid) const;
    int onlineCount() const;
    // How often the uid reported its friend list applied (command 7).
    int relationsApplied(int uid) const;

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
    struct User {
        int uid = 0;
        std::u16string name;
        std::vector<Team> teams;
        std::map<int, FriendLink> friends;
        std::deque<std::shared_ptr<const drossel::ChatMessage>> offline;
        std::set<int> requestsFrom;                    // friend requests waiting for this user's answer
        std::deque<drossel::PackFriendAnswer> answers; // answers that came while offline
        int chatClient = 0;                            // 0: offline
        int relationsApplied = 0;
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
        bool complete() const;
    };
    using ConversationKey = std::tuple<int, int, int>;
    using Handler = void (ChatCore::*)(int clientId, const drossel::Request& req);

    // Chat channel requests.
    void onLogin(int clientId, const drossel::Request& req);
    void onCmd(int clientId, const drossel::Request& req);
    void onChat(int clientId, const drossel::Request& req);
    void onTeam(int clientId, const drossel::Request& req);
    void onFriend(int clientId, const drossel::Request& req);
    void onAddFriend(int clientId, const drossel::Request& req);
    void onAddFriendRet(int clientId, const drossel::Request& req);
    void onGroupList(int clientId, const drossel::Request& req);
    void onRoomList(int clientId, const drossel::Request& req);
    void onGroupFind(int clientId, const drossel::Request& req);
    void onJoinGroup(int clientId, const drossel::Request& req);
    void onGroupOpera(int clientId, const drossel::Request& req);
    void onRoomOpera(int clientId, const drossel::Request& req);
    void onEditGroup(int clientId, const drossel::Request& req);
    void onDelGroup(int clientId, const drossel::Request& req);
    void onRecord(int clientId, const drossel::Request& req);
    // File channel requests.
    void onFileLogin(int clientId, const drossel::Request& req);
    void onUpload(int clientId, const drossel::Request& req);
    void onFetch(int clientId, const drossel::Request& req);

    void sendVersion(int clientId, uint32_t requester);
    void sendBuddyState(int clientId, int uid);
    void sendTeams(int clientId, const User& user, uint32_t requester);
    void sendRelations(int clientId, const User& user, uint32_t requester);
    void sendMembers(int clientId, const User& user, int cmd, int id);
    void reply(int clientId, int request, int code);
    void toChat(int clientId, int type, const std::string& body);
    void toUser(int uid, int type, const std::string& body);
    void goOnline(int clientId, User& user);
    void goOffline(User& user);
    void tellState(const User& user, int state);
    void deliver(User& to, const std::shared_ptr<const drossel::ChatMessage>& message);
    void announcePictures(MessagePictures& entry);
    void sendPicturesReady(int uid, const std::u16string& msgId, int count);
    void keepHistory(const ConversationKey& key, std::shared_ptr<const drossel::ChatMessage> message);
    void storePicture(const std::u16string& msgId, MessagePictures& entry);
    bool maySeePictures(int uid, const drossel::ChatMessage& message) const;
    void link(User& a, User& b);
    void unlink(User& a, User& b);

    User* user(int uid);
    Group* group(int id, int kind);
    User* sessionUser(int clientId);
    drossel::PackGroupRoom groupRecord(const Group& g, int uid) const;
    bool isOnlineLocked(int uid) const;
    std::string memberRecord(int uid, int id, int state) const;
    std::string membershipRecord(int uid, int id, int secondUid, int subKind) const;
    static ConversationKey conversation(int kind, int a, int b);
    int nextGroupId() const;

    Outbox& outbox_;
    const Options options_;
    mutable std::mutex mutex_;
    // With a key in the site data, a login counts only with a valid ticket for its uid.
    std::optional<sitedata::TicketKey> ticketKey_;
    std::map<int, User> users_;
    std::map<int, Group> groups_;
    std::map<int, Session> sessions_; // chat connections
    std::map<int, int> fileSessions_; // file connections: uid, 0 until bound
    std::map<ConversationKey, std::deque<std::shared_ptr<const drossel::ChatMessage>>> history_;
    std::map<std::u16string, MessagePictures> pictures_;
    std::deque<std::u16string> pictureOrder_; // oldest first, for the bytes limit
    std::size_t pictureBytes_ = 0;
    std::random_device random_; // login tokens
};

} // namespace chatserver
