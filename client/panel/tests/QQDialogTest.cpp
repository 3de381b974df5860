// The main panel window against the forum stand-in: its header from the forum's replies, the
// counters, the state menu, closing, the mini page through Talvik, and the search box.
#include "PanelFixture.h"
#include "StoreSupport.h"

#include "core/AboutDialog.h"
#include "core/ClientSettings.h"
#include "core/LocalDataStore.h"
#include "core/SessionInfo.h"
#include "core/TrayIconManager.h"
#include "forum/ForumWebDialogs.h"
#include "forum/PopBoxManage.h"
#include "httplib.h"
#include "panel/DesktopDialog.h"
#include "panel/MiniPage.h"
#include "panel/QQChildDialog.h"
#include "panel/QQDialog.h"
#include "vantor/QQHideHelper.h"
#include "vantor/QQTree.h"
#include "vantor/QSkinButton.h"
#include "vantor/QSkinLabel.h"
#include "vantor/SkinTheme.h"

#include "testing/QtTestSupport.h"
#include "testing/StoreFaults.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace panel_test;

namespace {

// Runs the test inside `dir` (the panel starts its sibling programs from the working folder).
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir) : m_old(QDir::currentPath()) {
        QDir::setCurrent(QString::fromStdString(dir));
    }
    ~ScopedCwd() { QDir::setCurrent(m_old); }

private:
    QString m_old;
};

void writeScript(const std::string& path, const std::string& body) {
    testing_support::writeFile(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

class MainPanel : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        reopenStore();
        SessionInfo::instance()->setToolsMode(false);
        SessionInfo::instance()->setGroupId(10);
        gLoginUserName = QString::fromUtf8(kOwnName);
        gLoginUid = kOwnUid;
    }
    void TearDown() override {
        QList<QPointer<QWidget>> opened;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<PromptPmDialog*>(w))
                opened.append(w);
        for (const QPointer<QWidget>& w : opened)
            delete w.data();
        panel.reset();
        PanelFixture::TearDown();
    }
    void build() {
        panel = std::make_unique<QQDialog>(nullptr);
        panel->miniTimer()->stop();
    }
    // Puts text into the search line as typing would (a key released after it), then waits for
    // the pause.
    void type(const QString& text) {
        panel->searchLine()->insert(text);
        QTest::keyClick(panel->searchLine(), Qt::Key_End);
        ASSERT_TRUE(pump([&] { return !panel->searchTimer()->isActive(); }));
    }
    std::vector<int> resultRows() {
        std::vector<int> ids;
        if (QQTreeTeam* team = panel->searchTree()->getTeam(1))
            for (const QQTreeItem* item : team->items())
                ids.push_back(item->getId());
        return ids;
    }
    int selectedRow() {
        int team = 0;
        int item = 0;
        panel->searchTree()->getSelectItem(team, item);
        return item;
    }

    std::unique_ptr<QQDialog> panel;
};

TEST_F(MainPanel, FillsItsHeaderFromTheForumReplies) {
    startServers({});
    SessionInfo::instance()->setGroupId(1);
    build();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(panel->geometry(), QRect(area.width() - 274 - 30, (area.height() - 580) / 2, 274, 580));
    EXPECT_EQ(panel->nameLabel()->text(), QString::fromUtf8(kOwnName));
    EXPECT_FALSE(panel->onlineButton()->isHidden()) << "forum group 1 manages who is online";
    EXPECT_TRUE(pump([&] { return panel->nameLabel()->text() == QString::fromUtf8("张三  (注册会员)"); }));
    // The site has the tools plug-in: its check answers empty, and the tools box shows.
    EXPECT_TRUE(pump([&] { return !panel->toolsButton()->isHidden(); }));
    EXPECT_EQ(panel->stateImage(), "Skins/Status/imoffline.png");
}

// The member name and group title of the forum's reply are text: markup in them shows as it is
// (the skinned label draws its text itself, never as markup).
TEST_F(MainPanel, TheForumsNameAndGroupTitleShowAsText) {
    testing_support::TempDir dir;
    QImage(40, 40, QImage::Format_RGB32).save(QString::fromStdString(dir.file("p.png")));
    const QString name = markupText(QString::fromStdString(dir.file("p.png")));
    data = makeSite({});
    for (sitedata::User& user : data.users)
        if (user.uid == kOwnUid)
            user.username = name.toStdString();
    ASSERT_NO_FATAL_FAILURE(startForum());
    SessionInfo::instance()->setLoginInfo(name, QString::fromUtf8(kOwnPassword));
    build();
    ASSERT_TRUE(pump([&] { return panel->nameLabel()->text().startsWith(name + "  ("); }))
        << panel->nameLabel()->text().toStdString();
    EXPECT_FALSE(labelShowsMarkup(panel->nameLabel()));
}

