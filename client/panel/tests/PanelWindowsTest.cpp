// The module settings, room information and QQ chat loader windows.
#include "PanelFixture.h"
#include "StoreSupport.h"

#include "core/LocalDataStore.h"
#include "core/SessionInfo.h"
#include "panel/ModuleSetDialog.h"
#include "panel/QQChatLoadDialog.h"
#include "panel/RoomManageDialog.h"

#include "httplib.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>

#include <thread>

using namespace panel_test;

namespace {

// Runs the deferred deletions (the test is not inside an event loop) and tells whether the
// window went.
template <class W> bool gone(const QPointer<W>& window) {
    // QPointer becomes null only once the object is really destroyed, so this returns true only
    // after the deleteLater call has run. Inside pump it is checked again on every pass, until the
    // deadline.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window.isNull();
}

// ---- module settings ----

class ModuleSettings : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        reopenStore();
        store = LocalDataStore::instance();
        // Every module is disabled but marked as shown, so only the three rows enabled below are
        // listed, and they all start ticked.
        store->exec("update module set enable=0, show=1");
        // Three listed modules with orders that are not 1..n; module 7 is not enabled.
        for (auto [id, order] : {std::pair{4, 10}, std::pair{5, 20}, std::pair{1, 30}})
            store->exec("update module set enable=1, m_order=? where id=?", {order, id});
    }
    void TearDown() override {
        // Puts every row back to enabled, shown and ordered by id, so later tests start from the
        // same table whatever this test changed.
        store->exec("update module set enable=1, show=1, m_order=id");
        PanelFixture::TearDown();
    }
    // getEnabledModules returns only enabled rows; id 7 therefore never appears here.
    std::vector<std::pair<int, int>> table() { // (id, order) of the enabled rows in order
        std::vector<StModuleData> modules;
        store->getEnabledModules(modules);
        std::vector<std::pair<int, int>> out;
        for (const StModuleData& m : modules)
            out.emplace_back(m.id, m.order);
        return out;
    }
    // Returns false both for a module that is hidden and for one that is not listed at all.
    bool shown(int id) {
        std::vector<StModuleData> modules;
        store->getEnabledModules(modules);
        for (const StModuleData& m : modules)
            if (m.id == id)
                return m.show;
        return false;
    }
    LocalDataStore* store = nullptr;
};

TEST_F(ModuleSettings, MovesRenumberEveryRowAndKeepTheNeighboursInPlace) {
    auto* dialog = new ModuleSetDialog(nullptr);
    QPointer<ModuleSetDialog> guard(dialog);
    QSignalSpy updated(dialog, &ModuleSetDialog::sig_update_module);
    // Three rows are listed: ids 4, 5 and 1. Module 7 is missing because it is disabled.
    ASSERT_EQ(dialog->list()->count(), 3);

    dialog->onBtnUp(); // nothing selected
    dialog->list()->setCurrentRow(0);
    dialog->onBtnUp(); // first row up
    EXPECT_EQ(updated.count(), 0);
    // Moves that change nothing emit no signal and do not renumber: the orders are still 10, 20
    // and 30.
    EXPECT_EQ(table(), (std::vector<std::pair<int, int>>{{4, 10}, {5, 20}, {1, 30}}));

    dialog->list()->setCurrentRow(2);
    dialog->onBtnUp();
    EXPECT_EQ(updated.count(), 1);
    // Moving row 2 (id 1) up swaps it with id 5, and every listed row is renumbered 1..3 in its
    // new position. A single move sends one sig_update_module.
    EXPECT_EQ(table(), (std::vector<std::pair<int, int>>{{4, 1}, {1, 2}, {5, 3}}));
    EXPECT_TRUE(dialog->list()->selectedItems().isEmpty()) << "a move reloads without selection";

    dialog->list()->setCurrentRow(2);
    dialog->onBtnDown(); // last row down
    EXPECT_EQ(updated.count(), 1);

    // An unsaved untick shows ticked again after another row moved, unless it was moved.
    dialog->row(0)->checkBox()->setChecked(false);
    dialog->row(2)->checkBox()->setChecked(false);
    dialog->list()->setCurrentRow(1);
    dialog->onBtnDown(); // moves rows 1 and 2
    EXPECT_TRUE(dialog->row(0)->isChecked());
    EXPECT_TRUE(shown(4));
    // The moved row's untick was saved with the move, so module 5 is now hidden. Row 0 was not
    // moved; it was reloaded from the table, where it is still shown.
    EXPECT_FALSE(shown(5));
    EXPECT_EQ(table(), (std::vector<std::pair<int, int>>{{4, 1}, {5, 2}, {1, 3}}));

    dialog->row(0)->checkBox()->setChecked(false);
    dialog->onBtnOk();
    // OK saves the tick and adds one more signal, after the two moves, for three in all; the
    // orders stay unchanged.
    EXPECT_EQ(updated.count(), 3);
    EXPECT_FALSE(shown(4));
    EXPECT_EQ(table(), (std::vector<std::pair<int, int>>{{4, 1}, {5, 2}, {1, 3}}));
    std::vector<StModuleData> all;
    store->getEnabledModules(all);
    for (const StModuleData& m : all)
        EXPECT_NE(m.id, 7) << "a module not enabled is not listed";
    dialog->close();
    // Closing schedules the window's deletion; pump runs the event loop until the QPointer is
    // cleared.
    EXPECT_TRUE(pump([&] { return gone(guard); }));
}

