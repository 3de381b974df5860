// Replays the seed corpus of the chat HTML fuzz target through the same function.
#include "ChatHtmlFuzz.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

TEST(ChatHtmlFuzzCorpus, EverySeedComesOutAllowedAndSettled) {
    EXPECT_GT(testing_support::replayCorpus(CORPUS_DIR, chat_fuzz::rewriteOne), 0);
}
