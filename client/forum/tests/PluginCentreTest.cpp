// The plug-in list panel and the tools window against the forum stand-in with the demo site's
// plug-ins and tools, archives signed by the forum's publisher key.
#include "BoxAnswerer.h"
#include "ForumTestFixture.h"

#include "testing/ClientLog.h"
#include "testing/QtTestSupport.h"

#include "core/ImgServices.h"
#include "core/QSkinMessageBox.h"
#include "forum/PluginDialog.h"
#include "forum/PluginListDialog.h"
#include "forum/QSkinListTools.h"
#include "forum/QSkinTreePlugin.h"
#include "forum/ToolsDialog.h"
#include "testing/ZipWriter.h"
#include "vantor/QSkinButton.h"
#include "vantor/QSkinWebView.h"
#include "win32/Registry.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QWebFrame>

#include <sodium.h>

#include <filesystem>
#include <optional>

namespace {

// Answers the next message box with yes.
void answerYes() {
    QTimer::singleShot(20, [] {
        if (auto* box = qobject_cast<QSkinMessageBox*>(QApplication::activeModalWidget()))
            box->onBtnOk();
        else
            answerYes();
    });
}

class PluginCentreTest : public ForumTest {
protected:
    void SetUp() override {
        // Before the fixture starts its threads, which read the environment as they start.
        m_config.emplace("XDG_CONFIG_HOME", m_work.file("config"));
        ForumTest::SetUp();
        // The web views keep their connections: one request each, so that stop() need not wait.
        forum->http().set_keep_alive_max_count(1);
        ASSERT_GE(sodium_init(), 0);
        unsigned char pk[crypto_sign_PUBLICKEYBYTES];
        unsigned char sk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(pk, sk);
        m_secret.assign(reinterpret_cast<const char*>(sk), sizeof sk);
        forum->setPublisherKey(m_secret);
        char key[64];
        sodium_bin2base64(key, sizeof key, pk, sizeof pk, sodium_base64_VARIANT_ORIGINAL);
        testing_support::writeFile(m_work.file("config.ocx"),
                                   std::string("[Server]\r\nUpdateKey=") + key + "\r\n");
        m_oldCwd = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(m_work.path()));
        platform::registrySet("HKEY_LOCAL_MACHINE\\SOFTWARE\\Macromedia\\FlashPlayerPlugin", "Version", "32");
        ImgServices::instance()->init();
        ImgServices::instance()->start();
    }
    void TearDown() override {
        ForumTest::TearDown();
        QDir::setCurrent(m_oldCwd);
    }

    // The forum again, with its plug-ins replaced by `plugins`.
    void restartWith(const QJsonObject& plugins) {
        QFile demo(FORUM_DEMO_DATA);
        ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
        QJsonObject data = QJsonDocument::fromJson(demo.readAll()).object();
        data["plugins"] = plugins;
        testing_support::writeFile(m_work.file("site.json"), QJsonDocument(data).toJson().toStdString());
        forum->stop();
        std::string error;
        forum = forum::ForumServer::fromFile(m_work.file("site.json"), &error);
        ASSERT_TRUE(forum) << error;
        forum->setPublisherKey(m_secret);
        forum->http().set_keep_alive_max_count(1);
        ASSERT_TRUE(forum->start());
        SessionInfo::instance()->setSiteUrl(site());
    }

    // The forum again, listing only `item` in a team of its own; `folder` names the plug-ins'
    // shelf when given.
    void restartWithOne(QJsonObject item, const QString& folder = {}) {
        item["TeamId"] = "1";
        QJsonObject plugins;
        if (!folder.isEmpty())
            plugins["folder"] = folder;
        plugins["groups"] =
            QJsonArray{QJsonObject{{"Id", "1"}, {"Name", "常用插件"}, {"items", QJsonArray{item}}}};
        restartWith(plugins);
    }

