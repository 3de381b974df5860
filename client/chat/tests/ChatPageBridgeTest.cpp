// The script calls of the receive page, read back from a real WebKit page's DOM.
#include "chat/ChatPageBridge.h"
#include "ChatTestSupport.h"
#include "chat/ChatWebView.h"
#include "testing/OpenedUrls.h"

#include <QDateTime>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>
#include <QWebElement>

#include <gtest/gtest.h>

using namespace chat_test;

namespace {

class RecvPage : public ::testing::Test {
protected:
    void SetUp() override {
        view = std::make_unique<ChatWebView>(nullptr);
        ASSERT_TRUE(view->loadChatPage(":/res/recv.html"));
        ASSERT_TRUE(pageReady(view.get(), "addMsgLeft"));
    }
    QString eval(const QString& script) {
        return view->page()->mainFrame()->evaluateJavaScript(script).toString();
    }

    AppFolder app;
    std::unique_ptr<ChatWebView> view;
};

TEST_F(RecvPage, NamesAndTextsArriveExactlyAsWritten) {
    const QString tricky[] = {QStringLiteral("it's"),
                              QStringLiteral("back\\slash"),
                              QStringLiteral("two\nlines\r\n"),
                              QStringLiteral("sep\u2028arator\u2029"),
                              QStringLiteral("%1 %2 %%1"),
                              QStringLiteral("<b>not bold</b> & \"q\""),
                              QStringLiteral("张三'); alert('x")};
    const uint32_t now = static_cast<uint32_t>(QDateTime::currentSecsSinceEpoch());
    for (const QString& text : tricky) {
        // The script string holds the value exactly, carriage returns included.
        jsRun(view.get(), scriptCall("window.probe='%1'", {text}));
        EXPECT_EQ(eval("window.probe"), text) << text.toStdString();
        jsRun(view.get(), "clear()");
        jsAddMsgLeft(view.get(), 7, text, app.path("Skins/DefBuddyHeadPic.png"), text.toHtmlEscaped(), now);
        // HTML itself reads a line break as one line feed.
        const QString shown = QString(text).replace("\r\n", "\n");
        EXPECT_EQ(eval("document.querySelector('.msg .name').textContent"),
                  shown + QChar(0xA0) + QChar(0xA0) + chatTimeText(now))
            << text.toStdString();
        EXPECT_EQ(eval("document.querySelector('.triangle-left').textContent"), shown) << text.toStdString();
        EXPECT_EQ(eval("document.querySelectorAll('b').length"), "0");
    }
    jsAddMsgRight(view.get(), 1, "mine %1 'q'", app.path("a b/head#1.png"));
    EXPECT_EQ(eval("document.querySelector('div.triangle-right').textContent"), "mine %1 'q'");
    EXPECT_TRUE(eval("document.querySelectorAll('img.head')[1].src").endsWith("/a%20b/head%231.png"));
}

// A picture id is its sender's: another sender's message naming the same id (it can read it in
// the first one) keeps its placeholder.
TEST_F(RecvPage, UpdateImgPointsTheSendersTagsOfThePictureAtTheArrivedFile) {
    const QString id = "{0f8fad5b-d9cb-469f-a165-70867728950e}";
    const QString html = fromChatMessageHtml(
        QString("<b><img src=\"file:////peer/Skins//NotReach.gif\" ntype=\"1\" id=\"%1\"></b>").arg(id));
    jsAddMsgLeft(view.get(), 7, "bob", app.path("Skins/DefBuddyHeadPic.png"), html, 0);
    jsAddMsgLeft(view.get(), 8, "mallory", app.path("Skins/DefBuddyHeadPic.png"), html, 0);
    jsAddMsgLeft(view.get(), 7, "bob", app.path("Skins/DefBuddyHeadPic.png"), html, 0);
    const QString arrived = app.path("chat_img/got it#1.png");
    writePicture(arrived, 400);
    jsUpdateImg(view.get(), 7, id, arrived);
    const QString shown =
        "Array.prototype.map.call(document.querySelectorAll('img[ntype]'), function(i){return "
        "(i.getAttribute('width') || '-') + (i.src.indexOf('got%20it%231.png')>0 ? 'got' : "
        "i.src.indexOf('NotReach.gif')>0 ? 'wait' : i.src)}).join(' ')";
    EXPECT_EQ(eval(shown), "220got -wait 220got");
    ASSERT_TRUE(
        pump([&] { return eval("document.querySelectorAll('img[ntype]')[2].naturalWidth") == "400"; }));
    // A sender without a message here changes nothing (the waiting picture may have been fitted
    // to its placeholder's size meanwhile).
    const QString before = eval(shown);
    EXPECT_TRUE(QRegularExpression("^220got \\S*wait 220got$").match(before).hasMatch())
        << before.toStdString();
    jsUpdateImg(view.get(), 9, id, arrived);
    EXPECT_EQ(eval(shown), before);
}

// A picture that arrives while its message still waits for the page's body (a page loading on
// a busy machine) reaches the message once it is shown: the update keeps its place behind it.
TEST_F(RecvPage, APictureArrivingBeforeThePageShowsItsMessageFindsItLater) {
    const QString id = "{0f8fad5b-d9cb-469f-a165-70867728950e}";
    const QString html = fromChatMessageHtml(
        QString("<img src=\"file:////peer/Skins//NotReach.gif\" ntype=\"1\" id=\"%1\">").arg(id));
    eval("document.body.id = 'still-parsing'"); // as before the body is parsed
    jsAddMsgLeft(view.get(), 7, "bob", app.path("Skins/DefBuddyHeadPic.png"), html, 0);
    const QString arrived = app.path("chat_img/arrived.png");
    writePicture(arrived, 40);
    jsUpdateImg(view.get(), 7, id, arrived);
    eval("document.body.id = 'content'; var e = document.createEvent('Event');"
         "e.initEvent('DOMContentLoaded', true, true); document.dispatchEvent(e)");
    EXPECT_EQ(eval("document.querySelectorAll('img[ntype]').length"), "1");
    EXPECT_GT(eval("document.querySelector('img[ntype]').src").indexOf("arrived.png"), 0)
        << eval("document.querySelector('img[ntype]').src").toStdString();
}

// The own message's pictures are the own uid's: a peer's picture of the same id leaves them
// showing the file the user chose, and the copy kept of it replaces only them.
TEST_F(RecvPage, TheOwnMessagesPicturesChangeOnlyForTheOwnUid) {
    const QString id = "{0f8fad5b-d9cb-469f-a165-70867728950e}";
    const QString chosen = app.path("chosen.png");
    const QString theirs = app.path("theirs.png");
    const QString copy = app.path("copy.png");
    for (const QString& picture : {chosen, theirs, copy})
        writePicture(picture, 40);
    const QString tag = "<img src=\"%1\" ntype=\"1\" id=\"" + id + "\">";
    const QString head = app.path("Skins/DefBuddyHeadPic.png");
    jsAddMsgLeft(view.get(), 7, "bob", head, fromChatMessageHtml(tag.arg("file:////p/Skins//NotReach.gif")),
                 0);
    jsAddMsgRight(view.get(), 1, ownChatMessageHtml(tag.arg(chatFileUrl(chosen))), head);
    const QString shown = "Array.prototype.map.call(document.querySelectorAll('img[ntype]'), function(i){"
                          "return i.src.replace(/.*\\//, '')}).join(' ')";
    EXPECT_EQ(eval(shown), "NotReach.gif chosen.png");
    jsUpdateImg(view.get(), 7, id, theirs);
    EXPECT_EQ(eval(shown), "theirs.png chosen.png");
    jsUpdateImg(view.get(), 1, id, copy);
    EXPECT_EQ(eval(shown), "theirs.png copy.png");
}

TEST(ChatTimeText, TodayShowsTheTimeOfDayAndAnyOtherDayTheDate) {
    const QDateTime noon(QDate::currentDate(), QTime(12, 0, 5));
    EXPECT_EQ(chatTimeText(static_cast<uint32_t>(noon.toSecsSinceEpoch())), "12:00:05");
    const QDateTime yesterday = noon.addDays(-1);
    EXPECT_EQ(chatTimeText(static_cast<uint32_t>(yesterday.toSecsSinceEpoch())),
              yesterday.toString("yyyy-MM-dd") + " 12:00:05");
}

TEST(ScriptCall, PlacesAreFilledInOnePass) {
    EXPECT_EQ(scriptCall("f('%1',%2,'%3')", {"%2'x", "5", "a\\b\n"}), "f('%2\\'x',5,'a\\\\b\\n')");
    EXPECT_EQ(scriptCall("f(%1)", {"%1"}), "f(%1)");
}

} // namespace

