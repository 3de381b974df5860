// The buddy chat window, its send checks and the chat records, against the real chat server.
#include "ChatServerLink.h"
#include "ChatTestSupport.h"
#include "chat/BuddyChatDailog.h"
#include "chat/ChatBaseManage.h"
#include "chat/ChatPageBridge.h"
#include "chat/ChatPageScript.h"
#include "chat/ChatPictureWriter.h"
#include "chat/ChatRecordDialog.h"
#include "chat/ChatWebView.h"
#include "core/PlatformQt.h"
#include "core/SessionInfo.h"
#include "drossel/protocol/Codec.h"
#include "testing/QtTestSupport.h"
#include "testing/StoreFaults.h"
#include "vantor/QSkinWebView.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

#include <algorithm>

using namespace chat_test;

namespace {

// The window with its information boxes recorded instead of shown.
class TestBuddyChat : public BuddyChatDailog {
public:
    QStringList infos;
    using ChatBaseDialog::captureFolder;
    using ChatBaseDialog::insertCapture;
    using ChatBaseDialog::sendMessage;
    using ChatBaseDialog::viewablePath;

protected:
    void showInfo(const QString& text) override { infos << text; }
};

std::string bytesOf(const QString& path) {
    return testing_support::readFile(path.toStdString());
}

QString eval(QWebView* view, const QString& script) {
    return view->page()->mainFrame()->evaluateJavaScript(script).toString();
}

class ChatWindows : public ::testing::Test {
protected:
    void SetUp() override {
        SessionInfo* session = SessionInfo::instance();
        session->setUid(1);
        session->setUsername("alice");
        session->setOnline(true);
        ChatPictureWriter::instance()->start(); // as the controller starts it
        window = new TestBuddyChat();
        window->setChatId(2);
        window->show();
        ASSERT_TRUE(pageReady(window->sendView(), "insertImg"));
        ASSERT_TRUE(pageReady(window->recvView(), "addMsgLeft"));
    }
    void TearDown() override {
        delete window;
        // The copies of the pictures sent go into this test's folder, not after it.
        ChatPictureWriter* writer = ChatPictureWriter::instance();
        writer->start();
        EXPECT_TRUE(pump([&] { return writer->pending() == 0; }));
        writer->stop();
        SessionInfo::instance()->setOnline(false);
    }
    void type(const QString& text) {
        jsSetFocus(window->sendView());
        jsRun(window->sendView(), scriptCall("document.execCommand('insertText', false, '%1')", {text}));
    }
    int ownBubbles() {
        return eval(window->recvView(), "document.querySelectorAll('.triangle-right').length").toInt();
    }
    QString sendPane() { return eval(window->sendView(), "document.body.innerHTML"); }
    // Markup put into the send pane as it stands, as a drop or a script could.
    void writeIntoPane(const QString& html) {
        jsRun(window->sendView(), scriptCall("document.body.innerHTML = '%1'", {html}));
    }
    // A last message with a picture the user chose, sent: the pictures of the messages before it
    // come before its own. Its picture's file.
    QString sendLastWithPicture() {
        const QString last = app.path("last.png");
        writePicture(last, 10, 10, Qt::darkRed);
        window->insertPicture(last);
        window->onBtnSend();
        return last;
    }
    // The address of the own messages' last picture, and its id.
    QString ownPicture() { return eval(window->recvView(), ownPictureScript + ".src"); }
    QString ownPictureId() { return eval(window->recvView(), ownPictureScript + ".id"); }
    const QString ownPictureScript = "Array.prototype.slice.call(document.querySelectorAll("
                                     "'.triangle-right img[ntype=\"1\"]'), -1)[0]";

