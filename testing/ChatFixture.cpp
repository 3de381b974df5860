/*
 * Sets up a chat test on top of the login fixture and starts a chat server for it. SetUp clears
 * the earlier session and starts the forum. It loads the demo site and starts the chat server on
 * two distinct free ports, then writes the site and both ports into the client's config. startChat
 * can be called again to restart the server with other versions, and it reads chatOptions,
 * chatDataFolder and chatClockLead as they are at that moment. Tickets from ticketFor and the
 * server's ticket clock both use chatClock, so a ticket is judged by the same shifted time it was
 * issued with.
 */
#include "testing/ChatFixture.h"

#include "drossel/NetFile.h"
#include "drossel/NetService.h"
#include "sitedata/Ticket.h"

void ChatFixture::SetUp() {
    LoginFixture::SetUp();
    // Nothing of an earlier test's chat session may look like this one's.
    SessionInfo::instance()->setOnline(false);
    NetService::inst()->setSite(0);
    startForum();
    ASSERT_TRUE(sitedata::load(demoSite(), m_site, nullptr));
    m_chatPort = testing_support::freePort();
    m_filePort = testing_support::freePort();
    // The server listens on both ports, so they must differ, and two freePort calls can return the
    // same port.
    while (m_filePort == m_chatPort)
        m_filePort = testing_support::freePort();
    // The server loads m_site, so the site has to be loaded first.
    ASSERT_TRUE(startChat());
    setConfig("Server", "WebSite", site().toStdString());
    setConfig("Server", "ChatPort", std::to_string(m_chatPort));
    setConfig("Server", "FilePort", std::to_string(m_filePort));
}

void ChatFixture::TearDown() {
    // Teardown runs in reverse order: client services stop first, then the chat server, then the
    // uid is cleared, and the login fixture's teardown runs last.
    NetService::inst()->stop();
    NetFileSend::inst()->stop();
    NetFileRecv::inst()->stop();
    if (m_chat)
        m_chat->stop();
    SessionInfo::instance()->setUid(0);
    LoginFixture::TearDown();
}

bool ChatFixture::startChat(std::u16string version, std::u16string lowest) {
    // A restart stops the old server before the new one binds the same two ports.
    if (m_chat)
        m_chat->stop();
    chatserver::Options options = chatOptions;
    options.version = std::move(version);
    options.lowestClientVersion = std::move(lowest);
    // The lead in effect is fixed when the server starts, so later changes to chatClockLead reach
    // ticketFor only after the next startChat.
    m_runningLead = chatClockLead;
    options.ticketClock = chatClock();
    m_chat = std::make_unique<chatserver::ChatServer>(options);
    m_chat->load(m_site);
    // With an empty chatDataFolder no folder is opened; if open fails, false is returned and the
    // server is not started.
    if (!chatDataFolder.empty() && !m_chat->open(chatDataFolder))
        return false;
    return m_chat->start(m_chatPort, m_filePort);
}

std::string ChatFixture::ticketFor(int uid) const {
    const auto key = sitedata::ticketKey(m_site);
    // A site with no ticket key gets an empty string; otherwise the ticket expires at the chat
    // clock's now plus the lifetime.
    return key ? sitedata::issueTicket(*key, uid, chatClock()() + sitedata::TicketLifetimeSeconds)
               : std::string();
}

sitedata::TicketClock ChatFixture::chatClock() const {
    // The lead is captured by value, but the base clock still follows the fixture's clock shift at
    // each call.
    return [clock = standInClock(), lead = m_runningLead] { return clock() + lead; };
}
