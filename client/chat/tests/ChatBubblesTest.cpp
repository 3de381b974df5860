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

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QTest>
#include <QtMath>

#include <gtest/gtest.h>

using namespace chat_test;

namespace {

// Runs the script in the main frame and returns its last value; JavaScript arrays come back as
// lists, which misdrawn and the box reads rely on.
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
    // Uid 1 puts the fixture's own messages on the right. The chat window for buddy 2 must have
    // its receive page ready before any js call, hence the assert.
    void SetUp() override {
        SessionInfo::instance()->setUid(1);
        window = std::make_unique<BuddyChatDailog>();
        window->setChatId(2);
        window->show();
        ASSERT_TRUE(pageReady(window->recvView(), "addMsgLeft"));
        // Each picture reaches a different limit of the fit: 120x60 fits as it is, 1600x90 is held
        // by the 220 px width and 40x1800 by the 320 px height.
        writePicture(app.path("pics/small.png"), 120, 60, Qt::darkGreen);
        writePicture(app.path("pics/wide.png"), 1600, 90, Qt::darkCyan);
        writePicture(app.path("pics/tall.png"), 40, 1800, Qt::darkMagenta);
    }
    // Resets the session uid so the next test starts from 0.
    void TearDown() override { SessionInfo::instance()->setUid(0); }

    QString picture(const char* name) const {
        // An own picture tag for a file under pics/, in the form the send page produces.
        return QString("<img src=\"%1\" ntype=\"1\">").arg(chatFileUrl(app.path(QString("pics/") + name)));
    }
    // Seven messages, each aimed at one way content could spill out of its bubble: blocks, a
    // picture between lines, a 300-character word, oversized pictures, paragraphs with large text
    // and a line of no-break spaces.
    QList<Message> messages() const {
        return {{"three lines", "one<div>two</div><div>three</div>"},
                {"a picture between lines", "above<div>" + picture("small.png") + "</div><div>below</div>"},
                {"a long unbroken word", QString(300, 'W')},
                {"a wide picture", "wide " + picture("wide.png")},
                {"a tall picture", picture("tall.png") + "<div>tall</div>"},
                {"paragraphs and large text",
                 "<p>para</p><font size=\"7\">大字</font><br>after<p align=\"right\">r</p>"},
                {"words joined by no-break spaces", QString("word&nbsp;").repeated(80)}};
    }

    // The message as a peer's arrives: its pictures as placeholders, then each arrived file.
    void receive(QWebView* view, const QString& html,
                 const std::function<void(const ChatImgUpload&)>& arrive) {
        QList<ChatImgUpload> uploads;
        // Takes the pictures out into uploads and puts ids in their place, as sending does.
        const QString wire = toChatMessageHtml(html, uploads);
        // The peer's version goes in first with placeholders, then each picture arrives through
        // the callback, in the order a real transfer has.
        jsAddMsgLeft(view, 2, "bob", app.path("Skins/DefBuddyHeadPic.png"), fromChatMessageHtml(wire), 0);
        for (const ChatImgUpload& upload : uploads)
            arrive(upload);
    }

    // Waits until every picture shows its own file; then, whether each has its fitted width.
    static bool picturesShown(QWebView* view) {
        // A picture counts as shown once it has loaded, has a real width and no longer points at
        // the NotReach placeholder.
        return pump([&] {
            return eval(view, "Array.prototype.every.call(document.querySelectorAll('img[ntype=\"1\"]'),"
                              "  function (i) { return i.complete && i.naturalWidth > 0 &&"
                              "                        i.src.indexOf('NotReach') < 0; })")
                .toBool();
        });
    }
    // The expected width is naturalWidth scaled by min(1, 220/w, 320/h) and rounded: 120x60 keeps
    // 120, 1600x90 gets 220, and 40x1800 gets round(40*320/1800) = 7.
    static bool picturesFitted(QWebView* view) {
        return pump([&] {
            return eval(view, "Array.prototype.every.call(document.querySelectorAll('img[ntype=\"1\"]'),"
                              "  function (i) { return i.getAttribute('width') == String(Math.round("
                              "    i.naturalWidth * Math.min(1, 220 / i.naturalWidth, 320 / "
                              "i.naturalHeight))); })")
                .toBool();
        });
    }

