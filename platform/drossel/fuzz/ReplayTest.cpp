// Replays the seed corpus of the packet fuzz target through the same function.
#include "PacketFuzz.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

TEST(PacketFuzzCorpus, EverySeedDecodesWithoutFault) {
    EXPECT_GT(testing_support::replayCorpus(CORPUS_DIR, drossel_fuzz::decodeOne), 0);
}