TEST_F(MainPanel, ToolsBoxStaysHiddenWhenTheCheckAnswersAPage) {
    data = makeSite({});
    data.site.insert("tools", false);
    ASSERT_NO_FATAL_FAILURE(startForum());
    build();
    EXPECT_TRUE(pump([&] { return panel->nameLabel()->text().contains("注册会员"); }));
    spin(100);
    EXPECT_TRUE(panel->toolsButton()->isHidden());
    EXPECT_TRUE(panel->onlineButton()->isHidden());
}

TEST_F(MainPanel, CountersStateAndClosing) {
    build();
    // Connected as the controller connects it: (messages, reminders).
    QObject::connect(PopBoxManage::instance(), &PopBoxManage::sig_new_pm, panel.get(), &QQDialog::onSetPm);
    emit PopBoxManage::instance()->sig_new_pm(3, 5);
    PopBoxManage::destroy();
    EXPECT_EQ(panel->pmText(), "3");
    EXPECT_EQ(panel->promptText(), "5");
    panel->onBtnPrompt();
    EXPECT_EQ(panel->promptText(), "0");
    EXPECT_EQ(panel->pmText(), "3");
    panel->onBtnPm();
    EXPECT_EQ(panel->pmText(), "0");

    panel->setOnline(true);
    EXPECT_EQ(panel->stateImage(), "Skins/Status/imonline.png");
    panel->setOnline(false);
    EXPECT_EQ(panel->stateImage(), "Skins/Status/imoffline.png");

    QSignalSpy closed(panel.get(), &QQDialog::sig_close);
    QSignalSpy loggedOut(panel.get(), &QQDialog::sig_loginOut);
    panel->runStateMenu(0);
    EXPECT_EQ(closed.count(), 0);
    panel->runStateMenu(1);
    EXPECT_EQ(closed.count(), 1);
    panel->runMainMenu(2);
    EXPECT_EQ(loggedOut.count(), 1);

    // From the caption: outside tools mode the panel asks the controller to end, once.
    panel->QWidget::show();
    panel->onCloseWin();
    EXPECT_EQ(closed.count(), 2);
    EXPECT_TRUE(panel->isVisible());
    SessionInfo::instance()->setToolsMode(true);
    panel->onCloseWin();
    EXPECT_EQ(closed.count(), 2);
    EXPECT_FALSE(panel->isVisible());
    // Minimised, it hides into the tray where there is one, else it waits in the task bar.
    panel->QWidget::show();
    panel->onMinWin();
    EXPECT_EQ(panel->isVisible(), !TrayIconManager::hasTray());
    EXPECT_EQ(panel->isMinimized(), !TrayIconManager::hasTray());
}

// The settings file is the working folder's: the test's own, so that nothing is written where
// the tests run. A file that cannot be written is said so.
TEST_F(MainPanel, ClearCacheIsSetAndSaid) {
    testing_support::TempDir dir;
    testing_support::writeFile(dir.file("config.ocx"), "[Client]\r\nClearCache=0\r\n");
    ScopedCwd cwd(dir.path());
    build();
    const auto runSaying = [&] {
        QString said;
        answerModal([&](QWidget* box) {
            for (QLabel* label : box->findChildren<QLabel*>())
                said += label->text();
            clickButton(box, "确定");
        });
        panel->runMainMenu(3);
        return said;
    };
    {
        testing_support::ReadOnlyPath readOnly(dir.file("config.ocx"));
        if (readOnly.holds()) {
            EXPECT_TRUE(runSaying().contains("设置失败"));
            EXPECT_FALSE(ClientSettings::instance()->isClearCache());
        }
    }
    EXPECT_TRUE(runSaying().contains("已设置,重启软件后生效!"));
    EXPECT_TRUE(ClientSettings::instance()->isClearCache());
}

