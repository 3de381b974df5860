// Group search, the creation dialogs and the group information dialog, against the real chat
// server.
#include "GroupTestWorld.h"
#include "chat/GroupEditDailog.h"
#include "chat/GroupFindDialog.h"
#include "chat/GroupManageDailog.h"
#include "drossel/NetNotifyManage.h"
#include "drossel/NetServiceG.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace chat_test;

namespace {

class GroupDialogs : public ::testing::Test {
protected:
    // Every test runs against the live login made by the world's constructor; if that login
    // failed, the test stops here instead of reporting unrelated failures.
    void SetUp() override { ASSERT_TRUE(world.loggedIn); }
    // Groups the table says alice owns, up to `count` (group 7 is one of them).
    void ownGroups(int count) {
        // The loop adds count - 1 records with ids 1001 onward, all owned by uid 1. Group 7, which
        // the world already holds, makes up the total; for example, ownGroups(7) adds 1001..1006,
        // so alice owns 7 groups.
        for (int i = 1; i < count; ++i) {
            // The records are added to the local table only; the server never hears of them. They
            // only change the counts the dialogs show and check.
            TGroupInfo g = groupRecord(1000 + i, 1, u"alice", u"g");
            GroupInfoManage::inst()->addGroup(&g);
        }
    }
    // Nothing new arrived for alice once the server answered everything sent before.
    bool nothingCreated() { return world.roundTrip() && world.created.empty(); }

