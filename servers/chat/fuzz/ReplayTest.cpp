// Replays the seed corpus of the server fuzz target through the same function.
#include "ServerFuzz.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

TEST(ServerFuzzCorpus, EverySeedIsServedWithoutFault) {
    EXPECT_GT(testing_support::replayCorpus(CORPUS_DIR, chatserver_fuzz::serveOne), 0);
}
