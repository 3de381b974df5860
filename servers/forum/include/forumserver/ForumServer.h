#pragma once
// The forum stand-in: an HTTP server on 127.0.0.1 that answers the client's plug-in actions
// (plugin.php?id=<plug-in>:<action>&...) from a table of handlers, with accounts, friends,
// groups and pictures from the site data file. Replies are GBK, as the real forum sends them.
//
// Site settings read from the data file's "site" object (all optional):
//   "passwordShift": addend of the password's URL form, 0..255 (7)
//   "chatServer": address named as server_ip in the update configuration ("127.0.0.1")
//   "publicAddress": "http://host[:port]" the addresses it hands out (update folder, pictures)
//                    start with ("http://127.0.0.1:<port>")
//   "bannedGroups": [user group ids that may not use the client]
//   "installed": false makes the install check fail
//   "pictures": folder of the served pictures, relative to the data file ("pictures")
//   "update": { "is_update_seft", "cur_version", "soft_updateurl_self_url", "client_config",
//               "update_url" }
//   "softinfo", "defaultJoinRoom", "updatetime": the server configuration
//   "qqAccounts": { "<QQ number>": uid }: the QQ accounts bound to forum accounts
//   "ticketSecret": Base64 key of the chat login tickets, shared with the chat server
#include "forumserver/ForumNews.h"
#include "forumserver/MemberBook.h"
#include "forumserver/SecretCache.h"
#include "sitedata/SiteData.h"
#include "sitedata/StoreLock.h"
#include "sitedata/Ticket.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace forum {

class HttpFront;

inline constexpr int DefaultPasswordShift = 7;
// Where the pictures folder is served.
inline constexpr const char* PicturesPath = "/pictures";
// The lock file that a forum holds in its data folder.
inline constexpr const char* StoreLockName = "forum.lock";

class ForumServer;

// One plug-in request as a handler sees it.
class ActionRequest {
public:
    ActionRequest(const ForumServer& server, const httplib::Request& req);

    // The query value as it stood in the address ("+" stays "+"); empty when absent.
    std::string raw(const std::string& name) const;
    // The query value percent-decoded.
    std::string decoded(const std::string& name) const;
    int number(const std::string& name) const;
    bool has(const std::string& name) const;
    // A field of a posted form (multipart/form-data, or application/x-www-form-urlencoded for
    // short forms), decoded; empty when absent or when the request is no POST.
    std::string field(const std::string& name) const;
    bool isPost() const { return m_post; }

    // The server's public address ("http://host[:port]"), for the addresses it hands out.
    std::string baseUrl() const { return m_baseUrl; }
    const sitedata::SiteData& site() const;
    const ForumServer& server() const { return m_server; }

    // The account the credential forms name, when user name, password form and security
    // question and answer all match it; null otherwise. Secrets are checked against the
    // account's hashes as UTF-8 text, converted from the GBK the client sends.
    const sitedata::User* account() const;
    // The account the user name form names (ASCII letter case ignored, as the forum's
    // database compares names); null when there is none.
    const sitedata::User* namedUser() const;
    bool passwordMatches(const sitedata::User& user) const;
    // True for an account without a security question.
    bool questionMatches(const sitedata::User& user) const;
    // The user name the request carries (UTF-8), decoded from its URL form.
    std::string claimedUsername() const;
    // A cookie the request carries; empty when absent.
    std::string cookie(const std::string& name) const;

    // The forum session the request acts in (the session cookie's value) once the page or
    // form found its member; empty before.
    const std::string& session() const { return m_session; }
    void useSession(const std::string& value) const { m_session = value; }
    // Set-Cookie values that the reply carries, whatever the handler answers.
    void addReplyCookie(const std::string& setCookie) const { m_replyCookies.push_back(setCookie); }
    const std::vector<std::string>& replyCookies() const { return m_replyCookies; }

private:
    const ForumServer& m_server;
    std::multimap<std::string, std::string> m_query;
    std::multimap<std::string, std::string> m_form;
    bool m_post = false;
    std::string m_baseUrl;
    std::string m_cookies;
    // Set by the handler's thread while it answers this one request.
    mutable std::string m_session;
    mutable std::vector<std::string> m_replyCookies;
};

