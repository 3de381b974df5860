/*
 * Checks the process-wide tray manager: its queue of notices (one per id and kind), the picture it
 * shows, its blinking, and what a click on the icon opens. TrayOwner stands in for the window that
 * owns the icon; it routes each activation through handleTrayActivation and logs which action was
 * asked for. Because the manager outlives each test, SetUp and TearDown drain its queue and set it
 * online again, and some tests allow for blink state left by earlier ones. Clicks are simulated by
 * emitting the icon's activated signal. Dialogs or menus a click opens are answered by callbacks
 * registered beforehand with whenModal or whenPopup.
 */
#include "core/TrayIconManager.h"
#include "core/QSkinMessageBox.h"
#include "drossel/InfoManage.h"

#include "testing/QtTestSupport.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The pictures shown when no notice waits, online and offline.
const QString kOnline = "Skins/icon/default.png";
const QString kOffline = "Skins/icon/default_gray.png";

// The least owner of the icon: its activation slot hands the click to the tray's handler and
// records what the handler asked for.
class TrayOwner : public QObject {
    Q_OBJECT
public:
    QStringList calls;

public slots:
    void onTrayActivate(QSystemTrayIcon::ActivationReason reason) {
        // Every action only appends a line to calls, so a test compares the whole sequence of
        // requests. That includes the ids and whether the main window was asked for from the menu
        // or from a click.
        TrayActions actions;
        actions.showChat = [this](int id) { calls << QString("chat %1").arg(id); };
        actions.showRoom = [this](int id) { calls << QString("room %1").arg(id); };
        actions.showGroup = [this](int id) { calls << QString("group %1").arg(id); };
        actions.validateFriend = [this](int id) { calls << QString("validate %1").arg(id); };
        actions.showMain = [this](bool fromMenu) { calls << (fromMenu ? "main menu" : "main click"); };
        actions.exitApp = [this] { calls << "exit"; };
        handleTrayActivation(reason, this, actions);
    }
};

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        tray = TrayIconManager::instance();
        reset(); // the manager is the process's: a controller test may have left notices
        // The icon becomes a child of owner, which is how click and shownImage find it. The lambda
        // forwards each activation to the owner.
        tray->create(&owner, [this](QSystemTrayIcon::ActivationReason r) { owner.onTrayActivate(r); });
    }
    void TearDown() override {
        reset();
        tray->destroyIcon();
    }
    void reset() {
        TrayNotice n;
        // takeNotice returns the id of the notice it took and 0 once the queue is empty, so the
        // loop drains it.
        while (tray->takeNotice(n) != 0) {
        }
        tray->setOnline(true);
    }
    void click(QSystemTrayIcon::ActivationReason reason) {
        auto* icon = owner.findChild<QSystemTrayIcon*>();
        ASSERT_NE(icon, nullptr);
        // Emitting the signal directly runs the same connection a real click would, without
        // needing a system tray.
        emit icon->activated(reason);
    }
    // Renders the current icon at 16×16 so a test can inspect its pixels.
    QImage shownImage() { return owner.findChild<QSystemTrayIcon*>()->icon().pixmap(16, 16).toImage(); }

    TrayOwner owner;
    TrayIconManager* tray = nullptr;
};

// Adding a notice whose id and kind already wait is ignored, even with other text and picture. The
// same id with another kind is a separate notice.
TEST_F(TrayTest, OneNoticePerIdAndKindTakenOldestFirst) {
    EXPECT_EQ(tray->shownPicture(), kOnline);
    tray->addNotice(7, "bob", "head7.png", eTrayNoticeBuddyMess);
    tray->addNotice(7, "bob again", "other.png", eTrayNoticeBuddyMess); // same buddy, same kind: dropped
    tray->addNotice(7, "bob", "Skins/icon/system.png", eTrayNoticeFriendRequest);
    tray->addNotice(9, "amy", "head9.png", eTrayNoticeBuddyMess);
    EXPECT_EQ(tray->noticeCount(), 3);
    EXPECT_EQ(tray->shownPicture(), "head9.png"); // a new notice shows at once

    const std::pair<int, TrayNoticeKind> expected[] = {
        {7, eTrayNoticeBuddyMess}, {7, eTrayNoticeFriendRequest}, {9, eTrayNoticeBuddyMess}};
    // After each take, the oldest remaining notice's picture shows. Taking bob's message leaves
    // his request, which is older than amy's message. With nothing left, the online picture
    // returns.
    const QString shownAfter[] = {"Skins/icon/system.png", "head9.png", kOnline};
    for (int i = 0; i < 3; ++i) {
        TrayNotice n;
        EXPECT_EQ(tray->takeNotice(n), expected[i].first);
        EXPECT_EQ(n.kind, expected[i].second);
        EXPECT_EQ(tray->shownPicture(), shownAfter[i]);
    }
    // With nothing queued, takeNotice returns 0 and leaves its argument unchanged.
    TrayNotice untouched{5, "x", "y", eTrayNoticeRoomMess};
    EXPECT_EQ(tray->takeNotice(untouched), 0);
    EXPECT_EQ(untouched.id, 5);
    EXPECT_EQ(untouched.text, "x");
}

