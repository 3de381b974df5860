/*
 * Reads every setting from the INI file at m_path afresh on each call through clientconfig, so a
 * change made by the configurator shows at the next call; text values pass through fromAnsi on the
 * way in and toAnsi on the way out, while numbers and switches use the engine's own readers. Three
 * getters give a built-in default when the stored value is empty or out of range, and each setter
 * returns whether the engine's write succeeded.
 */
#include "core/ClientSettings.h"

#include "config/ClientConfig.h"
#include "core/TextEncodings.h"

namespace keys = clientconfig::keys;

namespace {

// Keys of our own beside the shared table: both were built-in values before.
constexpr clientconfig::Key ChatServer{"Server", "ChatServer", clientconfig::Kind::Text};
// Stored as a number but read as text in getPasswordShift, so that a real 0 can be told from a
// value that is missing or cannot be read.
constexpr clientconfig::Key PasswordShift{"Server", "PasswordShift", clientconfig::Kind::Number};

QString readGbk(const std::string& path, const clientconfig::Key& key) {
    return fromAnsi(QByteArray::fromStdString(clientconfig::readText(path, key)));
}

} // namespace

// Built once, on the first call, and shared by all callers after that.
ClientSettings* ClientSettings::instance() {
    static ClientSettings settings(QString::fromLatin1(clientconfig::FileName));
    return &settings;
}

ClientSettings::ClientSettings(const QString& path) : m_path(path.toStdString()) {}

QString ClientSettings::getWebSite() const {
    return readGbk(m_path, keys::WebSite);
}
QString ClientSettings::getUpdateKey() const {
    return readGbk(m_path, keys::UpdateKey);
}
QString ClientSettings::getFlashUrl() const {
    const QString url = readGbk(m_path, keys::FlashUrl);
    // A missing key and a blank one both give the default.
    return url.isEmpty() ? QString::fromLatin1(DefaultFlashUrl) : url;
}
QString ClientSettings::getSoftVersion() const {
    return readGbk(m_path, keys::SoftVersion);
}
QString ClientSettings::getUpdateVersion() const {
    return readGbk(m_path, keys::UpdateVersion);
}
QString ClientSettings::getCreditName() const {
    return readGbk(m_path, keys::CreditName);
}
QString ClientSettings::getSoftName() const {
    return readGbk(m_path, keys::SoftName);
}
QString ClientSettings::getReg() const {
    return readGbk(m_path, keys::Reg);
}
QString ClientSettings::getUpdateTried() const {
    return readGbk(m_path, keys::UpdateTried);
}
QString ClientSettings::getUpdateTriedFrom() const {
    return readGbk(m_path, keys::UpdateTriedFrom);
}
QString ClientSettings::getUpdateTriedTold() const {
    return readGbk(m_path, keys::UpdateTriedTold);
}
QString ClientSettings::getUpdateUrl() const {
    return readGbk(m_path, keys::UpdateUrl);
}

unsigned int ClientSettings::getChatPort() const {
    return clientconfig::readNumber(m_path, keys::ChatPort);
}
unsigned int ClientSettings::getFilePort() const {
    return clientconfig::readNumber(m_path, keys::FilePort);
}
unsigned int ClientSettings::getPopDialog() const {
    return clientconfig::readNumber(m_path, keys::PopDialog);
}

bool ClientSettings::isToolsVersion() const {
    return clientconfig::readSwitch(m_path, keys::ToolsVersion);
}
bool ClientSettings::isQQLogin() const {
    return clientconfig::readSwitch(m_path, keys::QQLogin);
}
bool ClientSettings::isClearCache() const {
    return clientconfig::readSwitch(m_path, keys::ClearCache);
}

QString ClientSettings::getChatServer() const {
    const QString value = readGbk(m_path, ChatServer);
    return value.isEmpty() ? QString::fromLatin1(DefaultChatServer) : value;
}

int ClientSettings::getPasswordShift() const {
    const std::string value = clientconfig::readText(m_path, PasswordShift);
    const std::uint32_t shift = clientconfig::parseNumber(value);
    // A 0 counts only when the text is exactly "0": "12" gives 12 and "0" gives 0, while "", "300"
    // or any other text that parses to 0 gives 7.
    if (value.empty() || shift > 255 || (shift == 0 && value != "0"))
        return DefaultPasswordShift;
    return static_cast<int>(shift);
}

unsigned int ClientSettings::getSkin() const {
    return clientconfig::readNumber(m_path, keys::Skin);
}

bool ClientSettings::setSkin(int value) {
    return clientconfig::writeText(m_path, keys::Skin, std::to_string(value));
}

bool ClientSettings::setPopDialog(int value) {
    return clientconfig::writeText(m_path, keys::PopDialog, std::to_string(value));
}

bool ClientSettings::setClearCache(bool value) {
    return clientconfig::writeText(m_path, keys::ClearCache, value ? "1" : "0");
}

bool ClientSettings::setUpdateTried(const QString& version, const QString& from) {
    // The second write runs only when the first succeeded; should the first succeed and the second
    // fail, the file holds the new version beside the earlier starting version, and false is
    // returned.
    return clientconfig::writeText(m_path, keys::UpdateTried, toAnsi(version).toStdString()) &&
           clientconfig::writeText(m_path, keys::UpdateTriedFrom, toAnsi(from).toStdString());
}

bool ClientSettings::setUpdateTriedTold(const QString& version) {
    return clientconfig::writeText(m_path, keys::UpdateTriedTold, toAnsi(version).toStdString());
}