TEST_F(MainPanel, MiniPageStartsTalvikOnceWithTheAddressOnItsInput) {
    startServers({});
    testing_support::TempDir dir;
    // A stand-in Talvik that records its arguments, its input and its command line.
    writeScript(dir.file("Talvik"), "printf '%s\\n' \"$@\" > args.tmp\ncat > input.tmp\n"
                                    "tr '\\0' ' ' < /proc/$$/cmdline > cmdline.tmp\n"
                                    "echo run >> runs.txt\nmv args.tmp args.txt; mv input.tmp input.txt; "
                                    "mv cmdline.tmp cmdline.txt\n");
    ScopedCwd cwd(dir.path());
    build();
    panel->miniTimer()->start(20);
    ASSERT_TRUE(pump([&] { return std::filesystem::exists(dir.file("cmdline.txt")); }));
    const std::string url = SessionInfo::instance()->getPluginUrl("mini").toStdString();
    EXPECT_EQ(testing_support::readFile(dir.file("args.txt")), "mini\n0\n") << "and the client's slot";
    EXPECT_EQ(testing_support::readFile(dir.file("input.txt")), url + "\n");
    EXPECT_EQ(testing_support::readFile(dir.file("cmdline.txt")).find("password"), std::string::npos);
    EXPECT_NE(url.find("password"), std::string::npos);
    spin(150);
    EXPECT_EQ(testing_support::readFile(dir.file("runs.txt")), "run\n");
    EXPECT_FALSE(panel->miniTimer()->isActive());

    // In tools mode the timer starts nothing.
    std::filesystem::remove(dir.file("runs.txt"));
    SessionInfo::instance()->setToolsMode(true);
    panel->miniTimer()->start(10);
    spin(200);
    EXPECT_FALSE(std::filesystem::exists(dir.file("runs.txt")));
}

TEST_F(MainPanel, MiniPageRunsOnceForTheWholeClientAndEndsWithIt) {
    startServers({});
    testing_support::TempDir dir;
    // A stand-in Talvik that stays until it is asked to end.
    writeScript(dir.file("Talvik"), "echo run >> runs.txt\ntrap 'kill $!; exit 0' TERM\nsleep 30 &\nwait\n");
    ScopedCwd cwd(dir.path());
    build();
    panel->onBtnMini();
    ASSERT_TRUE(pump([&] { return testing_support::readFile(dir.file("runs.txt")) == "run\n"; }));
    ASSERT_TRUE(MiniPage::isRunning());
    // The button again, and the next login's panel with its timer: still the one window.
    panel->onBtnMini();
    panel.reset();
    build();
    panel->miniTimer()->start(10);
    spin(300);
    EXPECT_EQ(testing_support::readFile(dir.file("runs.txt")), "run\n");
    // It ends with the client; a later ask starts a new one.
    MiniPage::end();
    EXPECT_TRUE(pump([&] { return !MiniPage::isRunning(); }));
    panel->onBtnMini();
    EXPECT_TRUE(pump([&] { return testing_support::readFile(dir.file("runs.txt")) == "run\nrun\n"; }));
    MiniPage::end();
}

// Where no tray shows them (none offscreen), the panel shows how many notices wait and lists
// them, oldest first; a choice asks for that one to be opened.
TEST_F(MainPanel, WithoutATrayTheWaitingNoticesAreListedInThePanel) {
    ASSERT_FALSE(TrayIconManager::hasTray());
    TrayIconManager* tray = TrayIconManager::instance();
    tray->clearNotices();
    build();
    EXPECT_TRUE(panel->noticesButton()->isHidden());
    tray->addNotice(2, QStringLiteral("李四"), "h.png", eTrayNoticeBuddyMess);
    tray->addNotice(7, QStringLiteral("李四"), "g.jpg", eTrayNoticeGroupMess);
    tray->addNotice(3, QStringLiteral("王五"), "s.png", eTrayNoticeFriendRequest);
    EXPECT_FALSE(panel->noticesButton()->isHidden());
    EXPECT_EQ(panel->noticesText(), "3");

    std::vector<std::pair<int, TrayNoticeKind>> asked;
    QObject::connect(panel.get(), &QQDialog::sig_open_notice, panel.get(),
                     [&](int id, TrayNoticeKind kind) { asked.emplace_back(id, kind); });
    QStringList items;
    whenPopup([&](QWidget* popup) {
        auto* menu = qobject_cast<QMenu*>(popup);
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions())
            items << action->text();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().at(1)).center());
    });
    QTest::mouseClick(panel->noticesButton(), Qt::LeftButton);
    EXPECT_EQ(items, QStringList({QStringLiteral("李四 发来消息"), QStringLiteral("李四 在群 7 发言"),
                                  QStringLiteral("王五 请求加你为好友")}));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_pair(7, eTrayNoticeGroupMess));
    EXPECT_EQ(tray->noticeCount(), 3) << "the controller takes it, not the panel";

    TrayNotice taken;
    tray->takeNotice(taken);
    EXPECT_EQ(panel->noticesText(), "2");
    tray->clearNotices();
    EXPECT_TRUE(panel->noticesButton()->isHidden());
}

