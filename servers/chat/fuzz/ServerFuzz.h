#pragma once
// One fuzz input for the chat server: a run of frames from a few connections, each
// [side byte (even: chat, odd: file)][connection byte][type int32][length uint16][body],
// fed to a ChatCore that starts with three users, a group and a room.
#include <cstddef>
#include <cstdint>

namespace chatserver_fuzz {
int serveOne(const uint8_t* data, std::size_t size);
}
