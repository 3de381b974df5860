/*
 * Runs one update from start to restart. RunUpdate keeps some config values, gets the update
 * address, fetches and verifies the signed list, and turns it into entries with checked paths and
 * digests. It then waits for the client to close, downloads and checks every file into the staging
 * folder, installs them all at once, writes the kept values back and starts the client. m_stop is
 * the single stop flag: requestStop sets it, pause wakes on it, and the HTTP calls receive it so
 * that a transfer ends early.
 */
#include "UpdateWorker.h"

#include "UpdateInstall.h"
#include "UpdateList.h"
#include "UpdateTrust.h"
#include "config/ClientConfig.h"
#include "win32/Paths.h"
#include "win32/Process.h"
#include "win32/Text.h"

#include <QDir>

#include <array>
#include <cstdio>
#include <map>
#include <thread>
#include <utility>

namespace zephrun {
namespace {

const char* const ClientName = "SV_Client";
const char* const ListName = "update_files.php";
const char* const SignatureSuffix = ".sig"; // detached Ed25519 signature, raw 64 bytes

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}
QString text(const char* utf8Format, const std::string& utf8Argument) {
    return QString::fromUtf8(utf8Format).arg(QString::fromStdString(utf8Argument));
}

} // namespace

UpdateOptions UpdateOptions::defaults() {
    UpdateOptions options;
    options.installDir = QDir::currentPath().toStdString();
    options.clientProcessName = platform::executableName(ClientName);
    options.clientProgram = options.installDir + "/" + options.clientProcessName;
    return options;
}

UpdateWorker::UpdateWorker(UpdateOptions options, IUpdateView& view)
    : m_options(std::move(options)), m_view(view) {}

// The flag is set under the mutex so that a pause cannot miss it between checking its predicate
// and starting to wait.
void UpdateWorker::requestStop() {
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stop = true;
    }
    m_stopSignal.notify_all();
}

// True when the whole duration passed. wait_for with a predicate returns that predicate, so a
// stop, even one set before the call, gives false at once.
bool UpdateWorker::pause(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(m_stopMutex);
    return !m_stopSignal.wait_for(lock, duration, [this] { return m_stop.load(); });
}

std::string UpdateWorker::stagingDir() const {
    return m_options.installDir + "/" + StagingFolder;
}

UpdateEnd UpdateWorker::stopped(const QString& status) {
    m_view.setStatus(status);
    return UpdateEnd::Stopped;
}

UpdateEnd UpdateWorker::RunUpdate() {
    // A link in place of the staging folder would send every download somewhere else.
    if (isLink(stagingDir()))
        return stopped(text("更新临时文件夹temp_update是一个链接,更新已停止!"));
    // The result is not checked; a missing folder makes the downloads fail later.
    CreateDirectoryChain(stagingDir());

    const std::string configPath = clientconfig::pathIn(m_options.installDir);
    // These values are read before anything changes and written back after installing, so the
    // installed files leave them as they were. The first one is the web site address.
    std::array<std::string, clientconfig::UpdaterKeptKeys.size()> kept;
    for (std::size_t i = 0; i < kept.size(); ++i)
        kept[i] = clientconfig::readText(configPath, clientconfig::UpdaterKeptKeys[i]);
    const std::string& webSite = kept[0];
    if (webSite.empty()) {
        m_view.showMessage(text("配置出错了!"));
        return UpdateEnd::Stopped;
    }
    const std::string updateKey = clientconfig::readText(configPath, clientconfig::keys::UpdateKey);

    // The web site answers with the base address of the update. A failed request gives an empty
    // string, and the list fetch from it then fails.
    const std::string updateAddress =
        HttpGetText(webSite + "/plugin.php?id=quol:get_info&type=updateurl", &m_stop);
    std::string listText;
    // A failure while a stop is set counts as Cancelled, and any other failure as Stopped;
    // downloads follow the same rule.
    if (!fetchVerifiedList(updateAddress, updateKey, listText))
        return m_stop ? UpdateEnd::Cancelled : UpdateEnd::Stopped;

    std::vector<UpdateEntry> entries;
    if (!buildEntries(updateAddress, listText, entries))
        return UpdateEnd::Stopped;
    // The overall bar runs from 1 to the number of entries; downloadAll moves it to i+1 before
    // file i.
    m_view.setTotalRange(1, static_cast<int>(entries.size()));

    if (!waitForClientExit())
        return UpdateEnd::Cancelled;
    m_view.setStatus(text("正在更新,请稍候......"));
    if (!downloadAll(entries))
        return m_stop ? UpdateEnd::Cancelled : UpdateEnd::Stopped;
    // From here on the update is finished even when a stop is asked for, so that the
    // installation and config.ocx always match.
    if (!install(entries))
        return UpdateEnd::Stopped;
    // The staging folder is removed only after a complete install; every earlier failure leaves it
    // in place.
    DeleteFolder(stagingDir());

    bool written = true;
    // Each key is written even when an earlier write failed, because the call comes before the &&.
    for (std::size_t i = 0; i < kept.size(); ++i)
        written = clientconfig::writeText(configPath, clientconfig::UpdaterKeptKeys[i], kept[i]) && written;
    if (!written)
        return stopped(text("更新完成,但写回配置失败,请检查config.ocx是否可写!"));

    m_view.setStatus(text("更新完成,正在重启软件,请稍候..."));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    platform::startProgram(m_options.clientProgram, {}, m_options.installDir);
    return UpdateEnd::Restarted;
}

