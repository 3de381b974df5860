#include "UpdateSite.h"

#include "config/ClientConfig.h"
#include "forumserver/UpdateActions.h"
#include "win32/Ini.h"

#include <sodium.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;
using testing_support::writeFile;

namespace zephrun_test {

const std::map<std::string, std::string> SiteValues = {
    {"Server/WebSite", ""}, // filled with the site's address
    {"Client/SoftName", "\xCB\xD1\xB7\xB6IM"},
    {"Client/RoomText", "room text"},
    {"Client/ToolBarDiy", "diy"},
    {"Client/ToolBarDiyTop", "diy top"},
    {"Other/Reg", "register"},
};

std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

UpdateSite::UpdateSite(bool crlfAddress) {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium");
    crypto_sign_keypair(publicKey_, secretKey_);
    install_ = root_.file("install");
    updates_ = root_.file("updates");
    fs::create_directories(install_);
    fs::create_directories(updates_);

    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("bind");
    const std::string address = "http://127.0.0.1:" + std::to_string(port_);
    if (crlfAddress) {
        server_.Get("/plugin.php", [address](const httplib::Request& req, httplib::Response& res) {
            if (forum::answerUpdateAction(req, res, address))
                res.body += "\r\n";
            else
                res.status = 404;
        });
        forum::registerUpdateFiles(server_, updates_);
    } else {
        forum::registerUpdateActions(server_, updates_, address);
    }
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    testing_support::waitUntil([this] { return server_.is_running(); });
}

UpdateSite::~UpdateSite() {
    stopping_ = true;
    server_.stop();
    thread_.join();
}

void UpdateSite::addFile(const std::string& name, const std::string& content) {
    const std::string path = updates_ + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    writeFile(path, content);
    std::string listName = name;
    for (char& c : listName)
        if (c == '/')
            c = '\\'; // the list separates folders with backslashes
    entries_.emplace_back(listName, sha256Hex(content));
}

void UpdateSite::addListedEntry(const std::string& listName, const std::string& sha256) {
    entries_.emplace_back(listName, sha256);
}

std::string UpdateSite::listText() const {
    std::string text = "<?xml version=\"1.0\" encoding=\"gbk\"?>\r\n<Files>\r\n";
    for (const auto& [name, digest] : entries_)
        text += "  <File sha256=\"" + digest + "\">" + name + "</File>\r\n";
    return text + "</Files>\r\n";
}

std::string UpdateSite::sign(const std::string& message) const {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), secretKey_);
    return std::string(reinterpret_cast<const char*>(signature), sizeof signature);
}

void UpdateSite::publish(const std::string& listText) {
    const std::string text = listText.empty() ? this->listText() : listText;
    writeFile(updates_ + "/update_files.php", text);
    writeFile(updates_ + "/update_files.php.sig", sign(text));
}

std::string UpdateSite::keyBase64() const {
    char text[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(text, sizeof text, publicKey_, sizeof publicKey_, sodium_base64_VARIANT_ORIGINAL);
    return text;
}

void UpdateSite::writeInstalledConfig(bool withKey, bool withWebSite) {
    const std::string path = clientconfig::pathIn(install_);
    for (const auto& [key, value] : SiteValues) {
        const auto slash = key.find('/');
        const std::string v = key == "Server/WebSite" ? (withWebSite ? base() : "") : value;
        platform::iniSet(path, key.substr(0, slash), key.substr(slash + 1), v);
    }
    platform::iniSet(path, "Client", "SoftVersion", "20240101");
    platform::iniSet(path, "Client", "PopDialog", "1");
    if (withKey)
        platform::iniSet(path, "Server", "UpdateKey", keyBase64());
}

std::string UpdateSite::clientScript(const std::string& version) {
    return "#!/bin/sh\ncd \"${0%/*}\" && echo " + version +
           " > started.tmp && mv started.tmp started.marker\n";
}

void UpdateSite::writeClient(const std::string& path, const std::string& version) {
    fs::create_directories(fs::path(path).parent_path());
    writeFile(path, clientScript(version));
    fs::permissions(path, fs::perms(0755));
}

zephrun::UpdateOptions UpdateSite::options() const {
    zephrun::UpdateOptions options;
    options.installDir = install_;
    // A name of our own, so that clients of other tests running now are not waited for.
    options.clientProcessName = "svu" + std::to_string(getpid());
    options.clientProgram = install_ + "/SV_Client";
    return options;
}

} // namespace zephrun_test
