// Friend validation and the two member cards.
#include "ForumTestFixture.h"

#include "forum/AddFriendValidateDialog.h"
#include "forum/MemberInfoMiniDialog.h"
#include "forum/MyInfoDialog.h"

#include "drossel/InfoManage.h"
#include "vantor/QSkinWebView.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWebElement>
#include <QWebFrame>

namespace {

// Adds nothing to ForumTest; forum, pump, settle, site and answered come from the fixture.
class MemberCardsTest : public ForumTest {};

TEST_F(MemberCardsTest, AcceptingUsesTheUidTheWindowWasLoadedFor) {
    QPointer<AddFriendValidateDialog> dlg = new AddFriendValidateDialog;
    QSignalSpy accepted(dlg.data(), &AddFriendValidateDialog::sig_accept);
    // load() points the view at the validation plugin URL carrying fid=5, as the next check shows.
    dlg->load(5); // 赵六, no friend of 张三 yet
    dlg->show();
    EXPECT_EQ(dlg->webView()->url().toString(),
              SessionInfo::instance()->getPluginUrl("find_friend&do=validate&fid=5"));
    QWebFrame* frame = dlg->webView()->page()->mainFrame();
    ASSERT_TRUE(pump([&] { return frame->toPlainText().contains("请求加您为好友"); }));

    // A link elsewhere that merely looks like the answer is not one.
    bool cancel = false;
    // The path and fid match the accept answer, but the host is not the forum's, so cancel stays
    // false and nothing is accepted.
    emit dlg->webView()->sig_loadLink(QUrl("http://elsewhere.example/friend_validate_ok.php?fid=5"), cancel);
    EXPECT_FALSE(cancel);
    EXPECT_EQ(accepted.count(), 0);

    // The page's accept link, rewritten to name another member, clicked.
    frame->evaluateJavaScript("document.links[0].href = document.links[0].href.replace('fid=5', 'fid=4');");
    QTest::mouseClick(dlg->webView(), Qt::LeftButton, Qt::NoModifier,
                      frame->findFirstElement("a").geometry().center());
    ASSERT_TRUE(pump([&] { return accepted.count() == 1; }));
    EXPECT_EQ(accepted[0][0].toInt(), 5);
    // The forum records the friendship with member 5, and then the dialog deletes itself, which
    // clears the QPointer.
    ASSERT_TRUE(pump([&] { return forum->news().friendships().size() == 1; }));
    EXPECT_EQ(forum->news().friendships()[0], std::make_pair(1, 5));
    ASSERT_TRUE(pump([&] { return dlg.isNull(); }));
}

// A hostile forum's validation page answers for the user: its script clicks its own accept
// link a moment after it loads. The view follows the link; nothing is accepted.
TEST_F(MemberCardsTest, AValidationPageAcceptsNothingByItsOwnScript) {
    const std::string ok = site().toStdString() + "/friend_validate_ok.php?fid=2";
    forum->addAction("quol", "find_friend", "do", "validate", [ok](const forum::ActionRequest&) {
        forum::ActionReply reply;
        reply.contentType = "text/html";
        // The page's script clicks its own accept link 50 ms after loading, with no user input.
        reply.body = "<html><body><a id='ok' href='" + ok +
                     "'>accept</a><script>setTimeout(function(){document.getElementById('ok').click();},"
                     "50);</script></body></html>";
        return reply;
    });
    QPointer<AddFriendValidateDialog> dlg = new AddFriendValidateDialog;
    QSignalSpy accepted(dlg.data(), &AddFriendValidateDialog::sig_accept);
    QSignalSpy loaded(dlg->webView(), &QSkinWebView::sig_loadFinished);
    dlg->load(2);
    dlg->show();
    const auto followed = [&] {
        for (const QList<QVariant>& load : loaded)
            if (load.at(0).toString().contains("friend_validate_ok"))
                return true;
        return false;
    };
    // Waits for whichever comes first: the view loading the followed link, an accept, or the
    // dialog closing, so the checks below can tell which one happened.
    ASSERT_TRUE(pump([&] { return followed() || accepted.count() > 0 || dlg.isNull(); }));
    settle();
    EXPECT_EQ(accepted.count(), 0);
    // answered counts the forum's replies to make_friend; zero means no request was sent.
    EXPECT_EQ(answered("quol:make_friend"), 0);
    EXPECT_TRUE(forum->news().friendships().empty());
    EXPECT_FALSE(dlg.isNull()) << "the window waits for the user";
    // The dialog is still open, so it is deleted by hand.
    delete dlg.data();
}

TEST_F(MemberCardsTest, CancelClosesTheWindowAndSendsNothing) {
    QPointer<AddFriendValidateDialog> dlg = new AddFriendValidateDialog;
    QSignalSpy accepted(dlg.data(), &AddFriendValidateDialog::sig_accept);
    dlg->load(3);
    dlg->show();
    bool cancel = false;
    // The cancel link on the forum's own site closes the dialog and accepts nothing.
    emit dlg->webView()->sig_loadLink(QUrl(site() + "/friend_validate_cancel.php?fid=3"), cancel);
    EXPECT_FALSE(cancel);
    ASSERT_TRUE(pump([&] { return dlg.isNull(); }));
    settle();
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_TRUE(forum->news().friendships().empty());
    EXPECT_EQ(answered("quol:make_friend"), 0);
}

TEST_F(MemberCardsTest, MemberCardShowsTheBuddyWithItsNameEscaped) {
    MemberInfoMiniDialog card;
    card.setUid(0);
    EXPECT_EQ(card.getUid(), 0);
    // An unknown uid is stored but leaves the name label empty.
    card.setUid(9); // not in the buddy table: only the uid changes
    EXPECT_EQ(card.getUid(), 9);
    EXPECT_TRUE(card.nameLabel()->text().isEmpty());

    BuddyInfoManage::inst()->addBuddy(7, u"<i>小七</i>", 10, u"<b>版主</b>", u"", 0, u"", u"", u"");
    card.setUid(7);
    // The buddy's name is escaped into the font tag, so its own tags print as text.
    EXPECT_EQ(card.nameLabel()->text(), "<font size=\"16\">&lt;i&gt;小七&lt;/i&gt;</font>");
    EXPECT_EQ(card.levelLabel()->text(), "<b>版主</b>");
    // The level keeps its tags as written, and plain-text format shows them literally.
    EXPECT_EQ(card.levelLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(card.webView()->url().toString(),
              SessionInfo::instance()->getPluginUrl("member_info_mini&uidto=7"));
    // Setting 0 after a real uid leaves 7 in place.
    card.setUid(0);
    EXPECT_EQ(card.getUid(), 7);
    BuddyInfoManage::inst()->delBuddy(7);
}

TEST_F(MemberCardsTest, OwnCardShowsTheForumsFigures) {
    MyInfoDialog card;
    auto text = [&](const char* name) { return card.findChild<QLabel*>(name)->text(); };
    // Each member_info field fills its label with a unit; with no signature the default line
    // shows.
    card.web_data_resp("<r><member_info><today>35</today><online_count>12</online_count>"
                       "<credit_count>300</credit_count></member_info></r>",
                       eWebTypeMemberInfoMini);
    EXPECT_EQ(text("labelToday"), "35 分");
    EXPECT_EQ(text("labelOnline"), "12 小时");
    EXPECT_EQ(text("labelCredit"), "300 金币");
    EXPECT_EQ(text("labelSightml"), "这家伙很懒,什么都没留下.");

    // refresh() fetches from the demo forum; only the signature changes, and today and credit keep
    // the values set above.
    card.refresh(); // 张三 in the demo forum
    ASSERT_TRUE(pump([&] { return text("labelSightml") == "今天天气不错"; }));
    EXPECT_EQ(text("labelToday"), "35 分");
    EXPECT_EQ(text("labelCredit"), "300 金币");
    // An empty reply shows 0 hours online but keeps the signature from the refresh.
    card.web_data_resp("", eWebTypeMemberInfoMini);
    EXPECT_EQ(text("labelOnline"), "0 小时");
    EXPECT_EQ(text("labelSightml"), "今天天气不错");

    // The forum's credit name shows as it is written, never as markup.
    const QString creditName = SessionInfo::instance()->getCreditName();
    SessionInfo::instance()->setCreditName("<b>G</b>");
    card.web_data_resp("<r><member_info><credit_count>5</credit_count></member_info></r>",
                       eWebTypeMemberInfoMini);
    // The credit name is restored before the checks, so a failing EXPECT cannot carry the markup
    // into other tests.
    SessionInfo::instance()->setCreditName(creditName);
    EXPECT_EQ(text("labelCredit"), "5 <b>G</b>");
    EXPECT_EQ(card.findChild<QLabel*>("labelCredit")->textFormat(), Qt::PlainText);
}

} // namespace
