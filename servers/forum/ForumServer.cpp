/*
 * Serves the forum's plugin.php endpoint: each GET or POST is parsed into an ActionRequest,
 * matched to a handler registered by plug-in and action name, and its ActionReply is written back
 * as a GBK-encoded HTTP response. ActionRequest turns the raw query, form body and Cookie header
 * into lookups, and checks a claimed account by decoding the client's encoded username, password
 * and answer forms. ForumServer owns the site data, member book, news store, handler table and the
 * HTTP front with its worker thread. Handlers are registered in fromFile, the store is attached
 * with attachStore, and start must run before stop can end the loop. The delay table and session
 * map are shared between request threads and guarded by one mutex.
 */
#include "forumserver/ForumServer.h"

#include "forumserver/UpdateActions.h"

#include "HttpFront.h"

#include "sitedata/Members.h"
#include "win32/Files.h"
#include "win32/Paths.h"
#include "win32/Text.h"

#include <httplib.h>
#include <sodium.h>

#include <QJsonArray>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

namespace forum {
namespace {

const char* const Base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Decoding stops at the first byte outside the alphabet, such as '=' padding. Each 4 characters
// give 3 bytes; a tail of 2 characters (12 bits) gives one byte and a tail of 3 (18 bits) gives
// two, with the leftover low bits dropped. A tail of 1 character gives nothing.
std::string base64Decode(const std::string& text) {
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        const char* at = c ? std::strchr(Base64Alphabet, c) : nullptr;
        if (!at)
            break;
        bits = bits << 6 | static_cast<unsigned>(at - Base64Alphabet);
        if (++count % 4 == 0) {
            out += static_cast<char>(bits >> 16 & 0xFF);
            out += static_cast<char>(bits >> 8 & 0xFF);
            out += static_cast<char>(bits & 0xFF);
            bits = 0;
        }
    }
    if (count % 4 == 2)
        out += static_cast<char>(bits >> 4 & 0xFF);
    else if (count % 4 == 3) {
        out += static_cast<char>(bits >> 10 & 0xFF);
        out += static_cast<char>(bits >> 2 & 0xFF);
    }
    return out;
}

// Splits everything after the first '?' at '&' without percent-decoding. A key with no '=' gets an
// empty value, empty pairs such as "a=1&&b" are skipped, and repeated keys are all kept. With a
// trailing '?', pos equals size, the empty pair is skipped and the loop ends.
std::multimap<std::string, std::string> parseRawQuery(const std::string& target) {
    std::multimap<std::string, std::string> query;
    const auto mark = target.find('?');
    if (mark == std::string::npos)
        return query;
    std::size_t pos = mark + 1;
    while (pos <= target.size()) {
        std::size_t end = target.find('&', pos);
        if (end == std::string::npos)
            end = target.size();
        const std::string pair = target.substr(pos, end - pos);
        const auto eq = pair.find('=');
        if (!pair.empty())
            query.emplace(pair.substr(0, eq), eq == std::string::npos ? std::string() : pair.substr(eq + 1));
        pos = end + 1;
    }
    return query;
}

// The UTF-8 form of GBK bytes from the client; nothing for bytes that are not GBK, so that
// they cannot pass for another text.
std::optional<std::string> textFromClient(const std::string& gbk) {
    // A conversion that yields nothing from non-empty input is treated as a failure rather than as
    // an empty string.
    std::string utf8 = platform::gbkToUtf8(gbk);
    if (utf8.empty() && !gbk.empty())
        return std::nullopt;
    return utf8;
}

} // namespace

// Only a '%' followed by two hex digits is decoded; any other '%' is copied as it is. For "a%20b",
// i=1 sees "20" and emits one space byte, then skips to 'b'.
std::string percentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string decodeUsernameForm(const std::string& form) {
    return percentDecode(base64Decode(form));
}

// The form is reversed before base64 decoding, then shift is subtracted from each byte modulo 256.
// With shift 3, a decoded byte 0x02 becomes 0xFF.
std::string decodePasswordForm(const std::string& form, int shift) {
    std::string bytes = base64Decode(std::string(form.rbegin(), form.rend()));
    for (char& c : bytes)
        c = static_cast<char>((static_cast<unsigned char>(c) - shift) & 0xFF);
    return bytes;
}

// Escapes only &, <, > and the double quote; element names passed to xmlReply are not escaped.
std::string xmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string xmlReply(const std::string& root,
                     const std::vector<std::pair<std::string, std::string>>& children) {
    // The declaration names GBK because applyReply converts the UTF-8 body to GBK before sending.
    // For root "r" and child ("code", "a<b"), the result ends "<r><code>a&lt;b</code></r>".
    std::string xml = "<?xml version=\"1.0\" encoding=\"GBK\"?><" + root + ">";
    for (const auto& [name, text] : children)
        xml += "<" + name + ">" + xmlEscape(text) + "</" + name + ">";
    return xml + "</" + root + ">";
}