    // Pictures drawn at their own proportions, no higher than 320 px, no wider than 220 px,
    // every bubble within the pane's width, and each head beside its message at the top, on the
    // sender's side, clear of the next message.
    static QStringList misdrawn(QWebView* view) {
        // Returns one line per fault, with half-pixel and 10 % aspect tolerances for sub-pixel
        // rounding. A head passes only if its top meets the message's top, it ends inside the
        // message, the bubble starts above the head's bottom, and it stands left of the bubble for
        // peer messages and right of it for own ones.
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

    // Two sources of faults, the shared check for pieces outside bubbles and the layout faults
    // misdrawn finds; each is printed in full on failure.
    static void expectAllInside(QWebView* view) {
        const QStringList outside = testing_support::piecesOutsideBubbles(view->page()->mainFrame());
        EXPECT_TRUE(outside.isEmpty()) << outside.join('\n').toStdString();
        const QStringList wrong = misdrawn(view);
        EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
    }

    // The app folder that paths resolve under; SetUp writes the pictures into it and the head
    // image is read from it.
    AppFolder app;
    std::unique_ptr<BuddyChatDailog> window;
};

TEST_F(ChatBubbles, EveryMessageStaysInsideItsBubbleOnBothSides) {
    QWebView* view = window->recvView();
    for (const Message& m : messages()) {
        // Each message goes in twice: as the peer's, through placeholders and jsUpdateImg, and as
        // the own, directly.
        receive(view, m.html, [&](const ChatImgUpload& u) { jsUpdateImg(view, 2, u.imgId, u.path); });
        jsAddMsgRight(view, ownChatMessageHtml(m.html), app.path("Skins/DefBuddyHeadPic.png"));
    }
    ASSERT_TRUE(picturesShown(view));
    EXPECT_TRUE(picturesFitted(view));
    // Seven messages on each side make 14 bubbles.
    EXPECT_EQ(testing_support::bubbleCount(view->page()->mainFrame()), 2 * messages().size());
    expectAllInside(view);

    // A narrower window: the bubbles and their pictures narrow with it.
    window->resize(420, window->height());
    // A condition that never holds makes pump spend its whole 100 ms, so the resize is laid out
    // before anything is measured.
    pump([] { return false; }, std::chrono::milliseconds(100));
    expectAllInside(view);
}

// The records view has no own side: every message is received, so there is one bubble per message,
// and the pictures arrive through the dialog's updateImg instead of the page call.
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

// Words that do not fit beside a picture go to the next line whole: none is broken inside.
TEST_F(ChatBubbles, WordsAfterAPictureBreakOnlyBetweenWords) {
    QWebView* view = window->recvView();
    const QString words = "picnic afternoon mountain lakeside marshmallow campfire evening tomorrow";
    // A small picture followed by the word list twice, so the text has to wrap beside the picture
    // and below it.
    const QString html = picture("small.png") + " " + words + " " + words;
    receive(view, html, [&](const ChatImgUpload& u) { jsUpdateImg(view, 2, u.imgId, u.path); });
    jsAddMsgRight(view, ownChatMessageHtml(html), app.path("Skins/DefBuddyHeadPic.png"));
    ASSERT_TRUE(picturesShown(view));
    ASSERT_TRUE(picturesFitted(view));
    // Checked at the window's starting width and again at 420 px, where the lines break in other
    // places.
    for (int width : {window->width(), 420}) {
        window->resize(width, window->height());
        pump([] { return false; }, std::chrono::milliseconds(100));
        // For each run of non-space characters in every bubble's text, counts the distinct rounded
        // tops of its non-empty line boxes; more than one top means the word was split across
        // lines.
        const QStringList broken = eval(view, R"js((function () {
            var out = [];
            var bubbles = document.querySelectorAll('.triangle-left, .triangle-right');
            for (var b = 0; b < bubbles.length; ++b) {
                var walk = document.createTreeWalker(bubbles[b], NodeFilter.SHOW_TEXT, null, false);
                for (var node = walk.nextNode(); node; node = walk.nextNode()) {
                    var re = /\S+/g, m;
                    while ((m = re.exec(node.data))) {
                        var range = document.createRange();
                        range.setStart(node, m.index);
                        range.setEnd(node, m.index + m[0].length);
                        var tops = {}, lines = 0, rects = range.getClientRects();
                        for (var r = 0; r < rects.length; ++r)
                            if (rects[r].width > 0 && !(Math.round(rects[r].top) in tops)) {
                                tops[Math.round(rects[r].top)] = true;
                                ++lines;
                            }
                        if (lines > 1) out.push(m[0] + ' in bubble ' + b);
                    }
                }
            }
            return out;
        })())js")
                                       .toStringList();
        EXPECT_TRUE(broken.isEmpty()) << width << ": " << broken.join(", ").toStdString();
    }
    expectAllInside(view);
}

