/*
 * Tests key decoding and ticket checking with two fixed 32-byte keys and a fixed clock value, so
 * expiry is tested without waiting. Each refused case differs in one way from a ticket issued for
 * uid 7 that expires 60 seconds later.
 */
#include "sitedata/Ticket.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

sitedata::SiteData withKey(const QString& base64) {
    sitedata::SiteData site;
    site.site.insert("ticketSecret", base64);
    return site;
}

// Both strings are valid 32-byte keys, so the "another key" case fails only on the MAC.
const QString Key32 = "MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY="; // 32 bytes
const QString Other32 = "ZmVkY2JhOTg3NjU0MzIxMGZlZGNiYTk4NzY1NDMyMTA=";

// Refused: empty text, a too-short key, a trailing character, and a site with no ticketSecret at
// all.
TEST(Ticket, KeyMustBe32BytesOfBase64) {
    EXPECT_TRUE(sitedata::ticketKey(withKey(Key32)));
    EXPECT_FALSE(sitedata::ticketKey(withKey("")));
    EXPECT_FALSE(sitedata::ticketKey(withKey("c2hvcnQ=")));
    EXPECT_FALSE(sitedata::ticketKey(withKey(Key32 + "!")));
    EXPECT_FALSE(sitedata::ticketKey(sitedata::SiteData{}));
}

TEST(Ticket, OnlyTheIssuedUidKeyAndTimeAreAccepted) {
    const auto key = *sitedata::ticketKey(withKey(Key32));
    const auto other = *sitedata::ticketKey(withKey(Other32));
    const std::int64_t now = 1'700'000'000;
    const std::string ticket = sitedata::issueTicket(key, 7, now + 60);
    EXPECT_TRUE(sitedata::checkTicket(key, 7, ticket, now));
    // At now + 60 the ticket is exactly at its expiry and still accepted; now + 61 below is
    // refused.
    EXPECT_TRUE(sitedata::checkTicket(key, 7, ticket, now + 60));

    std::string flipped = ticket;
    flipped.back() = flipped.back() == '0' ? '1' : '0';
    // Keeps the original MAC behind a later expiry; it must fail because the expiry is part of the
    // signed message.
    const std::string longer = std::to_string(now + 9999) + ticket.substr(ticket.find('.'));
    const struct {
        const char* what;
        int uid;
        std::string ticket;
        std::int64_t now;
        const sitedata::TicketKey* key;
    } refused[] = {
        {"another uid", 8, ticket, now, &key},
        {"expired", 7, ticket, now + 61, &key},
        {"another key", 7, ticket, now, &other},
        {"forged mac", 7, flipped, now, &key},
        {"expiry moved on", 7, longer, now, &key},
        {"empty", 7, "", now, &key},
        {"no mac", 7, std::to_string(now + 60) + ".", now, &key},
        {"not a number", 7, "x" + ticket, now, &key},
        {"uid 0", 0, sitedata::issueTicket(key, 0, now + 60), now, &key},
        {"too long", 7, ticket + std::string(200, 'a'), now, &key},
    };
    // "uid 0" fails the uid check even though its MAC is genuine, and "too long" fails the
    // TicketMaxBytes bound before any parsing.
    for (const auto& c : refused)
        EXPECT_FALSE(sitedata::checkTicket(*c.key, c.uid, c.ticket, c.now)) << c.what;
}

} // namespace
