/*
 * Checks the path helpers against real files and the environment: backslashes turned into slashes,
 * where the running program and the documents folder are found, and safeJoin's rule that a joined
 * name must stay inside its base folder. Environment changes go through ScopedEnv, so each test
 * puts back what it changed.
 */
#include "win32/Paths.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <errno.h>
#include <filesystem>
#include <unistd.h>

using namespace platform;
using testing_support::TempDir;

namespace {

using testing_support::ScopedEnv;

TEST(Paths, ToSlash) {
    EXPECT_EQ(toSlash(std::string("Skins\\icon\\a.png")), "Skins/icon/a.png");
    EXPECT_EQ(toSlash(std::u16string(u"a\\中\\b")), u"a/中/b");
}

TEST(Paths, ExecutableNameAndDir) {
    EXPECT_EQ(executableName("SV_Client"), "SV_Client");
    const std::string dir = executableDir();
    // No trailing slash, and the folder is the one holding the binary that /proc/self/exe points
    // to.
    EXPECT_NE(dir.back(), '/');
    EXPECT_EQ(dir, std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
    EXPECT_EQ(access((dir + "/" + program_invocation_short_name).c_str(), X_OK), 0);
}

TEST(Paths, DocumentsDir) {
    {
        ScopedEnv docs("XDG_DOCUMENTS_DIR", "/data/docs/");
        // The trailing slash of the variable is dropped.
        EXPECT_EQ(documentsDir(), "/data/docs");
    }
    // With XDG_DOCUMENTS_DIR unset, Documents under HOME is used.
    ScopedEnv docs("XDG_DOCUMENTS_DIR", nullptr);
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(documentsDir(), "/home/someone/Documents");
}

struct JoinCase {
    const char* name;
    const char* expected; // relative to root; null when refused
};

TEST(Paths, SafeJoin) {
    TempDir root;
    std::filesystem::create_directories(root.file("real/sub"));
    std::filesystem::create_symlink("/tmp", root.file("out"));
    std::filesystem::create_symlink(root.file("real"), root.file("in"));
    // Accepted names are normalised: backslashes become slashes, and '.' and repeated slashes go.
    // A name is refused if it is empty, climbs out with '..', is absolute, has a drive prefix or
    // passes through a symlink. That holds even for "in", whose target lies inside root.
    const JoinCase cases[] = {
        {"file.png", "file.png"},
        {"real/sub/new.txt", "real/sub/new.txt"},
        {"a\\b\\c.txt", "a/b/c.txt"},
        {"./x//y/", "x/y"},
        {"missing/deeper/name", "missing/deeper/name"},
        {"", nullptr},
        {".", nullptr},
        {"..", nullptr},
        {"../x", nullptr},
        {"a/../../x", nullptr},
        {"a\\..\\b", nullptr},
        {"/etc/passwd", nullptr},
        {"\\etc\\passwd", nullptr},
        {"C:x", nullptr},
        {"c:\\windows", nullptr},
        {"out", nullptr},
        {"out/x", nullptr},
        {"in/sub", nullptr},
    };
    // Each case runs with and without a trailing slash on the base, and both must give the same
    // result.
    for (const std::string& base : {root.path(), root.path() + "/"}) {
        for (const JoinCase& c : cases) {
            const auto joined = safeJoin(base, c.name);
            if (c.expected)
                EXPECT_EQ(joined.value_or("<refused>"), root.path() + "/" + c.expected) << c.name;
            else
                EXPECT_FALSE(joined) << c.name << " -> " << *joined;
        }
    }
    // An embedded NUL in the name and an empty base are refused too.
    EXPECT_FALSE(safeJoin(root.path(), std::string_view("a\0b", 3)));
    EXPECT_FALSE(safeJoin("", "a"));
}

} // namespace