ActionReply xmlAnswer(const std::string& root,
                      const std::vector<std::pair<std::string, std::string>>& children) {
    ActionReply reply;
    reply.body = xmlReply(root, children);
    return reply;
}

ActionReply statusOnly(int status) {
    ActionReply reply;
    reply.status = status;
    return reply;
}

// The reply has no body, so applyReply sends only the status, cookies and Location.
ActionReply redirectTo(const std::string& location) {
    ActionReply reply = statusOnly(302);
    reply.location = location;
    return reply;
}

// ---- ActionRequest ----

ActionRequest::ActionRequest(const ForumServer& server, const httplib::Request& req)
    : m_server(server), m_query(parseRawQuery(req.target)), m_post(req.method == "POST"),
      m_baseUrl(server.publicAddress()), m_cookies(req.get_header_value("Cookie")) {
    // A GET reply has an empty form; only POST bodies fill m_form.
    if (!m_post)
        return;
    // httplib has read a multipart body into `files` already.
    for (const auto& [name, part] : req.files)
        m_form.emplace(name, part.content);
    // The prefix test accepts a content type with parameters, for example one with a charset. Any
    // other type leaves the urlencoded body unparsed.
    if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0)
        return;
    // The body is given a '?' so that parseRawQuery reads it like a query. '+' must become a space
    // before percent-decoding, otherwise an encoded "%2B" would also turn into a space.
    for (auto [name, value] : parseRawQuery("?" + req.body)) {
        std::replace(value.begin(), value.end(), '+', ' ');
        m_form.emplace(name, percentDecode(value));
    }
}

std::string ActionRequest::field(const std::string& name) const {
    const auto it = m_form.find(name);
    return it == m_form.end() ? std::string() : it->second;
}

// Scans "a=1; b=2" pair by pair, trimming leading spaces, and returns the first exact name match
// undecoded. A missing name returns an empty string.
std::string ActionRequest::cookie(const std::string& name) const {
    std::size_t pos = 0;
    while (pos < m_cookies.size()) {
        std::size_t end = m_cookies.find(';', pos);
        if (end == std::string::npos)
            end = m_cookies.size();
        std::string pair = m_cookies.substr(pos, end - pos);
        const auto first = pair.find_first_not_of(' ');
        pair = first == std::string::npos ? std::string() : pair.substr(first);
        const auto eq = pair.find('=');
        if (eq != std::string::npos && pair.substr(0, eq) == name)
            return pair.substr(eq + 1);
        pos = end + 1;
    }
    return {};
}

// Query values come back undecoded. With a repeated key, the multimap returns one of the values.
std::string ActionRequest::raw(const std::string& name) const {
    const auto it = m_query.find(name);
    return it == m_query.end() ? std::string() : it->second;
}

std::string ActionRequest::decoded(const std::string& name) const {
    return percentDecode(raw(name));
}

// A missing or non-numeric value gives 0.
int ActionRequest::number(const std::string& name) const {
    return std::atoi(raw(name).c_str());
}

bool ActionRequest::has(const std::string& name) const {
    return m_query.count(name) != 0;
}

const sitedata::SiteData& ActionRequest::site() const {
    return m_server.site();
}

// The username form is base64 first and percent-encoding second, so decoding runs in that order
// before the GBK bytes become UTF-8.
std::string ActionRequest::claimedUsername() const {
    return platform::gbkToUtf8(decodeUsernameForm(raw("username")));
}

const sitedata::User* ActionRequest::namedUser() const {
    return m_server.members().byName(claimedUsername());
}

bool ActionRequest::passwordMatches(const sitedata::User& user) const {
    const auto password = textFromClient(decodePasswordForm(raw("password"), m_server.passwordShift()));
    // An empty or undecodable password never matches, even if a stored hash would accept it.
    return password && !password->empty() && m_server.secretMatches(user.passwordHash, *password);
}

bool ActionRequest::questionMatches(const sitedata::User& user) const {
    // Question 0 means the account has no security question, so the check passes.
    if (user.question == 0)
        return true;
    const auto answer = textFromClient(decoded("answer"));
    return number("questionid") == user.question && answer &&
           m_server.secretMatches(user.answerHash, *answer);
}

// All three checks must pass, in order: name, password, then question. Any failure yields null.
const sitedata::User* ActionRequest::account() const {
    const sitedata::User* user = namedUser();
    return user && passwordMatches(*user) && questionMatches(*user) ? user : nullptr;
}

