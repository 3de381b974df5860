#pragma once
// The chat login's credential: the forum hands a short-lived ticket for the uid with its login
// reply, the client sends it as the chat login's password, and the chat server checks it. A
// ticket is "<expiry>.<mac>": the expiry in seconds since the epoch and, in hexadecimal, a
// keyed MAC (HMAC-SHA-512-256) over "<uid>.<expiry>" with the key the two servers share
// (site data: "site"/"ticketSecret", Base64 of 32 bytes).
#include "sitedata/SiteData.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace sitedata {

using TicketKey = std::array<unsigned char, 32>;

inline constexpr std::int64_t TicketLifetimeSeconds = 300;
// The longest ticket text a login may carry.
inline constexpr std::size_t TicketMaxBytes = 96;

// The time the servers issue and check tickets by, in seconds since the epoch; tests move it
// past a ticket's life rather than wait for it.
using TicketClock = std::function<std::int64_t()>;
std::int64_t systemSeconds();

// The site's ticket key; nullopt when the site names none or it is not 32 bytes of Base64.
std::optional<TicketKey> ticketKey(const SiteData& site);

std::string issueTicket(const TicketKey& key, int uid, std::int64_t expiry);
// True when the ticket was issued with this key for this uid and has not expired at `now`.
bool checkTicket(const TicketKey& key, int uid, const std::string& ticket, std::int64_t now);

} // namespace sitedata