// Colour emoji that people type are drawn, in colour, inside the bubble.
TEST_F(ChatBubbles, ColourEmojiAreDrawn) {
    QWebView* view = window->recvView();
    // In UTF-16 the text is 派, 对 and a space, then each emoji as two units, so offsets 3 to 7
    // cover both emoji.
    receive(view, QString::fromUtf8("派对 🎉🎂 开始"), [](const ChatImgUpload&) {});
    ASSERT_TRUE(pump([&] { return testing_support::bubbleCount(view->page()->mainFrame()) == 1; }));
    const QVariantList box = eval(view, R"js((function () {
        var text = document.querySelector('.triangle-left').firstChild;
        var range = document.createRange();
        range.setStart(text, 3);
        range.setEnd(text, 7);
        var r = range.getBoundingClientRect();
        return [r.left, r.top, r.width, r.height];
    })())js")
                                 .toList();
    ASSERT_EQ(box.size(), 4);
    // The floor of the origin and the ceiling of the size make the grabbed rectangle cover the
    // whole box of the emoji.
    const QRect emoji(qFloor(box[0].toDouble()), qFloor(box[1].toDouble()), qCeil(box[2].toDouble()),
                      qCeil(box[3].toDouble()));
    ASSERT_GT(emoji.width(), 10) << "the emoji take no room";
    const QImage shot = view->grab(emoji).toImage();
    int coloured = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            coloured += shot.pixelColor(x, y).hsvSaturation() > 120 && shot.pixelColor(x, y).value() > 80;
    // More than a tenth of the box has to be coloured.
    EXPECT_GT(coloured, emoji.width() * emoji.height() / 10) << "drawn without colour, or not at all";
}

// The conversation, in the chat window and in the records, is there to be read and copied:
// what the user clicks, types, pastes, cuts or drops changes nothing of it.
TEST_F(ChatBubbles, TheConversationIsSelectedAndCopiedButNeverChanged) {
    ChatRecordDialog records;
    records.show();
    ASSERT_TRUE(pageReady(records.recordView(), "addMsgLeft"));
    for (QWebView* view : {window->recvView(), records.recordView()}) {
        SCOPED_TRACE(view == window->recvView() ? "chat window" : "records");
        receive(view, "hello there, bob here", [](const ChatImgUpload&) {});
        receive(view, "second message", [](const ChatImgUpload&) {});
        ASSERT_TRUE(pump([&] { return testing_support::bubbleCount(view->page()->mainFrame()) == 2; }));
        // The conversation's markup before any input; every step below has to leave it exactly the
        // same.
        const std::string before = eval(view, "content().innerHTML").toString().toStdString();
        // Key events reach the view only while its window is the active one.
        QApplication::setActiveWindow(view->window());
        // Into the first bubble's text, where a click puts the caret on an editable page.
        const QVariantList at =
            eval(view, "var r = document.querySelector('.triangle-left').getBoundingClientRect();"
                       "[Math.round(r.left + 20), Math.round(r.top + r.height / 2)]")
                .toList();
        ASSERT_EQ(at.size(), 2);
        const QPoint bubble(at[0].toInt(), at[1].toInt());
        // A click 20 px in from the bubble's left edge, halfway down, lands on the first message's
        // text.
        QTest::mouseClick(view, Qt::LeftButton, {}, bubble);
        ASSERT_TRUE(view->hasFocus());
        // Gives paste something to insert, so an unchanged page shows that paste was refused
        // rather than empty.
        QApplication::clipboard()->setText("pasted");
        QTest::keyClicks(view, "typed");
        // The keys a user edits with, with paste both before and after select-all and cut.
        for (const QKeySequence& keys :
             {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::Key_Delete),
              QKeySequence(QKeySequence::Paste), QKeySequence(QKeySequence::SelectAll),
              QKeySequence(QKeySequence::Cut), QKeySequence(QKeySequence::Paste),
              QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Return)})
            QTest::keySequence(view, keys);
        // Editing actions triggered on the page itself, without going through key handling.
        for (QWebPage::WebAction action : {QWebPage::Paste, QWebPage::Cut, QWebPage::InsertParagraphSeparator,
                                           QWebPage::ToggleBold, QWebPage::DeleteEndOfWord})
            view->page()->triggerAction(action);
        EXPECT_EQ(eval(view, "content().innerHTML").toString().toStdString(), before);
        // The window still being visible shows that none of the keys above closed it.
        EXPECT_TRUE(view->window()->isVisible()) << "a key in the conversation reached the window's buttons";

        // Selected with the keyboard, or with the mouse, it copies.
        QTest::mouseClick(view, Qt::LeftButton, {}, bubble);
        QTest::keySequence(view, QKeySequence::SelectAll);
        QTest::keySequence(view, QKeySequence::Copy);
        EXPECT_TRUE(QApplication::clipboard()->text().contains("hello there, bob here"))
            << QApplication::clipboard()->text().toStdString();
        EXPECT_TRUE(QApplication::clipboard()->text().contains("second message"));
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(2, 2)); // away from the text: nothing selected
        EXPECT_TRUE(view->selectedText().isEmpty());
        // A press, a move 60 px to the right with the button held, and a release make a drag
        // selection that starts inside the first message.
        QTest::mousePress(view, Qt::LeftButton, {}, bubble);
        QMouseEvent drag(QEvent::MouseMove, bubble + QPoint(60, 0), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view, &drag);
        QTest::mouseRelease(view, Qt::LeftButton, {}, bubble + QPoint(60, 0));
        const QString selected = view->selectedText();
        EXPECT_FALSE(selected.isEmpty());
        QTest::keySequence(view, QKeySequence::Copy);
        EXPECT_EQ(QApplication::clipboard()->text(), selected);
        // The drag starts in the first bubble's text, so whatever it selects must be part of that
        // message.
        EXPECT_TRUE(QString("hello there, bob here").contains(selected)) << selected.toStdString();
    }
}

