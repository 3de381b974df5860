/*
 * Tests for Kestrin::unzip. Archives are built with writeZip and unpacked through paths converted
 * to GBK, because unzip takes code-page paths. The tests check contents, modes, both name
 * encodings, the reported names, replacement of existing files, refusal through links, refusal of
 * hostile archives before any write, and the cleanup after a damaged entry.
 */
#include "kestrin/Kestrin.h"

#include "testing/TestSupport.h"
#include "testing/ZipWriter.h"
#include "win32/Text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::ZipItem;

void makeZip(const std::string& path, const std::vector<ZipItem>& items) {
    ASSERT_TRUE(testing_support::writeZip(path, items));
}

bool unzipTo(const std::string& zip, const std::string& dest) {
    Kestrin kestrin;
    return kestrin.unzip(platform::utf8ToGbk(zip).c_str(), platform::utf8ToGbk(dest).c_str());
}

// Counts every entry below dir, folders included.
std::size_t filesUnder(const std::string& dir) {
    std::size_t n = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(dir); it != decltype(it)(); ++it)
        ++n;
    return n;
}

TEST(KestrinTest, UnpacksFoldersContentModesAndBothNameEncodings) {
    TempDir tmp;
    const std::string zip = tmp.file("file.zip");
    // Exercises both name encodings: a GBK-converted name and a UTF-8 name given a true fourth
    // field must both come out as the same UTF-8 names. The tool's 0100755 gives 0755. The
    // 100000-byte readme stays under the 1 MiB ratio-free size, however well it compresses.
    makeZip(zip, {{"bin/", ""},
                  {"bin/tool", "#!/bin/sh\necho hi\n", 0100755},
                  {"readme.txt", std::string(100000, 'x')},
                  {platform::utf8ToGbk("帮助/说明.txt"), "gbk"},
                  {"数据/a.txt", "utf8", 0, true}});
    // A destination with non-ASCII characters that does not exist yet, so unzip converts it and
    // creates it.
    const std::string dest = tmp.file("工具/7");
    ASSERT_TRUE(unzipTo(zip, dest));

    EXPECT_EQ(readFile(dest + "/bin/tool"), "#!/bin/sh\necho hi\n");
    EXPECT_EQ(readFile(dest + "/readme.txt"), std::string(100000, 'x'));
    EXPECT_EQ(readFile(dest + "/帮助/说明.txt"), "gbk");
    EXPECT_EQ(readFile(dest + "/数据/a.txt"), "utf8");
    struct stat st {};
    ASSERT_EQ(stat((dest + "/bin/tool").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    ASSERT_EQ(stat((dest + "/readme.txt").c_str(), &st), 0);
    EXPECT_FALSE(st.st_mode & S_IXUSR);
}

// The names reported are the files written, as the folder now holds them: the list of what
// came out of an archive that its owner keeps.
TEST(KestrinTest, NamesEveryFileWrittenAndNoFolder) {
    TempDir tmp;
    makeZip(tmp.file("file.zip"), {{"bin/", ""},
                                   {"bin/tool", "x", 0100755},
                                   {"./doc//a.txt", "a"},
                                   {"bin\\b.txt", "b"},
                                   {platform::utf8ToGbk("帮助/说明.txt"), "gbk"}});
    Kestrin kestrin;
    // Starts non-empty to show that the list is cleared before filling.
    std::vector<std::string> files{"stale"};
    ASSERT_TRUE(kestrin.unzip(tmp.file("file.zip").c_str(), tmp.file("out").c_str(), files));
    // "./doc//a.txt" and "bin\\b.txt" are reported in their joined, '/'-separated form, and the
    // "bin/" folder entry is not listed.
    EXPECT_EQ(files, (std::vector<std::string>{"bin/tool", "doc/a.txt", "bin/b.txt", "帮助/说明.txt"}));
    for (const std::string& name : files)
        EXPECT_TRUE(std::filesystem::is_regular_file(tmp.file("out/" + name))) << name;

    makeZip(tmp.file("bad.zip"), {{"ok.txt", "x"}, {"../escape.txt", "x"}});
    EXPECT_FALSE(kestrin.unzip(tmp.file("bad.zip").c_str(), tmp.file("out2").c_str(), files));
    // The refused archive leaves the list empty even though it was filled by the previous call.
    EXPECT_TRUE(files.empty());
}

TEST(KestrinTest, AnExistingLongerFileIsReplacedWhole) {
    TempDir tmp;
    makeZip(tmp.file("file.zip"), {{"a.txt", "new"}});
    std::filesystem::create_directories(tmp.file("out"));
    testing_support::writeFile(tmp.file("out/a.txt"), "an older and longer content");
    ASSERT_TRUE(unzipTo(tmp.file("file.zip"), tmp.file("out")));
    // Shows the truncation on open: no tail of the older, longer content survives.
    EXPECT_EQ(readFile(tmp.file("out/a.txt")), "new");
}

// What lies in the folder already may be links, to a file or to a folder elsewhere: nothing is
// written through them.
TEST(KestrinTest, NothingIsWrittenThroughALinkInTheFolder) {
    TempDir tmp;
    makeZip(tmp.file("file.zip"), {{"lib/tool.sh", "new"}, {"run.sh", "new"}});
    std::filesystem::create_directories(tmp.file("elsewhere"));
    testing_support::writeFile(tmp.file("elsewhere/tool.sh"), "kept");
    testing_support::writeFile(tmp.file("elsewhere/run.sh"), "kept");
    struct Case {
        const char* label;
        const char* link;
        const char* target;
    };
    // Each case starts from a fresh "out" holding one link, to a folder or to a file, and the
    // targets must keep "kept".
    for (const Case& c :
         {Case{"folder", "out/lib", "elsewhere"}, Case{"file", "out/run.sh", "elsewhere/run.sh"}}) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(tmp.file("out"));
        std::filesystem::create_directories(tmp.file("out"));
        std::filesystem::create_symlink(tmp.file(c.target), tmp.file(c.link));
        EXPECT_FALSE(unzipTo(tmp.file("file.zip"), tmp.file("out")));
        EXPECT_EQ(readFile(tmp.file("elsewhere/tool.sh")), "kept");
        EXPECT_EQ(readFile(tmp.file("elsewhere/run.sh")), "kept");
    }
}

struct HostileCase {
    const char* label;
    std::vector<ZipItem> items;
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.label;
}

class KestrinHostileTest : public ::testing::TestWithParam<HostileCase> {};

// Every hostile archive is refused as a whole: not even its harmless first entry is written.
TEST_P(KestrinHostileTest, RefusedBeforeAnythingIsWritten) {
    TempDir tmp;
    std::vector<ZipItem> items{{"harmless.txt", "ok"}};
    items.insert(items.end(), GetParam().items.begin(), GetParam().items.end());
    makeZip(tmp.file("file.zip"), items);
    const std::string dest = tmp.file("plugin/team/id");
    std::filesystem::create_directories(dest);

    EXPECT_FALSE(unzipTo(tmp.file("file.zip"), dest));
    // Any written file would push the count above 4. The harmless entry placed first proves the
    // refusal comes before any writing.
    EXPECT_EQ(filesUnder(tmp.path()), 4u); // file.zip and the three folders
}

INSTANTIATE_TEST_SUITE_P(Names, KestrinHostileTest,
                         ::testing::Values(HostileCase{"ParentFolder", {{"../evil", "x"}}},
                                           HostileCase{"ParentWithBackslashes", {{"a\\..\\..\\evil", "x"}}},
                                           HostileCase{"Absolute", {{"/tmp/evil", "x"}}},
                                           HostileCase{"DriveName", {{"C:evil", "x"}}},
                                           HostileCase{"SymbolicLink", {{"link", "/etc/passwd", 0120777}}},
                                           HostileCase{"Bomb", {{"zeros", std::string(8 << 20, '\0')}}}),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             return std::string(info.param.label);
                         });

