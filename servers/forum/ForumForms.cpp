// The forms of the forum's windows and the handlers behind them. Each form posts to the address
// that showed it, with the member's uid and a form token instead of the credentials; the
// handler checks the token and the text, keeps what was written and answers with a page that
// shows it. Text is bounded here and escaped wherever a page shows it.
#include "SitePage.h"

#include "forumserver/ForumNews.h"
#include "forumserver/ForumServer.h"

#include "win32/Text.h"

#include <httplib.h>

#include <algorithm>

namespace forum {
namespace {

// Limits on member text, passed to memberText when a form is read; most are also sent to the
// browser as maxlength.
constexpr std::size_t DoingMaxChars = 200;
constexpr std::size_t TitleMaxChars = 80;
constexpr std::size_t MessageMaxChars = 10000;
constexpr std::size_t PmMaxChars = 1000;
constexpr std::size_t FeedbackMaxChars = 2000;
// A name's length as the forum's GBK pages hold it: a Chinese character takes two bytes.
constexpr std::size_t NameMinBytes = 3;
constexpr std::size_t NameMaxBytes = 15;
// The password length is counted in UTF-16 units of the typed text, so "abc123" counts 6.
constexpr std::size_t PasswordMinChars = 6;
constexpr std::size_t PasswordMaxChars = 32;
// The largest form body the forum reads (a thread's text in GBK percent-encoded fits).
constexpr std::size_t FormMaxBytes = 128 * 1024;

std::string num(int n) {
    return std::to_string(n);
}

// A form that posts back to `action` (an address on this forum) in UTF-8. Multipart, since the
// server reads URL-encoded bodies only up to 8 KiB.
std::string formOpen(const ActionRequest& r, const std::string& action, int uid) {
    // With uid 0 the form carries no member fields, which only the sign-up form uses. The action
    // address is escaped because it sits inside an attribute.
    return "<form method=\"post\" enctype=\"multipart/form-data\" accept-charset=\"UTF-8\" action=\"" +
           htmlText(action) + "\">" + (uid ? formFields(r, uid) : std::string());
}

std::string notice(const std::string& text) {
    return "<div class=\"notice\">" + htmlText(text) + "</div>";
}

std::string problem(const std::string& text) {
    // An empty message adds nothing, so forms shown without an error can pass an empty string.
    return text.empty() ? std::string() : "<div class=\"error\">" + htmlText(text) + "</div>";
}

std::string tooLong(const char* what, std::size_t chars) {
    // The message names both the empty and the overlong case, so callers use it for any text
    // memberText refuses.
    return std::string(what) + "不能为空,最多 " + std::to_string(chars) + " 个字。";
}

ActionReply notKept() {
    // Callers answer this page when a store call returns 0.
    return errorPage(503, "保存失败,请稍后再试。");
}

// ---- doings and their comments ----

std::string doingAction(int doid, int upid, int grade) {
    // The form posts back to the same action with doid, upid and grade, so the POST handler sees
    // the numbers of the page that showed it. A doid of 0 means a new doing.
    return "/plugin.php?id=quol:add_doing_view&doid=" + num(doid) + "&upid=" + num(upid) +
           "&grade=" + num(grade);
}

ActionReply doingForm(const ActionRequest& r, const sitedata::User& user, const std::string& error,
                      const std::string& text) {
    // The doing being answered is shown above the form only while it still exists. The title and
    // button switch between posting and replying on doid alone, and text refills the box after a
    // refused post.
    const int doid = r.number("doid");
    std::string head;
    NewsDoing doing;
    if (doid != 0 && r.server().news().doing(doid, doing))
        head = "<p class=\"title\"><b>" + htmlText(memberName(r, doing.uid)) +
               "</b>: " + htmlText(doing.text) + "</p>";
    return sitePage(doid ? "回复心情" : "发表心情",
                    head + problem(error) +
                        formOpen(r, doingAction(doid, r.number("upid"), r.number("grade")), user.uid) +
                        "<textarea name=\"message\" maxlength=\"" + num(DoingMaxChars) + "\" placeholder=\"" +
                        (doid ? "写下你的回复" : "此刻在想什么?") + "\">" + htmlText(text) +
                        "</textarea><div class=\"actions\"><span class=\"meta\">最多 " + num(DoingMaxChars) +
                        " 字</span> <input type=\"submit\" value=\"" + (doid ? "回复" : "发表") +
                        "\"></div></form>",
                    "fill");
}

ActionReply postDoing(const ActionRequest& r, const sitedata::User& user) {
    // Checks run in order: first the text, then whether a reply's doing still exists (404
    // otherwise). A refused text re-shows the form with what was typed.
    const auto text = memberText(r.field("message"), DoingMaxChars, false);
    if (!text)
        return doingForm(r, user, tooLong("心情", DoingMaxChars), r.field("message"));
    ForumNews& news = r.server().news();
    const int doid = r.number("doid");
    NewsDoing doing;
    if (doid != 0 && !news.doing(doid, doing))
        return errorPage(404, "这条心情已不存在。");
    // A non-zero doid adds a comment under upid, otherwise a new doing. A 0 from either call gives
    // the 503 page.
    const int id =
        doid ? news.addComment(doid, r.number("upid"), user.uid, *text) : news.addDoing(user.uid, *text);
    if (id == 0)
        return notKept();
    // The doing's owner is reminded only when someone else replies.
    if (doid != 0 && doing.uid != user.uid)
        news.remind(doing.uid);
    return sitePage(doid ? "回复心情" : "发表心情",
                    notice(doid ? "回复已发表。" : "心情已发表。") + "<p>" + htmlText(*text) + "</p>");
}

ActionReply doingPage(const ActionRequest& r) {
    // A POST is checked through formUser, which reads the uid and form token, and a GET through
    // pageUser. Either failing asks the user to sign in.
    if (r.isPost()) {
        const sitedata::User* user = formUser(r);
        return user ? postDoing(r, *user) : signInFirst();
    }
    const sitedata::User* user = pageUser(r);
    return user ? doingForm(r, *user, {}, {}) : signInFirst();
}

// ---- threads ----

ActionReply threadForm(const ActionRequest& r, const sitedata::User& user, const std::string& error) {
    std::string options;
    // The chosen board is kept only after a post, so it stays selected when the form comes back
    // with an error. atoi turns a missing or non-numeric fid into 0.
    const int chosen = r.isPost() ? std::atoi(r.field("fid").c_str()) : 0;
    for (const Board& b : r.server().news().boards())
        options += "<option value=\"" + num(b.fid) + "\"" + (b.fid == chosen ? " selected" : "") + ">" +
                   htmlText(b.name) + "</option>";
    return sitePage(
        "发表主题",
        problem(error) + formOpen(r, "/plugin.php?id=quol:add_thread_view", user.uid) +
            "<label>版块</label><select name=\"fid\">" + options +
            "</select><label>标题</label><input type=\"text\" name=\"subject\" maxlength=\"" +
            num(TitleMaxChars) + "\" value=\"" + htmlText(r.field("subject")) +
            "\"><label>内容</label><textarea name=\"message\">" + htmlText(r.field("message")) +
            "</textarea><div class=\"actions\"><input type=\"submit\" value=\"发表主题\"></div></form>",
        "fill");
}

ActionReply postThread(const ActionRequest& r, const sitedata::User& user) {
    // The fid must be one of the listed boards, and then the title and text are checked in that
    // order. A refused value re-shows the form, which refills subject and message from the post.
    const int fid = std::atoi(r.field("fid").c_str());
    const auto boards = r.server().news().boards();
    if (std::none_of(boards.begin(), boards.end(), [fid](const Board& b) { return b.fid == fid; }))
        return threadForm(r, user, "请选择版块。");
    const auto title = memberText(r.field("subject"), TitleMaxChars, false);
    if (!title)
        return threadForm(r, user, tooLong("标题", TitleMaxChars));
    const auto message = memberText(r.field("message"), MessageMaxChars, true);
    if (!message)
        return threadForm(r, user, tooLong("内容", MessageMaxChars));
    const int tid = r.server().news().addThread(fid, user.uid, *title, *message);
    if (tid == 0)
        return notKept();
    // The link is absolute on the base address and opens in a new window. &amp; keeps the query
    // valid inside the attribute.
    return sitePage("发表主题", notice("主题已发表。") + "<p><a target=\"_blank\" href=\"" + r.baseUrl() +
                                    "/forum.php?mod=viewthread&amp;tid=" + num(tid) + "\">" +
                                    htmlText(*title) + "</a></p>");
}

ActionReply threadPage(const ActionRequest& r) {
    if (r.isPost()) {
        const sitedata::User* user = formUser(r);
        return user ? postThread(r, *user) : signInFirst();
    }
    const sitedata::User* user = pageUser(r);
    return user ? threadForm(r, *user, {}) : signInFirst();
}

// ---- short messages ----

ActionReply pmConversation(const ActionRequest& r, const sitedata::User& user, const sitedata::User& peer,
                           const std::string& error) {
    std::string list;
    // Each message is marked mine when the signed-in member sent it. Text goes through htmlLines
    // and names through htmlText, and the closing script scrolls the list to its bottom.
    for (const NewsMessage& m : r.server().news().readConversation(user.uid, peer.uid))
        list += std::string("<div class=\"msg") + (m.from == user.uid ? " mine" : "") +
                "\"><div class=\"meta\">" + htmlText(memberName(r, m.from)) + " " + timeText(m.time) +
                "</div><div class=\"text\">" + htmlLines(m.text) + "</div></div>";
    if (list.empty())
        list = "<p class=\"empty\">还没有消息,说点什么吧。</p>";
    return sitePage(
        "与 " + peer.username + " 的对话",
        "<h3>与 " + htmlText(peer.username) + " 的对话</h3><div class=\"msgs\" id=\"msgs\">" + list +
            "</div>" + problem(error) +
            formOpen(r, "/plugin.php?id=quol:add_pm&type=show&uidto=" + num(peer.uid), user.uid) +
            "<textarea name=\"message\" maxlength=\"" + num(PmMaxChars) +
            "\"></textarea><div class=\"actions\"><input type=\"submit\" value=\"发送\"></div></form>"
            "<script>var m=document.getElementById('msgs');m.scrollTop=m.scrollHeight;</script>",
        "fill chat");
}

ActionReply pmPage(const ActionRequest& r) {
    // The member is checked before the peer. A peer that is missing or is the member gives 404,
    // and a GET only shows the conversation.
    const sitedata::User* user = r.isPost() ? formUser(r) : pageUser(r);
    if (!user)
        return signInFirst();
    const sitedata::User* peer = r.server().members().byUid(r.number("uidto"));
    if (!peer || peer->uid == user->uid)
        return errorPage(404, "没有这个会员,无法发送短消息。");
    if (!r.isPost())
        return pmConversation(r, *user, *peer, {});
    const auto text = memberText(r.field("message"), PmMaxChars, true);
    if (!text)
        return pmConversation(r, *user, *peer, tooLong("消息", PmMaxChars));
    // After a kept message the conversation is drawn again, so the new message shows in the list
    // and the box is empty.
    if (r.server().news().addMessage(user->uid, peer->uid, *text) == 0)
        return notKept();
    return pmConversation(r, *user, *peer, {});
}

// ---- feedback ----

ActionReply feedbackPage(const ActionRequest& r) {
    const sitedata::User* user = r.isPost() ? formUser(r) : pageUser(r);
    if (!user)
        return signInFirst();
    std::string top;
    // A refused text shows the error above the form and the earlier list instead of returning
    // early; only a store failure leaves the page.
    if (r.isPost()) {
        const auto text = memberText(r.field("message"), FeedbackMaxChars, true);
        if (!text)
            top = problem(tooLong("反馈", FeedbackMaxChars));
        else if (r.server().news().addFeedback(user->uid, *text) == 0)
            return notKept();
        else
            top = notice("感谢您的反馈,我们会尽快处理。");
    }
    std::string earlier;
    const auto mine = r.server().news().feedback(user->uid);
    // Earlier feedback is listed in the reverse of the order feedback() returns.
    for (auto it = mine.rbegin(); it != mine.rend(); ++it)
        earlier +=
            "<li>" + htmlLines(it->text) + " <span class=\"meta\">" + timeText(it->time) + "</span></li>";
    return sitePage(
        "建议反馈",
        "<h3>建议反馈</h3>" + top + formOpen(r, "/plugin.php?id=fb_opinion:main&mod=apply", user->uid) +
            "<textarea name=\"message\" rows=\"8\" maxlength=\"" + num(FeedbackMaxChars) +
            "\" placeholder=\"您的意见和建议\"></textarea><div class=\"actions\"><input type=\"submit\" "
            "value=\"提交\"></div></form>" +
            (earlier.empty() ? std::string() : "<h3>我的反馈</h3><ul class=\"items\">" + earlier + "</ul>"));
}

// ---- signing up ----

// Names that GBK can hold (the forum's replies are GBK), without blanks or markup characters.
bool nameCharacter(char16_t c) {
    // ASCII allows only letters, digits, _, - and .; any other character must convert to GBK on
    // its own. The ideographic space U+3000 and surrogate halves are refused, so characters
    // outside the BMP never pass.
    if (c < 0x80)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
               c == '-' || c == '.';
    std::string gbk;
    return c != 0x3000 && !(c >= 0xD800 && c <= 0xDFFF) && platform::utf16ToGbk(std::u16string(1, c), gbk);
}

std::string nameProblem(const std::string& name) {
    const std::u16string wide = platform::fromUtf8(name);
    if (!std::all_of(wide.begin(), wide.end(), nameCharacter))
        return "用户名只能包含汉字、字母、数字以及 _ - . 。";
    // The length is measured in GBK bytes: "张三" is 4 bytes and passes, "ab" is 2 and fails, and
    // eight Chinese characters make 16 and fail.
    const std::size_t bytes = platform::toGbk(wide).size();
    if (bytes < NameMinBytes || bytes > NameMaxBytes)
        return "用户名应为 3 到 15 个字节,一个汉字占两个字节。";
    return {};
}

ActionReply signUpForm(const ActionRequest& r, const std::string& error) {
    // The uid is 0, so the form has no member fields. The name refills after an error, but the
    // passwords never do.
    return sitePage("注册新用户",
                    problem(error) + formOpen(r, "/plugin.php?id=quol:register&action=index", 0) +
                        "<label>用户名</label><input type=\"text\" name=\"username\" maxlength=\"15\" "
                        "value=\"" +
                        htmlText(r.field("username")) +
                        "\"><label>密码</label><input type=\"password\" name=\"password\" "
                        "maxlength=\"32\"><label>确认密码</label><input type=\"password\" "
                        "name=\"password2\" maxlength=\"32\"><div class=\"actions\"><input "
                        "type=\"submit\" value=\"注册\"></div></form>");
}

ActionReply signUp(const ActionRequest& r) {
    if (!r.isPost())
        return signUpForm(r, {});
    // Checks run in this order: name, password length, confirmation, then whether the name is
    // taken. add can still answer NameTaken, which gets the same message.
    const std::string name = r.field("username");
    const std::string password = r.field("password");
    if (const std::string why = nameProblem(name); !why.empty())
        return signUpForm(r, why);
    const std::size_t length = platform::fromUtf8(password).size();
    if (length < PasswordMinChars || length > PasswordMaxChars)
        return signUpForm(r, "密码应为 6 到 32 个字符。");
    if (password != r.field("password2"))
        return signUpForm(r, "两次输入的密码不一致。");
    if (r.server().members().byName(name))
        return signUpForm(r, "该用户名已被注册。");
    const std::string hash = sitedata::hashSecret(password);
    int uid = 0;
    // An empty hash is treated as not stored, so it and any other failure of add give 503.
    const MemberBook::Added added =
        hash.empty() ? MemberBook::Added::NotStored : r.server().members().add(name, hash, &uid);
    if (added == MemberBook::Added::NameTaken)
        return signUpForm(r, "该用户名已被注册。");
    if (added != MemberBook::Added::Ok)
        return errorPage(503, "暂时无法注册,请稍后再试。");
    return sitePage("注册成功", notice("注册成功!") + "<p>您的用户名是 <b>" + htmlText(name) +
                                    "</b>,UID 为 " + num(uid) +
                                    "。</p><p>现在可以用这个帐号登录客户端了。</p>");
}

} // namespace

void registerForumForms(ForumServer& server) {
    // This limit is set on the whole HTTP server, so it bounds every request body, not only these
    // forms.
    server.http().set_payload_max_length(FormMaxBytes);
    server.addAction("quol", "add_doing_view", doingPage);
    server.addAction("quol", "add_thread_view", threadPage);
    server.addAction("quol", "add_pm", pmPage);
    server.addAction("quol", "register", "action", "index", signUp);
    server.addAction("fb_opinion", "main", "mod", "apply", feedbackPage);
}

} // namespace forum
