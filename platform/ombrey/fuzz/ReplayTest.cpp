// Replays the seed corpus of the XML fuzz target through the same function.
#include "OmbreyFuzz.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

TEST(OmbreyFuzzCorpus, EverySeedParsesAndReadsWithoutFault) {
    EXPECT_GT(testing_support::replayCorpus(CORPUS_DIR, ombrey_fuzz::parseOne), 0);
}
