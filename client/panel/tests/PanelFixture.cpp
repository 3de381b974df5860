/*
 * Helpers shared by the panel tests. answerModal and answerMenu start timers owned by qApp that
 * check every 10 ms for a visible modal dialog or popup menu, act on it once, and then delete
 * themselves, so they must be called before the call that opens the window. clickButton presses a
 * button found by its text. PanelFixture clears the buddy, group and room managers for each test,
 * starts the services once per process, and can start a chat server and a forum server, which
 * TearDown stops. A global environment closes the store and stops the web and image services after
 * all tests.
 */
#include "PanelFixture.h"

#include "core/ImgServices.h"
#include "core/LocalDataStore.h"
#include "core/WebServices.h"
#include "httplib.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace panel_test {
void answerModal(std::function<void(QWidget*)> answer) {
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // Stopping first ensures the answer runs only once, even when it opens another window.
        // deleteLater lets the slot finish before the timer is freed.
        poll->stop();
        poll->deleteLater();
        answer(modal);
    });
    poll->start(10);
}

QTimer* answerMenu(QStringList* items, const QString& choose) {
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, items, choose] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            items->append(action->text());
            // With no entry matching choose, the menu is closed after its texts are recorded, so
            // no action is triggered.
            if (action->text() == choose)
                chosen = action;
        }
        if (chosen) {
            // The chosen entry is clicked at the centre of its own geometry, the same path a
            // user's click takes.
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
        } else {
            menu->close();
        }
    });
    poll->start(10);
    return poll;
}

void clickButton(QWidget* window, const QString& text) {
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (button->text() == text) {
            button->click();
            return;
        }
    // A missing button is a test failure, not a crash, and the window is left open.
    ADD_FAILURE() << "no button " << text.toStdString();
}

// ---- fixture ----

namespace {
// The services go down while the application object still stands.
class ServicesDown : public ::testing::Environment {
public:
    void TearDown() override {
        LocalDataStore::instance()->close();
        WebServices::instance()->stop();
        ImgServices::instance()->stop();
    }
};
const auto* const g_servicesDown = ::testing::AddGlobalTestEnvironment(new ServicesDown);
} // namespace

void PanelFixture::SetUpTestSuite() {
    // Services must start only once per process, not once per suite. The static home folder lives
    // until the program exits.
    static bool done = false;
    if (done)
        return;
    done = true;
    // The image service keeps its cache under the Documents folder: a private one.
    static testing_support::TempDir home;
    startServices(home.path());
}

void PanelFixture::SetUp() {
    BuddyInfoManage::inst()->clear();
    GroupInfoManage::inst()->clear();
    RoomInfoManage::inst()->clear();
}

void PanelFixture::TearDown() {
    // The controller is detached and stopped before the servers, so it is not left talking to
    // servers that are going down.
    controller.attach(nullptr);
    controller.stop();
    if (chat)
        chat->stop();
    if (forumServer)
        forumServer->stop();
}

QString PanelFixture::site() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(forumServer->port());
}

void PanelFixture::startServers(const SiteShape& shape) {
    data = makeSite(shape);
    chat = std::make_unique<chatserver::ChatServer>();
    chat->load(data);
    chatPort = testing_support::freePort();
    ASSERT_TRUE(chat->start(chatPort, testing_support::freePort()));
    ASSERT_NO_FATAL_FAILURE(startForum());
}

void PanelFixture::startForum() {
    forumServer = std::make_unique<forum::ForumServer>(data, std::string());
    forum::registerCoreActions(*forumServer);
    forum::registerContactActions(*forumServer);
    // One request per connection: stopping never waits for an idle keep-alive.
    forumServer->http().set_keep_alive_max_count(1);
    ASSERT_TRUE(forumServer->start());

    // Signing in needs the forum to be up, so it comes last.
    signIn(site());
}

} // namespace panel_test
