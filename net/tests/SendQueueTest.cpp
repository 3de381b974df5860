#include "pellith/SendQueue.h"
#include "RawPeer.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using nettest::frame;

namespace {

std::string bytesOf(const std::vector<SendQueueItem>& batch, std::size_t& frames) {
    std::string out;
    frames = 0;
    for (const SendQueueItem& item : batch) {
        out.append(item.data.get() + item.sent, item.length - item.sent);
        frames += item.frames;
    }
    return out;
}

// Frames of every size come out whole and in order, whether they share a buffer, fill one
// exactly or need one of their own; buffers used again after a write hold nothing of before.
TEST(SendQueue, FramesComeOutWholeAndInOrderInSharedAndOwnBuffers) {
    const std::size_t fill = SendQueue::kBufferSize - Pellith::kHeaderSize;
    const std::vector<std::size_t> sizes = {0,    1,    100, fill, fill - 1, 7,  fill + 1, 3 * fill,
                                            5000, 5000, 0,   64,   fill / 2, 12, fill / 2, 1};
    SendQueue queue;
    for (int round = 0; round < 3; ++round) {
        std::string expected;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            std::string body(sizes[i], '\0');
            for (std::size_t at = 0; at < body.size(); ++at)
                body[at] = static_cast<char>((at + i * 13 + static_cast<std::size_t>(round)) % 251);
            queue.push(static_cast<int>(i), body.data(), static_cast<uint32_t>(body.size()));
            expected += frame(static_cast<int>(i), body);
        }
        EXPECT_EQ(queue.size(), sizes.size());
        std::vector<SendQueueItem> batch;
        std::size_t handedOver = 0;
        queue.takeAll(batch, handedOver, std::chrono::milliseconds(0));
        EXPECT_EQ(queue.size(), 0u);
        std::size_t frames = 0;
        ASSERT_EQ(bytesOf(batch, frames), expected) << "round " << round;
        EXPECT_EQ(frames, sizes.size());
        EXPECT_LT(batch.size(), sizes.size()); // small frames share buffers
        queue.doneWriting(batch);
    }
}

// A stream that fills many buffers, written and then used again, and again after the queue let
// most of them go while idle: every round comes out exactly as pushed, nothing of an earlier
// round left in a reused buffer.
TEST(SendQueue, ManyBuffersUsedAgainHoldOnlyTheirNewFrames) {
    SendQueue queue;
    std::vector<SendQueueItem> batch;
    std::size_t handedOver = 0;
    for (int round = 0; round < 4; ++round) {
        std::string expected;
        for (int i = 0; i < 300; ++i) { // about 75 buffers of four 16 KiB frames
            std::string body(16 * 1024 - static_cast<std::size_t>(round * 5 + i % 3), '\0');
            for (std::size_t at = 0; at < body.size(); at += 97)
                body[at] = static_cast<char>(round * 31 + i);
            queue.push(round, body.data(), static_cast<uint32_t>(body.size()));
            expected += frame(round, body);
        }
        queue.takeAll(batch, handedOver, std::chrono::milliseconds(0));
        std::size_t frames = 0;
        ASSERT_EQ(bytesOf(batch, frames), expected) << "round " << round;
        EXPECT_EQ(frames, 300u);
        queue.doneWriting(batch);
        if (round == 1) // idle for its interval: it keeps only a few buffers
            queue.takeAll(batch, handedOver, std::chrono::milliseconds(5));
    }
}

// A writer that took part of a frame and gives the rest back after clear() (the connection
// ended meanwhile) must not put it in front of the next connection's frames: that connection
// would start with the tail of a frame.
TEST(SendQueue, WhatAWriterHeldWhenClearedDoesNotComeBack) {
    SendQueue queue;
    queue.push(1, "first", 5);
    std::vector<SendQueueItem> batch;
    ASSERT_TRUE(queue.tryTakeAll(batch));
    batch[0].sent = 4; // the socket took part of it
    queue.clear();
    queue.finishInline(batch, 0, 0);
    queue.push(2, "next", 4);
    std::vector<SendQueueItem> after;
    std::size_t handedOver = 0;
    queue.takeAll(after, handedOver, std::chrono::milliseconds(0));
    std::size_t frames = 0;
    EXPECT_EQ(bytesOf(after, frames), frame(2, "next"));
    queue.doneWriting(after);

    // Without a clear() the rest goes back to the front, as it should.
    ASSERT_TRUE(queue.tryTakeEmpty());
    std::vector<SendQueueItem> rest;
    rest.push_back(SendQueueItem{Pellith::buildFrame("tail", 4, 3), 16, 16, 10, 1});
    queue.push(4, "behind", 6);
    queue.finishInline(rest, 0, 0);
    queue.takeAll(after, handedOver, std::chrono::milliseconds(0));
    EXPECT_EQ(bytesOf(after, frames), frame(3, "tail").substr(10) + frame(4, "behind"));
    EXPECT_EQ(frames, 2u);
}

// Frames another thread handed over are reported by the send thread at the end of its idle
// interval, or at once when many wait: a reply now and then must not keep it turning (it would
// take the queue's lock again and again from the thread that replies).
TEST(SendQueue, HandedOverFramesWaitForTheIdleIntervalUnlessManyWait) {
    SendQueue queue;
    std::vector<SendQueueItem> none;
    ASSERT_TRUE(queue.tryTakeEmpty());
    queue.finishInline(none, 0, 1); // one reply, written by the receive thread
    std::vector<SendQueueItem> batch;
    std::size_t handedOver = 0;
    auto started = std::chrono::steady_clock::now();
    queue.takeAll(batch, handedOver, std::chrono::milliseconds(150));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(140));
    EXPECT_EQ(handedOver, 1u);

    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<SendQueueItem> nothing;
        ASSERT_TRUE(queue.tryTakeEmpty());
        queue.finishInline(nothing, 0, 3, 3); // three counts, and three wake it
    });
    // An idle interval that outlasts any wait of a test: only the wake can end this one in time.
    started = std::chrono::steady_clock::now();
    queue.takeAll(batch, handedOver, 2 * testing_support::kHangDeadline);
    writer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, testing_support::kHangDeadline);
    EXPECT_EQ(handedOver, 3u);
    EXPECT_TRUE(batch.empty());
}

} // namespace