// ---- room information ----

class RoomInfo : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        SessionInfo::instance()->setUid(kOwnUid);
        TGroupInfo room;
        room.id = 77;
        room.kind = eGroupRoomRoom;
        room.ownerUid = kOwnUid;
        // The owner's name contains markup so that the test can check it is escaped in the label
        // but stored unchanged.
        room.ownerName = u"张三<b>";
        room.name = u"大厅";
        room.intro = u"简介";
        room.notice = u"公告";
        RoomInfoManage::inst()->addGroup(&room);
        // The same record is reused for room 78; only the id and the owner (uid 9) differ, so room
        // 78 is not the user's.
        room.id = 78;
        room.ownerUid = 9;
        RoomInfoManage::inst()->addGroup(&room);
    }
    RoomManageDialog* open(int id) {
        auto* dialog = new RoomManageDialog(nullptr);
        // The group id is set before show, because the edit state checked in the tests depends on
        // that room.
        dialog->setGroupId(id);
        dialog->show();
        return dialog;
    }
};

TEST_F(RoomInfo, OnlyTheOwnerOfAKnownRoomMayEdit) {
    // 78 is another member's room and 404 is a room the table does not know; both must open
    // read-only.
    for (int id : {78, 404}) {
        QPointer<RoomManageDialog> dialog = open(id);
        EXPECT_FALSE(dialog->nameEdit()->isEnabled()) << id;
        EXPECT_FALSE(dialog->introEdit()->isEnabled());
        EXPECT_FALSE(dialog->noticeEdit()->isEnabled());
        EXPECT_TRUE(dialog->saveButton()->isHidden());
        // OK on a read-only window must leave the stored name of room 77 as it was.
        dialog->onBtnOk();
        EXPECT_EQ(QString::fromStdU16String(RoomInfoManage::inst()->getGroup(77)->name), "大厅");
        dialog->onCloseWin();
        EXPECT_TRUE(pump([&] { return gone(dialog); }));
    }
    QPointer<RoomManageDialog> own = open(77);
    EXPECT_TRUE(own->nameEdit()->isEnabled());
    EXPECT_FALSE(own->saveButton()->isHidden());
    EXPECT_EQ(own->nameEdit()->text(), "大厅");
    EXPECT_EQ(own->introEdit()->toPlainText(), "简介");
    EXPECT_EQ(own->roomLabel()->text(), "<span style=\"color:#FFFFFF;\">77</span>");
    // The owner's name is shown escaped, and sent as the plain name.
    EXPECT_EQ(own->ownerLabel()->text(), "<span style=\"color:#FFFFFF;\">张三&lt;b&gt;</span>");
    own->onCloseWin();
    EXPECT_TRUE(pump([&] { return gone(own); }));
}

TEST_F(RoomInfo, LimitsAreCheckedNoticeFirstAndSavingClosesAfterTheClick) {
    QPointer<RoomManageDialog> dialog = open(77);
    struct Case {
        int name;
        int intro;
        int notice;
        const char* message; // null: saved
    };
    // The texts show the limits: a name of up to 48 characters and an intro and notice of up to
    // 1022 characters are accepted, and one more is refused. In the second case both texts are too
    // long, but the notice message is the one shown, so the notice is checked first.
    const Case cases[] = {
        {49, 1, 1, "名称太长,请删减后再保存!"},
        {1, 1023, 1023, "公告内容太长,请删减后再保存!"},
        {1, 1023, 1, "简介内容太长,请删减后再保存!"},
        {48, 1022, 1022, nullptr},
    };
    for (const Case& c : cases) {
        dialog->nameEdit()->setText(QString(c.name, QChar(u'名')));
        dialog->introEdit()->setPlainText(QString(c.intro, 'i'));
        dialog->noticeEdit()->setPlainText(QString(c.notice, 'n'));
        // The text is shared because the answering callback runs later, from answerModal, while
        // the save click is still inside the message box.
        auto said = std::make_shared<QString>();
        if (c.message)
            answerModal([said](QWidget* box) {
                for (QLabel* label : box->findChildren<QLabel*>())
                    *said += label->text();
                // Pressing the box's 确定 button ends the modal box, so that the save click can
                // return.
                clickButton(box, "确定");
            });
        dialog->saveButton()->click();
        if (c.message) {
            EXPECT_TRUE(said->contains(QString::fromUtf8(c.message))) << said->toStdString();
            ASSERT_FALSE(dialog.isNull()) << "a refused save keeps the window";
        }
    }
    // Saved: the table holds the new texts, and the window goes after its click returned.
    const TGroupInfo* room = RoomInfoManage::inst()->getGroup(77);
    EXPECT_EQ(room->name.size(), 48u);
    EXPECT_EQ(room->intro.size(), 1022u);
    // The save writes the new name, intro and notice but keeps the owner's name exactly as it was,
    // markup and all.
    EXPECT_EQ(room->ownerName, u"张三<b>");
    EXPECT_TRUE(pump([&] { return gone(dialog); }));
}