    TempHome home; // the pictures kept of those sent
    AppFolder app;
    TestBuddyChat* window = nullptr;
};

// What a chat window tells and asks the user speaks the client's way: a refused message in the
// client's skinned box, the choice of a picture in its language.
TEST_F(ChatWindows, TheRefusalBoxIsSkinnedAndThePictureChoiceChinese) {
    BuddyChatDailog real;
    real.setChatId(2);
    real.show();
    ASSERT_TRUE(pageReady(real.recvView(), "addMsgLeft"));
    QString kind;
    QString text;
    whenModal([&](QWidget* box) {
        kind = box->metaObject()->className();
        if (auto* label = box->findChild<QLabel*>("label"))
            text = label->text();
        box->close();
    });
    real.onJsSend(QString(8183, 'x'));
    EXPECT_EQ(kind, "QSkinMessageBox");
    EXPECT_EQ(text, QStringLiteral("你输入的消息过长,请分段发送!"));

    QString title;
    QStringList filters;
    whenModal([&](QWidget* box) {
        if (auto* dialog = qobject_cast<QFileDialog*>(box)) {
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
        }
        box->close();
    });
    real.onBtnImg();
    EXPECT_EQ(title, QStringLiteral("选择图片"));
    EXPECT_EQ(filters, QStringList({QStringLiteral("图片文件 (*.jpg *.jpeg *.png *.gif)"),
                                    QStringLiteral("所有文件 (*)")}));
}

// The picture choice opens in the user's picture folder, or at home where there is none; its
// file-name box stays empty either way.
TEST_F(ChatWindows, ThePictureChoiceOpensInAFolderWithAnEmptyNameBox) {
    for (const bool hasPictures : {true, false}) {
        SCOPED_TRACE(hasPictures ? "with a picture folder" : "without one");
        testing_support::TempDir home;
        testing_support::ScopedEnv homeEnv("HOME", home.path());
        testing_support::ScopedEnv config("XDG_CONFIG_HOME", home.file(".config"));
        const QString pictures = QString::fromStdString(home.file("Pictures"));
        if (hasPictures) {
            ASSERT_TRUE(QDir().mkpath(pictures));
        }
        QString folder;
        QString name = QStringLiteral("(no dialog)");
        whenModal([&](QWidget* box) {
            if (auto* dialog = qobject_cast<QFileDialog*>(box)) {
                folder = dialog->directory().absolutePath();
                if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    name = edit->text();
            }
            box->close();
        });
        window->onBtnImg();
        EXPECT_EQ(folder, hasPictures ? pictures : QDir(QString::fromStdString(home.path())).absolutePath());
        EXPECT_EQ(name, QString());
    }
}

TEST_F(ChatWindows, SendChecksRefuseWithTheirBoxAndKeepTheText) {
    SessionInfo::instance()->setOnline(false);
    type("hello");
    window->onBtnSend();
    ASSERT_EQ(window->infos.size(), 1);
    EXPECT_EQ(window->infos[0], QStringLiteral("您已处于离线状态，无法发送消息，请上线后再尝试"));
    EXPECT_TRUE(sendPane().contains("hello"));
    SessionInfo::instance()->setOnline(true);

    window->infos.clear();
    for (const QString blank : {"&nbsp;", "", "<br>"})
        window->onJsSend(blank);
    EXPECT_TRUE(window->infos.isEmpty());
    EXPECT_EQ(ownBubbles(), 0);

    window->onJsSend(QString(8183, 'x'));
    ASSERT_EQ(window->infos.size(), 1);
    EXPECT_EQ(window->infos[0], QStringLiteral("你输入的消息过长,请分段发送!"));
    window->onJsSend(QString(8182, 'x'));
    EXPECT_EQ(window->infos.size(), 1);
    EXPECT_EQ(ownBubbles(), 1);

    // The room is checked after the rewrite: a picture's identifier and placeholder count.
    // The user chose the picture, so it may go.
    const QString pic = app.path("p.png");
    writePicture(pic, 10);
    const QString tag = "<img src=\"" + chatFileUrl(pic) + "\" ntype=\"1\">";
    window->insertPicture(pic);
    window->onJsSend(QString(8182 - tag.size(), 'x') + tag);
    ASSERT_EQ(window->infos.size(), 2);
    EXPECT_EQ(window->infos[1], QStringLiteral("你输入的消息过长,请分段发送!"));

    window->onJsSend(tag + tag + tag + tag + tag);
    ASSERT_EQ(window->infos.size(), 3);
    EXPECT_EQ(window->infos[2], QStringLiteral("自定义图片每次最多发送4张"));

    // A picture with bytes after its end: it shows, and its file is too big to send.
    const QString big = app.path("big.png");
    writePicture(big, 10);
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.resize(ChatBaseDialog::maxPictureBytes() + 1);
    file.close();
    const QString bigTag = "<img src=\"" + chatFileUrl(big) + "\" ntype=\"1\">";
    jsClear(window->sendView());
    window->insertPicture(big);
    window->onJsSend(bigTag);
    ASSERT_EQ(window->infos.size(), 4);
    EXPECT_TRUE(window->infos[3].contains("big.png"));
    EXPECT_EQ(ownBubbles(), 1);
}

// The editor ends the process when what is put in ends in an empty span or font of no
// attributes: a paste of such markup goes in without them, and the pane goes on.
TEST_F(ChatWindows, APasteEndingInAnEmptySpanLeavesTheClientRunning) {
    const QString chosen = app.path("chosen.png");
    writePicture(chosen, 30, 20);
    window->insertPicture(chosen);
    const QString picture = "<img src=\"" + chatFileUrl(chosen) + "\" ntype=\"1\">";
    for (const QString& end :
         QStringList{"<span></span>", "<font></font>", "<span> </span>", "<span><span></span></span>",
                     picture + "<span></span>", "<span style=\"position:absolute\"></span>"}) {
        SCOPED_TRACE(end.toStdString());
        jsClear(window->sendView());
        pasteHtml(window->sendView(), "x" + end);
        EXPECT_TRUE(sendPane().startsWith("x")) << sendPane().toStdString();
        EXPECT_EQ(sendPane().contains("chosen.png"), end.contains("chosen.png")) << sendPane().toStdString();
    }
}

// The pages reach the window through its page object alone: the four calls they make, and
// none of the window's other slots.
TEST_F(ChatWindows, PagesReachOnlyTheirFourCallsOfTheWindow) {
    for (QWebView* view :
         {static_cast<QWebView*>(window->sendView()), static_cast<QWebView*>(window->recvView())}) {
        for (const char* call : {"onJsSend", "onJsCopy", "onJsClickImg", "onJsPaste"})
            EXPECT_EQ(eval(view, QString("typeof qt_win_obj.%1").arg(call)).toStdString(), "function")
                << call;
        for (const char* other : {"onBtnSend", "onBtnScreen", "onBtnRecord", "faceSel", "close", "hide",
                                  "onCloseWin", "setChatId"})
            EXPECT_EQ(eval(view, QString("typeof qt_win_obj.%1").arg(other)).toStdString(), "undefined")
                << other;
    }
    eval(window->recvView(), "qt_win_obj.onJsCopy('copied here')");
    EXPECT_EQ(QApplication::clipboard()->text(), "copied here");
    type("from the page");
    eval(window->sendView(), "send()");
    EXPECT_EQ(ownBubbles(), 1);
}

// deleteLater is a slot of every object a page reaches: a page that deletes both of its objects
// and loads again gets new ones, through which the window and the page reach each other again.
TEST_F(ChatWindows, APageThatDeletesItsObjectsAndReloadsGetsNewOnes) {
    ChatWebView* recv = window->recvView();
    QPointer<ChatPageScript> script = window->findChild<ChatPageScript*>();
    QPointer<ChatPageFeed> feed = recv->feed();
    ASSERT_TRUE(script && feed);
    eval(recv, "qt_win_obj.deleteLater(); qt_feed.deleteLater()");
    // As the application's event loop would (a pump outside it leaves deferred deletes).
    ASSERT_TRUE(pump([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !script && !feed;
    })) << "the page deleted them";

    // Until the page has loaded whole: its own script connects to the feed when it is parsed.
    QSignalSpy reloaded(recv, &QWebView::loadFinished);
    eval(recv, "window.beforeReload = true; history.go(0)");
    ASSERT_TRUE(pump([&] { return reloaded.count() > 0; })) << "the page loaded again";
    ASSERT_EQ(eval(recv, "typeof window.beforeReload"), "undefined");
    ASSERT_EQ(eval(recv, "typeof qt_win_obj.onJsCopy"), "function");
    eval(recv, "qt_win_obj.onJsCopy('after the reload')");
    EXPECT_EQ(QApplication::clipboard()->text(), "after the reload");
    eval(recv, "qt_feed.msgRight.connect(function (msg) { document.title = msg; })");
    emit recv->feed()->msgRight("fed after the reload", QString(), QString(), 1);
    EXPECT_EQ(recv->title(), "fed after the reload");
}

TEST_F(ChatWindows, CtrlReturnSendsAndReturnAloneDoesNot) {
    type("line");
    QTest::keyClick(window->sendView(), Qt::Key_Return);
    EXPECT_EQ(ownBubbles(), 0);
    QTest::keyClick(window->sendView(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(ownBubbles(), 1);
    EXPECT_FALSE(sendPane().contains("line"));
}

// What shows nothing at the end of the pane (the user's last Enter, blanks) does not go: a
// message ends with its last line that shows something, and a pane of empty lines sends nothing.
TEST_F(ChatWindows, EmptyLinesAtTheEndOfThePaneDoNotGo) {
    const struct {
        const char* pane;
        const char* sent; // nullptr: nothing is sent
    } cases[] = {
        {"line<div><br></div><div><br></div>", "line"},
        {"line<br><br>", "line"},
        {"<div>one</div><div>&nbsp; </div>", "<div>one</div>"},
        {"<div><br></div>two<div><br></div>", "<div><br></div>two"},
        {"<div><br></div><div><br></div>", nullptr},
        {"&nbsp;<br>", nullptr},
    };
    const auto lastOwn = [&] {
        return eval(
            window->recvView(),
            "Array.prototype.slice.call(document.querySelectorAll('.triangle-right'), -1)[0].innerHTML");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pane);
        const int before = ownBubbles();
        writeIntoPane(c.pane);
        window->onBtnSend();
        EXPECT_EQ(ownBubbles(), before + (c.sent ? 1 : 0));
        if (c.sent) {
            EXPECT_EQ(lastOwn().toStdString(), c.sent);
        }
    }
    // A line with only a picture shows something.
    const QString face = chatFileUrl(app.path("Face/smile.png"));
    writeIntoPane("x<div><img src=\"" + face + "\" ntype=\"0\"></div>");
    window->onBtnSend();
    EXPECT_TRUE(lastOwn().contains("Face/smile.png")) << lastOwn().toStdString();
}

TEST_F(ChatWindows, OnlyPicturesUnderTheClientsFoldersOpenInTheViewer) {
    const QString face = app.path("Face/smile.png");
    EXPECT_EQ(TestBuddyChat::viewablePath(chatFileUrl(face)), QFileInfo(face).canonicalFilePath());
    EXPECT_TRUE(TestBuddyChat::viewablePath("http://evil.example/x.png").isEmpty());
    EXPECT_TRUE(TestBuddyChat::viewablePath(chatFileUrl("/etc/hostname")).isEmpty());
    EXPECT_TRUE(TestBuddyChat::viewablePath(chatFileUrl(app.path("Face/../../outside.png"))).isEmpty());
    EXPECT_TRUE(TestBuddyChat::viewablePath(chatFileUrl(app.path("Face/none.png"))).isEmpty());

    // A folder beside one of them whose name only starts with its name is outside it.
    testing_support::TempDir outer;
    const QString appFolder = QString::fromStdString(outer.file("app"));
    const QString documents = QString::fromStdString(outer.file("docs"));
    setChatAppFolder(appFolder);
    const QtScopedEnv documentsDir("XDG_DOCUMENTS_DIR", documents.toStdString());
    for (const QString& root : {appFolder, documents + "/Sorvan/IM"}) {
        SCOPED_TRACE(root.toStdString());
        writePicture(root + "/Face/in.png", 10);
        writePicture(root + "2/Face/beside.png", 10);
        EXPECT_FALSE(TestBuddyChat::viewablePath(chatFileUrl(root + "/Face/in.png")).isEmpty());
        EXPECT_TRUE(TestBuddyChat::viewablePath(chatFileUrl(root + "2/Face/beside.png")).isEmpty());
    }
    setChatAppFolder(app.root);
}

TEST_F(ChatWindows, TheBuddyTableNamesTheSenderAndOtherNamesShowAsText) {
    BuddyInfoManage::inst()->addBuddy(2, u"bob", 1, u"", u"<b>hi</b><script>x()</script>", 0, u"", u"", u"");
    window->setChatId(2);
    EXPECT_EQ(window->nameLabel()->text(), "bob");
    EXPECT_EQ(window->windowTitle(), "bob");
    EXPECT_FALSE(window->signatureLabel()->text().contains("script"));
    window->appendMess(0, 2, u"<b>mallory</b>", u"x");
    window->appendMess(0, 3, u"<img src=x onerror=alert(1)>eve", u"y");
    QWebView* view = window->recvView();
    EXPECT_EQ(eval(view, "document.querySelectorAll('.msg .name')[0].textContent").section(QChar(0xA0), 0, 0),
              "bob");
    EXPECT_EQ(eval(view, "document.querySelectorAll('.msg .name')[1].textContent").section(QChar(0xA0), 0, 0),
              "<img src=x onerror=alert(1)>eve");
    EXPECT_EQ(eval(view, "document.querySelectorAll('.msg .name img').length"), "0");
    // Every message shows the head of the window's buddy, the default one when it has none.
    EXPECT_TRUE(
        eval(view, "document.querySelectorAll('img.head')[1].src").endsWith("/Skins/DefBuddyHeadPic.png"));

    // A uid outside the table binds the window and leaves the header as it was.
    window->setChatId(77);
    EXPECT_EQ(window->chatId(), 77);
    EXPECT_EQ(window->nameLabel()->text(), "bob");
    BuddyInfoManage::inst()->delBuddy(2);
}

TEST_F(ChatWindows, ACaptureIsTakenOnlyFromTheCaptureFolder) {
    testing_support::TempDir docs;
    qputenv("XDG_DOCUMENTS_DIR", QByteArray::fromStdString(docs.path()));
    const QString folder = QString::fromStdString(docs.path()) + "/Sorvan/IM/capture";
    writePicture(folder + "/shot.png", 40);
    writePicture(app.path("elsewhere.png"), 40);
    testing_support::writeFile((folder + "/notes.png").toStdString(), "not a picture");
    auto pictures = [&] { return eval(window->sendView(), "document.images.length").toInt(); };
    window->insertCapture(app.path("elsewhere.png"));
    window->insertCapture(folder + "/../../../../../elsewhere.png");
    window->insertCapture(folder + "/notes.png");
    EXPECT_EQ(pictures(), 0);
    window->insertCapture(folder + "/shot.png");
    EXPECT_EQ(pictures(), 1);
    qunsetenv("XDG_DOCUMENTS_DIR");
}

TEST_F(ChatWindows, ASecondPictureClosesTheViewerOfTheFirst) {
    // The real viewer, run from the test's application folder.
    ASSERT_TRUE(QFile::link(SV_APP_DIR "/Pictaro", app.path("Pictaro")));
    const QString face = chatFileUrl(app.path("Face/smile.png"));
    window->onJsClickImg(face);
    ASSERT_TRUE(pump([&] { return window->viewerPid() != 0; }));
    const qint64 first = window->viewerPid();
    window->onJsClickImg(chatFileUrl(app.path("Face/wink face.png")));
    ASSERT_TRUE(pump([&] { return window->viewerPid() != 0; }));
    EXPECT_NE(window->viewerPid(), first);
    EXPECT_FALSE(QFileInfo::exists(QString("/proc/%1").arg(first)));
    window->onJsClickImg("http://evil.example/x.png"); // refused: the viewer stays
    EXPECT_NE(window->viewerPid(), 0);
}

TEST_F(ChatWindows, AnArrivedPictureReachesTheOpenRecordWindowToo) {
    const QString id = "{0f8fad5b-d9cb-469f-a165-70867728950e}";
    const QString html = fromChatMessageHtml(
        QString("<img src=\"file:////p/Skins//NotReach.gif\" ntype=\"1\" id=\"%1\">").arg(id));
    window->onBtnRecord();
    ChatRecordDialog* records = window->recordDialog();
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records->chatId(), 2);
    EXPECT_EQ(records->chatType(), eChatMessBuddy);
    ASSERT_TRUE(pageReady(records->recordView(), "addMsgLeft"));
    jsAddMsgLeft(records->recordView(), 2, "bob", chatDefaultHeadPath(), html, 0);
    window->appendMess(0, 2, u"bob", wide(html));
    const QString arrived = app.path("arrived.png");
    writePicture(arrived, 30);
    window->updateImg(2, wide(id), wide(arrived));
    const QString probe = "document.querySelector('.triangle-left img').src";
    EXPECT_TRUE(eval(window->recvView(), probe).endsWith("/arrived.png"));
    EXPECT_TRUE(eval(records->recordView(), probe).endsWith("/arrived.png"));
    records->close();
}

TEST_F(ChatWindows, ClosingLeavesTheRegistryOnlyWithItsOwnEntry) {
    BuddyDlgManage* registry = BuddyDlgManage::instance();
    registry->showDlg(5, true);
    ASSERT_TRUE(registry->isDlgVisible(5));
    ChatBaseDialog* first = registry->dialog(5);
    registry->clearAll(); // forgets and closes
    EXPECT_FALSE(registry->isDlgVisible(5));
    registry->showDlg(5, true);
    ChatBaseDialog* second = registry->dialog(5);
    ASSERT_NE(second, nullptr);
    registry->removeDlg(5, first); // a late close of an older window
    EXPECT_TRUE(registry->isDlgVisible(5));
    second->close();
    EXPECT_FALSE(registry->isDlgVisible(5));
    EXPECT_EQ(registry->dialog(5), nullptr);
}

class ChatThroughServer : public ChatWindows {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok);
        ChatWindows::SetUp();
        QDir().mkpath(app.path("received"));
        alice = std::make_unique<ChatLink>(server, true, app.path("unused"));
        bob = std::make_unique<ChatLink>(server, false, app.path("received"));
        ASSERT_TRUE(alice->login(1, u"alice"));
        ASSERT_TRUE(bob->login(2, u"bob"));
    }
    void TearDown() override {
        alice.reset();
        bob.reset();
        ChatWindows::TearDown();
    }
    // Collects what reaches bob: the HTML of each message, the file of each picture.
    void collectBobs(QStringList& messages, QStringList& pictures) {
        bob->onChat = [&messages](const drossel::PackChatMess& p) {
            messages << QString::fromStdU16String(std::u16string(drossel::textOf(p.html)));
        };
        bob->onPicture = [&pictures](const QString&, const QString& path) { pictures << path; };
    }
    // The tag of a local picture in the send pane, of type 0 (emoticon) or 1.
    static QString pictureTag(const QString& path, const char* type) {
        return "<img src=\"" + chatFileUrl(path) + "\" ntype=\"" + type + "\">";
    }

    ChatServerRunner server;
    std::unique_ptr<ChatLink> alice;
    std::unique_ptr<ChatLink> bob;
};

