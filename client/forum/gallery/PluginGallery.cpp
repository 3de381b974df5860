// Not installed: the plug-in centre with the demo site, for looking at it. Run from the
// application folder (it reads Skins/ there):
//   plugin_gallery [panel|tools|window|changed]
// "panel" shows the plug-in list with one tile loading; "tools" the tools window; "window"
// a plug-in window with the demo vote page; "changed" the notice of a program whose files
// changed after it was installed.
#include "core/ImgServices.h"
#include "core/SessionInfo.h"
#include "core/WebServices.h"
#include "forum/PluginDialog.h"
#include "forum/PluginListDialog.h"
#include "forum/QSkinTreePlugin.h"
#include "forum/ToolsDialog.h"
#include "forumserver/ForumServer.h"
#include "testing/TestSupport.h"
#include "win32/Registry.h"

#include <httplib.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

void spin(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Spins until `done` holds; false after `ms`.
template <class F> bool spinUntil(F done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The forum signs its archives with a key of this run's own, which the config.ocx of a
// working folder of its own names; the skins stay those of the application folder.
bool signArchives(forum::ForumServer& forum, const testing_support::TempDir& home) {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    if (sodium_init() < 0 || crypto_sign_keypair(pk, sk) != 0)
        return false;
    forum.setPublisherKey(std::string(reinterpret_cast<const char*>(sk), sizeof sk));
    char key[sodium_base64_ENCODED_LEN(crypto_sign_PUBLICKEYBYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(key, sizeof key, pk, sizeof pk, sodium_base64_VARIANT_ORIGINAL);
    const QString work = QString::fromStdString(home.file("app"));
    return QDir().mkpath(work) && QFile::link(QDir::current().absoluteFilePath("Skins"), work + "/Skins") &&
           (std::ofstream(home.file("app/config.ocx")) << "[Server]\r\nUpdateKey=" << key << "\r\n") &&
           QDir::setCurrent(work);
}

// The demo's notes installed, its script changed, then started as by a double-click: the
// notice stays up for a while.
void showChangedNotice(PluginListDialog& panel) {
    if (!spinUntil([&] { return !panel.manager().entries().isEmpty(); }, 5000))
        return;
    PluginInfo notes = panel.manager().entries().first();
    panel.manager().addTask(notes);
    if (!spinUntil([&] { return panel.manager().entries().first().state == ePluginReady; }, 10000)) {
        std::fprintf(stderr, "notes did not install\n");
        return;
    }
    std::ofstream(panel.manager().entryFolder(notes).toStdString() + "/notes.sh", std::ios::app)
        << "# changed\n";
    QTimer::singleShot(9000, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    panel.onPluginTreeDbClick(0, notes.itemId);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("panel");
    testing_support::TempDir home;
    setenv("XDG_DOCUMENTS_DIR", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home.path() + "/cache").c_str(), 1);
    platform::registrySet("HKEY_LOCAL_MACHINE\\SOFTWARE\\Macromedia\\FlashPlayerPlugin", "Version", "32");
    std::string error;
    auto forum = forum::ForumServer::fromFile(SV_DEMO_SITE, &error);
    if (!forum || !forum->start()) {
        std::fprintf(stderr, "forum: %s\n", error.c_str());
        return 1;
    }
    forum->http().set_keep_alive_max_count(1);
    if (!signArchives(*forum, home)) {
        std::fprintf(stderr, "cannot make the working folder\n");
        return 1;
    }
    const QString site = QStringLiteral("http://127.0.0.1:%1").arg(forum->port());
    SessionInfo* session = SessionInfo::instance();
    session->setSiteUrl(site);
    session->setLoginInfo(QStringLiteral("张三"), QStringLiteral("zhang123"));
    session->setUid(1);
    WebServices::instance()->setBaseUrl(site + "/plugin.php?id=quol:");
    WebServices::instance()->setVCGet(true);
    WebServices::instance()->start();
    ImgServices::instance()->init();
    ImgServices::instance()->start();

    if (what == QLatin1String("panel")) {
        PluginListDialog panel;
        panel.setWindowTitle(QStringLiteral("应用"));
        panel.setGeometry(100, 100, 274, 420);
        panel.show();
        spin(1500);
        const PluginInfo& first = panel.manager().entries().first();
        panel.tree()->setItemProcess(0, first.itemId, 2048, 870, true);
        spin(8000);
    } else if (what == QLatin1String("changed")) {
        PluginListDialog panel;
        panel.setWindowTitle(QStringLiteral("应用"));
        panel.setGeometry(100, 100, 274, 420);
        panel.show();
        showChangedNotice(panel);
    } else if (what == QLatin1String("tools")) {
        auto* tools = new ToolsDialog;
        tools->move(60, 40);
        tools->show();
        spin(9000);
        delete tools;
    } else {
        auto* window = new PluginDialog;
        window->setPlugin(420, 320, 30, QStringLiteral("投票"),
                          site + "/source/plugin/quol/module/normal/1/vote/index.php", false);
        window->move(200, 150);
        window->show();
        spin(8000);
        delete window;
    }
    WebServices::instance()->stop();
    ImgServices::instance()->stop();
    return 0;
}
