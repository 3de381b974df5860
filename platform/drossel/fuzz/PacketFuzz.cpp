/*
 * Feeds one fuzz input to the library's decoders, first as a packet of the channel byte 0 picks
 * and then as a chat wire record. A packet that decodes must keep what Codec.h promises: an exact
 * size, texts terminated inside their fields and a bounded picture count. A chat record that
 * decodes must decode again from its own encoding. Any broken rule aborts, which the fuzzer
 * reports as a crash.
 */
#include "PacketFuzz.h"

#include "drossel/protocol/Codec.h"

#include <cstdlib>
#include <cstring>

using namespace drossel;

namespace drossel_fuzz {

namespace {

// Aborts rather than asserts, so the checks hold in builds that turn assert off.
void check(bool condition) {
    if (!condition)
        std::abort();
}

// Every fixed text of a delivered record ends inside its field.
template <std::size_t N> void terminated(const char16_t (&field)[N]) {
    check(field[N - 1] == u'\0');
}

void checkPacket(const NetData& p) {
    check(p.size > 0 && p.data != nullptr);
    if (p.type == ePackChatMess) {
        const auto* m = p.as<PackChatMess>();
        check(m && p.size == static_cast<int>(sizeof(PackChatMess)));
        terminated(m->senderName);
        terminated(m->html);
        terminated(m->msgId);
        for (const auto& picture : m->pictures)
            terminated(picture);
        check(m->picCount >= 0 && m->picCount <= kMaxPictures);
    } else if (p.type == ePackFileImg) {
        const auto* img = p.as<PackFileImg>();
        check(img && img->byteCount > 0 &&
              static_cast<std::size_t>(p.size) == sizeof(PackFileImg) + img->byteCount);
        terminated(img->imgId);
        terminated(img->ext);
    } else if (p.type == ePackGroupInfo || p.type == ePackRoomInfo || p.type == ePackGroupFind) {
        const auto* g = p.as<PackGroupRoom>();
        check(g != nullptr);
        terminated(g->name);
        terminated(g->notice);
    } else {
        // Any other type that decodes must be exactly its fixed record size.
        check(static_cast<std::size_t>(p.size) == packetSize(p.type));
    }
}

} // namespace

int decodeOne(const uint8_t* data, std::size_t size) {
    if (size < 5)
        return 0;
    int32_t type;
    // The type sits at offset 1, not aligned for an int32_t, so it is copied out in host byte
    // order.
    std::memcpy(&type, data + 1, sizeof type);
    const uint8_t* body = data + 5;
    const std::size_t length = size - 5;
    const auto packet =
        (data[0] & 1) ? decodeFilePacket(type, body, length) : decodePacket(type, body, length);
    if (packet)
        checkPacket(*packet);
    ChatMessage message;
    // The same body is also tried as a chat wire record, whichever channel byte 0 picked.
    if (decodeChat(body, length, message)) {
        // What decodes encodes back to the same bytes, unless a text held a zero.
        ChatMessage again;
        const std::string bytes = encodeChat(message);
        check(decodeChat(bytes.data(), bytes.size(), again));
        check(again.html == message.html && again.msgId == message.msgId);
    }
    return 0;
}

} // namespace drossel_fuzz
