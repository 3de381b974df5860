#pragma once
// The login tests' world: a temporary home (saved accounts), a temporary application folder
// as the working folder with its config.ocx, the forum stand-in on a free port serving an
// update folder, and the request service pointed at it.
#include "testing/ClientState.h"
#include "testing/QtTestSupport.h"

#include "core/SessionInfo.h"
#include "core/WebServices.h"
#include "forumserver/ForumNews.h"
#include "forumserver/ForumServer.h"
#include "sitedata/SiteData.h"
#include "win32/Ini.h"
#include "win32/Internet.h"

#include <httplib.h>

#include <QDir>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

class LoginFixture : public ::testing::Test {
protected:
    void SetUp() override {
        resetClientState();
        m_savedDir = QDir::currentPath();
        QDir().mkpath(QString::fromStdString(app.file("update")));
        ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(app.path())));
        platform::clearCookies();
    }

    void TearDown() override {
        WebServices::instance()->setBaseUrl(QString());
        if (forum)
            forum->stop();
        QDir::setCurrent(m_savedDir);
        platform::clearCookies();
        SessionInfo::instance()->setQQLogin(false);
        SessionInfo::instance()->setQuestion(0, QString());
        SessionInfo::instance()->setChatTicket(QString());
    }

    // Starts the forum with the demo site, changed by `edit` first.
    void startForum(const std::function<void(QJsonObject&)>& edit = {}) {
        sitedata::SiteData data;
        std::string error;
        ASSERT_TRUE(sitedata::load(FORUM_DEMO_DATA, data, &error)) << error;
        if (edit)
            edit(data.site);
        forum = std::make_unique<forum::ForumServer>(std::move(data), FORUM_DEMO_DATA);
        forum::registerCoreActions(*forum);
        forum::registerLoginPages(*forum);
        forum::registerContactActions(*forum); // the panel's friend list, for the controller tests
        forum::registerForumActions(*forum);   // and the pop-up poll
        forum->serveUpdates(app.file("update"));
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

    void writeConfig() {
        const std::string path = app.file("config.ocx");
        for (const auto& [section, key, value] : m_config)
            platform::iniSet(path, section, key, value);
    }
    void setConfig(const std::string& section, const std::string& key, const std::string& value) {
        m_config.push_back({section, key, value});
        writeConfig();
    }

    QString site() const { return QStringLiteral("http://127.0.0.1:%1").arg(forum->port()); }
    int hits(const std::string& pathAndId) {
        std::lock_guard<std::mutex> lock(m_hitsLock);
        return m_hits[pathAndId];
    }

    TempHome home;
    testing_support::TempDir app;
    std::unique_ptr<forum::ForumServer> forum;

private:
    struct Setting {
        std::string section, key, value;
    };
    QString m_savedDir;
    std::vector<Setting> m_config{{"Server", "ChatPort", "1"},
                                  {"Server", "FilePort", "1"},
                                  {"Client", "SoftVersion", "20240101"},
                                  {"Client", "UpdateVersion", "20240101"},
                                  {"Client", "QQLogin", "1"},
                                  {"Other", "Reg", "register"}};
    std::mutex m_hitsLock;
    std::map<std::string, int> m_hits;
};