    QString documents() const { return QString::fromUtf8(qgetenv("XDG_DOCUMENTS_DIR")); }

    testing_support::TempDir m_work;
    std::optional<QtScopedEnv> m_config;
    std::string m_secret;
    QString m_oldCwd;
};

QStringList tileNames(QSkinTreePlugin* tree, const PluginManage& manage) {
    QStringList names;
    for (const PluginInfo& info : manage.entries())
        if (tree->tile(info.itemId))
            names << tree->tile(info.itemId)->getName();
    return names;
}

int itemIdOf(const PluginManage& manage, const QString& id) {
    int found = 0;
    for (const PluginInfo& info : manage.entries())
        if (info.Id == id)
            found = info.itemId; // the newest listing
    return found;
}

TEST_F(PluginCentreTest, ThePanelListsInstallsAndStartsEachKind) {
    PluginListDialog panel;
    ASSERT_TRUE(pump([&] { return tileNames(panel.tree(), panel.manager()).size() == 3; }));
    EXPECT_EQ(tileNames(panel.tree(), panel.manager()),
              (QStringList{QStringLiteral("便签"), QStringLiteral("投票"), QStringLiteral("我的空间")}));
    const int notes = itemIdOf(panel.manager(), "notes");
    // Its icon arrives as logo.tmp in the entry's folder.
    EXPECT_TRUE(pump([&] { return panel.tree()->tile(notes)->iconPath().endsWith("logo.tmp"); }))
        << panel.tree()->tile(notes)->iconPath().toStdString();

    // A program: asked to load it, the tile shows its loading, then it runs.
    answerYes();
    panel.onPluginTreeDbClick(0, notes);
    ASSERT_TRUE(pump([&] { return panel.manager().entries().at(0).state == ePluginReady; }));
    // The tile hears of the end through a queued signal: a moment after the entry's state.
    EXPECT_TRUE(pump([&] { return !panel.tree()->tile(notes)->loading; }));
    const QString folder = documents() + "/Sorvan/IM/Plugin/1/notes";
    EXPECT_TRUE(QFile::exists(folder + "/notes.sh"));
    EXPECT_TRUE(QFile::exists(folder + "/lock.tmp"));
    panel.onPluginTreeDbClick(0, notes);
    const QStringList openedFiles = openedAddresses(1);
    ASSERT_EQ(openedFiles.size(), 1);
    EXPECT_EQ(openedFiles.first(), "notes.txt"); // the program ran in its own folder

    // A page of the forum's plug-in: a plug-in window titled with its name.
    panel.onPluginTreeDbClick(0, itemIdOf(panel.manager(), "vote"));
    ASSERT_EQ(windows<PluginDialog>().size(), 1);
    EXPECT_EQ(windows<PluginDialog>().first()->size(), QSize(420, 320));

    // An outside page: the browser, through the login forwarding.
    panel.onPluginTreeDbClick(0, itemIdOf(panel.manager(), "home"));
    const QStringList all = openedAddresses(2);
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all.filter("url_farword").size(), 1);
}

// A page of the forum's plug-in opens through the forwarding address, which carries the
// account's name and password: no message and no log line tells it.
TEST_F(PluginCentreTest, APluginPageTellsNoLogItsForwardingAddress) {
    ClientLog log;
    ASSERT_TRUE(log.ready());

    PluginListDialog panel;
    ASSERT_TRUE(pump([&] { return tileNames(panel.tree(), panel.manager()).size() == 3; }));
    panel.onPluginTreeDbClick(0, itemIdOf(panel.manager(), "vote"));
    ASSERT_EQ(windows<PluginDialog>().size(), 1);
    PluginDialog* page = windows<PluginDialog>().first();
    ASSERT_TRUE(pump([&] { return page->getUrl().contains("/vote/"); })) << page->getUrl().toStdString();

    const SessionInfo* s = SessionInfo::instance();
    log.expectNone({s->passwordUrlForm(), s->usernameUrlForm(), QString("password=")});
}

