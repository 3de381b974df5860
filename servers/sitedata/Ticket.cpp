/*
 * Issues and checks the chat login tickets, "<expiry>.<mac>", with libsodium's crypto_auth over
 * "<uid>.<expiry>". ticketKey decodes the shared 32-byte key from the site settings. issueTicket
 * and checkTicket both build the MAC through macHex, so a ticket checks only when its uid, expiry
 * and key all match those it was issued with.
 */
#include "sitedata/Ticket.h"

#include <sodium.h>

#include <chrono>
#include <cstring>

namespace sitedata {
namespace {

// The uid is signed but not written into the ticket, so the checker must already know the uid; uid
// 7 and expiry 1700000060 give the message "7.1700000060".
std::string macHex(const TicketKey& key, int uid, std::int64_t expiry) {
    const std::string message = std::to_string(uid) + "." + std::to_string(expiry);
    unsigned char mac[crypto_auth_BYTES];
    crypto_auth(mac, reinterpret_cast<const unsigned char*>(message.data()), message.size(), key.data());
    char hex[crypto_auth_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, mac, sizeof mac);
    return hex;
}

} // namespace

std::int64_t systemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Refused unless decoding succeeds, yields exactly 32 bytes and consumes every character, so text
// after valid Base64 is not ignored.
std::optional<TicketKey> ticketKey(const SiteData& site) {
    if (sodium_init() < 0)
        return std::nullopt;
    const std::string text = site.site.value("ticketSecret").toString().toStdString();
    TicketKey key{};
    std::size_t length = 0;
    const char* end = nullptr;
    if (text.empty() ||
        sodium_base642bin(key.data(), key.size(), text.c_str(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != key.size() || end != text.c_str() + text.size())
        return std::nullopt;
    return key;
}

std::string issueTicket(const TicketKey& key, int uid, std::int64_t expiry) {
    return std::to_string(expiry) + "." + macHex(key, uid, expiry);
}

bool checkTicket(const TicketKey& key, int uid, const std::string& ticket, std::int64_t now) {
    if (uid <= 0 || ticket.size() > TicketMaxBytes)
        return false;
    const auto dot = ticket.find('.');
    // At most 18 digits keeps expiry * 10 from overflowing: 999,999,999,999,999,999 is below the
    // int64 maximum of about 9.22e18. No dot or a leading dot is refused.
    if (dot == std::string::npos || dot == 0 || dot > 18)
        return false;
    std::int64_t expiry = 0;
    for (std::size_t i = 0; i < dot; ++i) {
        if (ticket[i] < '0' || ticket[i] > '9')
            return false;
        expiry = expiry * 10 + (ticket[i] - '0');
    }
    // Expiry is inclusive: a ticket for expiry E still checks at now == E and fails at E + 1.
    if (expiry < now)
        return false;
    const std::string expected = macHex(key, uid, expiry);
    const std::string given = ticket.substr(dot + 1);
    // The length check first keeps sodium_memcmp within both strings; the comparison is of
    // lower-case hex, so an upper-case MAC is refused.
    return given.size() == expected.size() && sodium_memcmp(given.data(), expected.data(), given.size()) == 0;
}

} // namespace sitedata
