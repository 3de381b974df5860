/*
 * Checks FrameReader, which takes raw bytes and reports each frame with a 12-byte header to a
 * FrameSink, returning a Verdict. Each test builds its input with nettest::frame and feeds it
 * whole, byte by byte or in chunks. It then compares the events the Recorded sink collected and
 * the verdict returned. Other tests check how the reader's capacity grows and shrinks back, how a
 * shared RecvBudget is charged and refunded, and how bodyFits judges a body against a limit.
 */
#include "FrameReader.h"
#include "RawPeer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using nettest::frame;
using Pellith::FrameReader;

namespace {

// Records each callback as one string, "type:body" for frames and "heart" for heart requests, so
// that a whole run compares as a single vector. headers counts onHeader calls.
struct Recorded : Pellith::FrameSink {
    std::vector<std::string> events;
    int headers = 0;
    void onHeader() override { ++headers; }
    bool onHeartRequest() override {
        events.push_back("heart");
        return true;
    }
    bool onFrame(const char* body, int length, int type) override {
        events.push_back(std::to_string(type) + ":" + std::string(body, static_cast<std::size_t>(length)));
        return true;
    }
};

struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> events;
    FrameReader::Verdict verdict;
};

TEST(FrameReader, HandlesEachKindOfHeader) {
    using V = FrameReader::Verdict;
    // A heart request needs type 0 and no body, whatever its magic; with a body, types 0 and 1 are
    // plain data. The last case keeps 15 of the 18 bytes of frame(3, "abcdef"): the header and
    // three body bytes, so it gets More and no event.
    const Case cases[] = {
        {"heart request, any magic", frame(0, {}, 0x1234), {"heart"}, V::More},
        {"heart reply delivers nothing", frame(1), {}, V::More},
        {"header-only data frame", frame(5), {"5:"}, V::More},
        {"type 0 with a body is data", frame(0, "12345678"), {"0:12345678"}, V::More},
        {"type 1 with a body is data", frame(1, "x"), {"1:x"}, V::More},
        {"length 11", frame(2, {}, Pellith::kPacketMagic, 11), {}, V::BadHeader},
        {"length 13, magic 0", frame(2, "a", 0), {}, V::BadHeader},
        {"negative length", frame(2, {}, Pellith::kPacketMagic, -20), {}, V::BadHeader},
        {"frame after a good one", frame(7, "ok") + frame(2, "z", 0), {"7:ok"}, V::BadHeader},
        {"incomplete body waits", frame(3, "abcdef").substr(0, 15), {}, V::More},
    };
    for (const Case& c : cases) {
        // A fresh reader and sink for each case, so that no case sees what an earlier one left.
        FrameReader reader(1024, 64);
        Recorded sink;
        EXPECT_EQ(reader.feed(c.bytes.data(), c.bytes.size(), sink), c.verdict) << c.name;
        EXPECT_EQ(sink.events, c.events) << c.name;
    }
}

TEST(FrameReader, OversizedLengthEndsWithoutTakingABuffer) {
    FrameReader reader(1000, 64);
    Recorded sink;
    const std::string bytes = frame(2, {}, Pellith::kPacketMagic, 0x7FFFFFFF) + "abc";
    EXPECT_EQ(reader.feed(bytes.data(), bytes.size(), sink), FrameReader::Verdict::BadHeader);
    // The announced length is refused from the header alone: the buffer keeps its initial 64
    // bytes.
    EXPECT_EQ(reader.capacity(), 64u);
    // The largest accepted length itself is fine.
    FrameReader exact(1000, 64);
    // With a maximum of 1000, a 988-byte body makes 988 + 12 = 1000 bytes, exactly the limit.
    const std::string body(988, 'q');
    const std::string ok = frame(2, body);
    EXPECT_EQ(exact.feed(ok.data(), ok.size(), sink), FrameReader::Verdict::More);
    EXPECT_EQ(sink.events.back(), "2:" + body);
}

