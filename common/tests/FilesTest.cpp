/*
 * Tests the file and folder members against real folders made under a TempDir: cutting a path to
 * its folder, telling files from folders, creating nested folders, deleting trees under the checks
 * of tessaly::deletablePath, and finding the current and Documents folders. Wide-path members get
 * UTF-16 made from the tests' UTF-8 paths by wide, while DeleteDir gets 8-bit paths, GBK where a
 * name is not ASCII. Each test makes its own TempDir. The Documents test changes XDG_DOCUMENTS_DIR
 * and sets it back at its end; EXPECT failures do not stop a test, so the restore always runs.
 */
#include "PathSafety.h"
#include "tessaly/Tessaly.h"
#include "testing/TestSupport.h"
#include "win32/Text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::writeFile;

// Turns the std::string paths that TempDir and the tests build into the UTF-16 text that the
// wide-path members take.
std::u16string wide(const std::string& utf8) {
    return platform::fromUtf8(utf8);
}

// The folder keeps its trailing separator, so "C:\\a\\b.txt" gives "C:\\a\\". A path with no
// separator comes back whole ("name"), and an empty or null path gives empty text.
TEST(FilesTest, GetDirectoryName) {
    struct Case {
        const WCHAR* path;
        std::u16string folder;
    };
    const Case cases[] = {
        {u"C:\\a\\b.txt", u"C:\\a\\"},  {u"C:/a/b", u"C:/a/"}, {u"name", u"name"}, {u"", u""}, {nullptr, u""},
        {u"/home/u/文件", u"/home/u/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::u16string(Tessaly::GetDirectoryName(c.path).c_str()), c.folder);
}

// Each test answers 1 only for its own kind, so the file is no folder and the folder is no file. A
// missing path, an empty path and null all give 0.
TEST(FilesTest, ExistenceTestsTellFilesFromFolders) {
    TempDir dir;
    writeFile(dir.file("f.txt"), "x");
    EXPECT_EQ(Tessaly::IsFileExist(wide(dir.file("f.txt")).c_str()), 1);
    EXPECT_EQ(Tessaly::IsDirectoryExist(wide(dir.file("f.txt")).c_str()), 0);
    EXPECT_EQ(Tessaly::IsDirectoryExist(wide(dir.path()).c_str()), 1);
    EXPECT_EQ(Tessaly::IsFileExist(wide(dir.path()).c_str()), 0);
    EXPECT_EQ(Tessaly::IsFileExist(wide(dir.file("missing")).c_str()), 0);
    EXPECT_EQ(Tessaly::IsFileExist(u""), 0);
    EXPECT_EQ(Tessaly::IsDirectoryExist(nullptr), 0);
}

// Each path is created twice. The first call makes every level and returns true; the second finds
// the deepest level already there and returns false.
TEST(FilesTest, CreateMultipleDirectoryMakesEveryLevel) {
    TempDir dir;
    // Backslash and slash both separate levels.
    for (const std::string& tail :
         {std::string("\\x\\y\\z"), std::string("/p/q/r/"), std::string("\\m/n\\o\\")}) {
        // A trailing separator and mixed separators still give exactly three levels, checked below
        // through fs::is_directory.
        const std::u16string path = wide(dir.path() + tail);
        EXPECT_TRUE(Tessaly::CreateMultipleDirectory(path.c_str())) << tail;
        EXPECT_FALSE(Tessaly::CreateMultipleDirectory(path.c_str())) << tail;
    }
    EXPECT_TRUE(fs::is_directory(dir.file("x/y/z")));
    EXPECT_TRUE(fs::is_directory(dir.file("p/q/r")));
    EXPECT_TRUE(fs::is_directory(dir.file("m/n/o")));
    // An empty path and a null path create nothing and give false.
    EXPECT_FALSE(Tessaly::CreateMultipleDirectory(u""));
    EXPECT_FALSE(Tessaly::CreateMultipleDirectory(nullptr));
}

// Files sit at three depths, and the check is on "tree" itself, so the root must go as well as
// everything in it.
TEST(FilesTest, DeleteDirRemovesWholeTree) {
    TempDir dir;
    fs::create_directories(dir.file("tree/a/b"));
    fs::create_directories(dir.file("tree/c"));
    writeFile(dir.file("tree/top.txt"), "1");
    writeFile(dir.file("tree/a/mid.txt"), "2");
    writeFile(dir.file("tree/a/b/deep.txt"), "3");
    Tessaly::DeleteDir(dir.file("tree").c_str());
    EXPECT_FALSE(fs::exists(dir.file("tree")));
}

TEST(FilesTest, DeleteDirTakesGbkPath) {
    TempDir dir;
    fs::create_directories(dir.file("测试/sub"));
    // The folder is made under its UTF-8 name but passed as GBK bytes, so it only disappears when
    // DeleteDir decodes GBK back to the name on disk.
    Tessaly::DeleteDir((dir.path() + "/" + platform::utf8ToGbk("测试")).c_str());
    EXPECT_FALSE(fs::exists(dir.file("测试")));
}

// Three links point outside the tree: one to a folder and one to a file inside the tree, and
// "toplink", which is itself the path passed to DeleteDirectory. Both calls must remove links
// without entering them.
TEST(FilesTest, DeleteDirRemovesLinksNotTheirTargets) {
    TempDir dir;
    fs::create_directories(dir.file("outside/inner"));
    writeFile(dir.file("outside/keep.txt"), "keep");
    fs::create_directories(dir.file("tree"));
    fs::create_directory_symlink(dir.file("outside"), dir.file("tree/folderlink"));
    fs::create_symlink(dir.file("outside/keep.txt"), dir.file("tree/filelink"));
    fs::create_directory_symlink(dir.file("outside"), dir.file("toplink"));

    Tessaly::DeleteDir(dir.file("tree").c_str());
    // symlink_status looks at the link itself, so a link left behind counts as existing even
    // though its target is elsewhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("tree"))));
    Tessaly::DeleteDirectory(wide(dir.file("toplink")).c_str());
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("toplink"))));

    // The targets behind all three links keep their content, showing that no link was followed.
    EXPECT_EQ(testing_support::readFile(dir.file("outside/keep.txt")), "keep");
    EXPECT_TRUE(fs::is_directory(dir.file("outside/inner")));
}

