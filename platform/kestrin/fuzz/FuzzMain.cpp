// libFuzzer entry for the archive reader.
#include "ArchiveFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kestrin_fuzz::unpackOne(data, size);
    return 0;
}
