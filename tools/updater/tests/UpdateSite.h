#pragma once
// A forum on loopback with an update folder signed by a publisher key of its own, and an
// installation folder whose config.ocx points at it and trusts that key.
#include "UpdateWorker.h"
#include "testing/TestSupport.h"

#include <httplib.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace zephrun_test {

std::string sha256Hex(const std::string& bytes);

class UpdateSite {
public:
    // `crlfAddress`: the forum ends its update-address reply with CR LF.
    explicit UpdateSite(bool crlfAddress = false);
    ~UpdateSite();

    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    const std::string& installDir() const { return m_install; }
    std::string installed(const std::string& name) const { return m_install + "/" + name; }
    std::string staged(const std::string& name) const { return m_install + "/temp_update/" + name; }
    const std::string& updateDir() const { return m_updates; }

    // A file served from the update folder (name with '/'), listed with its digest.
    void addFile(const std::string& name, const std::string& content);
    // A listed file that the server answers with its own handler (a 404, a short or slow body).
    void addListedEntry(const std::string& listName, const std::string& sha256);
    // Writes update_files.php from the entries (or `listText` when given) and signs it.
    void publish(const std::string& listText = {});
    std::string listText() const;
    std::string keyBase64() const;
    std::string sign(const std::string& message) const;

    // config.ocx of the installation: the site keys, an old version, the publisher key.
    void writeInstalledConfig(bool withKey = true, bool withWebSite = true);
    // A client: a script that, when run, puts "<version>\n" into started.marker at once
    // (written beside it, then renamed, so the marker never shows half written).
    static std::string clientScript(const std::string& version);
    void writeClient(const std::string& path, const std::string& version);
    std::string marker() const { return m_install + "/started.marker"; }

    zephrun::UpdateOptions options() const;
    httplib::Server& server() { return m_server; }
    std::atomic<bool>& stopping() { return m_stopping; }

private:
    testing_support::TempDir m_root;
    std::string m_install;
    std::string m_updates;
    unsigned char m_publicKey[32];
    unsigned char m_secretKey[64];
    std::vector<std::pair<std::string, std::string>> m_entries; // list name, sha256
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = -1;
    std::atomic<bool> m_stopping{false};
};

// The six kept keys as the installation holds them before the update.
extern const std::map<std::string, std::string> SiteValues;

} // namespace zephrun_test