TEST_F(MainPanel, HeadPictureChangesOnlyForAPicture) {
    build();
    testing_support::TempDir dir;
    const QString broken = QString::fromStdString(dir.file("head.jpg"));
    testing_support::writeFile(broken.toStdString(), "<html>404</html>");
    const QString before = panel->headImage();
    panel->web_img_resp(new StImageData{nullptr, kOwnUid, eWebTypeMyHeadFile, {}, broken, {}},
                        eWebTypeMyHeadFile);
    panel->web_img_resp(new StImageData{nullptr, kOwnUid, eWebTypeMyHeadFile, {}, QString(), {}},
                        eWebTypeMyHeadFile);
    EXPECT_EQ(panel->headImage(), before);
    const QString good = QString::fromStdString(dir.file("good.png"));
    QImage picture(50, 50, QImage::Format_RGB32);
    picture.fill(Qt::green);
    ASSERT_TRUE(picture.save(good, "PNG"));
    panel->web_img_resp(new StImageData{nullptr, kOwnUid, eWebTypeMyHeadFile, {}, good, {}},
                        eWebTypeMyHeadFile);
    EXPECT_EQ(panel->headImage(), good);
}

// The colour of a window's caption strip as drawn.
QColor captionPixel(QWidget* window) {
    return window->grab().toImage().pixelColor(window->width() / 2, 3);
}

TEST_F(MainPanel, ChosenSkinReachesEveryWindowAndOutlivesThePanel) {
    testing_support::TempDir dir;
    ScopedCwd cwd(dir.path()); // the settings are config.ocx of the working folder
    build();
    EXPECT_EQ(panel->skin(), 1);
    QPointer<AboutDialog> open = new AboutDialog(nullptr);
    open->QWidget::show();
    EXPECT_EQ(captionPixel(open), SkinTheme::captionColour(1));

    QSkinButton third;
    third.setId(3);
    panel->onSkinChange(&third);
    EXPECT_EQ(panel->skin(), 3);
    EXPECT_EQ(ClientSettings::instance()->getSkin(), 3u);
    // The window that was open and one made afterwards both wear it.
    EXPECT_EQ(captionPixel(open), SkinTheme::captionColour(3));
    QPointer<AboutDialog> later = new AboutDialog(nullptr);
    later->QWidget::show();
    EXPECT_EQ(captionPixel(later), SkinTheme::captionColour(3));
    EXPECT_NE(SkinTheme::captionColour(3), SkinTheme::captionColour(1));
    // The panel's own pictures follow; asking again without a choice keeps it.
    panel->onSkinChange(nullptr);
    EXPECT_EQ(panel->skin(), 3);
    delete open.data();
    delete later.data();

    // The next run reads it back; a value out of range gives the first skin.
    SkinTheme::setSkin(1);
    panel.reset();
    SkinTheme::setSkin(static_cast<int>(ClientSettings::instance()->getSkin()));
    build();
    EXPECT_EQ(panel->skin(), 3);
    SkinTheme::setSkin(9);
    EXPECT_EQ(SkinTheme::skin(), 1);
}

TEST_F(MainPanel, ResizingKeepsTheHeaderAndMovesTheEdges) {
    SessionInfo::instance()->setGroupId(1);
    build();
    panel->QWidget::show();
    panel->resize(334, 680);
    EXPECT_EQ(panel->headLabel()->geometry(), QRect(14, 36, 50, 50));
    EXPECT_EQ(panel->promptButton()->geometry(), QRect(80, 60, 45, 20));
    EXPECT_EQ(panel->skinButton()->geometry(), QRect(334 - 78, 6, 20, 14));
    EXPECT_EQ(panel->menuButton()->geometry(), QRect(5, 680 - 28, 24, 24));
    EXPECT_EQ(panel->onlineButton()->geometry(), QRect(334 - 29, 680 - 28, 24, 24));
    EXPECT_EQ(panel->getChildDlg()->geometry(), QRect(0, 130, 334, 680 - 162));
    EXPECT_EQ(panel->searchTree()->getScroll()->geometry(), QRect(1, 130, 332, 680 - 162));
}