TEST_F(ChatThroughServer, TwoMessagesWithPicturesReachTheReceivingWindow) {
    // Bob's window, fed as the controller feeds it.
    auto* bobWindow = new TestBuddyChat();
    bobWindow->setChatId(1);
    bobWindow->show();
    ASSERT_TRUE(pageReady(bobWindow->recvView(), "addMsgLeft"));
    bob->onChat = [&](const drossel::PackChatMess& p) {
        const std::u16string name(drossel::textOf(p.senderName));
        const std::u16string html(drossel::textOf(p.html));
        bobWindow->appendMess(static_cast<int>(p.time), p.senderUid, name.c_str(), html.c_str());
    };
    bob->onPicture = [&](const QString& imgId, const QString& path) {
        bobWindow->updateImg(1, wide(imgId), wide(path));
    };

    const QString wide1 = app.path("pics/wide one.png");
    const QString narrow = app.path("pics/narrow.png");
    writePicture(wide1, 300, 30, Qt::darkGreen);
    writePicture(narrow, 60, 30, Qt::darkRed);
    type("first 第一");
    window->insertPicture(wide1); // as the picture button does
    window->onBtnSend();
    type("second");
    window->insertPicture(narrow);
    window->insertPicture(narrow);
    window->onBtnSend();
    EXPECT_TRUE(window->infos.isEmpty());
    EXPECT_EQ(ownBubbles(), 2);

    ASSERT_TRUE(pump([&] { return bob->chats == 2 && bob->pictures == 3; }));
    QWebView* view = bobWindow->recvView();
    EXPECT_EQ(eval(view, "document.querySelectorAll('.triangle-left').length"), "2");
    EXPECT_TRUE(eval(view, "document.body.textContent").contains(QStringLiteral("first 第一")));
    // Every picture shows its arrived file, the wide one at 220.
    ASSERT_TRUE(pump([&] {
        return eval(
                   view,
                   "Array.prototype.filter.call(document.querySelectorAll('.triangle-left img'), function(i){"
                   "return i.src.indexOf('/received/')>0 && i.naturalWidth>0}).length") == "3";
    }));
    EXPECT_EQ(eval(view, "document.querySelector('.triangle-left img').getAttribute('width')"), "220");
    EXPECT_EQ(eval(view, "document.querySelector('.msg .name').textContent").left(5), "alice");
    delete bobWindow;
}