// ---- ForumServer ----

ForumServer::ForumServer(sitedata::SiteData data, const std::string& dataFile)
    : m_data(std::move(data)), m_news(std::make_unique<ForumNews>()),
      m_members(std::make_unique<MemberBook>(m_data.users)) {
    // The news is loaded from the "forum" object of the raw site data together with the friends
    // list.
    m_news->load(m_data.raw.value("forum").toObject(), m_data.friends);
    // The front reads every request whole before a worker answers it: slow or silent
    // connections hold up no one.
    auto http = std::make_unique<RequestServer>();
    // The front keeps a reference to the RequestServer. Moving the unique_ptr into m_http does not
    // move the object, so that reference stays valid.
    m_front = std::make_unique<HttpFront>(*http);
    m_http = std::move(http);
    m_http->Get("/plugin.php",
                [this](const httplib::Request& req, httplib::Response& res) { handlePlugin(req, res); });
    m_http->Post("/plugin.php",
                 [this](const httplib::Request& req, httplib::Response& res) { handlePlugin(req, res); });
    const std::filesystem::path dataDir = std::filesystem::path(dataFile).parent_path();
    const std::string pictures = m_data.site.value("pictures").toString("pictures").toStdString();
    // A data file given without a folder resolves pictures against ".". The mount is added only
    // when the joined path exists and is a directory.
    const auto folder = platform::safeJoin(dataDir.empty() ? "." : dataDir.string(), pictures);
    if (folder && std::filesystem::is_directory(*folder))
        m_http->set_mount_point(PicturesPath, *folder);
}

void ForumServer::setPublisherKey(const std::string& secretKey) {
    m_publisherKey = secretKey;
}

std::string ForumServer::publisherSign(const std::string& bytes) const {
    // Without a secret key of exactly crypto_sign_SECRETKEYBYTES bytes, or if libsodium fails to
    // initialise, the result is empty instead of a signature.
    if (m_publisherKey.size() != crypto_sign_SECRETKEYBYTES || sodium_init() < 0)
        return {};
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                         bytes.size(), reinterpret_cast<const unsigned char*>(m_publisherKey.data()));
    return std::string(reinterpret_cast<const char*>(signature), sizeof signature);
}

ForumServer::~ForumServer() {
    stop();
}

std::unique_ptr<ForumServer> ForumServer::fromFile(const std::string& dataFile, std::string* error) {
    sitedata::SiteData data;
    if (!sitedata::load(dataFile, data, error))
        return nullptr;
    // Registration order matters: find searches newest first, so a later register call's plain
    // handler for the same plug-in and action wins.
    auto server = std::make_unique<ForumServer>(std::move(data), dataFile);
    registerCoreActions(*server);
    registerForumActions(*server);
    registerLoginPages(*server);
    registerPluginActions(*server, dataFile);
    registerContactActions(*server);
    registerForumPages(*server);
    registerSitePages(*server);
    registerForumForms(*server);
    return server;
}

bool ForumServer::attachStore(const std::string& folder, std::string* error) {
    // The lock must be held before leftovers are removed, otherwise a live writer's unfinished
    // file could be deleted.
    if (!m_storeLock.take(folder, StoreLockName, error))
        return false;
    // The folder is ours alone now: a new file beside a stored one is what a killed writer left.
    for (const char* stored : {sitedata::MembersFileName, ForumNews::StoreFileName})
        platform::removeUnfinishedReplacements((std::filesystem::path(folder) / stored).string());
    // The news store is attached only if the members file attached first.
    return m_members->attach(folder, error) && m_news->attachStore(folder, error);
}

void ForumServer::addAction(const std::string& plugin, const std::string& action, ActionHandler handler) {
    addAction(plugin, action, {}, {}, std::move(handler));
}

void ForumServer::addAction(const std::string& plugin, const std::string& action, const std::string& selector,
                            const std::string& value, ActionHandler handler) {
    m_actions.push_back(Entry{plugin, action, selector, value, std::move(handler)});
}

bool ForumServer::serveUpdates(const std::string& updateFolder) {
    // Update actions are answered ahead of plugin handlers only when this registration succeeded.
    m_updates = registerUpdateFiles(*m_http, updateFolder);
    return m_updates;
}

bool ForumServer::secretMatches(const std::string& hash, std::string_view secret) const {
    return m_secrets.verify(hash, secret);
}

// Delays are keyed by action name alone, so one delay applies to that action under every plug-in.
void ForumServer::setActionDelay(const std::string& action, int ms) {
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_delays[action] = ms;
}

