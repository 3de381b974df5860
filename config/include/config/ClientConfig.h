#pragma once
// config.ocx: the one configuration file of an installation, shared by the client, the
// updater and the configurator. GBK INI text, names matched without regard to case.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace clientconfig {

inline constexpr const char* FileName = "config.ocx";

enum class Kind { Text, Number, Switch };

struct Key {
    const char* section;
    const char* name;
    Kind kind;
};

namespace keys {
inline constexpr Key WebSite{"Server", "WebSite", Kind::Text};
inline constexpr Key ChatPort{"Server", "ChatPort", Kind::Number};
inline constexpr Key FilePort{"Server", "FilePort", Kind::Number};
inline constexpr Key UpdateKey{"Server", "UpdateKey", Kind::Text}; // publisher's Ed25519 key, Base64
inline constexpr Key SoftName{"Client", "SoftName", Kind::Text};
inline constexpr Key SoftVersion{"Client", "SoftVersion", Kind::Text};
inline constexpr Key UpdateVersion{"Client", "UpdateVersion", Kind::Text};
// The forum's version that the client last started the updater for, and the client's own
// version then: an update that left the version as it was is not installed again.
inline constexpr Key UpdateTried{"Client", "UpdateTried", Kind::Text};
inline constexpr Key UpdateTriedFrom{"Client", "UpdateTriedFrom", Kind::Text};
// The forum's version whose update the user was told had not taken: told once per version.
inline constexpr Key UpdateTriedTold{"Client", "UpdateTriedTold", Kind::Text};
inline constexpr Key CreditName{"Client", "CreditName", Kind::Text};
inline constexpr Key ToolsVersion{"Client", "ToolsVersion", Kind::Switch};
inline constexpr Key PopDialog{"Client", "PopDialog", Kind::Number};
inline constexpr Key Skin{"Client", "Skin", Kind::Number}; // the chosen skin, 1 to 4
inline constexpr Key QQLogin{"Client", "QQLogin", Kind::Switch};
inline constexpr Key ClearCache{"Client", "ClearCache", Kind::Switch};
inline constexpr Key RoomText{"Client", "RoomText", Kind::Text};
inline constexpr Key ToolBarDiy{"Client", "ToolBarDiy", Kind::Text};
inline constexpr Key ToolBarDiyTop{"Client", "ToolBarDiyTop", Kind::Text};
inline constexpr Key UpdateUrl{"Client", "UpdateUrl", Kind::Text};
inline constexpr Key FlashUrl{"Client", "FlashUrl", Kind::Text}; // the Flash player's download page
inline constexpr Key Reg{"Other", "Reg", Kind::Text};
// Host of the QQ service's web chat link (empty: the service's public host).
inline constexpr Key QQChatHost{"Other", "QQChatHost", Kind::Text};
} // namespace keys

// The site keys the updater carries across an update, and the note of the update it installs.
inline constexpr std::array<Key, 8> UpdaterKeptKeys{keys::WebSite,     keys::SoftName,       keys::RoomText,
                                                    keys::ToolBarDiy,  keys::ToolBarDiyTop,  keys::Reg,
                                                    keys::UpdateTried, keys::UpdateTriedFrom};

// Value rules. A number is an unsigned 32-bit decimal; anything else is 0.
// A switch is off for empty, "0" or "false" (any case), on otherwise.
std::uint32_t parseNumber(std::string_view value);
bool parseSwitch(std::string_view value);

// The path of config.ocx in `folder` (the installation folder).
std::string pathIn(const std::string& folder);

// Reading and writing one key of the file at `path` (GBK bytes as they stand).
std::string readText(const std::string& path, const Key& key);
std::uint32_t readNumber(const std::string& path, const Key& key);
bool readSwitch(const std::string& path, const Key& key);
bool writeText(const std::string& path, const Key& key, std::string_view value);

} // namespace clientconfig
