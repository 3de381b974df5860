// The receive page as a person sees it, read back from the laid-out boxes of a real window's
// pane: every message stays inside its bubble on both sides and in the records, pictures are
// fitted, and the page keeps the newest messages with the reader's place.
#include "ChatTestSupport.h"
#include "chat/BuddyChatDailog.h"
#include "chat/ChatPageBridge.h"
#include "chat/ChatRecordDialog.h"
#include "chat/ChatWebView.h"
#include "core/PlatformQt.h"
#include "core/SessionInfo.h"
#include "testing/ChatPageChecks.h"

#include <gtest/gtest.h>

using namespace chat_test;

namespace {

QVariant eval(QWebView* view, const QString& script) {
    return view->page()->mainFrame()->evaluateJavaScript(script);
}

// A message as the send page holds it: lines are blocks, pictures are type-1 tags.
struct Message {
    const char* what;
    QString html;
};

class ChatBubbles : public ::testing::Test {
protected:
    void SetUp() override {
        SessionInfo::instance()->setUid(1);
        window = std::make_unique<BuddyChatDailog>();
        window->setChatId(2);
        window->show();
        ASSERT_TRUE(pageReady(window->recvView(), "addMsgLeft"));
        writePicture(app.path("pics/small.png"), 120, 60, Qt::darkGreen);
        writePicture(app.path("pics/wide.png"), 1600, 90, Qt::darkCyan);
        writePicture(app.path("pics/tall.png"), 40, 1800, Qt::darkMagenta);
    }
    void TearDown() override { SessionInfo::instance()->setUid(0); }

    QString picture(const char* name) const {
        return QString("<img src=\"%1\" ntype=\"1\">").arg(chatFileUrl(app.path(QString("pics/") + name)));
    }
    QList<Message> messages() const {
        return {{"three lines", "one<div>two</div><div>three</div>"},
                {"a picture between lines", "above<div>" + picture("small.png") + "</div><div>below</div>"},
                {"a long unbroken word", QString(300, 'W')},
                {"a wide picture", "wide " + picture("wide.png")},
                {"a tall picture", picture("tall.png") + "<div>tall</div>"},
                {"paragraphs and large text",
                 "<p>para</p><font size=\"7\">大字</font><br>after<p align=\"right\">r</p>"}};
    }

    // The message as a peer's arrives: its pictures as placeholders, then each arrived file.
    void receive(QWebView* view, const QString& html,
                 const std::function<void(const ChatImgUpload&)>& arrive) {
        QList<ChatImgUpload> uploads;
        const QString wire = toChatMessageHtml(html, uploads);
        jsAddMsgLeft(view, 2, "bob", app.path("Skins/DefBuddyHeadPic.png"), fromChatMessageHtml(wire), 0);
        for (const ChatImgUpload& upload : uploads)
            arrive(upload);
    }

    // Waits until every picture shows its own file; then, whether each has its fitted width.
    static bool picturesShown(QWebView* view) {
        return pump([&] {
            return eval(view, "Array.prototype.every.call(document.querySelectorAll('img[ntype=\"1\"]'),"
                              "  function (i) { return i.complete && i.naturalWidth > 0 &&"
                              "                        i.src.indexOf('NotReach') < 0; })")
                .toBool();
        });
    }
    static bool picturesFitted(QWebView* view) {
        return pump(
            [&] {
                return eval(view, "Array.prototype.every.call(document.querySelectorAll('img[ntype=\"1\"]'),"
                                  "  function (i) { return i.getAttribute('width') == String(Math.round("
                                  "    i.naturalWidth * Math.min(1, 220 / i.naturalWidth, 320 / "
                                  "i.naturalHeight))); })")
                    .toBool();
            },
            std::chrono::seconds(2));
    }

    // Pictures drawn at their own proportions, no higher than 320 px, no wider than 220 px,
    // every bubble within the pane's width, and each head beside its message at the top, on the
    // sender's side, clear of the next message.
    static QStringList misdrawn(QWebView* view) {
        return eval(view, R"js((function () {
            var out = [], width = document.documentElement.clientWidth;
            var imgs = document.querySelectorAll('img[ntype="1"]');
            for (var i = 0; i < imgs.length; ++i) {
                var r = imgs[i].getBoundingClientRect();
                var ratio = imgs[i].naturalWidth / imgs[i].naturalHeight;
                if (r.width > 220.5 || r.height > 320.5 || Math.abs(r.width / r.height - ratio) > 0.1 * ratio)
                    out.push('picture ' + i + ' drawn ' + r.width + 'x' + r.height);
            }
            var bubbles = document.querySelectorAll('.triangle-left, .triangle-right');
            for (var b = 0; b < bubbles.length; ++b)
                if (bubbles[b].getBoundingClientRect().right > width + 0.5)
                    out.push('bubble ' + b + ' beyond the pane');
            var msgs = document.querySelectorAll('.msg');
            for (var m = 0; m < msgs.length; ++m) {
                var box = msgs[m].getBoundingClientRect();
                var head = msgs[m].querySelector('.head').getBoundingClientRect();
                var bubble = msgs[m].querySelector('.triangle-left, .triangle-right').getBoundingClientRect();
                var left = msgs[m].className.indexOf('left') >= 0;
                if (Math.abs(head.top - box.top) > 0.5 || head.bottom > box.bottom + 0.5 ||
                    bubble.top >= head.bottom || (left ? head.right > bubble.left : head.left < bubble.right))
                    out.push('head of message ' + m + ' drawn at ' + head.left + ',' + head.top +
                             ' for the message at ' + box.left + ',' + box.top + ' with its bubble at ' +
                             bubble.left + ',' + bubble.top);
            }
            return out;
        })())js")
            .toStringList();
    }

    static void expectAllInside(QWebView* view) {
        const QStringList outside = testing_support::piecesOutsideBubbles(view->page()->mainFrame());
        EXPECT_TRUE(outside.isEmpty()) << outside.join('\n').toStdString();
        const QStringList wrong = misdrawn(view);
        EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
    }

    AppFolder app;
    std::unique_ptr<BuddyChatDailog> window;
};

