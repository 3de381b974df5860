#pragma once
// The text of a packet's fixed field as a QString: up to its first zero, never past its room.
#include "drossel/protocol/Codec.h"

#include <QString>

template <std::size_t N> QString packetText(const char16_t (&field)[N]) {
    const std::u16string_view text = drossel::textOf(field);
    return QString::fromUtf16(text.data(), static_cast<int>(text.size()));
}
