#include "win32/Files.h"

#include "testing/StoreFaults.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

using platform::replaceFile;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A file that fits is replaced whole and keeps its mode; one that does not fit on the disk
// leaves the old file as it was and nothing beside it. Sizes around the write buffers of the
// usual writers, where a short write is easily taken for a whole one.
TEST(ReplaceFile, WritesTheWholeFileOrLeavesTheOldOne) {
    TempDir dir;
    const std::string path = dir.file("store.json");
    writeFile(path, "the last good file");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const struct {
        std::size_t size;
        bool fits;
    } cases[] = {{1000, true}, {8191, true}, {8193, false}, {16384 + 1, false}, {1 << 20, false}};
    std::string expected = "the last good file";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string bytes(c.size, 'x');
        EXPECT_EQ(testing_support::withFileSizeLimit(8192, [&] { return replaceFile(path, bytes); }), c.fits);
        if (c.fits)
            expected = bytes;
        EXPECT_EQ(readFile(path), expected);
        EXPECT_EQ(modeOf(path), 0640u);
        EXPECT_EQ(names(dir.path()), std::vector<std::string>{"store.json"});
    }
}

TEST(ReplaceFile, ANewFileTakesTheUsualModeAndAMissingFolderIsNoFile) {
    TempDir dir;
    const mode_t mask = ::umask(022);
    EXPECT_TRUE(replaceFile(dir.file("new"), "text"));
    ::umask(mask);
    EXPECT_EQ(readFile(dir.file("new")), "text");
    EXPECT_EQ(modeOf(dir.file("new")), 0644u);
    EXPECT_FALSE(replaceFile(dir.file("missing/new"), "text"));
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"new"});
}

// A read-only file is not written over, nor a new file made in a read-only folder.
TEST(ReplaceFile, ReadOnlyFilesAndFoldersAreRefused) {
    TempDir dir;
    const std::string path = dir.file("kept");
    writeFile(path, "kept");
    {
        testing_support::ReadOnlyPath readOnly(path);
        if (!readOnly.holds())
            GTEST_SKIP() << "this file system lets the test write a read-only file";
        EXPECT_FALSE(replaceFile(path, "changed"));
    }
    EXPECT_EQ(readFile(path), "kept");
    {
        testing_support::ReadOnlyPath readOnly(dir.path());
        EXPECT_FALSE(replaceFile(dir.file("new"), "text"));
        EXPECT_FALSE(replaceFile(path, "changed"));
    }
    EXPECT_EQ(readFile(path), "kept");
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"kept"});
}

// What a replacement killed before its rename leaves goes; the file itself, other files' new
// files and names that only look alike stay.
TEST(ReplaceFile, UnfinishedReplacementsOfTheFileAreRemoved) {
    TempDir dir;
    const std::string path = dir.file("store.json");
    writeFile(path, "the last good file");
    for (const char* name : {"store.json.tmp-4242-0", "store.json.tmp-4242-17", "store.json.tmp-1-2"})
        writeFile(dir.file(name), "half a file");
    std::vector<std::string> kept = {"other.json.tmp-4242-0", "store.json.tmp-",    "store.json.tmp-12",
                                     "store.json.tmp-1-x",    "store.json.tmp-x-1", "store.jsonx.tmp-1-2"};
    for (const std::string& name : kept)
        writeFile(dir.file(name), "not a replacement of store.json");
    kept.push_back("store.json");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(platform::removeUnfinishedReplacements(path), 3);
    EXPECT_EQ(names(dir.path()), kept);
    EXPECT_EQ(readFile(path), "the last good file");
    EXPECT_EQ(platform::removeUnfinishedReplacements(dir.file("missing/store.json")), 0);
}

// A file whose mode makes it read-only is refused by its mode alone, though its folder would let
// a new file be renamed over it; as a user, since root's power over files ignores the mode.
// A file that a writer makes by its name is in place only once all of it was written: a writer
// that fails (the disk filled up, its own error) leaves the old file, or none, and nothing
// beside it; one that succeeds is in place whole.
TEST(MakeFile, AFileMadeByItsNameIsInPlaceWholeOrNotAtAll) {
    TempDir dir;
    const std::string path = dir.file("chat.db");
    const auto writeBy = [](std::string bytes) {
        return [bytes](const std::string& temporary) { return platform::replaceFile(temporary, bytes); };
    };
    const struct {
        const char* name;
        std::function<bool(const std::string&)> write;
        bool made;
        const char* after; // nullptr: no file
    } cases[] = {
        {"the writer fails where there was none", [](const std::string&) { return false; }, false, nullptr},
        {"the disk fills up where there was none", writeBy(std::string(16384, 'x')), false, nullptr},
        {"made where there was none", writeBy("first"), true, "first"},
        {"the writer fails over a file", [](const std::string&) { return false; }, false, "first"},
        {"made over a file", writeBy("second"), true, "second"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(testing_support::withFileSizeLimit(8192, [&] { return platform::makeFile(path, c.write); }),
                  c.made);
        if (c.after) {
            EXPECT_EQ(readFile(path), c.after);
            EXPECT_EQ(names(dir.path()), std::vector<std::string>{"chat.db"});
        } else {
            EXPECT_EQ(names(dir.path()), std::vector<std::string>{});
        }
    }
}

TEST(ReplaceFile, AReadOnlyModeIsRefusedWhereTheFolderWouldLetItBeReplaced) {
    const auto refused = testing_support::withoutPrivileges([] {
        TempDir dir;
        const std::string path = dir.file("kept");
        writeFile(path, "kept");
        if (::chmod(path.c_str(), 0444) != 0)
            return false;
        const bool replaced = replaceFile(path, "changed");
        const int why = errno;
        return !replaced && why == EACCES && readFile(path) == "kept" &&
               names(dir.path()) == std::vector<std::string>{"kept"};
    });
    if (!refused)
        GTEST_SKIP() << "root's power over files could not be given up (neither nobody nor a user namespace)";
    EXPECT_TRUE(*refused) << "a child process without privileges replaced a file of mode 0444";
}

} // namespace
