// Replays the seed corpus of the packet fuzz target through the same function.
#include "PacketFuzz.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(PacketFuzzCorpus, EverySeedDecodesWithoutFault) {
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CORPUS_DIR)) {
        const std::string bytes = testing_support::readFile(entry.path().string());
        drossel_fuzz::decodeOne(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ++seeds;
    }
    EXPECT_GT(seeds, 0);
}
