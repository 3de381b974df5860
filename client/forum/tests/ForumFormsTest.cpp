// Each form of the forum's windows, filled and sent in the window itself against the forum
// stand-in (keeping what is posted in a data folder), and what was posted found where the
// forum shows it: the doings, the thread list and its pop-up notice, the recipient's messages
// and counter, the feedback page, and a new account that logs in to the forum and the chat.
#include "ForumTestFixture.h"

#include "forum/ForumWebDialogs.h"
#include "forum/PopBoxDialog.h"
#include "forum/PopBoxManage.h"
#include "forum/QSkinWebViewDialog.h"
#include "forum/ThreadListDialog.h"

#include "chatserver/ChatServer.h"
#include "drossel/NetService.h"
#include "drossel/protocol/Packets.h"
#include "sitedata/SiteData.h"
#include "win32/Windows.h"

#include "vantor/QSkinWebView.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QWebElement>
#include <QWebFrame>

#include <ctime>

namespace {

// Turns text into a JavaScript string literal by serializing a one-element JSON array and cutting
// off the brackets: a"b gives ["a\"b"], which becomes "a\"b", quotes and newlines escaped.
QString jsString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

class ForumFormsTest : public ForumTest {
protected:
    void SetUp() override {
        ForumTest::SetUp();
        std::string error;
        // Posts go to this test's own temporary folder, so a forum started again from the demo
        // data plus this store shows what the test wrote.
        ASSERT_TRUE(forum->attachStore(m_store.path(), &error)) << error;
    }

    static QWebFrame* frame(QWebView* view) { return view->page()->mainFrame(); }
    static QString text(QWebView* view) { return frame(view)->toPlainText(); }
    // What the member sees: the page loaded whole, its style sheet applied, in a window on
    // screen (a window never shown keeps a view too small for the page's layout).
    bool shows(QWebView* view, const QString& wanted) {
        // The text check waits for readyState "complete", so half-loaded pages whose text already
        // matches are not taken as shown.
        return pump([&] {
            return frame(view)->evaluateJavaScript("document.readyState").toString() == "complete" &&
                   text(view).contains(wanted);
        });
    }
    // Types into a field of the page as the user would leave it, then presses the form's button.
    static void fill(QWebView* view, const char* selector, const QString& value) {
        // The value goes in through the escaped literal, so quotes, newlines and markup such as
        // the img tag reach the field as typed instead of breaking the script.
        frame(view)->findFirstElement(selector).evaluateJavaScript("this.value = " + jsString(value));
    }
    static void send(QWebView* view) {
        // Clicks the first submit input of the page, which serves pages that hold a single form.
        frame(view)->findFirstElement("input[type=submit]").evaluateJavaScript("this.click()");
    }
    bool formReady(QWebView* view) {
        // Filling before this holds would find null elements, so each test waits for the submit
        // input to exist first.
        return pump([&] { return !frame(view)->findFirstElement("input[type=submit]").isNull(); });
    }
    // Only the session changes, so every address the client builds afterwards carries this
    // member's login and uid.
    void signInAs(const QString& name, const QString& password, int uid) {
        SessionInfo::instance()->setLoginInfo(name, password);
        SessionInfo::instance()->setUid(uid);
    }

    // The chat login as the client makes it; true when the chat server lets it in.
    bool chatLogin(int port, int uid, const std::u16string& name, const std::string& ticket) {
        // Receives the service's notifications as a registered window: connected stays 0 until the
        // connect message, then is 1 or -1; result stays -1 until a login packet answers.
        struct Inbox : platform::MessageHandler {
            LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM) override {
                if (message == MsgConnect)
                    connected = wParam != 0 ? 1 : -1;
                if (message != MsgData)
                    return 0;
                auto* packet = reinterpret_cast<NetData*>(wParam);
                if (packet->type == drossel::ePackServerVersion)
                    versioned = true;
                if (packet->type == drossel::ePackLogin)
                    result = reinterpret_cast<const drossel::PackLogin*>(packet->data)->result;
                // Every data packet is handed back to the service once read, whatever its type.
                service.deleteNetData(packet);
                return 0;
            }
            NetService service;
            int connected = 0;
            bool versioned = false;
            int result = -1;
        } inbox;
        HWND window = platform::registerWindow(&inbox);
        inbox.service.setNotify(window, MsgData, MsgConnect, MsgDisconnect, 0);
        inbox.service.init("127.0.0.1", port);
        inbox.service.start();
        // Connect, version request and login run in order, each only after the previous step was
        // answered, so a refused connection skips the rest and yields false.
        bool answered = pump([&] { return inbox.connected != 0; }) && inbox.connected > 0;
        if (answered) {
            inbox.service.sendPackCmd(uid, eCmdServerVersion, 0, nullptr);
            answered = pump([&] { return inbox.versioned; });
        }
        if (answered) {
            inbox.service.sendPackLogin(name.c_str(), ticket.c_str(), uid, "http://forum.example");
            answered = pump([&] { return inbox.result >= 0; });
        }
        // Stopped and unregistered on every path, before the inbox on the stack goes away.
        inbox.service.stop();
        platform::unregisterWindow(window);
        // Only login result 1 counts as let in; a result of 0 counts as refused.
        return answered && inbox.result == 1;
    }

