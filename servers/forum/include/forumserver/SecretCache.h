#pragma once
// Every plug-in action carries the credentials, and checking a secret against its hash costs
// tens of milliseconds on purpose. The cache remembers, for each stored hash, a keyed digest of
// the secret that last verified against it, so that only the first request of a session pays
// for the hash. The key is random for each process; any other secret still goes through the
// full check, so a wrong one is never let through.
#include <array>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace forum {

class SecretCache {
public:
    SecretCache();
    SecretCache(const SecretCache&) = delete;
    SecretCache& operator=(const SecretCache&) = delete;

    // Same answer as sitedata::verifySecret(hash, secret). Safe from any thread; the hash
    // check runs outside the lock, so requests of other users do not wait for it.
    bool verify(const std::string& hash, std::string_view secret);

private:
    using Digest = std::array<unsigned char, 32>;
    Digest digestOf(std::string_view secret) const;

    std::array<unsigned char, 32> m_key{};
    std::mutex m_lock;                        // guards m_verified
    std::map<std::string, Digest> m_verified; // hash -> digest of the secret that verified
};

} // namespace forum
