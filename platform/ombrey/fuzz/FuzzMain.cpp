// libFuzzer entry for the XML library.
#include "OmbreyFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ombrey_fuzz::parseOne(data, size);
    return 0;
}