// What a handler answers: an XML or text body in UTF-8 (sent as GBK), or an HTTP status.
struct ActionReply {
    int status = 200;
    std::string body;
    std::string contentType = "text/xml";
    std::string location;                // for a redirect
    std::vector<std::string> setCookies; // Set-Cookie header values
};

using ActionHandler = std::function<ActionReply(const ActionRequest&)>;

ActionReply xmlAnswer(const std::string& root,
                      const std::vector<std::pair<std::string, std::string>>& children);
ActionReply statusOnly(int status);
ActionReply redirectTo(const std::string& location);
// Puts a reply into the HTTP response: status, cookies, redirect, the body in GBK.
void applyReply(const ActionReply& reply, httplib::Response& res);
// The same, with the cookies the request's handling set.
void applyReply(const ActionRequest& request, const ActionReply& reply, httplib::Response& res);

// <Root><Child>text</Child>...</Root> with the texts escaped.
std::string xmlReply(const std::string& root,
                     const std::vector<std::pair<std::string, std::string>>& children);
std::string xmlEscape(const std::string& text);

// Credential forms, as the client builds them.
std::string decodeUsernameForm(const std::string& form);
std::string decodePasswordForm(const std::string& form, int shift);
std::string percentDecode(const std::string& text);

class ForumServer {
public:
    // `dataFile` is the site data; pictures are served from the folder it names.
    ForumServer(sitedata::SiteData data, const std::string& dataFile);
    ~ForumServer();
    ForumServer(const ForumServer&) = delete;
    ForumServer& operator=(const ForumServer&) = delete;

    // Loads the file; null with a reason in `error` when it does not load.
    static std::unique_ptr<ForumServer> fromFile(const std::string& dataFile, std::string* error = nullptr);

    // Answers plugin.php?id=<plugin>:<action>. With a selector, only requests whose
    // parameter `selector` equals `value` (get_info&type=update_config: selector "type").
    // A later handler takes the place of an earlier one for the same requests.
    void addAction(const std::string& plugin, const std::string& action, ActionHandler handler);
    void addAction(const std::string& plugin, const std::string& action, const std::string& selector,
                   const std::string& value, ActionHandler handler);

    // Serves the updater's folder and its action (when the folder exists).
    bool serveUpdates(const std::string& updateFolder);

    // Starts listening on 127.0.0.1:`port` (0 picks a free one) on a thread of its own and
    // returns once it listens. False when the port cannot be bound.
    bool start(int port = 0);
    // The time from a connection's start (or its last answer) until its whole request must
    // have arrived; set before start().
    void setRequestDeadline(std::chrono::milliseconds deadline);
    void stop();
    int port() const { return m_port; }

    const sitedata::SiteData& site() const { return m_data; }
    int passwordShift() const;
    // "publicAddress" of the site settings without a trailing slash, else
    // "http://127.0.0.1:<port>". Never the request's Host header, which the client chooses.
    std::string publicAddress() const;
    // A secret from a request against a hash of the data file; repeated requests of a
    // session are answered from the cache of verified secrets.
    bool secretMatches(const std::string& hash, std::string_view secret) const;
    httplib::Server& http() { return *m_http; }
    // The forum's changing content (threads, doings, reminders...), loaded from the data file.
    ForumNews& news() const { return *m_news; }
    // The accounts of the data file and those made by signing up.
    MemberBook& members() const { return *m_members; }
    // Keeps what members write (forum.json) and the accounts they make (members.json) in
    // `folder`, reading back what is there. Makes the folder when it is missing and holds it
    // (forum.lock) for the server's life. False with a reason when the folder cannot be made,
    // another forum holds it, or what is there cannot be read.
    bool attachStore(const std::string& folder, std::string* error = nullptr);

    // Makes every request of `action` (the part after "quol:") wait `ms` before it is
    // answered, as a slow forum does; 0 ends the delay.
    void setActionDelay(const std::string& action, int ms);

