/*
 * Turns a hexadecimal digest into bytes and computes a file's SHA-256 with libsodium, so
 * downloaded files can be compared with the list byte for byte.
 */
#include "UpdateTrust.h"

#include <sodium.h>

#include <cstdio>
#include <memory>

namespace zephrun {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

std::optional<Digest> parseDigest(const std::string& hex) {
    Digest digest{};
    // Exactly 64 digits for 32 bytes; any other length, the empty string included, is rejected.
    if (hex.size() != digest.size() * 2)
        return std::nullopt;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = hexValue(hex[2 * i]);
        const int low = hexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // Two digits make one byte, high digit first: "3f" gives 3*16+15 = 63.
        digest[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return digest;
}

std::optional<Digest> fileDigest(const std::string& path) {
    static_assert(crypto_hash_sha256_BYTES == 32);
    if (sodium_init() < 0)
        return std::nullopt;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return std::nullopt;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    unsigned char buffer[64 * 1024];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        crypto_hash_sha256_update(&state, buffer, read);
    // fread returns 0 both at end of file and on a read error. ferror tells the two apart, so a
    // partial read gives no digest.
    if (std::ferror(file.get()))
        return std::nullopt;
    Digest digest{};
    crypto_hash_sha256_final(&state, digest.data());
    return digest;
}

} // namespace zephrun
