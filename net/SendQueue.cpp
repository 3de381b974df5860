#include "SendQueue.h"

#include <algorithm>

void SendQueue::push(int key, std::unique_ptr<char[]> frame, int length) {
    bool wakeSender;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back(SendQueueItem{key, std::move(frame), length});
        wakeSender = waiting_;
        waiting_ = false;
    }
    // Only a sleeping send thread needs the (costly) wake-up.
    if (wakeSender)
        ready_.notify_one();
}

bool SendQueue::pop(SendQueueItem& item) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (items_.empty())
        return false;
    item = std::move(items_.front());
    items_.pop_front();
    return true;
}

void SendQueue::takeAll(std::vector<SendQueueItem>& out, std::chrono::milliseconds idle) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (items_.empty()) {
        waiting_ = true;
        ready_.wait_for(lock, idle, [this] { return !waiting_; });
        waiting_ = false;
    }
    out.reserve(out.size() + items_.size());
    for (auto& item : items_)
        out.push_back(std::move(item));
    items_.clear();
}

void SendQueue::pushFront(std::vector<SendQueueItem>& from, std::size_t first) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.insert(items_.begin(), std::make_move_iterator(from.begin() + static_cast<std::ptrdiff_t>(first)),
                  std::make_move_iterator(from.end()));
    from.resize(first);
}

void SendQueue::removeKey(int key) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.erase(std::remove_if(items_.begin(), items_.end(), [key](const SendQueueItem& i) { return i.key == key; }),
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
        waiting_ = false;
    }
    ready_.notify_all();
}
