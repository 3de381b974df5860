#pragma once
// The panel body's tests in one process: the chat server and the forum stand-ins on free
// loopback ports, both serving one generated site, the services the body uses, and a
// controller stand-in.
#include "PanelWorld.h"
#include "chatserver/ChatServer.h"
#include "forumserver/ForumServer.h"
#include "testing/TestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace panel_test {

// Answers the next modal window with `answer` (called on it once it is shown).
void answerModal(std::function<void(QWidget*)> answer);
// Lists the items of the next pop-up menu into `items` and picks the one reading `choose`
// (none: the menu is dismissed). Deleting the returned timer stops the wait.
QTimer* answerMenu(QStringList* items, const QString& choose = QString());
// Presses the push button with that text in a window.
void clickButton(QWidget* window, const QString& text);

class PanelFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;
    // Starts both servers on the site; the session is the user's.
    void startServers(const SiteShape& shape);
    // Starts the forum alone on `data`; the session is the user's.
    void startForum();
    QString site() const;

    sitedata::SiteData data;
    std::unique_ptr<chatserver::ChatServer> chat;
    std::unique_ptr<forum::ForumServer> forumServer;
    int chatPort = 0;
    Controller controller;
};

} // namespace panel_test