// A message the server could not keep, named by its number on the connection, shows in the
// window that sent it as not sent, and its text comes back into the send pane on lines of its own
// before what the user is writing, whose caret stays in their text; into a pane with nothing
// written, the caret goes after it: what is typed next follows it, apart, as do the texts of
// refusals in a row. The other messages stay as they were, a number known no more is no one's,
// and a message sent again goes without the empty line the caret stood on.
TEST_F(ChatThroughServer, ARefusedMessageIsMarkedAndItsTextComesBack) {
    QStringList heard, pictures;
    collectBobs(heard, pictures);
    for (const char* text : {"kept one", "refused one"}) {
        type(text);
        window->onBtnSend();
    }
    ASSERT_EQ(ownBubbles(), 2);
    type(QStringLiteral("正在写"));
    EXPECT_TRUE(ChatBaseDialog::showRefused(2));
    const auto unsent = [&](int bubble) {
        return eval(window->recvView(),
                    QStringLiteral("document.querySelectorAll('.msg.right')[%1].className + "
                                   "'|' + document.querySelectorAll('.msg.right')[%1].textContent")
                        .arg(bubble));
    };
    ASSERT_TRUE(pump([&] { return unsent(1).contains("unsent"); }));
    EXPECT_TRUE(unsent(1).contains(QStringLiteral("未发送"))) << unsent(1).toStdString();
    EXPECT_FALSE(unsent(0).contains("unsent")) << unsent(0).toStdString();
    EXPECT_EQ(sendPane().toStdString(), "<div>refused one</div>正在写");
    EXPECT_FALSE(ChatBaseDialog::showRefused(2)) << "shown twice";
    EXPECT_FALSE(ChatBaseDialog::showRefused(99));
    type("next");
    EXPECT_EQ(sendPane().toStdString(), "<div>refused one</div>正在写next");
    window->onBtnSend(); // sent again, as the user does
    EXPECT_EQ(ownBubbles(), 3);

    // Three refused in a row, then one more typed: each on a line of its own, in order.
    for (const char* text : {"full-1", "full-2", "full-3"}) {
        type(text);
        window->onBtnSend();
    }
    for (const int number : {4, 5, 6})
        EXPECT_TRUE(ChatBaseDialog::showRefused(number));
    EXPECT_EQ(sendPane().toStdString(), "<div>full-1</div><div>full-2</div><div>full-3</div><div><br></div>");
    type("after-room");
    window->onBtnSend();
    ASSERT_TRUE(pump([&] { return heard.size() == 7; })) << heard.join('|').toStdString();
    EXPECT_EQ(heard[2].toStdString(), "<div>refused one</div>正在写next");
    EXPECT_EQ(heard[6].toStdString(),
              "<div>full-1</div><div>full-2</div><div>full-3</div><div>after-room</div>");
}