// ---- search ----

class PanelSearch : public MainPanel {
protected:
    void SetUp() override {
        MainPanel::SetUp();
        BuddyInfoManage::inst()->addBuddy(21, u"alice", 10, u"", u"hi", 0, u"", u"", u"");
        BuddyInfoManage::inst()->addBuddy(22, u"bob", 10, u"", u"", 0, u"", u"", u"");
        BuddyInfoManage::inst()->addBuddy(23, u"alfred", 10, u"", u"", 0, u"", u"", u"");
        BuddyInfoManage::inst()->setRemarkName(22, u"小明");
        build();
        panel->QWidget::show();
        panel->onBtnSearch();
        // The last text is shared by every panel: start from a line that differs from it.
        panel->searchLine()->setText(QString());
    }
};

TEST_F(PanelSearch, FindsFriendsByNameAndRemarkAfterAPauseInTyping) {
    EXPECT_TRUE(panel->searchLine()->isVisible());
    EXPECT_FALSE(panel->searchHint()->isVisible());
    QTest::keyClicks(panel->searchLine(), "al");
    // Nothing runs while the user is typing.
    EXPECT_TRUE(panel->searchTimer()->isActive());
    EXPECT_TRUE(resultRows().empty());
    ASSERT_TRUE(pump([&] { return !panel->searchTimer()->isActive(); }));
    EXPECT_EQ(resultRows(), (std::vector<int>{21, 23}));
    EXPECT_EQ(selectedRow(), 21);
    EXPECT_EQ(panel->searchMode(), 0);
    EXPECT_TRUE(panel->isSearchResultsShown());
    EXPECT_FALSE(panel->getChildDlg()->isVisible());

    // Down and Up move through the rows and stay out of the line.
    QTest::keyClick(panel->searchLine(), Qt::Key_Down);
    EXPECT_EQ(selectedRow(), 23);
    QTest::keyClick(panel->searchLine(), Qt::Key_Up);
    EXPECT_EQ(selectedRow(), 21);
    EXPECT_EQ(panel->searchLine()->text(), "al");

    panel->searchLine()->clear();
    type("小明");
    EXPECT_EQ(resultRows(), (std::vector<int>{22}));

    // Return opens the chat of the selected friend; the search stays open.
    QSignalSpy chat(panel->getChildDlg(), &QQChildDialog::sig_show_buddy_chat_dlg);
    QTest::keyClick(panel->searchLine(), Qt::Key_Return);
    ASSERT_EQ(chat.count(), 1);
    EXPECT_EQ(chat.at(0).at(0).toInt(), 22);
    EXPECT_TRUE(chat.at(0).at(1).toBool());
    EXPECT_TRUE(panel->searchLine()->isVisible());
}

TEST_F(PanelSearch, ReturnRightAfterTypingActsOnTheFreshRows) {
    QSignalSpy chat(panel->getChildDlg(), &QQChildDialog::sig_show_buddy_chat_dlg);
    QTest::keyClicks(panel->searchLine(), "bob");
    QTest::keyClick(panel->searchLine(), Qt::Key_Return);
    ASSERT_EQ(chat.count(), 1);
    EXPECT_EQ(chat.at(0).at(0).toInt(), 22);
}

TEST_F(PanelSearch, EmptyTextShowsTheBodyAndTheClearButtonClosesTheSearch) {
    type("zzz");
    EXPECT_TRUE(resultRows().empty());
    EXPECT_TRUE(panel->isSearchResultsShown());
    QSignalSpy chat(panel->getChildDlg(), &QQChildDialog::sig_show_buddy_chat_dlg);
    QTest::keyClick(panel->searchLine(), Qt::Key_Return);
    EXPECT_EQ(chat.count(), 0) << "no selected row, nothing opens";

    for (int i = 0; i < 3; ++i)
        QTest::keyClick(panel->searchLine(), Qt::Key_Backspace);
    ASSERT_TRUE(pump([&] { return !panel->searchTimer()->isActive(); }));
    EXPECT_FALSE(panel->isSearchResultsShown());
    EXPECT_TRUE(panel->getChildDlg()->isVisible());
    EXPECT_TRUE(panel->searchLine()->isVisible());

    type("a");
    panel->onBtnSearchDel();
    EXPECT_FALSE(panel->searchLine()->isVisible());
    EXPECT_TRUE(panel->searchLine()->text().isEmpty());
    EXPECT_TRUE(panel->searchHint()->isVisible());
    EXPECT_TRUE(panel->getChildDlg()->isVisible());
    EXPECT_FALSE(panel->isSearchResultsShown());
}

