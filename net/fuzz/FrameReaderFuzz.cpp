/*
 * Feeds the bytes after the first to a FrameReader in pieces of 1 to 97 bytes and records what it
 * reports through a sink. It then compares those frames, header count and verdict with a one-pass
 * parse of the same bytes, and aborts on any difference. The first byte seeds the piece sizes, and
 * after each piece the reader's buffer capacity is checked against two bounds.
 */
#include "FrameReaderFuzz.h"

#include "FrameReader.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace Pellith {
namespace {

constexpr uint32_t kMaxFrame = 4096; // small, so that oversized headers are common
constexpr std::size_t kBuffer = 64;  // small, so that growing and moving are exercised

struct Event {
    int kind; // 0 heart request, 1 data frame
    int type;
    std::string body;
    bool operator==(const Event& o) const { return kind == o.kind && type == o.type && body == o.body; }
};

struct Outcome {
    std::vector<Event> events;
    uint64_t headers = 0;
    bool bad = false;
};

class Recorder : public FrameSink {
public:
    explicit Recorder(Outcome& out) : m_out(out) {}
    void onHeader() override { ++m_out.headers; }
    bool onHeartRequest() override {
        m_out.events.push_back(Event{0, 0, {}});
        return true;
    }
    bool onFrame(const char* body, int bodyLength, int type) override {
        m_out.events.push_back(Event{1, type, std::string(body, static_cast<std::size_t>(bodyLength))});
        return true;
    }

private:
    Outcome& m_out;
};

Outcome parseWhole(const char* data, std::size_t size) {
    Outcome out;
    std::size_t pos = 0;
    while (size - pos >= kHeaderSize) {
        const PacketHeader h = decodeHeader(data + pos);
        ++out.headers;
        const auto length = static_cast<uint32_t>(h.length);
        // A header whose length is exactly the header size has no body and is accepted without a
        // magic check: a heart request gives a kind-0 event, a heart reply gives none, and any
        // other type gives an empty data frame.
        if (length == kHeaderSize) {
            if (h.type == HeartRequest)
                out.events.push_back(Event{0, 0, {}});
            else if (h.type != HeartReply)
                out.events.push_back(Event{1, h.type, {}});
            pos += kHeaderSize;
            continue;
        }
        // Any other length below the header size or above kMaxFrame, or a wrong magic, marks the
        // stream bad and ends the parse.
        if (length < kHeaderSize || length > kMaxFrame || h.magic != kPacketMagic) {
            out.bad = true;
            break;
        }
        // A last frame still incomplete ends the parse without marking it bad, matching a reader
        // that still answers More.
        if (size - pos < length)
            break;
        out.events.push_back(Event{1, h.type, std::string(data + pos + kHeaderSize, length - kHeaderSize)});
        pos += length;
    }
    return out;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "frame reader differs from the plain parse: %s\n", what);
    std::abort();
}

} // namespace

void fuzzFrameReader(const uint8_t* data, std::size_t size) {
    if (size == 0)
        return;
    // Or-ing 1 keeps the seed nonzero even for a zero first byte.
    uint32_t seed = data[0] | 1u;
    const char* stream = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    Outcome got;
    Recorder recorder(got);
    FrameReader reader(kMaxFrame, kBuffer);
    std::size_t at = 0;
    FrameReader::Verdict verdict = FrameReader::Verdict::More;
    while (at < length && verdict == FrameReader::Verdict::More) {
        seed = seed * 1103515245u + 12345u;
        // Piece is 1 + (seed >> 16) % 97, clipped to what remains: for (seed >> 16) = 200, 200 %
        // 97 = 6, giving 7 bytes.
        const std::size_t piece = std::min<std::size_t>(1 + (seed >> 16) % 97, length - at);
        verdict = reader.feed(stream + at, piece, recorder);
        at += piece;
        if (reader.capacity() > kMaxFrame && reader.capacity() > kBuffer)
            fail("buffer beyond the largest frame");
        // After 10 bytes the capacity may be up to 64, and after 100 bytes up to 200.
        if (reader.capacity() > std::max<std::size_t>(kBuffer, 2 * at))
            fail("buffer beyond twice the bytes that came"); // never sized by an announced length
    }
    const Outcome expected = parseWhole(stream, length);
    if (got.events != expected.events)
        fail("frames");
    if (got.headers != expected.headers)
        fail("header count");
    if ((verdict == FrameReader::Verdict::BadHeader) != expected.bad)
        fail("verdict");
}

} // namespace Pellith