TEST(FrameReader, AssemblesFramesFedByteByByteAndGivesBackALongFrameBuffer) {
    FrameReader reader(1 << 20, 64);
    Recorded sink;
    std::string longBody(5000, '\0');
    for (std::size_t i = 0; i < longBody.size(); ++i)
        longBody[i] = static_cast<char>(i * 7);
    const std::string bytes = frame(9, "first") + frame(0) + frame(4, longBody) + frame(1) + frame(6, "last");
    for (char byte : bytes)
        ASSERT_EQ(reader.feed(&byte, 1, sink), FrameReader::Verdict::More);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"9:first", "heart", "4:" + longBody, "6:last"}));
    // Both heartbeat frames, frame(0) and frame(1), count as headers even though only the request
    // gives an event: five frames give 5.
    EXPECT_EQ(sink.headers, 5);
    EXPECT_FALSE(reader.midFrame());
    reader.space();
    // After the 5000-byte frame, space() brings the buffer back to its initial 64.
    EXPECT_EQ(reader.capacity(), 64u);
}

// The buffer follows the bytes that came, not the length a header announces; what it takes
// beyond its normal size comes from the shared budget and goes back to it.
TEST(FrameReader, GrowsWithTheBytesThatArriveWithinTheSharedBudget) {
    Pellith::RecvBudget budget(100000);
    Recorded sink;
    {
        FrameReader announcing(1 << 24, 64, &budget);
        const std::string start = frame(3, {}, Pellith::kPacketMagic, 1 << 24) + std::string(40, 'a');
        EXPECT_EQ(announcing.feed(start.data(), start.size(), sink), FrameReader::Verdict::More);
        EXPECT_EQ(announcing.capacity(), 64u);
        EXPECT_EQ(budget.held(), 0u);

        FrameReader growing(1 << 24, 64, &budget);
        const std::string body(70000, 'g');
        const std::string whole = frame(4, body);
        EXPECT_EQ(growing.feed(whole.data(), 50000, sink), FrameReader::Verdict::More);
        EXPECT_GE(growing.capacity(), 50000u);
        EXPECT_LT(growing.capacity(), 70012u);
        // 50000 of the 70012 bytes have come, so the capacity lies between those two numbers. The
        // budget is charged only for what lies above the normal 64.
        EXPECT_EQ(budget.held(), growing.capacity() - 64);

        // A third needs more than is left: refused; what it held goes back when it goes.
        const std::size_t before = budget.held();
        {
            FrameReader refused(1 << 24, 64, &budget);
            // At least 50000 - 64 = 49936 is already held, so 60000 more would pass the 100000
            // budget.
            EXPECT_EQ(refused.feed(whole.data(), 60000, sink), FrameReader::Verdict::OverBudget);
            EXPECT_LE(budget.held(), 100000u);
        }
        EXPECT_EQ(budget.held(), before);

        EXPECT_EQ(growing.feed(whole.data() + 50000, whole.size() - 50000, sink), FrameReader::Verdict::More);
        EXPECT_EQ(sink.events.back(), "4:" + body);
    }
    // With both readers gone, everything they took from the budget has come back.
    EXPECT_EQ(budget.held(), 0u);
}

TEST(FrameReader, ManyFramesInOneReceive) {
    FrameReader reader(1 << 20, 1 << 16);
    Recorded sink;
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
        bytes += frame(100 + i, std::to_string(i));
    EXPECT_EQ(reader.feed(bytes.data(), bytes.size(), sink), FrameReader::Verdict::More);
    ASSERT_EQ(sink.events.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(sink.events[static_cast<std::size_t>(i)],
                  std::to_string(100 + i) + ":" + std::to_string(i));
}

} // namespace

TEST(PacketHeader, BodyFitsOnlyAWholeFrameWithinTheLimit) {
    const char byte = 'x';
    struct Fit {
        const void* body;
        int length;
        bool fits;
    };
    // With a limit of 100, a body of 88 fits because 88 + 12 = 100, and 89 does not. A null body
    // fits only with length 0.
    const Fit cases[] = {
        {&byte, -1, false}, {nullptr, 0, true}, {nullptr, 1, false},
        {&byte, 88, true},  {&byte, 89, false}, {&byte, 2147483647, false},
    };
    for (const Fit& c : cases)
        EXPECT_EQ(Pellith::bodyFits(c.body, c.length, 100), c.fits) << c.length;
}
