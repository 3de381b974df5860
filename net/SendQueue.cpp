#include "pellith/SendQueue.h"

#include "pellith/PacketHeader.h"

#include <algorithm>
#include <cstring>

namespace {
// Written buffers kept for use again. While frames stream, as many as a socket's largest send
// buffer holds: a stream that fills the socket then costs no fresh memory, whose first touch
// costs a page fault for every 4 KiB. Once the send thread found nothing to do for its idle
// interval, a few.
constexpr std::size_t kBusySpares = 64;
constexpr std::size_t kIdleSpares = 8;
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

void SendQueue::push(int32_t type, const void* body, uint32_t bodyLength) {
    const std::size_t length = Pellith::kHeaderSize + bodyLength;
    const bool deferred = t_local.queue == this;
    bool wakeSender = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SendQueueItem& item = backWithRoom(length);
        char* at = item.data.get() + item.length;
        Pellith::writeHeader(at, bodyLength, type);
        if (bodyLength > 0)
            std::memcpy(at + Pellith::kHeaderSize, body, bodyLength);
        item.length += length;
        ++item.frames;
        ++m_frames;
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

SendQueueItem& SendQueue::backWithRoom(std::size_t length) {
    if (!m_items.empty() && m_items.back().capacity - m_items.back().length >= length)
        return m_items.back();
    SendQueueItem item;
    item.capacity = std::max(length, kBufferSize);
    if (item.capacity == kBufferSize && !m_spare.empty()) {
        item.data = std::move(m_spare.back());
        m_spare.pop_back();
    } else {
        item.data.reset(new char[item.capacity]);
    }
    m_items.push_back(std::move(item));
    return m_items.back();
}

void SendQueue::keepSpares(std::vector<SendQueueItem>& written, std::size_t count) {
    for (std::size_t i = 0; i < count && m_spare.size() < kBusySpares; ++i) {
        if (written[i].capacity == kBufferSize && written[i].data)
            m_spare.push_back(std::move(written[i].data));
    }
}

void SendQueue::takeAll(std::vector<SendQueueItem>& out, std::size_t& handedOver,
                        std::chrono::milliseconds idle) {
    std::vector<std::unique_ptr<char[]>> idleSpares; // freed after the lock is let go
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counts alone do not make it ready: it reports them when woken for them or at the end of
    // its idle interval. Looking at them each time round would keep it turning, one count a
    // pass, while another thread hands frames over steadily.
    auto ready = [this] { return (!m_items.empty() && !m_writing) || m_woken; };
    if (!ready()) {
        m_waiting = true;
        if (!m_ready.wait_for(lock, idle, ready) && m_spare.size() > kIdleSpares) {
            idleSpares.assign(std::make_move_iterator(m_spare.begin() + kIdleSpares),
                              std::make_move_iterator(m_spare.end()));
            m_spare.resize(kIdleSpares);
        }
        m_waiting = false;
    }
    m_woken = false;
    handedOver = m_handedOver;
    m_handedOver = 0;
    if (m_writing || m_items.empty())
        return;
    takeRoleLocked();
    moveAllLocked(out);
}

void SendQueue::takeRoleLocked() {
    m_writing = true;
    m_writerGeneration = m_generation;
}

void SendQueue::moveAllLocked(std::vector<SendQueueItem>& out) {
    out.reserve(out.size() + m_items.size());
    for (auto& item : m_items)
        out.push_back(std::move(item));
    m_items.clear();
    m_frames = 0;
}

void SendQueue::doneWriting(std::vector<SendQueueItem>& batch) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_writing = false;
        keepSpares(batch, batch.size());
    }
    batch.clear(); // the rest is freed with no lock held
}

bool SendQueue::tryTakeAll(std::vector<SendQueueItem>& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_writing || m_items.empty())
        return false;
    takeRoleLocked();
    moveAllLocked(out);
    return true;
}

bool SendQueue::tryTakeEmpty() {
    if (t_local.queue == this)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_writing || !m_items.empty())
        return false;
    takeRoleLocked();
    return true;
}

void SendQueue::finishInline(std::vector<SendQueueItem>& batch, std::size_t firstLeft, std::size_t handedOver,
                             std::size_t countsThatWake) {
    bool wakeSender = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // After a clear() the rest belongs to a connection that is over: the next one must not
        // start with the tail of a frame.
        if (m_writerGeneration == m_generation) {
            for (std::size_t i = firstLeft; i < batch.size(); ++i)
                m_frames += batch[i].frames;
            m_items.insert(m_items.begin(),
                           std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(firstLeft)),
                           std::make_move_iterator(batch.end()));
        }
        keepSpares(batch, firstLeft);
        m_writing = false;
        m_handedOver += handedOver;
        if (m_waiting && (!m_items.empty() || m_handedOver >= countsThatWake)) {
            wakeSender = true;
            m_waiting = false;
            m_woken = true;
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
    m_frames = 0;
    ++m_generation;
}

std::size_t SendQueue::size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

void SendQueue::wake() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_woken = true;
    }
    m_ready.notify_all();
}