TEST_F(TrayTest, IconReturnsToTheStateItHadWhenTheLastNoticeGoes) {
    tray->addNotice(3, "a", "a.png", eTrayNoticeBuddyMess);
    tray->addNotice(4, "b", "b.png", eTrayNoticeGroupMess);
    tray->setOnline(false); // notices keep the icon
    EXPECT_EQ(tray->shownPicture(), "b.png");
    tray->removeNotices(3, eTrayNoticeRoomMess); // wrong kind: nothing removed
    EXPECT_EQ(tray->noticeCount(), 2);
    tray->removeNotices(3, eTrayNoticeBuddyMess);
    EXPECT_EQ(tray->shownPicture(), "b.png");
    TrayNotice n;
    tray->takeNotice(n);
    // When the last notice goes, the picture is the one for the state set meanwhile (offline), not
    // the one current when the notices arrived.
    EXPECT_EQ(tray->shownPicture(), kOffline);
    tray->setOnline(true);
    EXPECT_EQ(tray->shownPicture(), kOnline);
    tray->addNotice(5, "c", "c.png", eTrayNoticeRoomMess);
    tray->removeNotices(5, eTrayNoticeRoomMess);
    EXPECT_EQ(tray->shownPicture(), kOnline);
}

TEST_F(TrayTest, BlinksWithAClearPictureOnlyWhileNoticesWait) {
    // Blinking does nothing while no notice waits.
    tray->blink();
    tray->blink();
    EXPECT_EQ(tray->shownPicture(), kOnline);

    tray->addNotice(3, "a", "a.png", eTrayNoticeBuddyMess);
    EXPECT_FALSE(shownImage().isNull()); // a picture that cannot be loaded still shows something
    tray->blink();
    if (!tray->shownPicture().isEmpty())
        tray->blink(); // the blink phase is the process's: an earlier test may have left it dark
    EXPECT_EQ(tray->shownPicture(), QString());
    const QImage dark = shownImage();
    ASSERT_FALSE(dark.isNull()); // never a null icon
    // The dark phase is a fully transparent image rather than no icon: every pixel has alpha 0.
    for (int y = 0; y < dark.height(); ++y) {
        for (int x = 0; x < dark.width(); ++x)
            ASSERT_EQ(qAlpha(dark.pixel(x, y)), 0);
    }
    tray->blink();
    EXPECT_EQ(tray->shownPicture(), "a.png");
    tray->blink();
    TrayNotice n;
    tray->takeNotice(n); // taken in the dark half: the state picture comes back at once
    EXPECT_EQ(tray->shownPicture(), kOnline);
}

TEST_F(TrayTest, LeftClickOpensWhatTheOldestNoticeAnnounces) {
    tray->addNotice(7, "bob", "h.png", eTrayNoticeBuddyMess);
    tray->addNotice(8, "r", "g.jpg", eTrayNoticeRoomMess);
    tray->addNotice(9, "g", "g.jpg", eTrayNoticeGroupMess);
    tray->addNotice(7, "bob", "s.png", eTrayNoticeFriendRequest);
    // A kind outside the known ones; its notice is still queued and taken.
    tray->addNotice(6, "x", "s.png", static_cast<TrayNoticeKind>(42)); // opens nothing
    // Each left click takes the oldest notice and opens what its kind names; the unknown kind is
    // taken but calls nothing. The sixth click finds the queue empty and asks for the main window.
    // Double and middle clicks ask for nothing.
    for (int i = 0; i < 5; ++i)
        click(QSystemTrayIcon::Trigger);
    click(QSystemTrayIcon::Trigger); // nothing waits any more
    click(QSystemTrayIcon::DoubleClick);
    click(QSystemTrayIcon::MiddleClick);
    EXPECT_EQ(owner.calls, QStringList({"chat 7", "room 8", "group 9", "validate 7", "main click"}));
}

