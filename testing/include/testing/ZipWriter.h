#pragma once
// Writes ZIP archives for tests with minizip's writer.
#include <string>
#include <vector>

namespace testing_support {

struct ZipItem {
    std::string name; // bytes as stored in the archive
    std::string body;
    unsigned long unixMode = 0; // 0: made on Windows, no mode
    bool utf8Name = false;
};

// False when minizip refuses something.
bool writeZip(const std::string& path, const std::vector<ZipItem>& items);

} // namespace testing_support
