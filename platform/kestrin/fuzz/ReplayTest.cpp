// Replays the seed corpus of the archive fuzz target through the same function.
#include "ArchiveFuzz.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

TEST(ArchiveFuzzCorpus, EverySeedUnpacksInsideItsFolder) {
    EXPECT_GT(testing_support::replayCorpus(CORPUS_DIR, kestrin_fuzz::unpackOne), 0);
}
