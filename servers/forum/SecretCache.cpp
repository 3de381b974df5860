/*
 * Remembers which secrets have already passed sitedata::verifySecret for a stored hash, so a
 * repeat check with the same pair needs only a keyed BLAKE2b digest and a constant-time
 * comparison. Each instance draws its own random key on construction and caches only the keyed
 * digest of a secret, never the secret itself. The map is guarded by a mutex, which is released
 * while the full check runs.
 */
#include "forumserver/SecretCache.h"

#include "sitedata/SiteData.h"

#include <sodium.h>

#include <stdexcept>

namespace forum {

static_assert(crypto_generichash_KEYBYTES == 32 && crypto_generichash_BYTES == 32);

SecretCache::SecretCache() {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
    randombytes_buf(m_key.data(), m_key.size());
}

SecretCache::Digest SecretCache::digestOf(std::string_view secret) const {
    static const char Empty[] = "";
    const char* bytes = secret.empty() ? Empty : secret.data();
    Digest digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(bytes),
                       secret.size(), m_key.data(), m_key.size());
    return digest;
}

bool SecretCache::verify(const std::string& hash, std::string_view secret) {
    const Digest digest = digestOf(secret);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto it = m_verified.find(hash);
        if (it != m_verified.end() && sodium_memcmp(it->second.data(), digest.data(), digest.size()) == 0)
            return true;
    }
    if (!sitedata::verifySecret(hash, secret))
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    m_verified[hash] = digest;
    return true;
}

} // namespace forum