    // The world is built before each test and torn down after it. Its teardown clears both tables
    // and the window registries, so no state leaks from one test into the next.
    GroupWorld world;
};

TEST_F(GroupDialogs, SearchListsGroupsAsTextAndJoinsOnlyNewOnes) {
    auto* dialog = new GroupFindDialog();
    QPointer<GroupFindDialog> alive(dialog);
    EXPECT_EQ(dialog->searchEdit()->maxLength(), 20);
    // With an empty text the server returns the four kind-1 groups of the site table (7, 8, 9 and
    // 10); room 101 is not among them.
    dialog->onSearch(); // the empty text, as the panel runs it on opening
    ASSERT_TRUE(pump([&] { return dialog->resultList()->count() == 4; }));
    GroupFindListItem* dave = nullptr;
    GroupFindListItem* tech = nullptr;
    // The rows are looked up by group id, so the test does not depend on the order the server
    // answers in.
    for (int i = 0; i < 4; ++i) {
        GroupFindListItem* row = dialog->result(i);
        if (row->groupId() == 9)
            dave = row;
        if (row->groupId() == 7)
            tech = row;
    }
    ASSERT_TRUE(dave && tech);
    // The name label is plain text, so group 7's markup name appears literally instead of being
    // rendered.
    EXPECT_EQ(tech->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(tech->nameLabel()->text(), "<i>Tech</i>");
    // The introduction is rich text wrapped in a grey font tag, but the group's own text has its
    // angle brackets escaped, so dave's script tag shows as characters.
    EXPECT_EQ(dave->introductionLabel()->text(),
              "<font color=#aaaaaa>dave &lt;script&gt;x&lt;/script&gt;</font>");

    // Already a member: told so, nothing sent.
    QTest::mouseClick(tech->joinButton(), Qt::LeftButton);
    // The check is made locally against the table, which lists group 7, so exactly one message
    // appears and no request goes out.
    EXPECT_EQ(world.messages, QStringList{QStringLiteral("你已加入了该群!")});
    EXPECT_TRUE(nothingCreated());
    QTest::mouseClick(dave->joinButton(), Qt::LeftButton);
    EXPECT_EQ(world.messages.last(), QStringLiteral("请求已发出!"));
    // Joining group 9 makes the server send alice a new-group record; that record is what reaches
    // the created list.
    ASSERT_TRUE(pump([&] { return world.created.size() == 1; }));
    EXPECT_EQ(world.created[0].id, 9);

    // A new search empties the list; a text finds by name.
    dialog->searchEdit()->setText("bob");
    dialog->onSearch();
    // The old rows are removed as soon as the search is sent, before the server's answer arrives.
    EXPECT_EQ(dialog->resultList()->count(), 0);
    ASSERT_TRUE(pump([&] { return dialog->resultList()->count() == 1; }));
    EXPECT_EQ(dialog->result(0)->groupId(), 8);

    // Closed, the window takes no more answers.
    const uint32_t handle = NetNotifyManage::inst()->handleOf(dialog);
    dialog->close();
    EXPECT_FALSE(NetNotifyManage::inst()->isRegistered(handle));
    // Closing only schedules the deletion; flushing the deferred deletes is what lets the QPointer
    // become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

TEST_F(GroupDialogs, CreationWithinTheQuotaSendsOneRequest) {
    // Alice ends up owning 7 groups. The label then reports 3 left, which puts the quota at 10.
    ownGroups(7);
    auto* dialog = new GroupEditDailog();
    QPointer<GroupEditDailog> alive(dialog);
    dialog->setCreator(u"alice");
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("新建群组"));
    EXPECT_EQ(dialog->labelCount->text(), QStringLiteral("你当前还可以创建3个群"));
    EXPECT_EQ(dialog->labelUsername->text(), "alice");
    dialog->show();
    QTest::keyClicks(dialog->editGroupName, "abcdefghijk");
    // The name editor keeps 10 characters, so the eleventh key is dropped.
    EXPECT_EQ(dialog->editGroupName->text(), "abcdefghij");
    // 1022 characters pass the introduction check; the next test shows that 1023 is refused.
    dialog->editGroupInfo->setPlainText(QString(1022, 'i'));
    dialog->editGroupNounce->setPlainText("notice");
    dialog->onOk();
    // No message means every local check passed before the request was sent.
    EXPECT_TRUE(world.messages.isEmpty());
    ASSERT_TRUE(pump([&] { return world.created.size() == 1; }));
    EXPECT_EQ(world.created[0].kind, eGroupRoomGroup);
    EXPECT_EQ(world.created[0].ownerUid, 1);
    EXPECT_EQ(std::u16string(drossel::textOf(world.created[0].name)), u"abcdefghij");
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // After a full round trip there is still exactly one new record, so a single OK sent a single
    // create request.
    EXPECT_TRUE(world.roundTrip());
    EXPECT_EQ(world.created.size(), 1u);
    // If the dialog has already deleted itself, data() returns null and this delete does nothing.
    delete alive.data();
}

TEST_F(GroupDialogs, CreationChecksComeInOrderAndRefuseWithoutSending) {
    struct Case {
        int owned;
        QString name, intro, notice;
        QString message;
    };
    // 1023 characters is one past the longest introduction or notice that creation accepts.
    const QString longText(1023, 'x');
    // In each case the later fields would also fail. Seeing only the first message shows the order
    // of the checks: quota, then name, then introduction, then notice.
    const Case cases[] = {
        {10, "name", "", "", QStringLiteral("抱歉,你不能再创建更多的群!")},
        {1, "", longText, longText, QStringLiteral("请填写群组名称!")},
        {1, "name", longText, longText, QStringLiteral("群说明太长,请删减后再保存!")},
        {1, "name", "", longText, QStringLiteral("群公告太长,请删减后再保存!")},
    };
    for (const Case& c : cases) {
        // Clearing the table each time stops counts carrying over from one case to the next. Group
        // 7 is added back because ownGroups counts on it: with owned 10, alice holds 1001..1009
        // plus 7, which is exactly the quota.
        GroupInfoManage::inst()->clear();
        ownGroups(c.owned);
        TGroupInfo tech = groupRecord(7, 1, u"alice", u"Tech");
        GroupInfoManage::inst()->addGroup(&tech);
        // Clearing the messages lets each case expect exactly one message, its own.
        world.messages.clear();
        GroupEditDailog dialog;
        dialog.setCreator(u"alice");
        dialog.editGroupName->setText(c.name);
        dialog.editGroupInfo->setPlainText(c.intro);
        dialog.editGroupNounce->setPlainText(c.notice);
        dialog.onOk();
        EXPECT_EQ(world.messages, QStringList{c.message}) << c.message.toStdString();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
    }
    // None of the four refusals sent anything to the server.
    EXPECT_TRUE(nothingCreated());

    // Owning more than the quota shows none left, not a negative number.
    ownGroups(12);
    GroupEditDailog over;
    EXPECT_EQ(over.labelCount->text(), QStringLiteral("你当前还可以创建0个群"));
}

TEST_F(GroupDialogs, RoomCreationCountsRoomsAndSendsKindTwo) {
    // Rooms 500..509 go into the room table, which is counted apart from the group table; the
    // group quota plays no part here.
    for (int i = 0; i < 10; ++i) {
        TGroupInfo room = groupRecord(500 + i, 1, u"alice", u"r", eGroupRoomRoom);
        RoomInfoManage::inst()->addGroup(&room);
    }
    {
        // The scope destroys this dialog before the next one is built, so the second dialog
        // computes its own count from the changed table.
        RoomEditDailog full;
        EXPECT_EQ(full.windowTitle(), QStringLiteral("新建房间"));
        EXPECT_EQ(full.labelCount->text(), QStringLiteral("你当前还可以创建0个房间"));
        full.editGroupName->setText("r");
        // A name is filled in so that the quota check is the one that fails.
        full.onOk();
        EXPECT_EQ(world.messages, QStringList{QStringLiteral("抱歉,你不能再创建更多的房间!")});
        full.editGroupName->clear();
        // With room 500 gone, alice owns 9 rooms, so the quota check passes; the cleared name then
        // gives the name message.
        RoomInfoManage::inst()->delGroup(500);
        full.onOk();
        EXPECT_EQ(world.messages.last(), QStringLiteral("抱歉,请填写房间名称!"));
    }
    RoomEditDailog dialog;
    // Nine rooms against a quota of 10 leaves 1, and the dialog computes this when it is
    // constructed.
    EXPECT_EQ(dialog.labelCount->text(), QStringLiteral("你当前还可以创建1个房间"));
    dialog.setCreator(u"alice");
    dialog.editGroupName->setText(QStringLiteral("新房间"));
    dialog.onOk();
    ASSERT_TRUE(pump([&] { return world.created.size() == 1; }));
    EXPECT_EQ(world.created[0].kind, eGroupRoomRoom);
}

TEST_F(GroupDialogs, InformationIsEditableByTheOwnerOnly) {
    auto* owner = new GroupManageDailog();
    owner->setGroupId(7);
    owner->show();
    EXPECT_TRUE(owner->isEditable());
    EXPECT_TRUE(owner->editGroupName->isEnabled());
    EXPECT_TRUE(owner->btnOk->isVisible());
    EXPECT_EQ(owner->editGroupName->text(), "<i>Tech</i>");
    EXPECT_EQ(owner->editIntroduction->toPlainText(), "<b>intro</b> & more");
    // The group id label is rich text: the id sits inside a white span.
    EXPECT_EQ(owner->labelGroupid->text(), "<span style=\"color:#FFFFFF;\">7</span>");
    delete owner;

    // carol's name is markup: shown as text.
    GroupManageDailog member;
    member.setGroupId(10);
    member.show();
    EXPECT_FALSE(member.isEditable());
    EXPECT_FALSE(member.editGroupName->isEnabled());
    EXPECT_FALSE(member.editNounce->isEnabled());
    EXPECT_FALSE(member.btnOk->isVisible());
    // The owner's name is escaped before it goes into the white span, so carol's bold tag is shown
    // as text.
    EXPECT_EQ(member.labelUsername->text(), "<span style=\"color:#FFFFFF;\">&lt;b&gt;carol&lt;/b&gt;</span>");

    // A group the table does not hold: read-only, and nothing is sent for it (shown through a
    // QWidget pointer, the form is filled all the same).
    GroupManageDailog unknown;
    unknown.setGroupId(99);
    static_cast<QWidget&>(unknown).show();
    EXPECT_FALSE(unknown.btnOk->isVisible());
    EXPECT_FALSE(unknown.editGroupName->isEnabled());
    // Neither read-only dialog sends a save request; nothingCreated confirms this after a round
    // trip.
    unknown.onBtnOk();
    member.onBtnOk();
    EXPECT_TRUE(nothingCreated());
    // Opening a window for an unknown id does not add a record for it to the table.
    EXPECT_EQ(GroupInfoManage::inst()->getGroup(99), nullptr);
}

TEST_F(GroupDialogs, SavingChecksLengthsThenSendsAndUpdatesTheTable) {
    // 1023 characters is one past the longest notice or introduction the group dialog accepts.
    const QString notice(1023, 'n');
    struct Case {
        QString name, notice, intro, message;
    };
    // Names of 49 characters are refused and 48 accepted. When both the notice and the
    // introduction are too long, only the notice message appears, so the notice is checked first.
    const Case cases[] = {
        {QString(49, 'a'), "", "", QStringLiteral("名称太长,请删减后再保存!")},
        {"a", notice, notice, QStringLiteral("公告内容太长,请删减后再保存!")},
        {"a", "", notice, QStringLiteral("简介内容太长,请删减后再保存!")},
    };
    for (const Case& c : cases) {
        world.messages.clear();
        GroupManageDailog dialog;
        dialog.setGroupId(7);
        dialog.show();
        dialog.editGroupName->setText(c.name);
        dialog.editNounce->setPlainText(c.notice);
        dialog.editIntroduction->setPlainText(c.intro);
        dialog.onBtnOk();
        EXPECT_EQ(world.messages, QStringList{c.message});
    }
    EXPECT_TRUE(nothingCreated());
    // The refused saves left the stored record untouched.
    EXPECT_EQ(GroupInfoManage::inst()->getGroup(7)->name, u"<i>Tech</i>");

    auto* dialog = new GroupManageDailog();
    QPointer<GroupManageDailog> alive(dialog);
    dialog->setGroupId(7);
    dialog->show();
    dialog->editGroupName->setText(QString(48, 'N'));
    dialog->editIntroduction->setPlainText("new intro");
    dialog->editNounce->setPlainText("new notice");
    QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
    // The table is updated as soon as the button is clicked, before any answer from the server, so
    // it is read without pumping.
    const TGroupInfo* stored = GroupInfoManage::inst()->getGroup(7);
    EXPECT_EQ(stored->name, std::u16string(48, u'N'));
    EXPECT_EQ(stored->intro, u"new intro");
    EXPECT_EQ(stored->notice, u"new notice");
    EXPECT_EQ(stored->ownerUid, 1);
    // The server took the edit: the members are sent the new record.
    ASSERT_TRUE(pump([&] { return world.created.size() == 1; }));
    EXPECT_EQ(std::u16string(drossel::textOf(world.created[0].notice)), u"new notice");
    // A successful save closes the dialog and schedules its deletion; flushing the deferred
    // deletes destroys it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());

    // A window opened afterwards shows the new texts.
    GroupDlgMange::instance()->showDlg(7, true);
    // The new window fills its labels from the updated table entry.
    EXPECT_EQ(GroupDlgMange::instance()->window(7)->labelNounce()->text(), "new notice");
}

TEST_F(GroupDialogs, TheServerRefusesEditsAndRemovalsByOthersThanTheOwner) {
    GroupWorld::Peer bob(world, 2, u"bob");
    ASSERT_TRUE(bob.ok);
    // bob names alice as the owner; the server goes by who is logged in.
    bob.link.requests->sendEditGroup(0, u"alice", u"taken", u"", u"", false, eGroupRoomGroup, 7);
    // Carol (uid 3), a member of group 7, would be removed if the server accepted this; that
    // removal would send alice a group-change packet.
    bob.link.requests->sendGroupOpera(2, 7, u"bob", eGroupOperaRemoveMember, 3);
    ASSERT_TRUE(bob.roundTrip());
    EXPECT_TRUE(nothingCreated());
    // Alice received no group-change packet at all, so the removal of carol did not happen.
    EXPECT_EQ(world.seen[drossel::ePackGroupChange], 0);
}

} // namespace