    // Distinct message ids handed to setNotify and matched in handleMessage.
    static constexpr UINT MsgData = 1025, MsgConnect = 1026, MsgDisconnect = 1027;
    testing_support::TempDir m_store;
};

TEST_F(ForumFormsTest, ADoingAndItsCommentAreKeptAndShownInTheDoings) {
    auto* write = new WriteDoingDialog;
    write->show();
    ASSERT_TRUE(formReady(write->webView()));
    // Markup in a post is shown as text, never run.
    fill(write->webView(), "textarea",
         QStringLiteral("周五聚餐<img src=x onerror=\"document.title='hacked'\">"));
    send(write->webView());
    ASSERT_TRUE(shows(write->webView(), QStringLiteral("心情已发表")));
    // The doing just posted is the last one the forum holds, and its doid is what the reply window
    // needs.
    const int doid = forum->news().doings().back().doid;

    auto* reply = new WriteDoingDialog;
    reply->show();
    // Shown before setDoing, so the reload with this doid replaces the new-doing form with the
    // reply form.
    reply->setDoing(doid, 0, 1);
    ASSERT_TRUE(formReady(reply->webView()));
    fill(reply->webView(), "textarea", QStringLiteral("算我一个"));
    send(reply->webView());
    ASSERT_TRUE(shows(reply->webView(), QStringLiteral("回复已发表")));

    auto* view = new DoingViewDialog;
    view->load(doid);
    view->show();
    ASSERT_TRUE(shows(view->webView(), QStringLiteral("算我一个")));
    // The tag comes out as plain text, no img element exists, and the title is unchanged, so the
    // markup was never run.
    EXPECT_TRUE(text(view->webView()).contains(QStringLiteral("张三: 周五聚餐<img src=x")));
    EXPECT_TRUE(frame(view->webView())->findAllElements("img").toList().isEmpty());
    EXPECT_NE(frame(view->webView())->title(), "hacked");

    // Kept in the data folder: a forum started again from it shows them too.
    forum->stop();
    // The new forum starts from the demo data only; the comment can come only from the attached
    // store.
    forum = forum::ForumServer::fromFile(FORUM_DEMO_DATA);
    ASSERT_TRUE(forum->attachStore(m_store.path()));
    ASSERT_EQ(forum->news().comments(doid).size(), 1u);
    EXPECT_EQ(forum->news().comments(doid)[0].text, "算我一个");
}

TEST_F(ForumFormsTest, ANewThreadIsListedAndPopsUp) {
    auto* write = new WriteThreadDialog;
    write->show();
    ASSERT_TRUE(formReady(write->webView()));
    // Board 36 is the one later listed by showBoard(36).
    fill(write->webView(), "select", "36");
    fill(write->webView(), "input[name=subject]", QStringLiteral("周末烧烤 & 露营"));
    fill(write->webView(), "textarea", QStringLiteral("地点在湖边,\n自带帐篷。"));
    send(write->webView());
    ASSERT_TRUE(shows(write->webView(), QStringLiteral("主题已发表")));

    ThreadListDialog threads(nullptr);
    threads.show();
    threads.showBoard(36);
    threads.show();
    // The ampersand in the subject must appear as typed in the list's text.
    EXPECT_TRUE(shows(threads.getWebView(), QStringLiteral("周末烧烤 & 露营")));

    PopBoxManage* poller = PopBoxManage::instance();
    poller->init();
    poller->setPopEnable(true);
    poller->setListenInterval(600); // the tick is driven here
    poller->startListen();
    // Runs one poll now, so the pop-up comes from this call and not from the interval.
    poller->onTimerListen();
    ASSERT_TRUE(pump([&] { return poller->popDialog() != nullptr; }));
    EXPECT_TRUE(shows(poller->popDialog()->webView(), QStringLiteral("周末烧烤 & 露营")));
    EXPECT_TRUE(text(poller->popDialog()->webView()).contains(QStringLiteral("张三 发表了新主题")));
    // The singleton is destroyed so a later test gets a fresh poller.
    PopBoxManage::destroy();
}