// Fills the chat window's receive page straight through jsAddMsgLeft and reads its state back by
// script.
class LivePage : public ChatBubbles {
protected:
    QWebView* view() const { return window->recvView(); }
    void burst(int from, int to) {
        // Messages m<from> to m<to-1> from bob, one per index.
        for (int i = from; i < to; ++i)
            jsAddMsgLeft(view(), 2, "bob", app.path("Skins/DefBuddyHeadPic.png"), QString("m%1").arg(i), 0);
    }
    QString bubbleText(int index) {
        return eval(view(), QString("document.querySelectorAll('.triangle-left')[%1].textContent").arg(index))
            .toString();
    }
    // The number of messages the page holds at the moment.
    int shown() { return eval(view(), "document.querySelectorAll('.msg').length").toInt(); }
    bool atEnd() {
        // At the end when the viewport's bottom is within 1 px of the page height.
        return eval(view(), "window.innerHeight + window.pageYOffset >= document.body.scrollHeight - 1")
            .toBool();
    }
    // Top of the first peer bubble whose text is exactly the one given, or -1e9 if there is none,
    // which fails any closeness check.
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
    // 40 more than the page keeps: the oldest 40, m0 to m39, have to go, leaving m40 first and the
    // last message sent last.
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
    // Evaluates the page's own atEnd global, not the fixture's method, and waits until it reads
    // false.
    ASSERT_TRUE(pump([&] { return !eval(view(), "atEnd").toBool(); }));
    // Where m150 stands in the viewport before older messages are dropped.
    const double before = topOf("m150");

    // Thirty more drop m0 to m29, so m30 becomes the first.
    burst(kChatPageMessages, kChatPageMessages + 30);
    ASSERT_TRUE(pump([&] { return bubbleText(0) == "m30"; }));
    pump([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(shown(), kChatPageMessages);
    // Dropping messages above must not move what is on screen by more than 1 px.
    EXPECT_NEAR(topOf("m150"), before, 1.0) << "what the reader reads stays where it was";
    EXPECT_FALSE(atEnd());

    // The own message takes the reader to the end.
    jsAddMsgRight(view(), "mine", app.path("Skins/DefBuddyHeadPic.png"));
    EXPECT_TRUE(pump([&] { return atEnd(); }));
}

} // namespace