namespace {

TEST_F(RecvPage, ThePaneNeverLeavesItsPage) {
    jsAddMsgLeft(view.get(), 7, "bob", app.path("Skins/DefBuddyHeadPic.png"), "marker", 0);
    jsRun(view.get(), "window.location.href='http://127.0.0.1:9/'");
    jsRun(view.get(), "document.location='file:///etc/hostname'");
    jsRun(view.get(), "var f=document.createElement('form');f.action='http://127.0.0.1:9/';"
                      "document.body.appendChild(f);f.submit()");
    pump([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(view->page()->mainFrame()->toHtml().contains("marker"));
    EXPECT_EQ(eval("typeof addMsgLeft"), "function");

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/etc/hostname")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(view.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    QCoreApplication::sendEvent(view.get(), &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_TRUE(view->page()->mainFrame()->toHtml().contains("marker"));
}

// The pane's own check, taken where the pane hands a link on: a clicked link of a web address
// goes to the browser; a link of any other kind, and a script's navigation, go nowhere.
TEST_F(RecvPage, OnlyClickedWebLinksLeaveForTheBrowser) {
    OpenedUrls opened;
    QStringList handedOn;
    QObject::connect(qobject_cast<ChatWebPage*>(view->page()), &ChatWebPage::webLinkClicked,
                     [&](const QUrl& url) { handedOn << url.toString(); });
    const QStringList links{"http://example.com/a",       "https://example.com/b", "ftp://example.com/c",
                            "mailto:someone@example.com", "file:///etc/hostname",  "sorvan:open"};
    view->resize(300, 400);
    view->show();
    for (int i = 0; i < links.size(); ++i)
        jsRun(view.get(), QStringLiteral("var a=document.createElement('a');a.id='l%1';a.href='%2';"
                                         "a.textContent='link';var p=document.createElement('p');"
                                         "p.appendChild(a);document.body.appendChild(p);")
                              .arg(i)
                              .arg(links[i]));
    for (int i = 0; i < links.size(); ++i) {
        const QWebElement link = view->page()->mainFrame()->findFirstElement(QStringLiteral("#l%1").arg(i));
        ASSERT_FALSE(link.isNull());
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, link.geometry().center());
    }
    jsRun(view.get(), "window.location.href='http://example.com/script'");
    pump([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(handedOn.join(' ').toStdString(), "http://example.com/a https://example.com/b");
    EXPECT_EQ(opened.urls().join(' ').toStdString(), "http://example.com/a https://example.com/b");
}

} // namespace

namespace {

// A function connected to the feed that throws would end the process inside WebKit: the page
// catches it, and the next message is shown.
TEST_F(RecvPage, AFailingAppendNeitherEndsTheProcessNorStopsTheFeed) {
    const QString head = app.path("Skins/DefBuddyHeadPic.png");
    eval("var working = appendMessage; appendMessage = function () { throw new Error('broken'); }");
    jsAddMsgLeft(view.get(), 7, "bob", head, "lost", 0);
    jsAddMsgRight(view.get(), 1, "lost too", head);
    eval("appendMessage = working");
    jsAddMsgLeft(view.get(), 7, "bob", head, "after", 0);
    EXPECT_EQ(eval("document.querySelectorAll('.msg').length"), "1");
    EXPECT_EQ(eval("document.querySelector('.triangle-left').textContent"), "after");
}

// The texts of the page's messages and notes in their order.
std::string pageOrder(QWebView* view) {
    return view->page()
        ->mainFrame()
        ->evaluateJavaScript("Array.prototype.map.call(document.body.children, function (c) {"
                             "  var b = c.querySelector('.triangle-left, .triangle-right');"
                             "  return b ? b.textContent : c.className + ' ' + c.getAttribute('data-count');"
                             "}).join('|')")
        .toString()
        .toStdString();
}

// On a busy machine the parser may pause after the page's script, before the body: what the
// window hands the page meanwhile is shown once the body is there, in order. A script file
// of its own holds the parser there, as such a pause does.
TEST(RecvPageLoading, WhatComesBeforeTheBodyIsShownOnceItIsThereInOrder) {
    AppFolder app;
    const QString pause = app.path("pause.js");
    testing_support::writeFile(pause.toStdString(), "var paused = true;");
    QFile resource(":/res/recv.html");
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    QString page = QString::fromUtf8(resource.readAll());
    ASSERT_TRUE(page.contains("</head>"));
    page.replace("</head>", QString("<script src=\"%1\"></script></head>").arg(chatFileUrl(pause)));

    ChatWebView view(nullptr);
    view.setHtml(page, QUrl());
    const auto eval = [&](const char* script) {
        return view.page()->mainFrame()->evaluateJavaScript(script).toString();
    };
    ASSERT_EQ(eval("String(document.body)"), "null") << "the parser did not pause before the body";
    const QString head = app.path("Skins/DefBuddyHeadPic.png");
    jsAddMsgLeft(&view, 7, "bob", head, "one", 0);
    jsAddGap(&view, 12);
    jsAddMsgRight(&view, 1, "two", head);
    jsAddMsgLeft(&view, 7, "bob", head, "three", 0);
    ASSERT_TRUE(pump([&] { return eval("document.readyState") == "complete"; }));
    EXPECT_EQ(pageOrder(&view), "one|gap 12|two|three");
    jsAddMsgLeft(&view, 7, "bob", head, "four", 0);
    EXPECT_EQ(pageOrder(&view), "one|gap 12|two|three|four");
}

// Notes of left-out messages next to each other read as one, with the counts added up.
TEST_F(RecvPage, NotesOfLeftOutMessagesNextToEachOtherAddUp) {
    const QString head = app.path("Skins/DefBuddyHeadPic.png");
    jsAddGap(view.get(), 3);
    jsAddGap(view.get(), 4);
    jsAddMsgLeft(view.get(), 7, "bob", head, "shown", 0);
    jsAddGap(view.get(), 5);
    EXPECT_EQ(pageOrder(view.get()), "gap 7|shown|gap 5");
    EXPECT_EQ(eval("document.querySelector('.gap').textContent"),
              QStringLiteral("—— 此处略去 7 条消息，请在消息记录中查看 ——"));
}

// Where it is not known how many are missing, the note says that some may be; next to a
// counted note the count is unknown too.
TEST_F(RecvPage, ANoteOfMessagesThatMayBeMissingTakesInItsNeighbour) {
    const QString head = app.path("Skins/DefBuddyHeadPic.png");
    const QString maybe = QStringLiteral("—— 此处可能缺少消息，请在消息记录中查看 ——");
    jsAddGap(view.get(), kGapUnknown);
    jsAddMsgLeft(view.get(), 7, "bob", head, "shown", 0);
    jsAddGap(view.get(), 3);
    jsAddGap(view.get(), kGapUnknown);
    jsAddMsgLeft(view.get(), 7, "bob", head, "last", 0);
    jsAddGap(view.get(), -1); // no note
    EXPECT_EQ(pageOrder(view.get()), "gap 0|shown|gap 0|last");
    EXPECT_EQ(eval("Array.prototype.map.call(document.querySelectorAll('.gap'),"
                   "function(g){return g.textContent}).join('|')"),
              maybe + "|" + maybe);
}

} // namespace
