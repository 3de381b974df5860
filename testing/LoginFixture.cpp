/*
 * Is the base fixture for client tests. SetUp resets client state, makes the app folder, with its
 * update folder, the current folder, and clears cookies; TearDown stops the forum and undoes these
 * steps. startForum builds a local forum server from the demo site data, which an optional
 * callback can edit first. It counts every request by path and id, writes the stored config
 * entries, and points the session and web services at the server. setConfig adds to m_config, and
 * every write replays all entries in the order they were added.
 */
#include "testing/LoginFixture.h"

#include "core/AccountStore.h"
#include "sitedata/SiteData.h"
#include "win32/Ini.h"
#include "win32/Internet.h"

#include <httplib.h>

#include <QDir>

void LoginFixture::SetUp() {
    resetClientState();
    // SetUp changes the process's current folder, so the old one is saved for TearDown to restore.
    m_savedDir = QDir::currentPath();
    QDir().mkpath(QString::fromStdString(app.file("update")));
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(app.path())));
    platform::clearCookies();
}

void LoginFixture::TearDown() {
    WebServices::instance()->setBaseUrl(QString());
    if (forum)
        forum->stop();
    QDir::setCurrent(m_savedDir);
    platform::clearCookies();
    SessionInfo::instance()->setQQLogin(false);
    SessionInfo::instance()->setQuestion(0, QString());
    SessionInfo::instance()->setChatTicket(QString());
}

std::string LoginFixture::demoSite() {
    return FORUM_DEMO_DATA;
}

void LoginFixture::startForum(const std::function<void(QJsonObject&)>& edit) {
    sitedata::SiteData data;
    std::string error;
    ASSERT_TRUE(sitedata::load(demoSite(), data, &error)) << error;
    if (edit)
        edit(data.site);
    forum = std::make_unique<forum::ForumServer>(std::move(data), demoSite());
    forum::registerCoreActions(*forum);
    forum::registerLoginPages(*forum);
    forum::registerContactActions(*forum); // the panel's friend list, for the controller tests
    forum::registerForumActions(*forum);   // and the pop-up poll
    forum->serveUpdates(app.file("update"));
    forum->setClock(standInClock());
    // The handler only counts and returns Unhandled, so every request still reaches its route. For
    // example, a request to /plugin.php with id=abc is counted under "/plugin.php?abc".
    forum->http().set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard<std::mutex> lock(m_hitsLock);
        ++m_hits[req.path + (req.has_param("id") ? "?" + req.get_param_value("id") : std::string())];
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // One request a connection: a connection the client keeps open would hold stop() up
    // for the keep-alive time.
    forum->http().set_keep_alive_max_count(1);
    ASSERT_TRUE(forum->start());
    writeConfig();
    SessionInfo* session = SessionInfo::instance();
    session->setSiteUrl(site());
    session->setSoftVersion("20240101");
    session->setUpdateVersion("20240101");
    WebServices::instance()->setBaseUrl(site() + "/plugin.php?id=quol:");
    WebServices::instance()->setVCGet(true); // the controller's start-up: replies are relayed
    WebServices::instance()->start();
}

void LoginFixture::writeConfig() {
    const std::string path = app.file("config.ocx");
    for (const auto& [section, key, value] : m_config)
        platform::iniSet(path, section, key, value);
}

void LoginFixture::setConfig(const std::string& section, const std::string& key, const std::string& value) {
    m_config.push_back({section, key, value});
    writeConfig();
}

void LoginFixture::saveAccount(const QString& name, const QString& password) {
    StUserLocalData user;
    user.userName = name;
    user.password = password;
    user.rememberPw = true;
    user.autoLogin = true;
    AccountStore store;
    store.saveUser(user);
    store.saveLastUser(user);
}

QString LoginFixture::site() const {
    // This needs a started forum, because the port comes from the running server.
    return QStringLiteral("http://127.0.0.1:%1").arg(forum->port());
}

int LoginFixture::hits(const std::string& pathAndId) {
    std::lock_guard<std::mutex> lock(m_hitsLock);
    // operator[] inserts a zero for an unseen key, so a path that was never requested returns 0.
    return m_hits[pathAndId];
}

sitedata::TicketClock LoginFixture::standInClock() const {
    // It captures this, so each call reads m_clockShift again, and shifting it later also moves
    // clocks already handed to the forum and the chat fixture.
    return [this] { return sitedata::systemSeconds() + m_clockShift.load(); };
}
