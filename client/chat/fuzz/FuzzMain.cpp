// libFuzzer entry for the incoming rewrite of chat messages.
#include "ChatHtmlFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    chat_fuzz::rewriteOne(data, size);
    return 0;
}
