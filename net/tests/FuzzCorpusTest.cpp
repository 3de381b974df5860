// Replays the fuzz target's seed corpus through the same checks.
#include "../fuzz/FrameReaderFuzz.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

TEST(FrameReaderFuzzCorpus, EverySeedParsesLikeThePlainParser) {
    EXPECT_GT(testing_support::replayCorpus(PELLITH_FUZZ_CORPUS, Pellith::fuzzFrameReader), 0);
}
