// The pop-up window: its page queue and where its new-window links go.
#include "ForumTestFixture.h"

#include "forum/ForumWebDialogs.h"
#include "forum/PopBoxDialog.h"

#include "vantor/QSkinWebView.h"

#include <QLabel>
#include <QTest>
#include <QWebElement>
#include <QWebFrame>

namespace {

// The fixture supplies site(), forum, windows<T>(), opened(), openedAddresses(), pump() and
// settle().
class PopBoxDialogTest : public ForumTest {};

// Before any page is added, the label already reads "1/1". addPage(3, 1, 0) loads its page at
// once, with sid=3, type=1 and pid=0 in the address.
TEST_F(PopBoxDialogTest, PagesQueueAndTheButtonsPageWithinBounds) {
    auto* pop = new PopBoxDialog;
    EXPECT_EQ(pop->pageLabel()->text(), "1/1");
    EXPECT_FALSE(pop->hasPromptPage());
    pop->addPage(3, 1, 0);
    EXPECT_EQ(pop->pageLabel()->text(), "1/1");
    EXPECT_EQ(pop->webView()->url().toString(), site() + "/plugin.php?id=quol:pop_box&type=1&sid=3&pid=0");
    pop->addPage(2, 0, 8);
    pop->addPage(1, 3, 0);
    EXPECT_EQ(pop->pageLabel()->text(), "1/3");
    EXPECT_TRUE(pop->hasPromptPage());
    // The buttons clamp to the range: Pre at page 1 and Next at page 3 leave the page unchanged.
    pop->onBtnPre(); // at the first page: nothing
    EXPECT_EQ(pop->currentPage(), 1);
    pop->onBtnNext();
    pop->onBtnNext();
    pop->onBtnNext(); // at the last page: nothing
    EXPECT_EQ(pop->currentPage(), 3);
    EXPECT_EQ(pop->pageLabel()->text(), "3/3");
    pop->onBtnPre();
    pop->onBtnPre();
    EXPECT_EQ(pop->pageLabel()->text(), "1/3");
    // Coming back to page 1 loads that page's address again.
    EXPECT_EQ(pop->webView()->url().toString(), site() + "/plugin.php?id=quol:pop_box&type=1&sid=3&pid=0");
    delete pop;
}

TEST_F(PopBoxDialogTest, NewWindowLinksOpenForumWindowsOrTheBrowser) {
    auto* pop = new PopBoxDialog;
    struct Case {
        QString url;
        bool cancel;
        int doingWindows;
        int promptWindows;
    };
    // The window counts add up from case to case. The doing link opens a DoingViewDialog, and the
    // notice and pm links each open a PromptPmDialog. The forum thread and the other host's
    // forum.php link are cancelled without any dialog. Only the last link is left to the view.
    const Case cases[] = {
        {site() + "/home.php?mod=space&do=doing&doid=5&tid=9", true, 1, 0},
        {site() + "/home.php?mod=space&do=notice", true, 1, 1},
        {site() + "/home.php?mod=space&do=pm", true, 1, 2},
        {site() + "/forum.php?mod=viewthread&tid=9", true, 1, 2},
        {"http://elsewhere.example/forum.php?tid=9", true, 1, 2},
        {"http://elsewhere.example/about", false, 1, 2},
    };
    for (const Case& c : cases) {
        bool cancel = false;
        // The handler reports through the bool reference. emit calls it at once, so cancel can be
        // read on the next line.
        emit pop->webView()->sig_openLink(QUrl(c.url), cancel);
        EXPECT_EQ(cancel, c.cancel) << c.url.toStdString();
        EXPECT_EQ(windows<DoingViewDialog>().size(), c.doingWindows) << c.url.toStdString();
        EXPECT_EQ(windows<PromptPmDialog>().size(), c.promptWindows) << c.url.toStdString();
    }
    ASSERT_EQ(windows<DoingViewDialog>().size(), 1);
    // The doing window's address carries the link's doid=5 and uid=1.
    EXPECT_TRUE(windows<DoingViewDialog>()[0]->webView()->url().toString().contains(
        "plid=doing_list&type=tab&doid=5&uid=1&"));
    QStringList titles;
    for (PromptPmDialog* d : windows<PromptPmDialog>())
        titles << d->windowTitle();
    // Sorting makes the check independent of the order the windows were opened in.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"查看提醒", "查看消息"}));
    // The thread on the forum went through the forwarding address, the other host's unchanged;
    // the unmatched link was left to the view.
    const QStringList got = openedAddresses(2);
    EXPECT_EQ(got.filter("url_farword").size(), 1);
    EXPECT_TRUE(got.contains("http://elsewhere.example/forum.php?tid=9"));
    delete pop;
}

TEST_F(PopBoxDialogTest, AClickedThreadLinkOfANoticePageOpensThroughTheForwardingAddress) {
    auto* pop = new PopBoxDialog;
    // addPage loads the pop_box page for type 1 and sid 2. The demo forum answers with a notice
    // that links thread 2.
    pop->addPage(2, 1, 0); // the demo forum's thread 2
    pop->show();
    QWebFrame* frame = pop->webView()->page()->mainFrame();
    // The test stops here if the page text never appears.
    ASSERT_TRUE(pump([&] { return frame->toPlainText().contains("周末去哪儿玩?"); }));
    const QString page = pop->webView()->url().toString();
    // The user's click on its link, which asks for a new window.
    QTest::mouseClick(pop->webView(), Qt::LeftButton, Qt::NoModifier,
                      frame->findFirstElement("a").geometry().center());
    const QStringList got = openedAddresses(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0].startsWith(site() + "/plugin.php?id=quol:url_farword&uid=1&")) << got[0].toStdString();
    // The forwarding address ends with url_to set to the percent-encoded thread address.
    EXPECT_TRUE(
        got[0].endsWith("url_to=" + QUrl::toPercentEncoding(site() + "/forum.php?mod=viewthread&tid=2")));
    EXPECT_EQ(pop->webView()->url().toString(), page); // the pop-up kept its page
    delete pop;
}