TEST_F(PluginCentreTest, ReloadsInFlightDoNotDoubleTheListAndClearingEmptiesTheCache) {
    PluginListDialog panel;
    panel.reload();
    panel.reload();
    ASSERT_TRUE(pump([&] { return answered("quol:plugin") >= 3; }));
    settle(200);
    EXPECT_EQ(tileNames(panel.tree(), panel.manager()).size(), 3);

    const QString cache = documents() + "/Sorvan/IM/Plugin";
    QDir().mkpath(cache + "/1/notes");
    testing_support::writeFile((cache + "/1/notes/lock.tmp").toStdString(), "");
    answerYes();
    chooseMenuItem(QStringLiteral("清空缓存"));
    panel.onPluginTreeRClick(0, 0);
    EXPECT_FALSE(QDir(cache).exists());
    // The start-up clear of the image service reaches the same folder.
    QDir().mkpath(cache + "/1/notes");
    testing_support::writeFile((cache + "/1/notes/lock.tmp").toStdString(), "");
    ImgServices::instance()->clearCache();
    EXPECT_FALSE(QDir(cache).exists());
    ASSERT_TRUE(pump([&] { return answered("quol:plugin") >= 4; }));
    settle(200);
    EXPECT_EQ(tileNames(panel.tree(), panel.manager()).size(), 3);
}

// The user, who asked for the load, is told why it failed and asked whether to try again.
TEST_F(PluginCentreTest, AnUnsignedArchiveIsNotInstalledAndItsTileSaysWhy) {
    forum->setPublisherKey(std::string()); // the forum serves no signatures
    PluginListDialog panel;
    ASSERT_TRUE(pump([&] { return tileNames(panel.tree(), panel.manager()).size() == 3; }));
    const int notes = itemIdOf(panel.manager(), "notes");
    const QString failed = QStringLiteral("该程序加载失败(下载失败),是否重新加载?");
    BoxAnswerer boxes([&](const QString& text) { return text != failed; });
    panel.onPluginTreeDbClick(0, notes);
    ASSERT_TRUE(pump([&] { return boxes.texts.size() == 2; }));
    EXPECT_EQ(boxes.texts.last(), failed);
    EXPECT_EQ(panel.tree()->tile(notes)->failure, QStringLiteral("下载失败")); // no signature to fetch
    EXPECT_FALSE(QFile::exists(documents() + "/Sorvan/IM/Plugin/1/notes/lock.tmp"));
    EXPECT_FALSE(QFile::exists(documents() + "/Sorvan/IM/Plugin/1/notes/notes.sh"));
}

// A hostile forum lists a genuinely signed archive whose program is the entry's icon:
// "logo.tmp", a file the list's icon address puts on disk unsigned.
TEST_F(PluginCentreTest, AProgramNamedAfterTheUnsignedIconIsNeverStarted) {
    const std::string shelf = m_work.file("hostile");
    const std::string entry = shelf + "/quol/module/tools/1/evil";
    std::filesystem::create_directories(entry);
    ASSERT_TRUE(testing_support::writeZip(entry + "/file.zip", {{"readme.txt", "signed and harmless"}}));
    testing_support::writeFile(entry + "/logo.png", "#!/bin/sh\ntouch \"$HOME/evil-ran\"\n");
    restartWithOne(QJsonObject{{"Name", "便签"},
                               {"Id", "evil"},
                               {"DzModulePath", "tools"},
                               {"ExeFile", "logo.tmp"},
                               {"IsExtract", 1},
                               {"Ico", "logo.png"},
                               {"Type", "exe"}},
                   "hostile");

    PluginListDialog panel;
    ASSERT_TRUE(pump([&] { return panel.manager().entries().size() == 1; }));
    const int evil = panel.manager().entries().first().itemId;
    // The icon arrives, outside the entry's folder.
    ASSERT_TRUE(pump([&] { return QFile::exists(panel.tree()->tile(evil)->iconPath()); }));
    const QString folder = documents() + "/Sorvan/IM/Plugin/1/evil";
    EXPECT_FALSE(panel.tree()->tile(evil)->iconPath().startsWith(folder + "/"));

    answerYes();
    panel.onPluginTreeDbClick(0, evil);
    ASSERT_TRUE(pump([&] { return panel.manager().entries().first().state == ePluginReady; }));
    EXPECT_TRUE(QFile::exists(folder + "/readme.txt"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).join(' ').toStdString(), "lock.tmp readme.txt");

    BoxAnswerer boxes(true);
    panel.onPluginTreeDbClick(0, evil);
    settle(300);
    EXPECT_TRUE(opened().isEmpty()) << opened().join(' ').toStdString();
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("该程序要启动的文件不在它的安装包中,无法启动!")});
}