    // The time the chat tickets of logins are issued by and the forum's sessions last by (the
    // system clock unless set); set before start().
    void setClock(sitedata::TicketClock clock) { m_clock = std::move(clock); }
    std::int64_t now() const { return m_clock(); }

    // The publisher's Ed25519 secret key (libsodium's 64 bytes) that signs served archives.
    void setPublisherKey(const std::string& secretKey);
    // The signature of `bytes`, empty without a key.
    std::string publisherSign(const std::string& bytes) const;

    // A forum session opened by a QQ login; its id goes into the session cookie. uid 0 is a
    // QQ account bound to no forum account.
    std::string openQQSession(int uid);
    // The uid of a QQ session, nullopt for an unknown id.
    std::optional<int> qqSessionUid(const std::string& sessionId) const;

private:
    struct Entry {
        std::string plugin, action, selector, value;
        ActionHandler handler;
    };

    void handlePlugin(const httplib::Request& req, httplib::Response& res) const;
    const Entry* find(const std::string& plugin, const std::string& action,
                      const ActionRequest& request) const;

    sitedata::SiteData m_data;
    mutable SecretCache m_secrets; // shared by the server's threads
    std::unique_ptr<httplib::Server> m_http;
    std::unique_ptr<HttpFront> m_front; // listens, and hands m_http whole requests
    std::vector<Entry> m_actions;
    bool m_updates = false;
    std::unique_ptr<ForumNews> m_news;
    std::unique_ptr<MemberBook> m_members;
    sitedata::StoreLock m_storeLock;
    std::string m_publisherKey;
    sitedata::TicketClock m_clock = sitedata::systemSeconds;
    mutable std::mutex m_stateLock; // the delays and the sessions below
    std::map<std::string, int> m_delays;
    std::map<std::string, int> m_qqSessions;
    std::thread m_thread;
    int m_port = 0;
};

// The actions of the client core: file and install checks, update configuration, login,
// online, server configuration, member pictures and the login-forwarding address.
void registerCoreActions(ForumServer& server);

// The pages of the login window's side roads: the QQ login (a page, the forum's callback that
// opens the session, the page after it), the sign-up page and the member pages.
void registerLoginPages(ForumServer& server);

// Plug-ins and tools (site data "plugins"): the plug-in list, the tool teams and pages, the
// tools' web pages and advertisement, and the files under /source/plugin/ from the folder
// that "plugins"/"folder" names beside the data file. "<file>.sig" is the Ed25519 signature
// of <file> with the publisher's key (setPublisherKey); without a key there is none (404).
void registerPluginActions(ForumServer& server, const std::string& dataFile);

// Name of the cookie of a QQ login's forum session.
inline constexpr const char* QQSessionCookie = "sv_qq_sid";

// The actions of the main panel: the friend list, member information and ending a friendship.
void registerContactActions(ForumServer& server);

// The pages of the forum's windows: thread and board lists, doings, reminders and short
// messages, pop-up notices, member cards, friend search and validation, who is online and the
// mini page.
void registerForumPages(ForumServer& server);

// The forms members write with and the handlers that keep what they post: doings and their
// comments, threads, short messages, feedback and signing up.
void registerForumForms(ForumServer& server);

// The site outside the plug-in: the login forwarding (url_to relative to the forum or an http(s)
// address), the forum's and members' pages a browser opens, the style sheet and error pages.
void registerSitePages(ForumServer& server);

// A picture path of the data file as an address on this server.
std::string pictureUrl(const ActionRequest& r, const std::string& picture);
// An HTML page of the forum's look (with the site's style sheet).
ActionReply htmlPage(const std::string& title, const std::string& body);
// The account of a request with credential forms whose uid matches (a uid of 0 is not checked);
// it counts as online from then on.
const sitedata::User* signedIn(const ActionRequest& r);
// The title of a user group as the forum names it.
std::string groupTitle(int groupId);
// Friends in the data file or by a request accepted since the forum started.
bool areFriends(const ActionRequest& r, int a, int b);

} // namespace forum
