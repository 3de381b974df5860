#pragma once
// Pure decoding and encoding of the chat protocol: bytes in, record or verdict out. Used by
// the library, the chat server and their fuzz targets. Nothing here trusts its input: sizes
// are exact, counts bounded and every fixed text is terminated inside its field.
#include "drossel/DrosselTypes.h"
#include "drossel/protocol/Packets.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace drossel {

// Writes `text` into a fixed field of `units` units, cut to fit, zero-filled behind it.
void putText(char16_t* field, std::size_t units, std::u16string_view text);
template <std::size_t N> void putText(char16_t (&field)[N], std::u16string_view text) {
    putText(field, N, text);
}
// The text of a fixed field, up to its first zero or the field's end.
std::u16string_view textOf(const char16_t* field, std::size_t units);
template <std::size_t N> std::u16string_view textOf(const char16_t (&field)[N]) {
    return textOf(field, N);
}
// Null-safe view of a caller's zero-ended text.
std::u16string_view viewOf(const char16_t* text);

// A chat message in its unpacked form.
struct ChatMessage {
    int senderUid = 0;
    uint32_t requester = 0;
    int targetId = 0;
    int kind = 0;
    int picCount = 0;
    bool history = false;
    int64_t time = 0;
    std::array<uint8_t, kFontBytes> font{};
    std::u16string senderName;
    std::u16string secondName;
    std::u16string html;
    std::u16string msgId;
    std::array<std::u16string, kMaxPictures> pictures;
};

// Wire form (ChatWire and its texts). Texts longer than their field are cut.
std::string encodeChat(const ChatMessage& message);
// False when the bytes are not one well-formed chat record: wrong length, a text longer
// than its field, a picture count or kind out of range.
bool decodeChat(const void* bytes, std::size_t length, ChatMessage& out);
void toPack(const ChatMessage& message, PackChatMess& out);

// The payload size of a fixed-size packet (server to client), 0 for a type of variable size
// or an unknown one.
std::size_t packetSize(int type);
// A packet of the chat channel, ready for the client: null when the type is unknown or the
// bytes are not its record.
std::unique_ptr<NetData> decodePacket(int type, const void* bytes, std::size_t length);
// A packet of the file channels (13, 29, 60, 61): null as above. A picture's byte count must
// match the bytes that follow its record and stay within kMaxPictureBytes.
std::unique_ptr<NetData> decodeFilePacket(int type, const void* bytes, std::size_t length);

// A request as the server reads it.
struct Request {
    int type = 0;
    int uid = 0;
    uint32_t requester = 0;
    std::vector<uint64_t> storage; // the fixed record, aligned, texts terminated
    ChatMessage chat;              // eReqChatMess
    std::string picture;           // eReqImgUpload: the bytes after the record

    template <class T> const T& as() const { return *reinterpret_cast<const T*>(storage.data()); }
};
// The size of a request's fixed record, 0 for an unknown type.
std::size_t requestSize(int type);
// False when the bytes are not a well-formed request of that type.
bool decodeRequest(int type, const void* bytes, std::size_t length, Request& out);

// Frame bodies: a record as bytes.
template <class T> std::string bytesOf(const T& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof(T));
}

} // namespace drossel