TEST_F(ChatBubbles, EveryMessageStaysInsideItsBubbleOnBothSides) {
    QWebView* view = window->recvView();
    for (const Message& m : messages()) {
        receive(view, m.html, [&](const ChatImgUpload& u) { jsUpdateImg(view, 2, u.imgId, u.path); });
        jsAddMsgRight(view, ownChatMessageHtml(m.html), app.path("Skins/DefBuddyHeadPic.png"));
    }
    ASSERT_TRUE(picturesShown(view));
    EXPECT_TRUE(picturesFitted(view));
    EXPECT_EQ(testing_support::bubbleCount(view->page()->mainFrame()), 2 * messages().size());
    expectAllInside(view);

    // A narrower window: the bubbles and their pictures narrow with it.
    window->resize(420, window->height());
    pump([] { return false; }, std::chrono::milliseconds(100));
    expectAllInside(view);
}

TEST_F(ChatBubbles, EveryMessageStaysInsideItsBubbleInTheRecords) {
    ChatRecordDialog records;
    records.show();
    QWebView* view = records.recordView();
    ASSERT_TRUE(pageReady(view, "addMsgLeft"));
    for (const Message& m : messages())
        receive(view, m.html,
                [&](const ChatImgUpload& u) { records.updateImg(2, wide(u.imgId), wide(u.path)); });
    ASSERT_TRUE(picturesShown(view));
    EXPECT_TRUE(picturesFitted(view));
    EXPECT_EQ(testing_support::bubbleCount(view->page()->mainFrame()), messages().size());
    expectAllInside(view);
}

class LivePage : public ChatBubbles {
protected:
    QWebView* view() const { return window->recvView(); }
    void burst(int from, int to) {
        for (int i = from; i < to; ++i)
            jsAddMsgLeft(view(), 2, "bob", app.path("Skins/DefBuddyHeadPic.png"), QString("m%1").arg(i), 0);
    }
    QString bubbleText(int index) {
        return eval(view(), QString("document.querySelectorAll('.triangle-left')[%1].textContent").arg(index))
            .toString();
    }
    int shown() { return eval(view(), "document.querySelectorAll('.msg').length").toInt(); }
    bool atEnd() {
        return eval(view(), "window.innerHeight + window.pageYOffset >= document.body.scrollHeight - 1")
            .toBool();
    }
    double topOf(const QString& text) {
        return eval(view(), QString("var b = document.querySelectorAll('.triangle-left');"
                                    "for (var i = 0; i < b.length && b[i].textContent != '%1'; ++i) {}"
                                    "i < b.length ? b[i].getBoundingClientRect().top : -1e9")
                                .arg(text))
            .toDouble();
    }
};

TEST_F(LivePage, KeepsTheNewestMessagesAndTheReaderAtTheEnd) {
    const int extra = 40;
    burst(0, kChatPageMessages + extra);
    ASSERT_TRUE(pump([&] { return shown() == kChatPageMessages && atEnd(); }))
        << shown() << " shown, at the end: " << atEnd();
    EXPECT_EQ(bubbleText(0), QString("m%1").arg(extra));
    EXPECT_EQ(bubbleText(kChatPageMessages - 1), QString("m%1").arg(kChatPageMessages + extra - 1));
}

TEST_F(LivePage, AReaderFurtherUpKeepsTheirPlaceWhileTheOldestGo) {
    burst(0, kChatPageMessages);
    ASSERT_TRUE(pump([&] { return shown() == kChatPageMessages && atEnd(); }));
    // The reader scrolls up to a message in the middle.
    eval(view(), "document.querySelectorAll('.triangle-left')[150].scrollIntoView(true)");
    ASSERT_TRUE(pump([&] { return !eval(view(), "atEnd").toBool(); }));
    const double before = topOf("m150");

    burst(kChatPageMessages, kChatPageMessages + 30);
    ASSERT_TRUE(pump([&] { return bubbleText(0) == "m30"; }));
    pump([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(shown(), kChatPageMessages);
    EXPECT_NEAR(topOf("m150"), before, 1.0) << "what the reader reads stays where it was";
    EXPECT_FALSE(atEnd());

    // The own message takes the reader to the end.
    jsAddMsgRight(view(), "mine", app.path("Skins/DefBuddyHeadPic.png"));
    EXPECT_TRUE(pump([&] { return atEnd(); }));
}

} // namespace