// ---- QQ chat loader ----

class QQChatLoad : public PanelFixture {};

TEST_F(QQChatLoad, LoadsOnlyAKnownBuddysNumberAndHidesAtTheEndOfTheLoad) {
    // Buddy 32's QQ number carries query characters, so a number that would add its own uin
    // parameter must be refused.
    BuddyInfoManage::inst()->addBuddy(31, u"qq友", 10, u"", u"", 0, u"", u"", u"123456");
    BuddyInfoManage::inst()->addBuddy(32, u"坏号", 10, u"", u"", 0, u"", u"", u"12&uin=9");
    QPointer<QQChatLoadDialog> dialog = new QQChatLoadDialog(nullptr);
    dialog->show();
    WCHAR address[CHtmlViewExport::UrlBufferUnits] = {};
    // Uid 404 is not a known buddy and buddy 32's number is refused; in both cases nothing is
    // loaded, so the view's address stays empty.
    for (int uid : {404, 32}) {
        dialog->loadChat(uid);
        dialog->view()->getUrl(address);
        EXPECT_EQ(std::u16string(address), u"") << uid;
    }

    // Events other than the end of a load leave the window as it is.
    for (int kind :
         {eWebViewBeforeNavigate, eWebViewNewWindow2, eWebViewTitleChange, eWebViewStatusTextChange}) {
        WebViewEvent event;
        event.kind = kind;
        // The handler is given a writable cancel flag, as a real view event would carry.
        std::int32_t cancel = 0;
        event.cancel = &cancel;
        LRESULT result = 0;
        EXPECT_FALSE(
            dialog->winEvent(QQChatLoadDialog::ViewNotifyMessage, reinterpret_cast<WPARAM>(&event), &result));
    }
    spin(50);
    EXPECT_TRUE(dialog->isVisible());

    for (int kind : {eWebViewNavigateError, eWebViewDocumentComplete}) {
        dialog->show();
        WebViewEvent event;
        event.kind = kind;
        // sendMessage delivers the event synchronously, so the visibility check right after it
        // still sees the window shown.
        platform::sendMessage(dialog->handle(), QQChatLoadDialog::ViewNotifyMessage,
                              reinterpret_cast<WPARAM>(&event), 0);
        // Hidden on the next pass of the event loop, not deleted.
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(pump([&] { return !dialog->isVisible(); })) << kind;
        ASSERT_FALSE(dialog.isNull());
    }
    // Hiding does not destroy the dialog, so the test deletes it itself.
    delete dialog.data();
}

TEST_F(QQChatLoad, LoadsTheChatPageOfTheBuddysNumberAndHidesWhenItIsIn) {
    // The chat host is a setting: here a loopback server that serves the chat page.
    httplib::Server qq;
    std::string asked;
    // The handler keeps the uin parameter so the test can check which number was asked for.
    qq.Get("/msgrd", [&](const httplib::Request& req, httplib::Response& res) {
        asked = req.get_param_value("uin");
        res.set_content("<html><body>QQ</body></html>", "text/html");
    });
    const int port = qq.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until stop, so it runs on its own thread; stop followed by join at
    // the end ends that thread.
    std::thread serve([&] { qq.listen_after_bind(); });
    testing_support::TempDir dir;
    testing_support::writeFile(dir.file("config.ocx"),
                               "[Other]\r\nQQChatHost=http://127.0.0.1:" + std::to_string(port) + "/\r\n");
    const QString old = QDir::currentPath();
    // The dialog is made while the temporary folder is the working directory, which is where
    // config.ocx with the chat host was just written.
    QDir::setCurrent(QString::fromStdString(dir.path()));
    BuddyInfoManage::inst()->addBuddy(31, u"qq友", 10, u"", u"", 0, u"", u"", u"123456");
    QPointer<QQChatLoadDialog> dialog = new QQChatLoadDialog(nullptr);
    dialog->show();
    dialog->loadChat(31);
    // The window hides itself once the served page has finished loading, so becoming hidden marks
    // the end of the load.
    EXPECT_TRUE(pump([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(asked, "123456");
    ASSERT_FALSE(dialog.isNull()) << "hidden, not deleted";
    delete dialog.data();
    // The previous working directory is restored before the server stops, so later tests do not
    // read this config.ocx.
    QDir::setCurrent(old);
    qq.stop();
    serve.join();
}

} // namespace
