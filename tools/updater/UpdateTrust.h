#pragma once
// Checks on downloaded code: the file list is signed by the publisher (Ed25519, detached,
// raw 64 bytes), and every file is checked against the SHA-256 digest the list gives for it.
#include "config/PublisherKey.h"

#include <array>
#include <optional>
#include <string>

namespace zephrun {

using clientconfig::decodePublicKey;
using clientconfig::PublicKey;
using clientconfig::verifySignature;
using Digest = std::array<unsigned char, 32>;

// A digest written as 64 hexadecimal digits (either letter case); nullopt otherwise.
std::optional<Digest> parseDigest(const std::string& hex);

// SHA-256 of a file's content; nullopt when it cannot be read.
std::optional<Digest> fileDigest(const std::string& path);

} // namespace zephrun