bool UpdateWorker::fetchVerifiedList(const std::string& updateAddress, const std::string& updateKey,
                                     std::string& listText) {
    const std::string listAddress = updateAddress + "/" + ListName;
    const auto list = httpGetBody(listAddress, &m_stop);
    // The stop is checked before the reply, so a cancelled fetch shows no error.
    if (m_stop)
        return false;
    if (!list || joinLines(*list).empty()) {
        m_view.setStatus(text("update_files.php文件错误,请检查是否正确放置!"));
        return false;
    }
    const auto key = decodePublicKey(updateKey);
    if (!key) {
        m_view.setStatus(text("没有有效的更新公钥(UpdateKey),无法验证更新文件,更新已停止!"));
        return false;
    }
    const auto signature = httpGetBody(listAddress + SignatureSuffix, &m_stop);
    if (m_stop)
        return false;
    // The signature is checked over the bytes as they came. Only afterwards are the line ends
    // removed for parsing.
    if (!signature || !verifySignature(*list, *signature, *key)) {
        m_view.setStatus(text("更新文件列表的签名无效,更新已停止!"));
        return false;
    }
    listText = joinLines(*list);
    return true;
}

bool UpdateWorker::buildEntries(const std::string& updateAddress, const std::string& listText,
                                std::vector<UpdateEntry>& entries) {
    const std::string staging = stagingDir();
    for (const ListedFile& file : parseUpdateList(listText)) {
        const std::string name = platform::toSlash(platform::gbkToUtf8(file.name));
        const auto localPath = platform::safeJoin(staging, name);
        const auto installPath = platform::safeJoin(m_options.installDir, name);
        // An empty name, or one that safeJoin rejects under either folder, stops the whole update
        // before any download.
        if (name.empty() || !localPath || !installPath) {
            m_view.setStatus(
                text("更新文件列表中有不允许的文件名\"%1\",更新已停止!", platform::gbkToUtf8(file.name)));
            return false;
        }
        // A missing attribute gives an empty text, which parseDigest rejects like any text that is
        // not 64 digits.
        const auto digest = parseDigest(file.sha256);
        if (!digest) {
            m_view.setStatus(text("更新文件列表缺少文件%1的校验值,更新已停止!", name));
            return false;
        }
        // The address is built from the list's own GBK bytes, not from the converted name. The
        // digest is kept as a 32-byte string for the check after the download.
        entries.push_back({fileAddress(updateAddress, file.name), *localPath, *installPath,
                           std::string(StagingFolder) + "/" + name,
                           std::string(digest->begin(), digest->end())});
    }
    return true;
}

bool UpdateWorker::waitForClientExit() {
    while (platform::isProcessRunningIn(m_options.clientProcessName, m_options.installDir)) {
        m_view.setStatus(text("检测到还有客户端未退出,请先关闭!"));
        // The check repeats every clientPoll, and a stop during the wait ends it with false.
        if (!pause(m_options.clientPoll))
            return false;
    }
    return !m_stop;
}

bool UpdateWorker::downloadAll(const std::vector<UpdateEntry>& entries) {
    const Progress progress = [this](std::int64_t received, std::int64_t total) {
        m_view.setFileProgress(received, total);
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const UpdateEntry& entry = entries[i];
        m_view.setTotalPos(static_cast<int>(i + 1));
        CreateDirectoryChain(ParentDirectory(entry.localPath));
        // A download cut short by a stop shows no message; the caller reports it as Cancelled.
        if (!DownloadFile(entry.address, entry.localPath, progress, &m_stop)) {
            if (!m_stop)
                m_view.setStatus(text("下载文件失败%1", entry.shownPath));
            return false;
        }
        const auto digest = fileDigest(entry.localPath);
        // A file that cannot be read counts as a failed check.
        if (!digest || std::string(digest->begin(), digest->end()) != entry.sha256) {
            std::remove(entry.localPath.c_str()); // no file that failed its check stays staged
            m_view.setStatus(text("文件校验失败%1,更新已停止!", entry.shownPath));
            return false;
        }
    }
    return !m_stop;
}

bool UpdateWorker::install(const std::vector<UpdateEntry>& entries) {
    // A name listed twice was downloaded twice; the last copy is the one installed.
    std::map<std::string, InstallItem> byTarget;
    // The map is keyed by install path, so later entries overwrite earlier ones and the items end
    // up in key order rather than list order.
    for (const auto& entry : entries)
        byTarget[entry.installPath] = {entry.localPath, entry.installPath};
    std::vector<InstallItem> items;
    for (auto& [target, item] : byTarget)
        items.push_back(std::move(item));

    const InstallResult result = installFiles(items);
    if (!result.ok) {
        std::string shown = result.failedTarget;
        // Shows the target relative to the installation: with installDir "/opt/a", "/opt/a/bin/x"
        // is shown as "bin/x".
        if (shown.compare(0, m_options.installDir.size() + 1, m_options.installDir + "/") == 0)
            shown.erase(0, m_options.installDir.size() + 1);
        m_view.setStatus(text("安装文件失败%1,已恢复原有文件,更新已停止!", shown));
        return false;
    }
    return true;
}

} // namespace zephrun