TEST_F(TrayTest, FriendAndGroupNoticesAreShownInTheMessageBox) {
    // These two kinds open a message box instead of an action. The friend-accepted text is built
    // around the name, while the group-removal text is shown as given.
    tray->addNotice(11, "bob", "s.png", eTrayNoticeFriendAccepted);
    tray->addNotice(12, QString::fromUtf8("你已被移出了群 G"), "s.png", eTrayNoticeRemovedFromGroup);
    const QString texts[] = {QString::fromUtf8("用户 bob 通过了你的好友请求"),
                             QString::fromUtf8("你已被移出了群 G")};
    for (const QString& text : texts) {
        QString seen;
        // whenModal answers the box when it opens: it records the label and presses btnNormal, so
        // the click below returns.
        whenModal([&](QWidget* w) {
            seen = w->findChild<QLabel*>("label")->text();
            QTest::mouseClick(w->findChild<QPushButton*>("btnNormal"), Qt::LeftButton);
        });
        click(QSystemTrayIcon::Trigger);
        EXPECT_EQ(seen, text);
    }
    EXPECT_TRUE(owner.calls.isEmpty());
}

// Names of peers and groups reach these notices: whatever markup they hold shows as text.
TEST_F(TrayTest, NoticesShowNamesFromOutsideAsText) {
    testing_support::TempDir dir;
    QImage(40, 40, QImage::Format_RGB32).save(QString::fromStdString(dir.file("p.png")));
    // The name holds markup built from the path of a real image. The label must show it literally
    // rather than interpret it.
    const QString name = markupText(QString::fromStdString(dir.file("p.png")));
    for (TrayNoticeKind kind : {eTrayNoticeFriendAccepted, eTrayNoticeMemberJoined, eTrayNoticeMemberLeft,
                                eTrayNoticeRemovedFromGroup}) {
        SCOPED_TRACE(kind);
        // The id 20 + kind keeps the four notices apart.
        tray->addNotice(
            20 + kind, kind == eTrayNoticeFriendAccepted ? name : QString::fromUtf8("你已被移出了群 ") + name,
            "s.png", kind);
        QString seen;
        bool markup = true;
        whenModal([&](QWidget* w) {
            auto* label = w->findChild<QLabel*>("label");
            seen = label->text();
            markup = labelShowsMarkup(label);
            QTest::mouseClick(w->findChild<QPushButton*>("btnNormal"), Qt::LeftButton);
        });
        click(QSystemTrayIcon::Trigger);
        EXPECT_TRUE(seen.contains(name)) << seen.toStdString();
        EXPECT_FALSE(markup);
    }
}

// The panel's list and the desktop's notifications take one chosen notice; whoever shows the
// notices hears of each new one once and of every change.
TEST_F(TrayTest, AChosenNoticeIsTakenAndEveryChangeIsTold) {
    QList<TrayNotice> added;
    int changes = 0;
    // sig_notice_added fires once for each new id and kind. sig_notices_changed fires on every
    // change to the queue, so the duplicate add below raises neither.
    QObject::connect(tray, &TrayIconManager::sig_notice_added, &owner,
                     [&](const TrayNotice& n) { added << n; });
    QObject::connect(tray, &TrayIconManager::sig_notices_changed, &owner, [&] { ++changes; });
    tray->addNotice(7, "bob", "h7.png", eTrayNoticeBuddyMess);
    tray->addNotice(1, "amy", "g.jpg", eTrayNoticeGroupMess);
    tray->addNotice(7, "bob", "s.png", eTrayNoticeFriendRequest);
    tray->addNotice(7, "bob", "h7.png", eTrayNoticeBuddyMess); // waits already: nothing new
    ASSERT_EQ(added.size(), 3);
    EXPECT_EQ(added[1].id, 1);
    EXPECT_EQ(added[1].kind, eTrayNoticeGroupMess);
    EXPECT_EQ(changes, 3);

    TrayNotice taken{9, "untouched", "", eTrayNoticeRoomMess};
    // Taking by id and kind returns false and leaves the argument unchanged when that pair is not
    // waiting.
    EXPECT_FALSE(tray->takeNotice(1, eTrayNoticeBuddyMess, taken)); // no such pair
    EXPECT_EQ(taken.text, "untouched");
    ASSERT_TRUE(tray->takeNotice(1, eTrayNoticeGroupMess, taken));
    EXPECT_EQ(taken.text, "amy");
    EXPECT_EQ(changes, 4);
    EXPECT_FALSE(tray->takeNotice(1, eTrayNoticeGroupMess, taken)) << "taken twice";
    EXPECT_EQ(tray->shownPicture(), "h7.png") << "the oldest left shows";
    ASSERT_EQ(tray->notices().size(), 2);
    EXPECT_EQ(tray->notices()[0].kind, eTrayNoticeBuddyMess);
    EXPECT_EQ(tray->notices()[1].kind, eTrayNoticeFriendRequest);

    tray->removeNotices(3, eTrayNoticeBuddyMess); // nothing of it waits
    EXPECT_EQ(changes, 4);
    tray->removeNotices(7, eTrayNoticeBuddyMess);
    EXPECT_EQ(changes, 5);
    tray->clearNotices();
    // Only a clear that empties something is reported; the second clearNotices leaves the count at
    // 6.
    EXPECT_EQ(changes, 6);
    tray->clearNotices();
    EXPECT_EQ(changes, 6);
    EXPECT_EQ(tray->shownPicture(), kOnline);
}

