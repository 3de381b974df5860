#pragma once
// The whole update run, done by the updater's one worker thread. It reports to its window
// only through IUpdateView and can be asked to stop from another thread.
#include "UpdateHttp.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zephrun {

inline constexpr const char* StagingFolder = "temp_update";

struct UpdateOptions {
    std::string installDir;        // the installation folder (absolute)
    std::string clientProcessName; // the client process to wait for
    std::string clientProgram;     // the program started after the update
    std::chrono::milliseconds clientPoll{500};

    // The current folder, the client executable's name, and the client beside it there.
    static UpdateOptions defaults();
};

// What the run shows. Each call returns after the window has shown the change.
class IUpdateView {
public:
    virtual ~IUpdateView() = default;
    virtual void setStatus(const QString& text) = 0;
    // A message box the user has to confirm; the run waits for it.
    virtual void showMessage(const QString& text) = 0;
    virtual void setTotalRange(int lowest, int highest) = 0;
    virtual void setTotalPos(int position) = 0;
    virtual void setFileProgress(std::int64_t received, std::int64_t total) = 0;
};

// How a run ended.
enum class UpdateEnd {
    Restarted, // installed, settings written back, client started: the window closes
    Stopped,   // a message or status says why; the window stays open
    Cancelled, // asked to stop before anything was installed
};

// One file of the update.
struct UpdateEntry {
    std::string address;     // update address, '/', relative name
    std::string localPath;   // in the staging folder
    std::string installPath; // in the installation folder
    std::string shownPath;   // temp_update/<name>, for messages
    std::string sha256;      // 32 raw bytes
};

class UpdateWorker {
public:
    UpdateWorker(UpdateOptions options, IUpdateView& view);

    UpdateEnd RunUpdate();

    // From any thread: downloads and waits end early; an installation under way is finished.
    void requestStop();
    bool stopRequested() const { return m_stop.load(); }

private:
    std::string stagingDir() const;
    bool fetchVerifiedList(const std::string& updateAddress, const std::string& updateKey,
                           std::string& listText);
    bool buildEntries(const std::string& updateAddress, const std::string& listText,
                      std::vector<UpdateEntry>& entries);
    bool waitForClientExit();
    bool downloadAll(const std::vector<UpdateEntry>& entries);
    bool install(const std::vector<UpdateEntry>& entries);
    // Sleeps up to `duration`; false when a stop was asked for.
    bool pause(std::chrono::milliseconds duration);
    UpdateEnd stopped(const QString& status);

    UpdateOptions m_options;
    IUpdateView& m_view;
    StopFlag m_stop{false};
    std::mutex m_stopMutex;
    std::condition_variable m_stopSignal;
};

} // namespace zephrun