TEST_F(ChatThroughServer, OnlyPicturesGoOnThePictureChannelAndTheCountIsOfThoseSent) {
    // Pasted markup may name any local file as a picture: a secret, a device that never ends.
    const QString secret = app.path("secret.txt");
    QFile file(secret);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("-----BEGIN PRIVATE KEY-----\n");
    file.close();
    const QString real = app.path("real.png");
    writePicture(real, 40, 20, Qt::blue);
    QStringList arrived;
    bob->onPicture = [&](const QString&, const QString& path) { arrived << path; };
    auto tag = [](const QString& path) { return "<img src=\"" + chatFileUrl(path) + "\" ntype=\"1\">"; };
    // The sending step on its own, behind the pane's check of what the user sees.
    for (const QString& html :
         {"a" + tag(secret) + tag("/dev/zero") + tag(app.path("gone.png")) + tag(real), "b" + tag(real)}) {
        QList<ChatImgUpload> uploads;
        window->sendMessage(toChatMessageHtml(html, uploads), uploads, QUuid::createUuid().toString());
    }
    EXPECT_TRUE(window->infos.isEmpty());

    // The real picture of the first message is not held back by the others it named.
    ASSERT_TRUE(pump([&] { return bob->chats == 2 && arrived.size() == 2; }))
        << bob->chats << " " << arrived.size();
    for (const QString& path : arrived)
        EXPECT_TRUE(QImageReader(path).canRead()) << path.toStdString();
}

