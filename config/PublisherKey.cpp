/*
 * Decodes the Base64 publisher key and checks Ed25519 detached signatures with libsodium.
 * fileSigned ties the two together by reading the whole file and its signature file from disk.
 */
#include "config/PublisherKey.h"

#include <sodium.h>

#include <fstream>
#include <sstream>

namespace clientconfig {
namespace {

bool sodiumReady() {
    // sodium_init returns 1 when the library is already initialised, so every call may run it
    // again.
    return sodium_init() >= 0;
}

} // namespace

std::optional<PublicKey> decodePublicKey(const std::string& base64) {
    if (!sodiumReady())
        return std::nullopt;
    const auto first = base64.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::nullopt;
    // Blanks are trimmed only at the ends. One inside the text makes decoding fail, since no
    // characters are passed as ones to ignore.
    const std::string text = base64.substr(first, base64.find_last_not_of(" \t\r\n") - first + 1);
    PublicKey key{};
    size_t length = 0;
    const char* end = nullptr;
    // Decoding must yield exactly 32 bytes and consume the whole text, so a short key or trailing
    // characters are refused.
    if (sodium_base642bin(key.data(), key.size(), text.c_str(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != key.size() || end != text.c_str() + text.size())
        return std::nullopt;
    return key;
}

bool verifySignature(const std::string& message, const std::string& signature, const PublicKey& key) {
    static_assert(crypto_sign_BYTES == 64 && crypto_sign_PUBLICKEYBYTES == 32);
    if (!sodiumReady() || signature.size() != crypto_sign_BYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                       key.data()) == 0;
}

bool fileSigned(const std::string& path, const std::string& signaturePath, const std::string& keyBase64) {
    const auto key = decodePublicKey(keyBase64);
    std::ifstream file(path, std::ios::binary);
    std::ifstream signature(signaturePath, std::ios::binary);
    if (!key || !file || !signature)
        return false;
    std::ostringstream bytes;
    // The whole file is held in memory for verification.
    bytes << file.rdbuf();
    // One byte more than a signature is read. A longer signature file therefore keeps 65 bytes and
    // fails the size check, rather than being cut to a valid-looking 64.
    std::string sig(crypto_sign_BYTES + 1, '\0');
    sig.resize(static_cast<std::size_t>(
        signature.read(sig.data(), static_cast<std::streamsize>(sig.size())).gcount()));
    return verifySignature(bytes.str(), sig, *key);
}

} // namespace clientconfig
