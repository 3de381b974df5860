#pragma once
// Threads of a client or server that could not be joined where they ended: start() or stop()
// called from one of their own callbacks runs on the thread it would wait for. The next such call
// on another thread, or the owner's destructor, joins them. The list is guarded by the owner's
// life mutex.
#include <mutex>
#include <thread>
#include <vector>

namespace Pellith {

class RetiredThreads {
public:
    explicit RetiredThreads(std::mutex& lifeMutex) : m_lifeMutex(lifeMutex) {}

    // Joins the thread; the calling thread itself is kept instead (takes the life mutex).
    void joinOrRetire(std::thread& thread);
    // Moves the kept threads to `into`, to be joined there; the caller holds the life mutex.
    void takeLocked(std::vector<std::thread>& into);
    // For the owner's destructor: joins the kept threads, but detaches the calling one, as nothing
    // else can wait for it.
    void joinAll();

private:
    std::mutex& m_lifeMutex;
    std::vector<std::thread> m_threads;
};

} // namespace Pellith
