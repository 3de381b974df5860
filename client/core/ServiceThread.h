#pragma once
// What the forum request service and the image service share: a worker thread that serves
// one job at a time and wakes as soon as work is queued, a job queue with its own lock, and
// a registry of requesters with its own lock. The two locks are never held together.
#include "win32/Internet.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

// The idle worker's longest sleep by default; a queued job wakes it at once.
inline constexpr std::chrono::milliseconds ServicePollInterval{100};

template <class T> class JobQueue {
public:
    void push(T job) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

    // Waits until a job is queued, `stopping` holds or `maxWait` passes. True with the front job.
    template <class Pred> bool waitPop(T& out, std::chrono::milliseconds maxWait, Pred stopping) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_wake.wait_for(lock, maxWait, [&] { return !m_jobs.empty() || stopping(); });
        if (m_jobs.empty() || stopping())
            return false;
        out = std::move(m_jobs.front());
        m_jobs.pop_front();
        return true;
    }

    // Puts a job back in front of the others.
    void pushFront(T job) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_jobs.push_front(std::move(job));
        }
        m_wake.notify_one();
    }

    std::deque<T> takeAll() {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::exchange(m_jobs, {});
    }

    // Makes a waiting worker look at its stop flag again.
    void wake() {
        { std::lock_guard<std::mutex> lock(m_lock); }
        m_wake.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<T> m_jobs;
};

// Requesters by address, each with the token of its registration. A requester that removes
// itself and an object that later comes to live at the same address get different tokens,
// so a reply queued for the one never reaches the other.
template <class R> class RequesterRegistry {
public:
    // The requester's token, entering it with a new one when it is not registered.
    std::uint64_t enter(R* requester) {
        std::lock_guard<std::mutex> lock(m_lock);
        auto [it, added] = m_tokens.try_emplace(requester, m_next);
        if (added)
            ++m_next;
        return it->second;
    }

    void remove(R* requester) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_tokens.erase(requester);
    }

    bool isCurrent(R* requester, std::uint64_t token) {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto it = m_tokens.find(requester);
        return it != m_tokens.end() && it->second == token;
    }

private:
    std::mutex m_lock;
    std::unordered_map<R*, std::uint64_t> m_tokens;
    std::uint64_t m_next = 1;
};

// A worker thread whose loop runs serveOne() until it is told to stop. A stop ends the
// worker's running transfer at once (it fails), so that no stop waits for a network peer; a
// stop that outlasts its wait leaves the thread to end by itself after its current job; a
// start before then lets the same thread go on. The destructor of a derived service must
// call endLoop().
class ServiceThread : public QThread {
public:
    using QThread::QThread;

    // The idle worker's longest sleep (ServicePollInterval unless set); a queued job wakes it
    // sooner. Takes effect from the worker's next wait.
    void setPollInterval(std::chrono::milliseconds interval) { m_pollInterval = interval; }
    std::chrono::milliseconds pollInterval() const { return m_pollInterval.load(); }

protected:
    // GUI thread. Clears the stop flag and starts the worker unless its loop still runs.
    void startLoop();
    // GUI thread. Sets the stop flag, ends the worker's transfer, wakes the worker and waits
    // for it up to `waitMs`.
    bool stopLoop(unsigned long waitMs);
    // For destructors: stops the worker and waits until it has ended.
    void endLoop();
    bool stopping() const { return m_stop.load(); }

    // Worker thread: waits (pollInterval() at most) for one job and serves it.
    virtual void serveOne() = 0;
    // Wakes a worker waiting for jobs.
    virtual void wakeWorker() = 0;

private:
    void run() final;

    std::mutex m_stateLock;
    bool m_looping = false; // under m_stateLock: the loop has not decided to end
    std::atomic<bool> m_stop{true};
    platform::TransferStop m_transfers; // the worker's transfers, ended by a stop
    std::atomic<std::chrono::milliseconds> m_pollInterval{ServicePollInterval};
};
