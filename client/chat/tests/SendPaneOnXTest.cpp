// A chat window's send pane on a real X display. Pasted markup names any local file it likes
// and can draw another picture where the one it names stands: a paste puts in the pane only the
// pictures that may go with the message (those the user put there, those the client keeps),
// shown as they are, and what the user put there stays through cutting and pasting it. The
// middle button pastes the screen's selection the same way. What the user types after a
// message the chat server refused came back into the pane follows it, on a line of its own;
// what the user was typing when it came back stays after it, and the keys go on landing there.
#include "ChatServerLink.h"
#include "ChatTestSupport.h"
#include "chat/BuddyChatDailog.h"
#include "chat/ChatPageBridge.h"
#include "chat/ChatWebView.h"
#include "core/PlatformQt.h"
#include "core/SessionInfo.h"
#include "drossel/protocol/Codec.h"
#include "drossel/protocol/Packets.h"
#include "testing/QtTestSupport.h"
#include "testing/RealInput.h"
#include "testing/StoreFaults.h"
#include "testing/TestSupport.h"

#include <QDropEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace chat_test;

namespace {

class SendPaneOnX : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        SessionInfo* session = SessionInfo::instance();
        session->setUid(1);
        session->setUsername("alice");
        session->setOnline(true);
        writePicture(secret, 40, 20, Qt::darkCyan);
        writePicture(decoy, 40, 20, Qt::magenta);
        writePicture(app.path("green.png"), 40, 20, Qt::darkGreen);
        // A picture of bob's that came with an earlier message.
        const QString id = QUuid::createUuid().toString();
        kept = keepAsReceived(2, id, app.path("green.png"));
        keptName = QString(id).remove('{').remove('}'); // as it reads in a page's address
        ASSERT_FALSE(kept.isEmpty());

        window = std::make_unique<BuddyChatDailog>();
        window->setChatId(2);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), testing_support::kHangDeadlineMs));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), testing_support::kHangDeadlineMs));
        ASSERT_TRUE(pageReady(pane(), "insertImg"));
    }
    void TearDown() override {
        window.reset();
        SessionInfo::instance()->setOnline(false);
    }
    ChatWebView* pane() const { return window->sendView(); }
    QString paneHtml() const {
        return pane()->page()->mainFrame()->evaluateJavaScript("document.body.innerHTML").toString();
    }
    // The user's Ctrl+V in the send pane with `html` on the clipboard.
    void paste(const QString& html) {
        QApplication::clipboard()->setMimeData(markup(html));
        keys(Qt::Key_V);
    }
    // The user's middle button, through the display, in the send pane with `html` the screen's
    // selection and nothing on the clipboard, as another program may leave them; returns once
    // the pane shows what it pasted.
    void pasteSelection(const QString& html) {
        QApplication::clipboard()->clear();
        QApplication::clipboard()->setMimeData(markup(html), QClipboard::Selection);
        const QString before = paneHtml();
        input.click(pane(), QPoint(pane()->width() / 2, 10), Qt::MiddleButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return paneHtml() != before; }, testing_support::kHangDeadlineMs));
    }
    static QMimeData* markup(const QString& html) {
        auto* data = new QMimeData;
        data->setHtml(html);
        data->setText(QStringLiteral("pasted"));
        return data;
    }
    void keys(Qt::Key key) {
        pane()->setFocus();
        QTest::keyClick(pane(), key, Qt::ControlModifier);
    }
    // What the display shows of the send pane, once it shows what the pane draws now; the
    // focus elsewhere, so that no caret stands over a picture.
    QImage paneOnDisplay() const {
        window->recvView()->setFocus();
        const QPoint at = pane()->mapTo(window.get(), QPoint());
        QImage shown;
        const bool caughtUp = QTest::qWaitFor(
            [&] {
                shown = window->screen()
                            ->grabWindow(window->winId(), at.x(), at.y(), pane()->width(), pane()->height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
                return shown == pane()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            },
            testing_support::kHangDeadlineMs);
        EXPECT_TRUE(caughtUp) << "the display shows what the pane draws";
        return shown;
    }

    testing_support::RealInput input;
    TempHome home;
    AppFolder app;
    const QString secret = app.path("secret.png");
    const QString decoy = app.path("decoy.png");
    QString kept;
    QString keptName;
    std::unique_ptr<BuddyChatDailog> window;
};

