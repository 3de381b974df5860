// libFuzzer entry point (clang builds only).
#include "PacketFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return drossel_fuzz::decodeOne(data, size);
}