// A local file goes with a message only as a picture the user put in the pane (picture
// button, screen capture, emoticons) or one the client keeps: whatever markup in the pane names
// another file, however it hides it (each hostile paste, written straight into the pane as a
// drop or a script could), neither travels nor shows in the own message. A picture the user
// chose goes even where the pane draws nothing of it (a transparent one).
TEST_F(ChatThroughServer, OnlyPicturesTheUserPutInOrTheClientKeepsGoWithAMessage) {
    const QString secret = app.path("secret.png");
    const QString decoy = app.path("decoy.png");
    const QString chosen = TestBuddyChat::captureFolder() + "/clear.png";
    writePicture(secret, 200, 100, Qt::magenta);
    writePicture(decoy, 20, 20, Qt::blue);
    QImage clear(40, 20, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    ASSERT_TRUE(QDir().mkpath(TestBuddyChat::captureFolder()));
    ASSERT_TRUE(clear.save(chosen, "PNG"));
    writePicture(app.path("bobs.png"), 60, 30, Qt::darkGreen);
    // bob's picture of an earlier message, as the client keeps it.
    const QString kept = keepAsReceived(2, QUuid::createUuid().toString(), app.path("bobs.png"));
    ASSERT_FALSE(kept.isEmpty());
    QStringList arrived, messages;
    collectBobs(messages, arrived);

    const std::vector<HostilePaste>& rows = hostilePastes();
    for (const HostilePaste& row : rows) {
        SCOPED_TRACE(row.what);
        writeIntoPane(QString("row ") + row.what + hostileMarkup(row, secret, decoy) +
                      pictureTag(secret, "0") + pictureTag(kept, "1"));
        window->insertCapture(chosen);
        window->faceSel(app.path("Face/smile.png"));
        ASSERT_TRUE(sendPane().contains("secret.png"));
        ASSERT_TRUE(picturesLoaded(window->sendView())); // the user sends what the pane shows
        window->onBtnSend();
        EXPECT_TRUE(window->infos.isEmpty());
    }
    const QString last = sendLastWithPicture();

    const auto bytes = [](const QString& path) { return testing_support::readFile(path.toStdString()); };
    const int count = static_cast<int>(rows.size());
    ASSERT_TRUE(pump([&] {
        return bob->chats == count + 1 &&
               std::any_of(arrived.begin(), arrived.end(),
                           [&](const QString& path) { return bytes(path) == bytes(last); });
    }));
    EXPECT_TRUE(pump([&] { return arrived.size() >= 2 * count + 1; }));
    EXPECT_EQ(arrived.size(), 2 * count + 1);
    int chosenArrived = 0;
    int keptArrived = 0;
    for (const QString& path : arrived) {
        chosenArrived += bytes(path) == bytes(chosen);
        keptArrived += bytes(path) == bytes(kept);
    }
    EXPECT_EQ(chosenArrived, count);
    EXPECT_EQ(keptArrived, count);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(rows[i].what);
        EXPECT_EQ(messages[i].count("ntype=\"1\""), 2) << messages[i].toStdString();
        EXPECT_TRUE(messages[i].contains("Face/smile.png")) << "the emoticon goes too";
        EXPECT_FALSE(messages[i].contains("secret.png")) << "nor does the path of another";
    }
    const QString own = eval(window->recvView(), "document.body.innerHTML");
    EXPECT_FALSE(own.contains("secret.png")) << own.toStdString();
    EXPECT_EQ(own.count("Face/smile.png"), count);
}

// Of the pictures under a folder named Face, only the client's own emoticons go unasked: one in
// another folder of that name, one reached from the emoticon folder by "..", through a link in
// it, or in a folder beside it whose name starts with it, named by markup pasted or written
// into the pane (as an emoticon or as a picture), neither travels nor shows in the own message,
// while an own emoticon named the same way goes.
TEST_F(ChatThroughServer, OnlyTheClientsOwnEmoticonsGoFromAFolderNamedFace) {
    testing_support::TempDir elsewhere;
    const QString other = QString::fromStdString(elsewhere.path());
    writePicture(other + "/x/Face/secret.png", 30, 20, Qt::magenta);
    writePicture(other + "/hidden.png", 30, 20, Qt::magenta);
    writePicture(app.path("private.png"), 30, 20, Qt::magenta);
    writePicture(app.path("Face2/beside.png"), 30, 20, Qt::magenta);
    ASSERT_TRUE(QFile::link(other + "/hidden.png", app.path("Face/linked.png")));
    const QString outOfApp = app.path("Face/") + QDir(app.path("Face")).relativeFilePath(other);
    const struct {
        const char* what;
        QString path;
    } foreign[] = {
        {"another folder named Face", other + "/x/Face/secret.png"},
        {"out of Face by ..", app.path("Face/../private.png")},
        {"out of the application folder by ..", outOfApp + "/x/Face/secret.png"},
        {"a link in Face to a picture elsewhere", app.path("Face/linked.png")},
        {"a folder beside Face", app.path("Face2/beside.png")},
    };
    QStringList arrived, messages;
    collectBobs(messages, arrived);
    const QString ownFace = app.path("Face/smile.png");
    for (const auto& row : foreign) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(row.path.contains("/Face")) << "names a folder called Face";
        const QString name = getFileName(row.path);
        const QString markup = QString("row %1").arg(row.what) + pictureTag(row.path, "0") +
                               pictureTag(row.path, "1") + pictureTag(ownFace, "0");
        jsClear(window->sendView());
        pasteHtml(window->sendView(), markup);
        EXPECT_FALSE(sendPane().contains(name)) << sendPane().toStdString();
        EXPECT_EQ(sendPane().count("Face/smile.png"), 1) << sendPane().toStdString();

        writeIntoPane(markup);
        ASSERT_TRUE(sendPane().contains(name));
        window->onBtnSend();
        EXPECT_TRUE(window->infos.isEmpty());
    }
    const QString last = sendLastWithPicture();
    const int count = static_cast<int>(std::size(foreign));
    ASSERT_TRUE(pump([&] { return bob->chats == count + 1 && !arrived.isEmpty(); }));
    EXPECT_EQ(arrived.size(), 1) << "only the picture the user chose travels";
    EXPECT_EQ(bytesOf(arrived.first()), bytesOf(last));
    const QString own = eval(window->recvView(), "document.body.innerHTML");
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(foreign[i].what);
        const QString name = getFileName(foreign[i].path);
        EXPECT_EQ(messages[i].count("<img"), 1) << messages[i].toStdString();
        EXPECT_TRUE(messages[i].contains("Face/smile.png")) << messages[i].toStdString();
        EXPECT_FALSE(messages[i].contains(name)) << messages[i].toStdString();
        EXPECT_FALSE(own.contains(name)) << "nor in the own message";
    }
    EXPECT_EQ(own.count("Face/smile.png"), count);
}