TEST_F(PanelSearch, FindsLauncherItemsWhileTheLauncherIsShownAndOpensThem) {
    testing_support::TempDir dir;
    const std::string file = dir.file("report #1 100%?.txt");
    testing_support::writeFile(file, "x");
    // A stand-in opener on PATH records what it is asked to open.
    writeScript(dir.file("xdg-open"), "printf '%s\\n' \"$@\" > \"" + dir.file("opened.tmp") + "\"\nmv \"" +
                                          dir.file("opened.tmp") + "\" \"" + dir.file("opened.txt") + "\"\n");
    // The site picture lies in the working folder, as beside the client.
    std::filesystem::create_directories(dir.file("Skins/icon"));
    QImage globe(32, 32, QImage::Format_ARGB32);
    globe.fill(Qt::blue);
    ASSERT_TRUE(globe.save(QString::fromStdString(dir.file("Skins/icon/site.png")), "PNG"));
    ScopedCwd cwd(dir.path());
    const std::string oldPath = std::getenv("PATH");
    setenv("PATH", (dir.path() + ":" + oldPath).c_str(), 1);

    LocalDataStore* store = LocalDataStore::instance();
    const int team = store->addTeam("文件", 1);
    const int report = store->addIconItem("report 1", QString::fromStdString(file), team, 1);
    const int site = store->addIconItem("reports site", "www.example.com", team, 2);
    store->addIconItem("other", "/nowhere", team, 1);

    QQChildDialog* body = panel->getChildDlg();
    for (int id = eModuleDoings; id <= eModuleBoards; ++id)
        if (QWidget* page = body->page(id))
            page->hide();
    body->getDesktopDialog()->show();
    ASSERT_TRUE(body->isDesktopShown());

    type("reports");
    EXPECT_EQ(panel->searchMode(), 1);
    EXPECT_EQ(resultRows(), (std::vector<int>{site}));
    // The results now cover the body, launcher page included: the next key still searches
    // the launcher.
    panel->searchLine()->backspace();
    type(QString());
    EXPECT_EQ(panel->searchMode(), 1);
    EXPECT_EQ(resultRows(), (std::vector<int>{report, site}));
    EXPECT_EQ(selectedRow(), report);
    QTest::keyClick(panel->searchLine(), Qt::Key_Return);
    EXPECT_TRUE(pump([&] { return std::filesystem::exists(dir.file("opened.txt")); }));
    EXPECT_EQ(testing_support::readFile(dir.file("opened.txt")), file + "\n");
    StIconItemData stored;
    ASSERT_TRUE(store->getIconItem(stored, report));
    EXPECT_GT(stored.lastTime, 0);
    setenv("PATH", oldPath.c_str(), 1);
    store->deleteTeamWithItems(team);
}

TEST_F(PanelSearch, PointerOverTheHintOrResultsBringsADockedPanelBack) {
    QQHideHelper* helper = panel->hideHelper();
    helper->setScreenWidth(1000);
    panel->move(1000 - panel->width(), 200);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(panel.get(), &leave);
    ASSERT_TRUE(pump([&] { return helper->getState() == QQHideHelper::Hidden; }));
    for (QWidget* over :
         {static_cast<QWidget*>(panel->searchTree()), static_cast<QWidget*>(panel->searchHint())}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(over, &move);
        EXPECT_EQ(helper->getState(), QQHideHelper::Showing);
        ASSERT_TRUE(pump([&] { return helper->getState() == QQHideHelper::Shown; }));
        EXPECT_EQ(panel->geometry().right(), 999);
        QApplication::sendEvent(panel.get(), &leave);
        ASSERT_TRUE(pump([&] { return helper->getState() == QQHideHelper::Hidden; }));
    }
}

} // namespace