// Rejected: empty, the root in any spelling, "." forms, and any whole ".." segment. Accepted:
// names that merely contain dots, such as "/tmp/x..y" and "..x", and a leading "./".
TEST(FilesTest, DeleteRefusesPathsThatCouldReachBeyondTheFolder) {
    for (const char* path : {"", "/", "//", "/.", ".", "./", "..", "../x", "a/../b", "a/..", "/tmp/x/../.."})
        EXPECT_FALSE(tessaly::deletablePath(path)) << path;
    for (const char* path : {"/tmp/x", "a", "a/b/", "./a", "/tmp/x..y", "..x"})
        EXPECT_TRUE(tessaly::deletablePath(path)) << path;

    // And the deleters keep to it: a ".." path is left alone, and so is a plain file.
    TempDir files;
    // A plain file is not a folder tree, so DeleteDir leaves it where it is.
    writeFile(files.file("plain.txt"), "x");
    Tessaly::DeleteDir(files.file("plain.txt").c_str());
    EXPECT_TRUE(fs::exists(files.file("plain.txt")));

    TempDir dir;
    fs::create_directories(dir.file("keep/sub"));
    fs::create_directories(dir.file("other"));
    // "other/../keep" would lead to keep. Both deleters refuse it because of the ".." segment, so
    // keep/sub is still there afterwards.
    Tessaly::DeleteDir((dir.path() + "/other/../keep").c_str());
    Tessaly::DeleteDirectory(wide(dir.path() + "/other/../keep").c_str());
    EXPECT_TRUE(fs::is_directory(dir.file("keep/sub")));
}

TEST(FilesTest, DeleteDirectoryRemovesTree) {
    TempDir dir;
    fs::create_directories(dir.file("tree\\a"));
    fs::create_directories(dir.file("tree/b"));
    writeFile(dir.file("tree/b/f.txt"), "x");
    // The shell's list form: the path followed by two zero units.
    const std::u16string list = wide(dir.file("tree")) + u'\0' + u'\0';
    // The shell's list form must still delete the tree.
    Tessaly::DeleteDirectory(list.c_str());
    EXPECT_FALSE(fs::exists(dir.file("tree")));
}

// A first start clears caches that were never made: only what stays at the path is a failure.
TEST(FilesTest, DeleteDirectorySaysSoOnlyWhenSomethingStays) {
    // Each case captures standard error around one call. The failure message must appear exactly
    // when something is still at the path: a plain file, or a path refused for "..". A missing
    // path, a missing parent and a path under a plain file have nothing to delete, so they count
    // as success.
    TempDir dir;
    fs::create_directories(dir.file("tree/sub"));
    fs::create_directories(dir.file("keep/sub"));
    writeFile(dir.file("plain.txt"), "x");
    const struct {
        const char* what;
        std::string path;
        bool stays;
    } cases[] = {
        {"a folder tree", dir.file("tree"), false},
        {"nothing there", dir.file("missing"), false},
        {"nothing there, nor above it", dir.file("missing/cache/"), false},
        {"under a plain file", dir.file("plain.txt/cache"), false},
        {"a plain file", dir.file("plain.txt"), true},
        {"a path through ..", dir.path() + "/keep/sub/../../keep", true},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        Tessaly::DeleteDirectory(wide(c.path).c_str());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stays ? "删除文件夹失败!\n" : "") << c.what;
        EXPECT_EQ(fs::exists(fs::symlink_status(c.path)), c.stays) << c.what;
    }
}

// getCurrentDir must match the process's working directory. getDocPath is driven here through
// XDG_DOCUMENTS_DIR, which the test points at its own TempDir.
TEST(FilesTest, CurrentAndDocumentsFolders) {
    EXPECT_EQ(platform::toUtf8(Tessaly::getCurrentDir().c_str()), fs::current_path().string());

    TempDir dir;
    const char* saved = std::getenv("XDG_DOCUMENTS_DIR");
    const std::string savedValue = saved ? saved : "";
    setenv("XDG_DOCUMENTS_DIR", dir.path().c_str(), 1);
    // The buffer is pre-filled, so a call that writes nothing can be told from one that writes.
    WCHAR out[260] = u"unchanged";
    Tessaly::getDocPath(out);
    EXPECT_EQ(platform::toUtf8(out), dir.path());

    // 301 units do not fit in 260, so getDocPath must leave the buffer as it was.
    const std::string tooLong = "/" + std::string(300, 'd');
    setenv("XDG_DOCUMENTS_DIR", tooLong.c_str(), 1);
    WCHAR kept[260] = u"unchanged";
    Tessaly::getDocPath(kept);
    EXPECT_EQ(std::u16string(kept), u"unchanged");

    // Puts the variable back the way it was found, unsetting it if it was absent, so later tests
    // see the original environment.
    if (saved)
        setenv("XDG_DOCUMENTS_DIR", savedValue.c_str(), 1);
    else
        unsetenv("XDG_DOCUMENTS_DIR");
}

} // namespace