// A picture copied from the conversation goes on: the peer's as the client kept it, and the
// user's own, which the conversation shows from the copy the client kept of it.
TEST_F(ChatThroughServer, PicturesCopiedFromTheConversationGoOn) {
    QStringList arrived;
    bob->onPicture = [&](const QString&, const QString& path) { arrived << path; };
    const QString theirs = app.path("theirs.png");
    writePicture(theirs, 50, 20, Qt::darkGreen);
    const QString id = QUuid::createUuid().toString();
    const QString received = keepAsReceived(2, id, theirs);
    ASSERT_FALSE(received.isEmpty());
    window->appendMess(
        0, 2, u"bob",
        wide(fromChatMessageHtml(
            QString("<img src=\"file:////p/Skins//NotReach.gif\" ntype=\"1\" id=\"%1\">").arg(id))));
    window->updateImg(2, wide(id), wide(received));

    const QString mine = app.path("my pictures/mine.png");
    writePicture(mine, 30, 20, Qt::darkRed);
    window->insertPicture(mine);
    window->onBtnSend();
    ASSERT_TRUE(pump([&] { return bob->chats == 1 && arrived.size() == 1; }));
    // The own message shows the kept copy once it is written.
    EXPECT_TRUE(pump([&] { return ownPicture().contains("/chat_img/alice/1/"); }))
        << ownPicture().toStdString();

    ChatWebView* conversation = window->recvView();
    conversation->triggerPageAction(QWebPage::SelectAll);
    conversation->triggerPageAction(QWebPage::Copy);
    window->sendView()->setFocus();
    window->sendView()->triggerPageAction(QWebPage::Paste);
    ASSERT_EQ(eval(window->sendView(), "document.images.length"), "2") << sendPane().toStdString();
    window->onBtnSend();
    ASSERT_TRUE(pump([&] { return bob->chats == 2 && arrived.size() == 3; }))
        << bob->chats << " " << arrived.size();
    const auto bytes = [](const QString& path) { return testing_support::readFile(path.toStdString()); };
    QStringList sentOn;
    for (const QString& path : arrived.mid(1))
        sentOn << (bytes(path) == bytes(theirs) ? "theirs" : bytes(path) == bytes(mine) ? "mine" : path);
    sentOn.sort();
    EXPECT_EQ(sentOn, (QStringList{"mine", "theirs"}));
}

// A send does not wait for the copy the client keeps of its picture: the message and the
// picture go, and the own message shows the file the user chose, while no copy is written; once
// the copy is whole, the own message shows it.
TEST_F(ChatThroughServer, ASendGoesBeforeTheCopyOfItsPictureIsKept) {
    QStringList arrived;
    bob->onPicture = [&](const QString&, const QString& path) { arrived << path; };
    const QString mine = app.path("my pictures/mine.png");
    writePicture(mine, 30, 20, Qt::darkRed);
    ChatPictureWriter* writer = ChatPictureWriter::instance();
    writer->stop(); // the copy waits in its queue
    window->insertPicture(mine);
    window->onBtnSend();
    EXPECT_EQ(chatLocalPathOf(ownPicture()), mine);
    const QString id = ownPictureId();
    ASSERT_TRUE(isChatPictureId(id)) << id.toStdString();
    ASSERT_TRUE(pump([&] { return bob->chats == 1 && arrived.size() == 1; }));
    EXPECT_EQ(bytesOf(arrived.first()), bytesOf(mine));
    EXPECT_EQ(savedChatPicture(1, id), QString());
    EXPECT_EQ(chatLocalPathOf(ownPicture()), mine);

    writer->start();
    const QString copy = SessionInfo::instance()->getChatImgPath() + "/1/" + id + ".png";
    EXPECT_TRUE(pump([&] { return chatLocalPathOf(ownPicture()) == copy; })) << ownPicture().toStdString();
    EXPECT_EQ(bytesOf(copy), bytesOf(mine));
}