TEST_F(ForumFormsTest, AShortMessageReachesTheRecipientsListAndCounter) {
    auto* chat = new PmChatDialog;
    // The message goes from the session member to uid 2, whose session the rest of the test takes.
    chat->setUid(2);
    chat->show();
    ASSERT_TRUE(formReady(chat->webView()));
    fill(chat->webView(), "textarea", QStringLiteral("晚上一起吃饭吗?"));
    send(chat->webView());
    ASSERT_TRUE(shows(chat->webView(), QStringLiteral("晚上一起吃饭吗?")));

    // From here every poll, list and view is the recipient's.
    signInAs(QStringLiteral("李四"), QStringLiteral("li4pass"), 2);
    PopBoxManage* poller = PopBoxManage::instance();
    poller->init();
    poller->setListenInterval(600);
    poller->startListen();
    // The spy is made before the tick so the counter signal from that poll is caught.
    QSignalSpy counters(poller, &PopBoxManage::sig_new_pm);
    poller->onTimerListen();
    ASSERT_TRUE(pump([&] { return counters.count() > 0; }));
    EXPECT_EQ(counters.last().at(0).toInt(), 1); // one unread message
    PopBoxManage::destroy();

    auto* list = new PromptPmDialog;
    list->setMode(1);
    list->show();
    ASSERT_TRUE(shows(list->webView(), QStringLiteral("晚上一起吃饭吗?")));
    // The recipient's list names the sender, 张三.
    EXPECT_TRUE(text(list->webView()).contains(QStringLiteral("张三")));
    // Reading the conversation clears the counter.
    auto* reading = new PmChatDialog;
    reading->setUid(1);
    reading->show();
    ASSERT_TRUE(shows(reading->webView(), QStringLiteral("晚上一起吃饭吗?")));
    // Opening the conversation with uid 1 drops uid 2's unread count to zero in the forum.
    EXPECT_EQ(forum->news().pms(2), 0);
}

TEST_F(ForumFormsTest, FeedbackThroughTheForwardingIsKeptForItsMember) {
    auto* feedback = new QSkinWebViewDialog(nullptr);
    // The feedback page is reached through the session's forwarding address, not a direct plugin
    // address.
    feedback->setUrl(
        SessionInfo::instance()->getForwardUrl(QStringLiteral("plugin.php?id=fb_opinion:main&mod=apply")));
    feedback->show();
    ASSERT_TRUE(formReady(feedback->webView()));
    fill(feedback->webView(), "textarea", QStringLiteral("希望增加夜间模式"));
    send(feedback->webView());
    ASSERT_TRUE(shows(feedback->webView(), QStringLiteral("感谢您的反馈")));
    EXPECT_TRUE(text(feedback->webView()).contains(QStringLiteral("希望增加夜间模式")));
    // The feedback is kept under member 1, the session member who sent it.
    ASSERT_EQ(forum->news().feedback(1).size(), 1u);
}

TEST_F(ForumFormsTest, ANewAccountSignsUpInItsWindowAndLogsInToTheForumAndTheChat) {
    auto* signUp = new QSkinWebViewDialog(nullptr);
    signUp->setUrl(site() + "/plugin.php?id=quol:register&action=index");
    signUp->show();
    ASSERT_TRUE(formReady(signUp->webView()));
    fill(signUp->webView(), "input[name=username]", QStringLiteral("新会员小明"));
    fill(signUp->webView(), "input[name=password]", "secret-77");
    fill(signUp->webView(), "input[name=password2]", "secret-77");
    send(signUp->webView());
    ASSERT_TRUE(shows(signUp->webView(), QStringLiteral("注册成功")));
    // The account must now exist in the forum's members under the name typed.
    const sitedata::User* member = forum->members().byName("新会员小明");
    ASSERT_NE(member, nullptr);

    // The forum's login, as the client asks for it.
    signInAs(QStringLiteral("新会员小明"), "secret-77", 0);
    httplib::Client http("127.0.0.1", forum->port());
    testing_support::waitAsATest(http);
    http.set_url_encode(false); // the forms carry "+" as the client sends it
    // The login address the client would use, minus the site prefix, leaving the path for the
    // local HTTP client.
    const QString login = SessionInfo::instance()->getPluginUrl("login").mid(site().size());
    auto res = http.Get(login.toStdString().c_str());
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find("<Login>1</Login><Uid>" + std::to_string(member->uid) + "</Uid>"),
              std::string::npos)
        << res->body;
    // Eight is the length of "<Ticket>": for "<Ticket>abc</Ticket>", at lands on 'a' and the
    // length is the closing tag's position minus at, 3.
    const auto at = res->body.find("<Ticket>") + 8;
    const std::string ticket = res->body.substr(at, res->body.find("</Ticket>") - at);

    // The chat server learns of the member from the forum's data folder.
    sitedata::SiteData data;
    ASSERT_TRUE(sitedata::load(FORUM_DEMO_DATA, data));
    chatserver::Options options;
    // The chat server reads members from this test's store, the only place the new account exists.
    options.membersFolder = m_store.path();
    chatserver::ChatServer chat(options);
    chat.load(data);
    const int chatPort = testing_support::freePort();
    int filePort = testing_support::freePort();
    // Draws again while the two ports coincide, since the chat and file services need separate
    // ports.
    while (filePort == chatPort)
        filePort = testing_support::freePort();
    ASSERT_TRUE(chat.start(chatPort, filePort));
    // The right name with a made-up ticket is refused, while the forum's ticket with an empty name
    // is let in.
    EXPECT_FALSE(chatLogin(chatPort, member->uid, u"新会员小明", "1.00"));
    EXPECT_TRUE(chatLogin(chatPort, member->uid, u"", ticket));
    EXPECT_TRUE(chat.core().isKnown(member->uid));
}

} // namespace
