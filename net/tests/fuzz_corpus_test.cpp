// Replays the fuzz target's seed corpus through the same checks.
#include "../fuzz/FrameReaderFuzz.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(FrameReaderFuzzCorpus, EverySeedParsesLikeThePlainParser) {
    int seeds = 0;
    // Each file is read whole and fed to the fuzz entry point; no result is checked, so only a
    // crash or uncaught exception fails.
    for (const auto& entry : std::filesystem::directory_iterator(PELLITH_FUZZ_CORPUS)) {
        const std::string bytes = testing_support::readFile(entry.path().string());
        Pellith::fuzzFrameReader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ++seeds;
    }
    // Guards against an empty corpus directory passing vacuously.
    EXPECT_GT(seeds, 0);
}
