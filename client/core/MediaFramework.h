#pragma once
// WebKit starts GStreamer, the media framework, as it loads the first page of the process.
// Where the framework's plug-in registry is missing or stale (a new user, new plug-ins) that
// scans every plug-in, tens of milliseconds on the GUI thread as the first chat window opens.
// The controller starts the framework on a thread of its own while the user logs in; WebKit
// then finds it started, or waits for the rest of the start when the user was quicker.
#include <thread>

class MediaFrameworkStart {
public:
    // Starts the framework on the thread; nothing when the process has no GStreamer.
    MediaFrameworkStart();
    // Waits for the start to end, unless it was left to the end of the process.
    ~MediaFrameworkStart();
    MediaFrameworkStart(const MediaFrameworkStart&) = delete;
    MediaFrameworkStart& operator=(const MediaFrameworkStart&) = delete;

    // For the client's exit: a start still under way is left to end with the process instead
    // of waited for. A new user's first start scans every plug-in, which on a busy machine
    // takes longer than the whole start of the client; nothing uses the framework any more.
    void leaveToTheProcessEnd();

    // Whether the process's framework has been started, by this or by WebKit.
    static bool started();

private:
    std::thread m_thread;
};