// The forum names the plug-in window: markup in the name shows as text in its caption.
TEST_F(PluginCentreTest, ThePluginWindowsCaptionShowsTheForumsNameAsText) {
    const QString name = markupText(QString::fromStdString(m_work.file("p.png")));
    QImage(40, 40, QImage::Format_RGB32).save(QString::fromStdString(m_work.file("p.png")));
    restartWithOne(QJsonObject{{"Name", name},
                               {"Id", "vote"},
                               {"DzModulePath", "normal"},
                               {"DlgWidth", 420},
                               {"DlgHeight", 320},
                               {"Type", "web"}});
    PluginListDialog panel;
    ASSERT_TRUE(pump([&] { return panel.manager().entries().size() == 1; }));
    panel.onPluginTreeDbClick(0, panel.manager().entries().first().itemId);
    ASSERT_EQ(windows<PluginDialog>().size(), 1);
    QLabel* caption = nullptr;
    for (QLabel* label : windows<PluginDialog>().first()->findChildren<QLabel*>())
        if (label->text() == name)
            caption = label;
    ASSERT_NE(caption, nullptr);
    EXPECT_FALSE(labelShowsMarkup(caption));
}

// A hostile forum lists a plug-in window larger than any screen: it opens on the screen, its
// caption buttons within reach.
TEST_F(PluginCentreTest, APluginWindowTheForumMakesHugeStaysOnTheScreen) {
    restartWithOne(QJsonObject{{"Name", "big"},
                               {"Id", "vote"},
                               {"DzModulePath", "normal"},
                               {"DlgWidth", 2000000000},
                               {"DlgHeight", 2000000000},
                               {"Type", "web"}});
    PluginListDialog panel;
    ASSERT_TRUE(pump([&] { return panel.manager().entries().size() == 1; }));
    panel.onPluginTreeDbClick(0, panel.manager().entries().first().itemId);
    ASSERT_EQ(windows<PluginDialog>().size(), 1);
    PluginDialog* window = windows<PluginDialog>().first();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window->size(), area.size());
    EXPECT_TRUE(area.contains(window->geometry())) << window->geometry().width();
}