// A hostile forum's notice page opens the browser by itself: its script clicks its own link
// to a new window a moment after it loads. Nothing opens until the user clicks.
TEST_F(PopBoxDialogTest, ANoticePageOpensNothingByItsOwnScript) {
    const std::string thread = site().toStdString() + "/forum.php?mod=viewthread&tid=2";
    // This action replaces the forum's pop_box reply with a page whose script, after 50 ms, clicks
    // its own _blank link in two ways and then sets the title.
    forum->addAction("quol", "pop_box", [thread](const forum::ActionRequest&) {
        forum::ActionReply reply;
        reply.contentType = "text/html";
        reply.body = "<html><body><a id='t' target='_blank' href='" + thread +
                     "'>thread</a><script>setTimeout(function(){var a=document.getElementById('t');"
                     "a.click();a.dispatchEvent(new MouseEvent('click'));document.title='clicked';},50);"
                     "</script></body></html>";
        return reply;
    });
    auto* pop = new PopBoxDialog;
    pop->addPage(2, 1, 0);
    pop->show();
    QWebFrame* frame = pop->webView()->page()->mainFrame();
    // The title shows that the script has run. settle() then waits before the check, and any
    // address that was opened appears in the failure message.
    ASSERT_TRUE(pump([&] { return frame->title() == "clicked"; }));
    settle();
    EXPECT_TRUE(opened().isEmpty()) << opened().join(' ').toStdString();

    // A real click on the same link still goes out, through the forwarding address.
    QTest::mouseClick(pop->webView(), Qt::LeftButton, Qt::NoModifier,
                      frame->findFirstElement("#t").geometry().center());
    const QStringList got = openedAddresses(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0].endsWith("url_to=" + QUrl::toPercentEncoding(QString::fromStdString(thread))));
    delete pop;
}

} // namespace
