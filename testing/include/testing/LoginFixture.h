#pragma once
// The login tests' world: a temporary home (saved accounts), a temporary application folder
// as the working folder with its config.ocx, the forum stand-in on a free port serving an
// update folder, and the request service pointed at it. The forum issues chat tickets and ends
// its sessions by a clock of the test's (the system clock moved by moveClock), so that a
// ticket's or a session's life can pass without waiting for it.
#include "testing/ClientState.h"
#include "testing/QtTestSupport.h"

#include "core/SessionInfo.h"
#include "core/WebServices.h"
#include "forumserver/ForumServer.h"
#include "sitedata/Ticket.h"

#include <QJsonObject>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class LoginFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The demo site's data file.
    static std::string demoSite();

    // Starts the forum with the demo site, changed by `edit` first.
    void startForum(const std::function<void(QJsonObject&)>& edit = {});

    void writeConfig();
    void setConfig(const std::string& section, const std::string& key, const std::string& value);

    // Saves an account with its password that logs in by itself, as the last one used.
    static void saveAccount(const QString& name, const QString& password);

    QString site() const;
    // Requests the forum has had for a path ("?" and the plug-in action's id follow it).
    int hits(const std::string& pathAndId);

    // The stand-ins' time: the system's, moved on by moveClock.
    sitedata::TicketClock standInClock() const;
    void moveClock(std::int64_t seconds) { m_clockShift += seconds; }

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
    std::atomic<std::int64_t> m_clockShift{0};
};
