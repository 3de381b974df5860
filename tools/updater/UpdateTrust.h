#pragma once
// Checks on downloaded code: the file list is signed by the publisher (Ed25519, detached,
// raw 64 bytes), and every file is checked against the SHA-256 digest the list gives for it.
#include <array>
#include <optional>
#include <string>

namespace zephrun {

using PublicKey = std::array<unsigned char, 32>;
using Digest = std::array<unsigned char, 32>;

// The publisher key of config.ocx (Server/UpdateKey): Base64 of the raw 32-byte key.
// Blanks and line ends around it are ignored; nullopt for anything else.
std::optional<PublicKey> decodePublicKey(const std::string& base64);

// True when `signature` is exactly 64 bytes and a valid signature of `message` by `key`.
bool verifySignature(const std::string& message, const std::string& signature, const PublicKey& key);

// A digest written as 64 hexadecimal digits (either letter case); nullopt otherwise.
std::optional<Digest> parseDigest(const std::string& hex);

// SHA-256 of a file's content; nullopt when it cannot be read.
std::optional<Digest> fileDigest(const std::string& path);

} // namespace zephrun
