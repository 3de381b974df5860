#include "pellith/SendQueue.h"

#include <algorithm>

namespace {
struct LocalWriter {
    SendQueue* queue = nullptr;
    bool pushed = false;
};
thread_local LocalWriter t_local;
} // namespace

SendQueue::DeferScope::DeferScope(SendQueue& queue) : queue_(queue) {
    t_local = LocalWriter{&queue, false};
}

SendQueue::DeferScope::~DeferScope() {
    const bool pushed = t_local.pushed;
    t_local = LocalWriter{};
    if (pushed)
        queue_.wake(); // left for the send thread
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
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back(SendQueueItem{key, std::move(frame), length});
        if (!deferred && waiting_ && !writing_) {
            wakeSender = true; // only a sleeping send thread needs the (costly) wake-up
            waiting_ = false;
        }
    }
    if (deferred)
        t_local.pushed = true;
    if (wakeSender)
        ready_.notify_one();
}

void SendQueue::takeAll(std::vector<SendQueueItem>& out, std::size_t& handedOver,
                        std::chrono::milliseconds idle) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [this] { return (!items_.empty() && !writing_) || handedOver_ > 0 || woken_; };
    if (!ready()) {
        waiting_ = true;
        ready_.wait_for(lock, idle, ready);
        waiting_ = false;
    }
    woken_ = false;
    handedOver = handedOver_;
    handedOver_ = 0;
    if (writing_ || items_.empty())
        return;
    writing_ = true;
    out.reserve(out.size() + items_.size());
    for (auto& item : items_)
        out.push_back(std::move(item));
    items_.clear();
}

void SendQueue::doneWriting() {
    std::lock_guard<std::mutex> lock(mutex_);
    writing_ = false;
}

bool SendQueue::tryTakeAll(std::vector<SendQueueItem>& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (writing_ || items_.empty())
        return false;
    writing_ = true;
    for (auto& item : items_)
        out.push_back(std::move(item));
    items_.clear();
    return true;
}

void SendQueue::finishInline(std::vector<SendQueueItem>& batch, std::size_t firstLeft,
                             std::size_t handedOver) {
    bool wakeSender = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.insert(items_.begin(),
                      std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(firstLeft)),
                      std::make_move_iterator(batch.end()));
        writing_ = false;
        handedOver_ += handedOver;
        if (waiting_ && (!items_.empty() || handedOver_ > 0)) {
            wakeSender = true;
            waiting_ = false;
        }
    }
    batch.clear();
    if (wakeSender)
        ready_.notify_one();
}

void SendQueue::removeKey(int key) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.erase(
        std::remove_if(items_.begin(), items_.end(), [key](const SendQueueItem& i) { return i.key == key; }),
        items_.end());
}

void SendQueue::clear() {
    std::deque<SendQueueItem> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(items_);
}

std::size_t SendQueue::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
}

void SendQueue::wake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
    }
    ready_.notify_all();
}
