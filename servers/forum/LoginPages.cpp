// The pages of the login window's side roads. The QQ road plays QQ's authorisation inside
// the forum: the login page asks for a QQ number and sends it to the forum's QQ-connect
// callback, which opens a forum session for the account bound to that number (its cookie is
// what the client's following login request shows) and goes on to a last page.
#include "SitePage.h"

#include "forumserver/ForumServer.h"

#include "win32/Text.h"

#include <httplib.h>

#include <QJsonObject>

#include <cctype>
#include <string>

namespace forum {
namespace {

ActionReply html(const std::string& title, const std::string& body) {
    return sitePage(title, body);
}

bool allDigits(const std::string& text) {
    if (text.empty() || text.size() > 12)
        return false;
    for (unsigned char c : text)
        if (!std::isdigit(c))
            return false;
    return true;
}

void sendPage(httplib::Response& res, const std::string& title, const std::string& body) {
    res.set_content(platform::utf8ToGbk(sitePage(title, body).body), "text/html; charset=GBK");
}

} // namespace

void registerLoginPages(ForumServer& server) {
    server.addAction("quol", "qq_login", [](const ActionRequest&) {
        // The hidden fields come first, so the callback address holds them in this order.
        return html("QQ登录", "<h3>使用QQ帐号登录</h3>"
                              "<form id=\"qq\" method=\"get\" action=\"/connect.php\">"
                              "<input type=\"hidden\" name=\"receive\" value=\"yes\">"
                              "<input type=\"hidden\" name=\"mod\" value=\"login\">"
                              "<input type=\"hidden\" name=\"op\" value=\"callback\">"
                              "QQ号码: <input id=\"qqnum\" name=\"qq\" value=\"\"> "
                              "<input id=\"go\" type=\"submit\" value=\"授权并登录\"></form>");
    });
    server.addAction("quol", "qq_done", [](const ActionRequest&) {
        return html("QQ登录", "<p>QQ登录成功,正在返回客户端...</p>");
    });

    server.http().Get("/connect.php", [&server](const httplib::Request& req, httplib::Response& res) {
        const std::string qq = req.get_param_value("qq");
        if (req.get_param_value("receive") != "yes" || req.get_param_value("mod") != "login" ||
            req.get_param_value("op") != "callback" || !allDigits(qq)) {
            res.status = 400;
            return;
        }
        // An unbound QQ account still gets a session: the forum then asks to bind it.
        const QJsonObject bound = server.site().site.value("qqAccounts").toObject();
        const int uid = bound.value(QString::fromStdString(qq)).toInt(0);
        const std::string session = server.openQQSession(uid);
        res.set_header("Set-Cookie", std::string(QQSessionCookie) + "=" + session + "; Path=/; HttpOnly");
        sendPage(res, "QQ登录",
                 "<p>正在登录...</p><script>location.href='/plugin.php?id=quol:qq_done';</script>");
    });
    server.http().Get("/member.php", [](const httplib::Request& req, httplib::Response& res) {
        const std::string mod = req.get_param_value("mod");
        if (mod == "connect") {
            sendPage(res, "绑定QQ帐号", "<p>请先登录论坛帐号,再绑定QQ帐号。</p>");
        } else {
            // Signing up (and finding a lost password, which asks the same page) is the sign-up form.
            res.status = 302;
            res.set_header("Location", "/plugin.php?id=quol:register&action=index");
        }
    });
}

} // namespace forum
