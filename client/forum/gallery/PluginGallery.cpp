// Not installed: the plug-in centre with the demo site, for looking at it. Run from the
// application folder (it reads Skins/ there):
//   plugin_gallery [panel|tools|window]
// "panel" shows the plug-in list with one tile loading; "tools" the tools window; "window"
// a plug-in window with the demo vote page.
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
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

void spin(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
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
