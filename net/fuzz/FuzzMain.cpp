// libFuzzer entry for the frame reader.
#include "FrameReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Pellith::fuzzFrameReader(data, size);
    return 0;
}
