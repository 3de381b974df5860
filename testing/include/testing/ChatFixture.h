#pragma once
// The login tests' world with the chat server stand-in beside the forum: the demo site on free
// chat and file ports named in config.ocx, checking tickets by the same movable clock as the
// forum issues them, and the chat channel of the process stopped again afterwards.
#include "testing/LoginFixture.h"

#include "chatserver/ChatServer.h"
#include "sitedata/SiteData.h"

#include <cstdint>
#include <memory>
#include <string>

class ChatFixture : public LoginFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // (Re)starts the chat server on the fixture's ports; false when it cannot listen.
    bool startChat(std::u16string version = u"20240101", std::u16string lowest = u"20240101");
    // Options beyond the versions and the clock for the next startChat.
    chatserver::Options chatOptions;
    // The next chat server's data folder; empty: it keeps nothing.
    std::string chatDataFolder;
    // How far the next chat server's clock runs ahead of the forum's.
    std::int64_t chatClockLead = 0;
    // A ticket for `uid` that the running chat server takes now.
    std::string ticketFor(int uid) const;

    sitedata::SiteData m_site;
    std::unique_ptr<chatserver::ChatServer> m_chat;
    int m_chatPort = 0;
    int m_filePort = 0;

private:
    sitedata::TicketClock chatClock() const;
    std::int64_t m_runningLead = 0;
};