TEST(KestrinTest, DamagedOrMissingArchivesFail) {
    TempDir tmp;
    testing_support::writeFile(tmp.file("garbage.zip"), "<html>404 Not Found</html>");
    EXPECT_FALSE(unzipTo(tmp.file("garbage.zip"), tmp.file("out1")));
    EXPECT_FALSE(unzipTo(tmp.file("missing.zip"), tmp.file("out2")));

    // A flipped byte in the stored data fails its CRC.
    makeZip(tmp.file("file.zip"), {{"a.txt", std::string(5000, 'a') + "tail"}});
    std::string bytes = readFile(tmp.file("file.zip"));
    // With a 30-byte local header and the 5-byte name "a.txt", offset 40 falls inside the first
    // entry's stored data.
    bytes[40] = static_cast<char>(bytes[40] ^ 0x55);
    testing_support::writeFile(tmp.file("bad.zip"), bytes);
    EXPECT_FALSE(unzipTo(tmp.file("bad.zip"), tmp.file("out3")));
}

// A damaged entry after good ones stops the unpacking and takes the good ones with it.
TEST(KestrinTest, AFailedUnpackingRemovesWhatItWrote) {
    TempDir tmp;
    makeZip(tmp.file("file.zip"),
            {{"first.txt", "good"}, {"sub/", ""}, {"sub/b.txt", std::string(5000, 'b') + "end"}});
    std::string bytes = readFile(tmp.file("file.zip"));
    // Searches for the local header signature from 30 bytes before the entry's name, since the
    // fixed header part is 30 bytes long.
    const std::size_t header = bytes.find("PK\x03\x04", bytes.find("sub/b.txt") - 30);
    ASSERT_NE(header, std::string::npos);
    // Ten bytes into the stored data of "sub/b.txt", after its header and 9-byte name.
    const std::size_t data = header + 30 + std::string("sub/b.txt").size() + 10;
    bytes[data] = static_cast<char>(bytes[data] ^ 0x55);
    testing_support::writeFile(tmp.file("bad.zip"), bytes);
    std::filesystem::create_directories(tmp.file("out"));

    EXPECT_FALSE(unzipTo(tmp.file("bad.zip"), tmp.file("out")));
    // The earlier entries, first.txt and the sub folder, were written and then removed in reverse
    // order. "out" itself existed beforehand, so it was never recorded and remains.
    EXPECT_EQ(filesUnder(tmp.file("out")), 0u);
}

} // namespace