int pixelsOf(const QImage& image, QColor colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour.rgb())
                ++count;
    return count;
}

// Each hostile paste of a private file leaves nothing of it in the pane; the same paste of a
// picture the client keeps shows that picture, whole, and never the one drawn in its place.
// The same holds for the screen's selection pasted with the middle button.
TEST_F(SendPaneOnX, APasteShowsOnlyPicturesThatMayGoAsTheyAre) {
    for (const bool middleButton : {false, true}) {
        SCOPED_TRACE(middleButton ? "the middle button" : "Ctrl+V");
        const auto pasteBy = [&](const QString& html) { middleButton ? pasteSelection(html) : paste(html); };
        for (const HostilePaste& hostile : hostilePastes()) {
            SCOPED_TRACE(hostile.what);
            jsClear(pane());
            pasteBy("before" + hostileMarkup(hostile, secret, decoy) + "after");
            const QString privateFile = paneHtml();
            EXPECT_TRUE(privateFile.contains("before") && privateFile.contains("after"))
                << privateFile.toStdString();
            EXPECT_FALSE(privateFile.contains("secret.png")) << privateFile.toStdString();

            jsClear(pane());
            pasteBy(hostileMarkup(hostile, kept, decoy));
            const QString keptFile = paneHtml();
            for (const char* drawsAnother : {"srcset", "<source", "<picture", "decoy"})
                EXPECT_FALSE(keptFile.contains(drawsAnother)) << keptFile.toStdString();
            ASSERT_TRUE(picturesLoaded(pane()));
            const QImage shown = paneOnDisplay();
            EXPECT_EQ(pixelsOf(shown, Qt::darkGreen), 40 * 20) << keptFile.toStdString();
            EXPECT_EQ(pixelsOf(shown, Qt::magenta), 0) << keptFile.toStdString();
        }
    }
}

// What the user put in the pane (a picture chosen, an emoticon) and a picture copied from the
// conversation stay through cutting and pasting; markup dropped on the pane passes the same
// rewrite as a paste.
TEST_F(SendPaneOnX, WhatTheUserPutInStaysThroughCutAndPaste) {
    const QString chosen = app.path("my pictures/chosen.png");
    writePicture(chosen, 30, 20, Qt::darkYellow);
    const QString id = QUuid::createUuid().toString();
    window->appendMess(0, 2, u"bob",
                       wide(fromChatMessageHtml(QString("<img src=\"file:////p/Skins//NotReach.gif\" "
                                                        "ntype=\"1\" id=\"%1\">")
                                                    .arg(id))));
    window->updateImg(2, wide(id), wide(kept));
    ChatWebView* conversation = window->recvView();
    ASSERT_TRUE(pump([&] {
        return conversation->page()
            ->mainFrame()
            ->evaluateJavaScript("document.body.innerHTML")
            .toString()
            .contains(keptName);
    }));
    conversation->setFocus();
    conversation->triggerPageAction(QWebPage::SelectAll);
    conversation->triggerPageAction(QWebPage::Copy);
    ASSERT_TRUE(QApplication::clipboard()->mimeData()->html().contains(keptName));
    pane()->setFocus();
    keys(Qt::Key_V);
    window->insertPicture(chosen);
    window->faceSel(app.path("Face/smile.png"));
    const QStringList all{keptName, "chosen.png", "smile.png"};
    for (const QString& name : all)
        ASSERT_TRUE(paneHtml().contains(name)) << name.toStdString() << " " << paneHtml().toStdString();

    keys(Qt::Key_A);
    keys(Qt::Key_X);
    ASSERT_FALSE(paneHtml().contains("<img")) << paneHtml().toStdString();
    keys(Qt::Key_V);
    for (const QString& name : all)
        EXPECT_TRUE(paneHtml().contains(name)) << name.toStdString() << " " << paneHtml().toStdString();

    jsClear(pane());
    auto* dragged = new QMimeData;
    dragged->setHtml("dropped<img src=\"" + chatFileUrl(secret) + "\" ntype=\"1\"><img src=\"" +
                     chatFileUrl(kept) + "\" srcset=\"" + chatFileUrl(decoy) + " 1x\" ntype=\"1\">");
    dragged->setText(QStringLiteral("dropped"));
    const std::unique_ptr<QMimeData> owner(dragged);
    const QPoint at(20, 20);
    QDragEnterEvent enter(at, Qt::CopyAction, dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane(), &move);
    QDropEvent drop(at, Qt::CopyAction, dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane(), &drop);
    const QString dropped = paneHtml();
    EXPECT_TRUE(dropped.contains("dropped")) << dropped.toStdString();
    EXPECT_TRUE(dropped.contains(keptName)) << dropped.toStdString();
    for (const char* gone : {"secret.png", "srcset", "decoy"})
        EXPECT_FALSE(dropped.contains(gone)) << dropped.toStdString();
}