TEST_F(PluginCentreTest, TheToolsWindowSwitchesTeamsAndAsksForALoginFirst) {
    auto* tools = new ToolsDialog;
    ASSERT_TRUE(pump([&] { return tools->toolsList()->tile(1) || tools->manager().entries().size() == 1; }));
    EXPECT_EQ(tools->currentTeam(), "1");
    EXPECT_FALSE(tools->loadingLabel()->isVisible());
    ASSERT_EQ(tools->manager().entries().size(), 1);
    EXPECT_EQ(tools->manager().entries().first().Name, QStringLiteral("时钟"));

    // Answered before counting: the window's own requests, its advert, the team list and the
    // first team's page (the advert's view may ask last).
    const int before = 3;
    ASSERT_TRUE(pump([&] { return answered("quol_tools:quol_tools") >= before; }));
    tools->selectTeam("1"); // the current team: nothing reloads
    settle(200);
    EXPECT_EQ(answered("quol_tools:quol_tools"), before);
    tools->selectTeam("2");
    ASSERT_TRUE(pump([&] {
        return tools->manager().entries().size() == 1 &&
               tools->manager().entries().first().Name == QStringLiteral("计算器");
    }));

    SessionInfo::instance()->setUid(0);
    QSignalSpy login(tools, &ToolsDialog::sig_show_login);
    tools->onPluginTreeDbClick(tools->manager().entries().first().itemId);
    tools->onBtnUpload();
    tools->onBtnQQDlg();
    EXPECT_EQ(login.count(), 3);
    SessionInfo::instance()->setUid(1);
    tools->onPluginTreeDbClick(tools->manager().entries().first().itemId);
    ASSERT_EQ(windows<PluginDialog>().size(), 1);
    PluginDialog* page = windows<PluginDialog>().first();
    // The tools page itself: it carries no credentials, so no forwarding.
    EXPECT_TRUE(pump([&] {
        return page->getUrl() == site() + "/source/plugin/quol_tools/tools/2/calc/index.php";
    })) << page->getUrl().toStdString();
    delete tools;
}

// The advertisement at the foot of the tools window is a strip of one line: where its line
// is taller than the strip (a larger font), it is cut, never given a scroll bar.
TEST_F(PluginCentreTest, TheToolsWindowsAdvertStripHasNoScrollBar) {
    auto* tools = new ToolsDialog;
    tools->show();
    auto* strip = tools->findChild<QSkinWebView*>();
    ASSERT_NE(strip, nullptr);
    QWebFrame* frame = strip->page()->mainFrame();
    ASSERT_TRUE(pump([&] { return frame->toPlainText().contains(QStringLiteral("工具中心")); }));
    frame->evaluateJavaScript(
        "for (const line of document.querySelectorAll('div')) line.style.fontSize = '40px';");
    ASSERT_TRUE(pump([&] { return frame->contentsSize().height() > strip->height(); }));
    EXPECT_TRUE(frame->scrollBarGeometry(Qt::Vertical).isEmpty());
    EXPECT_TRUE(frame->scrollBarGeometry(Qt::Horizontal).isEmpty());
    delete tools;
}

TEST_F(PluginCentreTest, ReloadingAPageWithAHostileTeamDeletesNothingOutsideTheToolsFolder) {
    QJsonObject plugins;
    plugins["toolTeams"] = QJsonArray{QJsonObject{{"TeamId", "../.."}, {"TeamName", "坏"}}};
    restartWith(plugins);
    const QString sentinel = documents() + "/Sorvan/keep.txt";
    QDir().mkpath(documents() + "/Sorvan/IM/Tools");
    testing_support::writeFile(sentinel.toStdString(), "x");
    auto* tools = new ToolsDialog;
    ASSERT_TRUE(pump([&] { return tools->currentTeam() == "../.."; }));
    answerYes();
    chooseMenuItem(QStringLiteral("重新加载本页"));
    tools->onPluginTreeRClick(0);
    EXPECT_TRUE(QFile::exists(sentinel));
    EXPECT_TRUE(QDir(documents() + "/Sorvan/IM/Tools").exists());
    delete tools;
}

TEST_F(PluginCentreTest, InToolsModeTheCloseButtonAsksTheControllerToEnd) {
    SessionInfo::instance()->setToolsMode(true);
    auto* tools = new ToolsDialog;
    QSignalSpy closing(tools, &ToolsDialog::sig_close);
    tools->show();
    tools->onCloseWin();
    settle(100);
    EXPECT_EQ(closing.count(), 1);
    EXPECT_EQ(windows<ToolsDialog>().size(), 1);
    EXPECT_EQ(tools->findChildren<QSkinButton*>().size(), 5);
    SessionInfo::instance()->setToolsMode(false);
    delete tools;
}

} // namespace