// A copy that cannot be written (the account's picture folder is read-only) leaves the own
// message showing the file the user chose and no file that passes for the copy; the message
// and its picture go all the same.
TEST_F(ChatThroughServer, ACopyThatCannotBeWrittenLeavesTheChosenPictureShown) {
    const QString folder = SessionInfo::instance()->getChatImgPath() + "/1";
    ASSERT_TRUE(QDir().mkpath(folder));
    const testing_support::ReadOnlyPath readOnly(folder.toStdString());
    if (!readOnly.holds())
        GTEST_SKIP() << "the file system makes no folder read-only";
    QStringList arrived;
    bob->onPicture = [&](const QString&, const QString& path) { arrived << path; };
    const QString mine = app.path("my pictures/mine.png");
    writePicture(mine, 30, 20, Qt::darkRed);
    window->insertPicture(mine);
    window->onBtnSend();
    ChatPictureWriter* writer = ChatPictureWriter::instance();
    ASSERT_TRUE(pump([&] { return writer->pending() == 0; })); // it has failed
    EXPECT_EQ(chatLocalPathOf(ownPicture()), mine);
    EXPECT_EQ(savedChatPicture(1, ownPictureId()), QString());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    ASSERT_TRUE(pump([&] { return bob->chats == 1 && arrived.size() == 1; }));
    EXPECT_EQ(bytesOf(arrived.first()), bytesOf(mine));
}

// A copy is the record of the account that sent the picture: closing the window and another
// account logging in before it is written lose nothing of it, and nothing lands in the next
// account's folder.
TEST_F(ChatThroughServer, ACopyOutlivesItsWindowAndStaysWithTheAccountThatSentIt) {
    const QString mine = app.path("my pictures/mine.png");
    writePicture(mine, 30, 20, Qt::darkRed);
    const QString alices = SessionInfo::instance()->getChatImgPath();
    ChatPictureWriter* writer = ChatPictureWriter::instance();
    writer->stop();
    window->insertPicture(mine);
    window->onBtnSend();
    const QString id = ownPictureId();
    ASSERT_TRUE(isChatPictureId(id)) << id.toStdString();
    delete window;
    window = nullptr;
    SessionInfo::instance()->setUid(3);
    SessionInfo::instance()->setUsername("carol");
    writer->start();
    ASSERT_TRUE(pump([&] { return writer->pending() == 0; }));
    EXPECT_EQ(bytesOf(alices + "/1/" + id + ".png"), bytesOf(mine));
    const QString carols = SessionInfo::instance()->getChatImgPath();
    EXPECT_FALSE(QFileInfo::exists(carols)) << carols.toStdString();
}

// A picture travels under a picture extension whatever its name: the receiver keeps nothing
// else.
TEST_F(ChatThroughServer, APictureTravelsUnderAPictureExtension) {
    QStringList arrived;
    bob->onPicture = [&](const QString&, const QString& path) { arrived << path; };
    const struct {
        const char* name;
        const char* travels;
    } cases[] = {{"plain.png", ".png"},
                 {"shouting.JPG", ".JPG"},
                 {"no extension", ".png"},
                 {"launcher.desktop", ".png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = app.path(c.name);
        QImage picture(20, 10, QImage::Format_RGB32);
        picture.fill(Qt::darkBlue);
        ASSERT_TRUE(picture.save(path, QString(c.travels).mid(1).toUpper() == "JPG" ? "JPG" : "PNG"));
        const int before = arrived.size();
        window->insertPicture(path);
        window->onBtnSend();
        ASSERT_TRUE(pump([&] { return arrived.size() == before + 1; }));
        EXPECT_TRUE(arrived.last().endsWith(c.travels)) << arrived.last().toStdString();
    }
}

TEST_F(ChatThroughServer, RecordsOpenOnTheLastPageAndPageByPage) {
    for (int i = 1; i <= 25; ++i) {
        NetParamChatMess m;
        m.ownUid = 1;
        m.ownName = u"alice";
        m.peerId = 2;
        m.message = QString("record %1").arg(i).toStdU16String();
        m.kind = eChatMessBuddy;
        ASSERT_TRUE(alice->requests->sendPackChatMess(&m));
    }
    ASSERT_TRUE(pump([&] { return bob->chats == 25; }));

    auto* records = new ChatRecordDialog();
    records->setChatType(eChatMessBuddy);
    records->setChatId(2);
    records->load();
    QWebView* view = records->recordView();
    auto shown = [&] { return eval(view, "document.querySelectorAll('.triangle-left').length").toInt(); };
    auto first = [&] { return eval(view, "document.querySelector('.triangle-left').textContent"); };
    ASSERT_TRUE(pump([&] { return records->pageLabelText() == "3/3" && shown() == 5; }));
    EXPECT_EQ(first(), "record 21");
    records->onBtnPre();
    ASSERT_TRUE(pump([&] { return records->pageLabelText() == "2/3" && shown() == 10; }));
    EXPECT_EQ(first(), "record 11");
    records->onBtnFirst();
    ASSERT_TRUE(pump([&] { return shown() == 10 && first() == "record 1"; }));
    EXPECT_EQ(records->pageLabelText(), "1/3");
    records->onBtnPre(); // stays on the first page, asked again
    ASSERT_TRUE(pump([&] { return shown() == 10; }));
    EXPECT_EQ(records->pageLabelText(), "1/3");
    records->onBtnLast();
    ASSERT_TRUE(pump([&] { return records->pageLabelText() == "3/3" && shown() == 5; }));

    // Fast clicks: the records of the page left behind do not land on the one shown.
    records->onBtnFirst();
    records->onBtnLast();
    ASSERT_TRUE(pump([&] { return eval(view, "document.body.textContent").contains("record 25"); }));
    EXPECT_EQ(shown(), 5);
    EXPECT_EQ(first(), "record 21");

    // A page size of 0 keeps the size in use: the pages stay the server's.
    NetData count(drossel::ePackBuddyRecordCount, sizeof(drossel::PackRecordCount));
    auto* p = reinterpret_cast<drossel::PackRecordCount*>(count.data);
    p->count = 25;
    p->pageSize = 0;
    records->net_notify_resp(&count);
    EXPECT_EQ(records->pageLabelText(), "3/3");
    NetData tooShort(drossel::ePackChatMess, 12);
    records->net_notify_resp(&tooShort); // ignored
    records->close();
    QCoreApplication::processEvents();
}

} // namespace