// Alice's chat with bob through the real chat server, which keeps what it keeps in a folder of
// the test's; bob's window shows what reaches him.
class RefusalsOnX : public SendPaneOnX {
protected:
    void SetUp() override {
        SendPaneOnX::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(server.ok);
        bobWindow = std::make_unique<BuddyChatDailog>();
        bobWindow->setChatId(1);
        bobWindow->move(window->geometry().topRight() + QPoint(20, 0));
        bobWindow->show();
        ASSERT_TRUE(pageReady(bobWindow->recvView(), "addMsgLeft"));
        window->activateWindow(); // the keys are alice's
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), testing_support::kHangDeadlineMs));

        alice = std::make_unique<ChatLink>(server, true, app.path("unused"));
        bob = std::make_unique<ChatLink>(server, false, app.path("received"));
        // A refusal reaches the window that sent the message, as the controller routes it; held
        // back, it comes as late as the network may bring it.
        alice->onPacket = [this](NetData* packet) {
            if (!refusedMessage(packet))
                return;
            const int number = packet->as<drossel::PackCmd>()->param;
            if (holdRefusals)
                heldRefusals.push_back(number);
            else
                ChatBaseDialog::showRefused(number);
        };
        alice->onChat = [this](const drossel::PackChatMess&) { ++aliceHeard; };
        bob->onPacket = [this](NetData* packet) { bobRefused = bobRefused || refusedMessage(packet); };
        bob->onChat = [this](const drossel::PackChatMess& p) {
            const std::u16string name(drossel::textOf(p.senderName));
            const std::u16string html(drossel::textOf(p.html));
            bobWindow->appendMess(static_cast<int>(p.time), p.senderUid, name.c_str(), html.c_str());
            ++bobHeard;
        };
        ASSERT_TRUE(alice->login(1, u"alice"));
        ASSERT_TRUE(bob->login(2, u"bob"));
    }
    void TearDown() override {
        alice.reset();
        bob.reset();
        bobWindow.reset();
        SendPaneOnX::TearDown();
    }
    static bool refusedMessage(const NetData* packet) {
        const auto* cmd = packet->as<drossel::PackCmd>();
        return cmd && packet->type == drossel::ePackCmd && cmd->code == drossel::eCmdResultDbError &&
               cmd->request == drossel::eReqChatMess;
    }
    QString paneText() const { return pane()->page()->mainFrame()->toPlainText(); }
    // The lines the pane shows, joined by "|".
    std::string paneLines() const {
        return paneText().split('\n', Qt::SkipEmptyParts).join('|').toStdString();
    }
    // The user types `text` (small letters, digits and blanks) through the display; returns once
    // the pane shows it.
    void typeOnX(const QString& text) {
        for (const QChar c : text)
            input.key(c == ' '      ? Qt::Key_Space
                      : c.isDigit() ? Qt::Key(Qt::Key_0 + c.digitValue())
                                    : Qt::Key(Qt::Key_A + (c.unicode() - 'a')));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return paneText().contains(text); }, testing_support::kHangDeadlineMs))
            << paneText().toStdString();
    }
    // The user's click on 发送.
    void sendOnX() {
        QPushButton* send = nullptr;
        for (QPushButton* button : window->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("发送"))
                send = button;
        ASSERT_NE(send, nullptr);
        input.click(send, send->rect().center());
    }
    int unsentMarks() const {
        return window->recvView()
            ->page()
            ->mainFrame()
            ->evaluateJavaScript("document.querySelectorAll('.msg.right.unsent').length")
            .toInt();
    }
    // The lines of the last message bob's window shows, as they read there, joined by "|".
    std::string bobsLastLines() const {
        return bobWindow->recvView()
            ->page()
            ->mainFrame()
            ->evaluateJavaScript(
                "Array.prototype.slice.call(document.querySelectorAll('.triangle-left'), -1)[0]"
                ".innerText")
            .toString()
            .split('\n', Qt::SkipEmptyParts)
            .join('|')
            .toStdString();
    }
    // The first refusal held back comes now, as the controller routes it; returns once the
    // conversation marks the message unsent.
    void releaseRefusal() {
        ASSERT_FALSE(heldRefusals.empty());
        const int marks = unsentMarks();
        EXPECT_TRUE(ChatBaseDialog::showRefused(heldRefusals.front()));
        heldRefusals.erase(heldRefusals.begin());
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return unsentMarks() == marks + 1; }, testing_support::kHangDeadlineMs));
    }
    // The user's messages, typed and sent one by one, which the chat server refuses; returns once
    // it has refused them all, its refusals held back.
    void sendRefused(const QStringList& texts) {
        holdRefusals = true;
        for (const QString& text : texts) {
            typeOnX(text);
            sendOnX();
            ASSERT_TRUE(QTest::qWaitFor([&] { return paneText().trimmed().isEmpty(); },
                                        testing_support::kHangDeadlineMs));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return heldRefusals.size() == std::size_t(texts.size()); },
                                    testing_support::kHangDeadlineMs));
    }
    // The user sends what the pane holds, which bob's window shows as `lines`; the pane is
    // emptied.
    void sendAndSeeBobGet(const std::string& lines) {
        const int heard = bobHeard;
        sendOnX();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bobHeard == heard + 1; }, testing_support::kHangDeadlineMs));
        EXPECT_EQ(bobsLastLines(), lines);
        EXPECT_EQ(paneText().trimmed().toStdString(), "");
    }
    // `work` while the chat server's disk is full: bob's messages fill it, then nothing more fits,
    // not even where the store's log starts over within the bytes it has.
    void whileTheDiskIsFull(const std::function<void()>& work) {
        testing_support::FileSizeLimit full(1 << 20);
        ASSERT_TRUE(full.holds());
        fillTheDisk();
        if (HasFatalFailure())
            return;
        testing_support::FileSizeLimit nothingMore(1);
        ASSERT_TRUE(nothingMore.holds());
        work();
    }
    // Bob leaves alice long messages until the chat server's disk refuses one.
    void fillTheDisk() {
        bobRefused = false;
        const int heardBefore = aliceHeard;
        for (int i = 0; i < 1000 && !bobRefused; ++i) {
            NetParamChatMess m;
            m.ownUid = 2;
            m.ownName = u"bob";
            m.peerId = 1;
            m.message = std::u16string(8000, u'z');
            m.kind = eChatMessBuddy;
            ASSERT_TRUE(bob->requests->sendPackChatMess(&m));
            ASSERT_TRUE(QTest::qWaitFor([&] { return aliceHeard == heardBefore + i + 1 || bobRefused; },
                                        testing_support::kHangDeadlineMs));
        }
        ASSERT_TRUE(bobRefused) << "the disk never filled";
    }

    testing_support::TempDir data;
    ChatServerRunner server{chatserver::Options(), data.file("chat")};
    std::unique_ptr<BuddyChatDailog> bobWindow;
    std::unique_ptr<ChatLink> alice;
    std::unique_ptr<ChatLink> bob;
    int aliceHeard = 0;
    int bobHeard = 0;
    bool bobRefused = false;
    bool holdRefusals = false;
    std::vector<int> heldRefusals;
};