// The line naming a notice in the panel's list and the desktop's notification: who, and what.
TEST_F(TrayTest, EachNoticeIsNamedByWhoItComesFrom) {
    // The group is registered so noticeLine can name it. It is removed at the end because
    // GroupInfoManage is shared by the whole process.
    TGroupInfo group{};
    group.id = 4;
    group.name = u"读书会";
    GroupInfoManage::inst()->addGroup(&group);
    const QString longName = QString(70, QChar(0x5F20)) + QString::fromUtf8("🎉");
    const struct {
        TrayNotice notice;
        QString line;
    } cases[] = {
        {{2, "李四", "", eTrayNoticeBuddyMess}, "李四 发来消息"},
        {{4, "李四", "", eTrayNoticeGroupMess}, "李四 在群 读书会 发言"},
        {{5, "李四", "", eTrayNoticeGroupMess}, "李四 在群 5 发言"}, // a group not (yet) known
        {{101, "王五", "", eTrayNoticeRoomMess}, "王五 在房间 101 发言"},
        {{3, "王五", "", eTrayNoticeFriendRequest}, "王五 请求加你为好友"},
        {{3, "", "", eTrayNoticeFriendRequest}, "用户 3 请求加你为好友"},
        {{3, "王五", "", eTrayNoticeFriendAccepted}, "用户 王五 通过了你的好友请求"},
        {{3, "用户 王五 加入群组 读书会", "", eTrayNoticeMemberJoined}, "用户 王五 加入群组 读书会"},
        // A name from outside stays on one line, bounded, whole characters.
        {{2, "a\nb\tc\x1b[31m", "", eTrayNoticeBuddyMess}, "a b c [31m 发来消息"},
        {{2, longName, "", eTrayNoticeBuddyMess}, QString(63, QChar(0x5F20)) + QChar(0x2026) + " 发来消息"},
        {{2, "🎉 party", "", eTrayNoticeBuddyMess}, "🎉 party 发来消息"},
    };
    // A group is named from the registry, or by its id when unknown, and an empty sender becomes
    // "用户" plus the id. Newline, tab and escape each become a space. A name over the limit keeps
    // 63 characters plus an ellipsis. An emoji stays whole.
    for (const auto& c : cases)
        EXPECT_EQ(noticeLine(c.notice), c.line) << c.notice.text.toStdString();
    GroupInfoManage::inst()->delGroup(4);
}

TEST_F(TrayTest, ContextMenuShowsOrExits) {
    const struct {
        int item; // 0: dismissed
        const char* call;
    } cases[] = {{0, nullptr}, {1, "main menu"}, {2, "exit"}};
    for (const auto& c : cases) {
        owner.calls.clear();
        QStringList items;
        whenPopup([&](QWidget* w) {
            auto* menu = qobject_cast<QMenu*>(w);
            ASSERT_NE(menu, nullptr);
            for (QAction* a : menu->actions())
                items << a->text();
            for (int i = 0; i < c.item; ++i)
                QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, c.item == 0 ? Qt::Key_Escape : Qt::Key_Return);
        });
        // The context click opens the menu. whenPopup's callback reads its two items and makes the
        // choice for this case.
        click(QSystemTrayIcon::Context);
        EXPECT_EQ(items, QStringList({QString::fromUtf8("显示"), QString::fromUtf8("退出")}));
        EXPECT_EQ(owner.calls, c.call ? QStringList({c.call}) : QStringList());
    }
}

// The icon is created as a child of an owner destroyed at once, so the icon goes with it. Adding a
// notice, blinking and destroyIcon must then run without touching the freed icon; the test passes
// by not crashing.
TEST_F(TrayTest, OwnerGoingFirstLeavesNoDanglingIcon) {
    {
        TrayOwner shortLived;
        tray->create(&shortLived,
                     [&shortLived](QSystemTrayIcon::ActivationReason r) { shortLived.onTrayActivate(r); });
    }
    tray->addNotice(1, "a", "a.png", eTrayNoticeBuddyMess);
    tray->blink();
    tray->destroyIcon();
}

} // namespace

#include "TrayIconManagerTest.moc"
