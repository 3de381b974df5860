/*
 * A test fixture that serves a forum on loopback with httplib, with an update folder and an
 * installation folder under a temporary root. The constructor makes a fresh Ed25519 key pair with
 * libsodium, binds a free port, registers the forum's update handlers and serves on a thread until
 * the destructor stops and joins it. Tests add served files or bare list entries, then call
 * publish, which writes the list and its detached signature. writeInstalledConfig puts the site
 * address and the matching public key into the installation's config, and options points a worker
 * at that installation.
 */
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

// The WebSite value here is never written; writeInstalledConfig puts base() or an empty string in
// its place.
const std::map<std::string, std::string> SiteValues = {
    {"Server/WebSite", ""}, // filled with the site's address
    {"Client/SoftName", "\xCB\xD1\xB7\xB6IM"},
    {"Client/RoomText", "room text"},
    {"Client/ToolBarDiy", "diy"},
    {"Client/ToolBarDiyTop", "diy top"},
    {"Other/Reg", "register"},
};

// Returns the lower-case hex of the SHA-256 digest, 64 characters; the extra byte holds
// sodium_bin2hex's terminating NUL.
std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

UpdateSite::UpdateSite(bool crlfAddress) {
    // sodium_init must succeed before any other libsodium call, and a negative result means the
    // library could not be set up.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium");
    crypto_sign_keypair(m_publicKey, m_secretKey);
    m_install = m_root.file("install");
    m_updates = m_root.file("updates");
    fs::create_directories(m_install);
    fs::create_directories(m_updates);

    // Binding first fixes the port, so the address can be captured by the handlers; a port at or
    // below zero means the bind failed.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("bind");
    const std::string address = "http://127.0.0.1:" + std::to_string(m_port);
    // With crlfAddress, every answer that answerUpdateAction accepts gets CR LF appended and every
    // other plugin.php request gets 404; the update files are registered separately.
    if (crlfAddress) {
        m_server.Get("/plugin.php", [address](const httplib::Request& req, httplib::Response& res) {
            if (forum::answerUpdateAction(req, res, address))
                res.body += "\r\n";
            else
                res.status = 404;
        });
        forum::registerUpdateFiles(m_server, m_updates);
    } else {
        forum::registerUpdateActions(m_server, m_updates, address);
    }
    // listen_after_bind blocks, so it runs on its own thread; waitUntil keeps tests from
    // connecting before the server is running.
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    testing_support::waitUntil([this] { return m_server.is_running(); });
}

UpdateSite::~UpdateSite() {
    // Handlers that tests add may poll stopping(). It is raised before stop() so those handlers
    // can return and let the listen end before the join.
    m_stopping = true;
    m_server.stop();
    m_thread.join();
}

void UpdateSite::addFile(const std::string& name, const std::string& content) {
    const std::string path = m_updates + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    writeFile(path, content);
    // The file is served under its slash path but listed in the backslash form; for example,
    // skin/a.png is listed as skin\a.png.
    std::string listName = name;
    for (char& c : listName)
        if (c == '/')
            c = '\\'; // the list separates folders with backslashes
    m_entries.emplace_back(listName, sha256Hex(content));
}

// No file is written, so another handler must answer this name. The digest is listed as given,
// even when it is not valid hex.
void UpdateSite::addListedEntry(const std::string& listName, const std::string& sha256) {
    m_entries.emplace_back(listName, sha256);
}

std::string UpdateSite::listText() const {
    // Entries appear in insertion order, each as a File element with a sha256 attribute, and every
    // line ends in CR LF.
    std::string text = "<?xml version=\"1.0\" encoding=\"gbk\"?>\r\n<Files>\r\n";
    for (const auto& [name, digest] : m_entries)
        text += "  <File sha256=\"" + digest + "\">" + name + "</File>\r\n";
    return text + "</Files>\r\n";
}

std::string UpdateSite::sign(const std::string& message) const {
    unsigned char signature[crypto_sign_BYTES];
    // Returns the raw detached signature bytes, crypto_sign_BYTES of them, not text.
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), m_secretKey);
    return std::string(reinterpret_cast<const char*>(signature), sizeof signature);
}

void UpdateSite::publish(const std::string& listText) {
    // An empty argument means the list built from the entries. The .sig file covers exactly the
    // bytes written, so a later change to update_files.php fails verification.
    const std::string text = listText.empty() ? this->listText() : listText;
    writeFile(m_updates + "/update_files.php", text);
    writeFile(m_updates + "/update_files.php.sig", sign(text));
}

std::string UpdateSite::keyBase64() const {
    // The buffer has room for the Base64 of the 32-byte public key plus the NUL that
    // sodium_base64_ENCODED_LEN counts.
    char text[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(text, sizeof text, m_publicKey, sizeof m_publicKey, sodium_base64_VARIANT_ORIGINAL);
    return text;
}

void UpdateSite::writeInstalledConfig(bool withKey, bool withWebSite) {
    const std::string path = clientconfig::pathIn(m_install);
    for (const auto& [key, value] : SiteValues) {
        const auto slash = key.find('/');
        // Each key is split at its slash into section and name, so Client/SoftName becomes section
        // Client, key SoftName.
        const std::string v = key == "Server/WebSite" ? (withWebSite ? base() : "") : value;
        platform::iniSet(path, key.substr(0, slash), key.substr(slash + 1), v);
    }
    platform::iniSet(path, "Client", "SoftVersion", "20240101");
    platform::iniSet(path, "Client", "PopDialog", "1");
    // With withKey false, no UpdateKey is written at all, and the installation has no publisher
    // key.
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
    // Mode 0755 lets the script be started as the client program.
    fs::permissions(path, fs::perms(0755));
}

zephrun::UpdateOptions UpdateSite::options() const {
    zephrun::UpdateOptions options;
    options.installDir = m_install;
    // A name of our own, so that clients of other tests running now are not waited for.
    options.clientProcessName = "svu" + std::to_string(getpid());
    options.clientProgram = m_install + "/SV_Client";
    return options;
}

} // namespace zephrun_test
