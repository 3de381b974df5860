/*
 * Builds the pieces every forum page shares: the HTML frame with the style sheet, escaping of
 * member text for pages declared as GBK, time text, and the checks that decide which member a page
 * or a posted form acts for. No session is stored on the server: a session is the text
 * "<uid>:<expiry>.<nonce>" followed by its MAC under a key drawn once per process, and a form
 * token is the MAC of the whole session under a different purpose. pageUser or formUser must run
 * before formFields, because the fields use the session they put on the request. registerSiteFrame
 * serves the style sheet and fills empty error responses with a Chinese page.
 */
#include "SitePage.h"

#include "win32/Text.h"

#include <httplib.h>
#include <sodium.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>

namespace forum {
namespace {

// How long a session, and the forms shown in it, may act for its member.
constexpr std::int64_t SessionLifetimeSeconds = 12 * 3600;

// The site's own look: the client's flat blue, pages that fit narrow windows without a
// horizontal scroll bar (every box counts its border, long words break).
const char* const StyleSheet = R"css(*{box-sizing:border-box}
html,body{margin:0;padding:0;overflow-x:hidden}
body{font:12px/1.6 "Microsoft YaHei","WenQuanYi Micro Hei",sans-serif;color:#333;background:#fff;
 padding:8px 10px;word-wrap:break-word;overflow-wrap:break-word}
a{color:#0b7bd0;text-decoration:none}a:hover{text-decoration:underline}
h3{font-size:13px;margin:0 0 6px;color:#0e92ef}
p{margin:4px 0}
.meta{color:#999;font-size:11px}
.empty{color:#999;padding:10px 0;text-align:center}
.notice{background:#eaf4fd;border:1px solid #b9d3ee;border-radius:2px;padding:6px 8px;margin:0 0 8px}
.error{background:#fff3f0;border:1px solid #f3c2b8;color:#c4351b;border-radius:2px;padding:6px 8px;margin:0 0 8px}
ul.items{list-style:none;margin:0;padding:0}
ul.items li{padding:5px 0;border-bottom:1px solid #e6eef6}
ul.items li:last-child{border-bottom:0}
ul.items+h3{margin-top:10px}
ul.sub{list-style:none;margin:4px 0 0;padding:0 0 0 10px;border-left:2px solid #d5e9fc}
.title{display:block;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.badge{display:inline-block;min-width:16px;padding:0 5px;border-radius:8px;background:#f36c21;color:#fff;
 font-size:11px;line-height:16px;text-align:center}
.counts{display:flex;margin:0 0 8px}
.counts a{flex:1;display:block;background:#eaf4fd;border-radius:2px;padding:4px 6px;margin-right:6px;
 color:#0b7bd0}
.counts a:last-child{margin-right:0}
label{display:block;margin:4px 0 2px;color:#666}
input[type=text],input[type=password],input[type=search],textarea,select{display:block;width:100%;
 border:1px solid #b9d3ee;border-radius:2px;padding:3px 6px;font:inherit;background:#fff;color:#333}
textarea{resize:none}
input:focus,textarea:focus,select:focus{outline:0;border-color:#0e92ef}
.btn,input[type=submit],button{background:#0e92ef;color:#fff;border:0;border-radius:2px;padding:3px 16px;
 font:inherit;cursor:pointer}
.btn:hover,input[type=submit]:hover,button:hover{background:#0b7bd0;text-decoration:none}
.actions{text-align:right;margin-top:6px}
.search{display:flex;margin:0 0 8px}.search input[type=search]{flex:1}.search input[type=submit]{margin-left:6px}
table.grid{width:100%;border-collapse:collapse;table-layout:fixed}
table.grid th{background:#eaf4fd;color:#0b7bd0;font-weight:normal;text-align:left}
table.grid th,table.grid td{padding:4px 6px;border-bottom:1px solid #e6eef6;white-space:nowrap;overflow:hidden;
 text-overflow:ellipsis}
.pager{margin-top:6px;text-align:right}.pager a,.pager b{margin-left:6px}
.msgs{margin:0 0 8px}
.msg{margin:0 0 6px}.msg .text{display:inline-block;max-width:85%;background:#f0f3f8;border-radius:4px;
 padding:4px 8px;text-align:left}
.msg.mine{text-align:right}.msg.mine .text{background:#d5e9fc}
body.fill{display:flex;flex-direction:column;height:100vh}body.fill form{flex:1;display:flex;flex-direction:column}
body.fill textarea{flex:1;min-height:40px}
body.chat .msgs{flex:1;overflow-y:auto;margin-bottom:6px}body.chat form{flex:none}body.chat textarea{flex:none;height:64px}
body.pop{padding:4px 6px;font-size:12px;line-height:1.5}
body.pop h3{font-size:12px;margin:0 0 2px}
body.pop p{margin:0;max-height:36px;overflow:hidden}
body.card{padding:4px 8px;overflow:hidden}
)css";

// The longest session cookie read.
constexpr std::size_t SessionMaxBytes = 256;

// Function-local static, so the key is drawn once, on first use, with thread-safe initialisation;
// a restart draws a new key and every earlier session cookie and form token stops verifying.
const std::array<unsigned char, crypto_auth_KEYBYTES>& sessionKey() {
    // A key of this run: sessions end with the forum, and none is a chat ticket.
    static const std::array<unsigned char, crypto_auth_KEYBYTES> key = [] {
        std::array<unsigned char, crypto_auth_KEYBYTES> k{};
        if (sodium_init() < 0)
            std::abort();
        randombytes_buf(k.data(), k.size());
        return k;
    }();
    return key;
}

// sodium_bin2hex writes a terminating NUL, so the buffer has room for 2n+1 characters and the NUL
// is popped: 16 bytes give 32 hex digits.
std::string hex(const unsigned char* bytes, std::size_t size) {
    std::string out(size * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes, size);
    out.pop_back();
    return out;
}

// The MAC of `text` in hexadecimal; the purpose leads the text so that no session is a token.
std::string mac(const std::string& purpose, const std::string& text) {
    // The purpose and a newline lead the message, so "session\nX" and "form\nX" differ and a
    // session's MAC never equals the form token of the same text.
    const std::string message = purpose + '\n' + text;
    unsigned char out[crypto_auth_BYTES];
    crypto_auth(out, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                sessionKey().data());
    return hex(out, sizeof out);
}

// Lengths are compared first because sodium_memcmp needs equal sizes; the contents are then
// compared in constant time.
bool sameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The uid of a session that this run opened and that has not expired by the forum's clock; 0
// otherwise. A session is "<uid>:<expiry>.<nonce>.<mac>", the MAC over what comes before its dot.
int sessionUid(const ActionRequest& r, const std::string& session) {
    // The last dot is taken because the hex MAC contains none. The size cap runs before any MAC is
    // computed.
    const auto dot = session.rfind('.');
    if (session.size() > SessionMaxBytes || dot == std::string::npos ||
        !sameText(session.substr(dot + 1), mac("session", session.substr(0, dot))))
        return 0;
    // For "42:90000.<nonce>.<mac>", atoi stops at the colon and gives 42, and atoll after the
    // colon stops at the dot and gives 90000; the session is accepted while the server's clock is
    // below 90000.
    const int uid = std::atoi(session.c_str());
    const auto colon = session.find(':');
    const std::int64_t expiry = colon == std::string::npos ? 0 : std::atoll(session.c_str() + colon + 1);
    // Both a positive uid and an expiry strictly later than now are required; a cookie without a
    // colon gets expiry 0 and is refused.
    return uid > 0 && expiry > r.server().now() ? uid : 0;
}

// The token of the forms shown in `session`: good only beside that session's cookie.
std::string formToken(const std::string& session) {
    // Bound to the exact session string, so a new session, which carries a fresh nonce, gets a new
    // token and the forms of the old one stop matching.
    return mac("form", session);
}

// The session of the request's cookie when it belongs to `uid`.
std::optional<std::string> heldSession(const ActionRequest& r, int uid) {
    const std::string held = r.cookie(SessionCookie);
    // An empty or foreign cookie, or a session for another uid, gives nullopt; uid 0 or below
    // never matches.
    return uid > 0 && sessionUid(r, held) == uid ? std::optional<std::string>(held) : std::nullopt;
}

// Marks the member as seen with the system clock through nowSeconds, while session expiry uses the
// server's own clock; a null user is passed through without a mark.
const sitedata::User* seenNow(const ActionRequest& r, const sitedata::User* user) {
    if (user)
        r.server().news().seen(user->uid, nowSeconds());
    return user;
}

// Only these five characters are replaced; every other ASCII character, control characters
// included, is copied as it is.
std::string escapedAscii(char c) {
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    case '\'':
        return "&#39;";
    default:
        return std::string(1, c);
    }
}

} // namespace

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Works in UTF-16: ASCII is escaped, and a single non-ASCII unit is kept as UTF-8 when utf16ToGbk
// can encode it, otherwise written as a decimal reference.
std::string htmlText(const std::string& utf8) {
    const std::u16string text = platform::fromUtf8(utf8);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x80) {
            out += escapedAscii(static_cast<char>(c));
            continue;
        }
        // A high surrogate followed by another unit is treated as a pair and always written as a
        // reference: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, so "&#128512;".
        const bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < text.size();
        const std::u16string_view one(text.data() + i, pair ? 2 : 1);
        std::string gbk;
        if (!pair && platform::utf16ToGbk(one, gbk)) {
            out += platform::toUtf8(one);
        } else {
            const char32_t code = pair ? 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00) : c;
            out += "&#" + std::to_string(static_cast<unsigned long>(code)) + ";";
        }
        // Steps over the second half of a pair that was just written.
        i += pair ? 1 : 0;
    }
    return out;
}

std::string htmlLines(const std::string& utf8) {
    std::string out;
    // Newlines survive htmlText, which touches only the five markup characters, so each '\n' here
    // becomes <br>; '\r' is left as it is.
    for (char c : htmlText(utf8))
        out += c == '\n' ? std::string("<br>") : std::string(1, c);
    return out;
}

std::string timeText(std::int64_t seconds) {
    // Zero or negative times give an empty string rather than the epoch.
    if (seconds <= 0)
        return {};
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // localtime_r is the reentrant POSIX form, so concurrent requests do not share the static tm
    // of localtime.
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

ActionReply sitePage(const std::string& title, const std::string& body, const std::string& bodyClass) {
    ActionReply reply;
    reply.contentType = "text/html";
    // Only the title is escaped here; `body` and `bodyClass` go into the page unchanged, so
    // callers must escape what they insert.
    reply.body = std::string("<!DOCTYPE html><html><head><meta charset=\"GBK\">") +
                 "<meta name=\"viewport\" content=\"width=device-width\"><title>" + htmlText(title) +
                 "</title><link rel=\"stylesheet\" href=\"" + StylePath + "\"></head><body" +
                 (bodyClass.empty() ? std::string() : " class=\"" + bodyClass + "\"") + ">" + body +
                 "</body></html>";
    return reply;
}

ActionReply htmlPage(const std::string& title, const std::string& body) {
    return sitePage(title, body);
}

ActionReply errorPage(int status, const std::string& message) {
    // The message is escaped, so any text can be passed; the status defaults to that of
    // ActionReply unless set here.
    ActionReply reply = sitePage("提示信息", "<div class=\"error\">" + htmlText(message) + "</div>");
    reply.status = status;
    return reply;
}

ActionReply signInFirst() {
    return errorPage(403, "请先登录后再访问此页面。");
}

std::string memberName(const ActionRequest& r, int uid) {
    const sitedata::User* u = r.server().members().byUid(uid);
    // A uid the members list does not know, e.g. 17, is shown as "uid 17".
    return u ? u->username : "uid " + std::to_string(uid);
}

const sitedata::User* pageUser(const ActionRequest& r) {
    // With credentials in the request, signedIn decides; a cookie session for the same member is
    // reused, and otherwise a new session is opened and its cookie added to the reply, so later
    // links and forms work without credentials.
    if (r.has("username")) {
        const sitedata::User* user = signedIn(r);
        if (!user)
            return nullptr;
        if (const auto held = heldSession(r, user->uid)) {
            r.useSession(*held);
        } else {
            r.useSession(openSession(r, user->uid));
            r.addReplyCookie(sessionCookie(r.session()));
        }
        return user;
    }
    const std::string held = r.cookie(SessionCookie);
    // Without credentials the cookie alone decides; a valid session whose member byUid no longer
    // finds gives null.
    const int uid = sessionUid(r, held);
    if (uid == 0)
        return nullptr;
    r.useSession(held);
    return seenNow(r, r.server().members().byUid(uid));
}

const sitedata::User* formUser(const ActionRequest& r) {
    // A missing uid field reads as 0, which heldSession never accepts; a GET request is refused
    // before the cookie is read.
    const int uid = std::atoi(r.field("uid").c_str());
    const auto held = r.isPost() ? heldSession(r, uid) : std::nullopt;
    // The posted formhash must equal the MAC of the cookie's session, compared in constant time,
    // so a form is bound to both its uid and the browser's current session.
    if (!held || !sameText(r.field("formhash"), formToken(*held)))
        return nullptr;
    r.useSession(*held);
    return seenNow(r, r.server().members().byUid(uid));
}

std::string formFields(const ActionRequest& r, int uid) {
    // Reads r.session(), so it must follow pageUser or formUser on the same request, which set
    // that session.
    return "<input type=\"hidden\" name=\"uid\" value=\"" + std::to_string(uid) +
           "\"><input type=\"hidden\" name=\"formhash\" value=\"" + formToken(r.session()) + "\">";
}

// With uid 7 and a server clock of 1000 the body is "7:44200.<32 hex digits>", 44200 being 1000
// plus 12 hours in seconds, and the cookie value adds a dot and 64 hex digits of MAC.
std::string openSession(const ActionRequest& r, int uid) {
    unsigned char nonce[16];
    randombytes_buf(nonce, sizeof nonce);
    const std::string body = std::to_string(uid) + ":" +
                             std::to_string(r.server().now() + SessionLifetimeSeconds) + "." +
                             hex(nonce, sizeof nonce);
    return body + "." + mac("session", body);
}

std::string sessionCookie(const std::string& session) {
    // No Max-Age or Expires is set, so the browser keeps it for its own session; the expiry inside
    // the value is what sessionUid enforces.
    return std::string(SessionCookie) + "=" + session + "; Path=/; HttpOnly; SameSite=Lax";
}

std::optional<std::string> memberText(const std::string& text, std::size_t maxChars, bool lines) {
    const std::u16string wide = platform::fromUtf8(text);
    // An empty conversion of non-empty input is taken as invalid UTF-8.
    if (wide.empty() && !text.empty())
        return std::nullopt;
    std::u16string kept;
    std::size_t chars = 0;
    for (char16_t c : wide) {
        if (c == u'\t')
            c = u' ';
        // Tabs were already turned into spaces; other characters below 0x20, and DEL, are dropped,
        // '\n' surviving only when `lines` is set.
        if ((c < 0x20 && !(lines && c == u'\n')) || c == 0x7F)
            continue;
        kept += c;
        // Low surrogates are not counted, so a character outside the BMP counts once toward
        // `maxChars`.
        if (c < 0xDC00 || c > 0xDFFF) // the second half of a pair is the same character
            ++chars;
    }
    const auto first = kept.find_first_not_of(u" \n");
    const auto last = kept.find_last_not_of(u" \n");
    // Characters are counted before trimming: "  hi\t" with lines off keeps "  hi ", counts 5, and
    // returns "hi"; all-blank input gives nullopt.
    if (first == std::u16string::npos || chars > maxChars)
        return std::nullopt;
    return platform::toUtf8(kept.substr(first, last - first + 1));
}

void addSitePage(ForumServer& server, const char* path, ActionHandler page) {
    // The server is captured by reference and must outlive the HTTP handlers; each request gets
    // its own ActionRequest, whose reply applyReply writes into the response.
    server.http().Get(path, [&server, page](const httplib::Request& req, httplib::Response& res) {
        const ActionRequest request(server, req);
        applyReply(request, page(request), res);
    });
}

void registerSiteFrame(ForumServer& server) {
    server.http().Get(StylePath, [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "max-age=3600");
        res.set_content(StyleSheet, "text/css; charset=UTF-8");
    });
    // Every failure the server answers without a page of its own gets one in Chinese.
    const httplib::Server::HandlerWithResponse chinese = [](const httplib::Request&, httplib::Response& res) {
        // A refused XML action (403) stays empty: the client reads that body as the answer.
        if (!res.body.empty() || res.status == 403)
            return httplib::Server::HandlerResponse::Unhandled;
        // 404, 413, other codes below 500, and 500 or above each get their own message; a 400 from
        // a failed parse, for example, gets the general request-error text.
        const char* why = res.status == 404   ? "您要访问的页面不存在。"
                          : res.status == 413 ? "提交的内容太长。"
                          : res.status < 500  ? "请求有误,无法处理。"
                                              : "论坛暂时无法处理您的请求,请稍后再试。";
        // The page declares GBK, so its UTF-8 text is converted before it is sent.
        res.set_content(platform::utf8ToGbk(errorPage(res.status, why).body), "text/html; charset=GBK");
        return httplib::Server::HandlerResponse::Handled;
    };
    server.http().set_error_handler(chinese);
}

} // namespace forum
