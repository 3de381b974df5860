#include "pellith/SendQueue.h"

#include <algorithm>

namespace {
struct LocalWriter {
    SendQueue* queue = nullptr;
    bool pushed = false;
};
thread_local LocalWriter t_local;
} // namespace

SendQueue::DeferScope::DeferScope(SendQueue& queue) : m_queue(queue) {
    t_local = LocalWriter{&queue, false};
}

SendQueue::DeferScope::~DeferScope() {
    const bool pushed = t_local.pushed;
    t_local = LocalWriter{};
    if (pushed)
        m_queue.wake(); // left for the send thread
}

bool SendQueue::DeferScope::pushedHere() {
    const bool pushed = t_local.pushed;
    t_local.pushed = false;
    return pushed;
}

void SendQueue::push(int key, std::unique_ptr<char[]> frame, int length) {
    const bool deferred = t_local.queue == this;
    bool wakeSender = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.push_back(SendQueueItem{key, std::move(frame), length});
        if (!deferred && m_waiting && !m_writing) {
            wakeSender = true; // only a sleeping send thread needs the (costly) wake-up
            m_waiting = false;
        }
    }
    if (deferred)
        t_local.pushed = true;
    if (wakeSender)
        m_ready.notify_one();
}

void SendQueue::takeAll(std::vector<SendQueueItem>& out, std::size_t& handedOver,
                        std::chrono::milliseconds idle) {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto ready = [this] { return (!m_items.empty() && !m_writing) || m_handedOver > 0 || m_woken; };
    if (!ready()) {
        m_waiting = true;
        m_ready.wait_for(lock, idle, ready);
        m_waiting = false;
    }
    m_woken = false;
    handedOver = m_handedOver;
    m_handedOver = 0;
    if (m_writing || m_items.empty())
        return;
    m_writing = true;
    out.reserve(out.size() + m_items.size());
    for (auto& item : m_items)
        out.push_back(std::move(item));
    m_items.clear();
}

void SendQueue::doneWriting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writing = false;
}

bool SendQueue::tryTakeAll(std::vector<SendQueueItem>& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_writing || m_items.empty())
        return false;
    m_writing = true;
    for (auto& item : m_items)
        out.push_back(std::move(item));
    m_items.clear();
    return true;
}

void SendQueue::finishInline(std::vector<SendQueueItem>& batch, std::size_t firstLeft,
                             std::size_t handedOver) {
    bool wakeSender = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.insert(m_items.begin(),
                       std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(firstLeft)),
                       std::make_move_iterator(batch.end()));
        m_writing = false;
        m_handedOver += handedOver;
        // Counts alone wait for the send thread's next pass: waking it for each frame handed over
        // costs a round trip more than the frame itself.
        if (m_waiting && !m_items.empty()) {
            wakeSender = true;
            m_waiting = false;
        }
    }
    batch.clear();
    if (wakeSender)
        m_ready.notify_one();
}

void SendQueue::clear() {
    std::deque<SendQueueItem> dropped;
    std::lock_guard<std::mutex> lock(m_mutex);
    dropped.swap(m_items);
}

std::size_t SendQueue::size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_items.size();
}

void SendQueue::wake() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_woken = true;
    }
    m_ready.notify_all();
}
