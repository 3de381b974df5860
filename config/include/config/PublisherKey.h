#pragma once
// The publisher's Ed25519 key of config.ocx (Server/UpdateKey) and the detached signatures
// (raw 64 bytes) that downloaded code carries: the updater's file list, plug-in and tool archives.
#include <array>
#include <optional>
#include <string>

namespace clientconfig {

using PublicKey = std::array<unsigned char, 32>;

// Base64 of the raw 32-byte key. Blanks and line ends around it are ignored; nullopt for
// anything else.
std::optional<PublicKey> decodePublicKey(const std::string& base64);

// True when `signature` is exactly 64 bytes and a valid signature of `message` by `key`.
bool verifySignature(const std::string& message, const std::string& signature, const PublicKey& key);

// True when the file at `signaturePath` holds a valid signature of the file at `path` by the
// key given as Base64 text (config.ocx's form); false when a file cannot be read or the key is
// not one.
bool fileSigned(const std::string& path, const std::string& signaturePath, const std::string& keyBase64);

} // namespace clientconfig