// Typed through the display: the messages refused on a full disk come back one after the other,
// each with what was typed after the one before, and what is typed once the disk has room
// reaches bob after them, each text on a line of its own, in order, none joined to another.
TEST_F(RefusalsOnX, TextTypedAfterARefusedMessageFollowsItOnALineOfItsOwn) {
    input.click(pane(), QPoint(20, 10)); // the caret into the pane, where the user puts it
    typeOnX("kept");
    sendAndSeeBobGet("kept");
    whileTheDiskIsFull([&] {
        int refused = 0;
        for (const char* text : {"fullone", "fulltwo", "fullthree"}) {
            typeOnX(text);
            sendOnX();
            ++refused;
            ASSERT_TRUE(QTest::qWaitFor([&] { return unsentMarks() == refused && paneText().contains(text); },
                                        testing_support::kHangDeadlineMs))
                << unsentMarks() << " " << paneText().toStdString();
        }
    });
    ASSERT_FALSE(HasFatalFailure());
    typeOnX("afterroom");
    sendAndSeeBobGet("fullone|fulltwo|fullthree|afterroom");
    EXPECT_EQ(unsentMarks(), 3);
}

// Typed through the display: the user is writing a new message when the refusals of messages
// sent before come back, one alone or two in a row. Each refused text goes before what the user
// is writing, after those that came back before it; the keys the user goes on typing land in
// their own text, and bob gets it all once the disk has room, in the order it was written.
TEST_F(RefusalsOnX, ARefusedTextComesBackBeforeWhatTheUserIsTyping) {
    input.click(pane(), QPoint(20, 10)); // the caret into the pane, where the user puts it
    const std::vector<QStringList> refusals{{"refused"}, {"fullone", "fulltwo"}};
    for (const QStringList& refused : refusals) {
        SCOPED_TRACE(refused.join(' ').toStdString());
        whileTheDiskIsFull([&] {
            sendRefused(refused);
            typeOnX("hello wor");
            for (int i = 0; i < refused.size() && !HasFatalFailure(); ++i)
                releaseRefusal();
            typeOnX("ld");
        });
        ASSERT_FALSE(HasFatalFailure());
        const std::string written = (refused + QStringList{"hello world"}).join('|').toStdString();
        EXPECT_EQ(paneLines(), written);
        sendAndSeeBobGet(written);
    }
}

// Typed through the display: refused texts come back into a pane with nothing written, and the
// user selects all of them and types a new message over them. That text is the user's: the
// refusal that comes next goes before it, and the keys go on landing in it.
TEST_F(RefusalsOnX, TextTypedOverGivenBackTextsIsTheUsers) {
    input.click(pane(), QPoint(20, 10)); // the caret into the pane, where the user puts it
    whileTheDiskIsFull([&] {
        sendRefused({"first", "second", "third"});
        releaseRefusal();
        releaseRefusal();
        ASSERT_EQ(paneLines(), "first|second");
        input.key(Qt::Key_A, Qt::ControlModifier);
        typeOnX("hello wor");
        ASSERT_EQ(paneLines(), "hello wor");
        releaseRefusal();
        typeOnX("ld");
    });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(paneLines(), "third|hello world");
    sendAndSeeBobGet("third|hello world");
}

} // namespace