// Sixteen random bytes become 32 lowercase hex characters used as the session id, mapped to uid.
std::string ForumServer::openQQSession(int uid) {
    static const char Hex[] = "0123456789abcdef";
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    std::string id;
    for (unsigned char b : bytes)
        id += std::string{Hex[b >> 4], Hex[b & 15]};
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_qqSessions[id] = uid;
    return id;
}

std::optional<int> ForumServer::qqSessionUid(const std::string& sessionId) const {
    std::lock_guard<std::mutex> lock(m_stateLock);
    const auto it = m_qqSessions.find(sessionId);
    if (it == m_qqSessions.end())
        return std::nullopt;
    return it->second;
}

std::string ForumServer::publicAddress() const {
    std::string address = m_data.site.value("publicAddress").toString().toStdString();
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    return address.empty() ? "http://127.0.0.1:" + std::to_string(m_port) : address;
}

int ForumServer::passwordShift() const {
    const int shift = m_data.site.value("passwordShift").toInt(DefaultPasswordShift);
    // Values outside 0..255, such as 300, fall back to DefaultPasswordShift.
    return shift >= 0 && shift <= 255 ? shift : DefaultPasswordShift;
}

const ForumServer::Entry* ForumServer::find(const std::string& plugin, const std::string& action,
                                            const ActionRequest& request) const {
    // The latest handler first: a test's crafted action replaces the demo's.
    const Entry* plain = nullptr;
    for (auto e = m_actions.rbegin(); e != m_actions.rend(); ++e) {
        if (e->plugin != plugin || e->action != action)
            continue;
        // A selector entry whose query value matches returns at once. For plain entries, only the
        // newest is kept as a fallback. Any matching selector therefore beats plain entries
        // regardless of their order.
        if (e->selector.empty())
            plain = plain ? plain : &*e;
        else if (request.raw(e->selector) == e->value)
            return &*e;
    }
    return plain;
}

void ForumServer::handlePlugin(const httplib::Request& req, httplib::Response& res) const {
    if (m_updates && answerUpdateAction(req, res, publicAddress()))
        return;
    const ActionRequest request(*this, req);
    const std::string id = request.decoded("id"); // a form of the site's pages sends "quol%3Aaction"
    // The split is at the first colon: "quol:action" gives plug-in "quol" and action "action".
    const auto colon = id.find(':');
    // An id without an action names a plug-in of its own ("quol_tools").
    const Entry* entry = colon == std::string::npos
                             ? find(id, std::string(), request)
                             : find(id.substr(0, colon), id.substr(colon + 1), request);
    if (!entry) {
        res.status = 404;
        return;
    }
    int delay = 0;
    {
        // The delay is read under the lock but slept outside it, so a delayed request does not
        // hold back other threads' access to the shared state. It does block its own worker
        // thread.
        std::lock_guard<std::mutex> lock(m_stateLock);
        const auto it = m_delays.find(entry->action);
        delay = it == m_delays.end() ? 0 : it->second;
    }
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    applyReply(request, entry->handler(request), res);
}

void applyReply(const ActionRequest& request, const ActionReply& reply, httplib::Response& res) {
    // The handler's own cookies come first, then those collected on the request.
    ActionReply withCookies = reply;
    withCookies.setCookies.insert(withCookies.setCookies.end(), request.replyCookies().begin(),
                                  request.replyCookies().end());
    applyReply(withCookies, res);
}

void applyReply(const ActionReply& reply, httplib::Response& res) {
    res.status = reply.status;
    // Each cookie is sent as its own Set-Cookie header.
    for (const std::string& c : reply.setCookies)
        res.set_header("Set-Cookie", c);
    if (!reply.location.empty())
        res.set_header("Location", reply.location);
    // An empty body sends no content at all, so no Content-Type is set.
    if (!reply.body.empty())
        res.set_content(platform::utf8ToGbk(reply.body), reply.contentType + "; charset=GBK");
}

// The front is replaced with new limits, so call this before start(): the loop thread runs
// whichever front m_front held when it started.
void ForumServer::setRequestDeadline(std::chrono::milliseconds deadline) {
    FrontLimits limits;
    limits.requestDeadline = deadline;
    m_front = std::make_unique<HttpFront>(static_cast<RequestServer&>(*m_http), limits);
}

bool ForumServer::start(int port) {
    // The server listens only on the loopback address. A result of 0 or less means the bind
    // failed.
    const int bound = m_front->bind("127.0.0.1", port);
    if (bound <= 0)
        return false;
    m_port = bound;
    m_thread = std::thread([this] { m_front->run(); });
    // The socket listens already; wait for the loop so that stop() can end it.
    while (!m_front->isRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void ForumServer::stop() {
    // The front is stopped first so that its loop returns and the join can finish.
    m_front->stop();
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace forum
