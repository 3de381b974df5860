// Replays the seed corpus of the editor filter's fuzz target through the same function.
#include "EditorFilterFuzz.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

TEST(EditorFilterFuzzCorpus, EverySeedComesOutInertAndSettled) {
    EXPECT_GT(testing_support::replayCorpus(CORPUS_DIR, editor_fuzz::filterOne), 0);
}
