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
    // Waits for the start to end: the framework is never left half-started at exit.
    ~MediaFrameworkStart();
    MediaFrameworkStart(const MediaFrameworkStart&) = delete;
    MediaFrameworkStart& operator=(const MediaFrameworkStart&) = delete;

    // Whether the process's framework has been started, by this or by WebKit.
    static bool started();

private:
    std::thread m_thread;
};
