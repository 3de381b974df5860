// Replays the seed corpus of the server fuzz target through the same function.
#include "ServerFuzz.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(ServerFuzzCorpus, EverySeedIsServedWithoutFault) {
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CORPUS_DIR)) {
        const std::string bytes = testing_support::readFile(entry.path().string());
        chatserver_fuzz::serveOne(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ++seeds;
    }
    EXPECT_GT(seeds, 0);
}
