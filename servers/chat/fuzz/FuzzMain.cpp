// libFuzzer entry point (clang builds only).
#include "ServerFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return chatserver_fuzz::serveOne(data, size);
}
