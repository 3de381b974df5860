/*
 * Exercises the ini-file functions against files as people and other programs write them. Reads
 * match section and key names without regard to ASCII case, take the first match, and treat a
 * missing file as empty. Writes change only the lines they touch and keep each line's own ending.
 * When a write refuses or fails, it leaves the file byte for byte as it was. Each test writes its
 * input into a fresh TempDir, calls the functions by path and reads the bytes back. The last tests
 * check that writers in threads and in forked processes lose none of each other's keys.
 */
#include "win32/Ini.h"

#include "testing/StoreFaults.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace platform;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// A file as people and other programs write them: mixed case, blanks, quotes, comments,
// GBK bytes, duplicates, CRLF.
const std::string kHandWritten = "; site settings\r\n"
                                 "top=outside any section\r\n"
                                 "[Server]\r\n"
                                 "  WebSite = http://bbs.example.com/forum  \r\n"
                                 "ChatPort=5000\r\n"
                                 "\r\n"
                                 "[ client ]\r\n"
                                 "SoftName=\"\xD6\xD0\xCE\xC4 IM\"\r\n"
                                 "Quoted='single'\r\n"
                                 "Half=\"open\r\n"
                                 "Mixed=\"a'\r\n"
                                 "Empty=\r\n"
                                 ";PopDialog=1\r\n"
                                 "PopDialog=0\r\n"
                                 "popdialog=1\r\n"
                                 "\x81\x41=gbk key\r\n"
                                 "no equals sign here\r\n"
                                 "[\xD6\xD0]\r\n"
                                 "k=\xCE\xC4\r\n"
                                 "[\x81\x5D]\r\n"
                                 "k=trail bracket\r\n"
                                 "[SERVER]\r\n"
                                 "ChatPort=6000\r\n"
                                 "FilePort=6001\r\n";

// One lookup: the section and key given to iniGet and the value it must return, where the literal
// "<def>" means the default came back because nothing matched.
struct ReadCase {
    const char* section;
    const char* key;
    const char* expected;
};

TEST(Ini, ReadsWithWindowsSemantics) {
    TempDir dir;
    const std::string path = dir.file("config.ocx");
    writeFile(path, kHandWritten);
    // Values come back trimmed of surrounding blanks (WebSite) and with one matching pair of
    // quotes removed (SoftName, Quoted); a lone or mismatched quote stays, as Half and Mixed show.
    // Lines before any section, lines without '=' and keys of a section repeated later are never
    // found.
    const ReadCase cases[] = {
        {"Server", "WebSite", "http://bbs.example.com/forum"},
        {"server", "CHATPORT", "5000"},  // first section of that name wins
        {"Server", "FilePort", "<def>"}, // keys of a later duplicate section are not seen
        {"Client", "SoftName", "\xD6\xD0\xCE\xC4 IM"},
        {"CLIENT", "quoted", "single"},
        {"Client", "Half", "\"open"},
        {"Client", "Mixed", "\"a'"},
        {"Client", "Empty", ""},
        {"Client", "PopDialog", "0"}, // the comment is skipped, the first match wins
        {"Client", "\x81\x41", "gbk key"},
        {"Client", "\x81\x61", "<def>"}, // a GBK trail byte is not case-folded
        {"Client", "no equals sign here", "<def>"},
        {"\xD6\xD0", "K", "\xCE\xC4"},
        {"\x81\x5D", "k", "trail bracket"},
        {"Other", "Reg", "<def>"},
        {"", "top", "<def>"},
    };
    for (const ReadCase& c : cases)
        EXPECT_EQ(iniGet(path, c.section, c.key, "<def>"), c.expected) << c.section << "/" << c.key;

    // A key with an empty value still counts as present, while iniGet gives "" for it and the
    // default for a missing key.
    EXPECT_TRUE(iniHasKey(path, "client", "empty"));
    EXPECT_FALSE(iniHasKey(path, "client", "missing"));
    // Each section is listed once, spelled as first written, in file order: the later [SERVER] is
    // folded into Server, and "[ client ]" loses its inner blanks.
    EXPECT_EQ(iniSections(path), (std::vector<std::string>{"Server", "client", "\xD6\xD0", "\x81\x5D"}));
    // Only the keys of the first client section are listed, in file order, without the commented
    // line, the lowercase popdialog duplicate or the line without '='.
    EXPECT_EQ(iniKeys(path, "CLIENT"), (std::vector<std::string>{"SoftName", "Quoted", "Half", "Mixed",
                                                                 "Empty", "PopDialog", "\x81\x41"}));
}

TEST(Ini, CrLfAndLoneCrAndLoneLfEachEndALine) {
    TempDir dir;
    const std::string path = dir.file("mixed.ini");
    // Traced: "[A]\r" ends at the lone CR, "k=1\r\n" at the CRLF, "j=2\n" at the LF and "m=3\r" at
    // a CR. "[B]\r\r" gives the header plus one empty line before "k=4", which has no ending at
    // all.
    writeFile(path, "[A]\rk=1\r\nj=2\nm=3\r[B]\r\rk=4");
    EXPECT_EQ(iniSections(path), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(iniKeys(path, "A"), (std::vector<std::string>{"k", "j", "m"}));
    EXPECT_EQ(iniGet(path, "A", "k"), "1");
    EXPECT_EQ(iniGet(path, "A", "m"), "3");
    EXPECT_EQ(iniGet(path, "B", "k"), "4");
    // A write touches its line only; the other line ends stay as they were, and a new line
    // takes the first line's ending.
    ASSERT_TRUE(iniSet(path, "A", "j", "20"));
    ASSERT_TRUE(iniSet(path, "B", "n", "5"));
    // j's line keeps its LF. n=5 goes after k=4, which first gets a line end, and both take the
    // lone CR that ends the file's first line.
    EXPECT_EQ(readFile(path), "[A]\rk=1\r\nj=20\nm=3\r[B]\r\rk=4\rn=5\r");
}

TEST(Ini, MissingFileReadsAsEmpty) {
    TempDir dir;
    const std::string path = dir.file("none.ini");
    // Every query on a missing file gives its empty or default result rather than an error.
    EXPECT_EQ(iniGet(path, "a", "b", "d"), "d");
    EXPECT_FALSE(iniHasKey(path, "a", "b"));
    EXPECT_TRUE(iniSections(path).empty());
    EXPECT_TRUE(iniKeys(path, "a").empty());
}

// One write: the file's bytes before, the iniSet arguments, and the exact bytes expected after; a
// nullopt value deletes the key.
struct WriteCase {
    const char* label;
    std::string before;
    const char* section;
    const char* key;
    std::optional<std::string_view> value;
    std::string after;
};

TEST(Ini, WritesTouchOnlyTheirLine) {
    // A CRLF file with a comment carrying trailing blanks, a spaced key line and a blank line
    // between sections, so each case shows which bytes it leaves alone.
    const std::string crlf =
        "; keep me  \r\n[Client]\r\nSoftName = old \r\nPopDialog=1\r\n\r\n[Other]\r\nReg=x\r\n";
    // First case traced: "SoftName = old " becomes "SoftName = new": the text up to the '=' and
    // its blank stays, the old value and its trailing blank are replaced, and the CRLF is kept.
    const WriteCase cases[] = {
        {"replace keeps spacing", crlf, "client", "softname", "new",
         "; keep me  \r\n[Client]\r\nSoftName = new\r\nPopDialog=1\r\n\r\n[Other]\r\nReg=x\r\n"},
        {"new key after the last line of its section", crlf, "Client", "ClearCache", "1",
         "; keep me  \r\n[Client]\r\nSoftName = old "
         "\r\nPopDialog=1\r\nClearCache=1\r\n\r\n[Other]\r\nReg=x\r\n"},
        {"new section at the end", crlf, "Server", "WebSite", "http://a",
         crlf + "[Server]\r\nWebSite=http://a\r\n"},
        {"delete key", crlf, "CLIENT", "popdialog", std::nullopt,
         "; keep me  \r\n[Client]\r\nSoftName = old \r\n\r\n[Other]\r\nReg=x\r\n"},
        {"delete removes duplicates too", "[a]\nk=1\nK=2\nj=3\n", "a", "k", std::nullopt, "[a]\nj=3\n"},
        {"delete of a missing key changes nothing", crlf, "Client", "nothing", std::nullopt, crlf},
        {"LF file stays LF", "[a]\nk=1\n", "a", "j", "2", "[a]\nk=1\nj=2\n"},
        {"no final line break", "[a]\r\nk=1", "a", "j", "2", "[a]\r\nk=1\r\nj=2\r\n"},
        {"no final line break, new section", "[a]\nk=1", "b", "j", "2", "[a]\nk=1\n[b]\nj=2\n"},
        {"first duplicate key is written", "[a]\r\nk=1\r\nk=2\r\n", "a", "K", "3", "[a]\r\nk=3\r\nk=2\r\n"},
        {"mixed endings kept", "[a]\nk=1\r\nj=2\n", "a", "k", "9", "[a]\nk=9\r\nj=2\n"},
        {"GBK value kept", "[a]\r\nk=1\r\n", "a", "k", "\xD6\xD0\xCE\xC4", "[a]\r\nk=\xD6\xD0\xCE\xC4\r\n"},
        {"empty section gets the key", "[a]\r\n[b]\r\n", "a", "k", "1", "[a]\r\nk=1\r\n[b]\r\n"},
    };
    // A new key goes after the section's last key line, before the blank line that ends the
    // section. When the file has no final line break, one in the file's own ending is added before
    // the new line.
    TempDir dir;
    for (const WriteCase& c : cases) {
        const std::string path = dir.file("t.ini");
        writeFile(path, c.before);
        // Deleting a missing key still reports success, and a delete removes every
        // case-insensitive duplicate (k and K), while a set changes only the first.
        EXPECT_TRUE(iniSet(path, c.section, c.key, c.value)) << c.label;
        EXPECT_EQ(readFile(path), c.after) << c.label;
    }
}

TEST(Ini, NewFileUsesCrlf) {
    TempDir dir;
    const std::string path = dir.file("new.ini");
    // With no file to take an ending from, the created file uses CRLF; the second call adds to the
    // same section instead of making a new one.
    ASSERT_TRUE(iniSet(path, "Client", "PopDialog", "1"));
    ASSERT_TRUE(iniSet(path, "Client", "ClearCache", "0"));
    EXPECT_EQ(readFile(path), "[Client]\r\nPopDialog=1\r\nClearCache=0\r\n");
    EXPECT_EQ(iniGet(path, "client", "clearcache"), "0");
}

TEST(Ini, DeletesOnMissingFileCreateNothing) {
    TempDir dir;
    const std::string path = dir.file("none.ini");
    // Deleting a key or a section of a missing file counts as success and must not create the
    // file.
    EXPECT_TRUE(iniSet(path, "a", "b", std::nullopt));
    EXPECT_TRUE(iniDeleteSection(path, "a"));
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST(Ini, DeleteSectionRemovesEveryCopy) {
    TempDir dir;
    const std::string path = dir.file("t.ini");
    // Both [B] and [b] go with their keys, and so does the "; note" line, which lies between [B]'s
    // key and [c] and so belongs to [B].
    writeFile(path, "[a]\r\nk=1\r\n[B]\r\nj=2\r\n; note\r\n[c]\r\nl=3\r\n[b]\r\nm=4\r\n");
    ASSERT_TRUE(iniDeleteSection(path, "b"));
    EXPECT_EQ(readFile(path), "[a]\r\nk=1\r\n[c]\r\nl=3\r\n");
}

TEST(Ini, RefusesWritesThatWouldChangeTheFileStructure) {
    TempDir dir;
    const std::string path = dir.file("t.ini");
    const std::string before = "[a]\r\nk=1\r\n";
    writeFile(path, before);
    // Each call would add or break a line: a line break in a value or section, '=' in a key, an
    // empty key or section, or a NUL in the key; all are refused and the file stays as it was.
    EXPECT_FALSE(iniSet(path, "a", "k", "1\r\n[evil]\r\nx=y"));
    EXPECT_FALSE(iniSet(path, "a]\r\n[b", "k", "1"));
    EXPECT_FALSE(iniSet(path, "a", "k=x", "1"));
    EXPECT_FALSE(iniSet(path, "a", "", "1"));
    EXPECT_FALSE(iniSet(path, "", "k", "1"));
    // The explicit length of 3 keeps the NUL inside the key; as a plain string literal the key
    // would end at "k".
    EXPECT_FALSE(iniSet(path, "a", std::string_view("k\0x", 3), "1"));
    EXPECT_EQ(readFile(path), before);
}

TEST(Ini, RewriteKeepsFileMode) {
    TempDir dir;
    const std::string path = dir.file("t.ini");
    writeFile(path, "[a]\r\nk=1\r\n");
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    // Rewriting must keep the 0600 mode rather than give the file the mode a newly made file would
    // get.
    ASSERT_TRUE(iniSet(path, "a", "k", "2"));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A file in a folder that does not exist cannot be written, and iniSet reports false for it.
    ASSERT_TRUE(iniSet(dir.file("missing-dir/x.ini"), "a", "k", "2") == false);
}

TEST(Ini, ConcurrentWritersFromThreadsLoseNothing) {
    TempDir dir;
    const std::string path = dir.file("t.ini");
    // Eight threads over three sections (t % 3) with 25 keys each make 200 keys, each named by
    // thread and index, so no two threads write the same key.
    constexpr int kThreads = 8, kKeys = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kKeys; ++k)
                iniSet(path, "S" + std::to_string(t % 3), "k" + std::to_string(t) + "_" + std::to_string(k),
                       std::to_string(k));
        });
    }
    for (auto& th : threads)
        th.join();
    // The lookups spell the section and key in another case, so case-insensitive matching is
    // checked on the merged file too.
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(
                iniGet(path, "s" + std::to_string(t % 3), "K" + std::to_string(t) + "_" + std::to_string(k)),
                std::to_string(k));
}

TEST(Ini, ConcurrentWritersFromProcessesLoseNothing) {
    TempDir dir;
    const std::string path = dir.file("t.ini");
    constexpr int kProcesses = 4, kKeys = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // Each forked child has its own copy of any in-process lock, so only coordination through
        // the file itself can keep all 4 × 25 = 100 keys.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            for (int k = 0; k < kKeys; ++k)
                ok = iniSet(path, "S", "p" + std::to_string(p) + "_" + std::to_string(k), "v") && ok;
            // _exit skips exit handlers and the test framework's teardown copied into the child;
            // the exit status carries whether every write succeeded.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // A writer that read the file before another's rename and then wrote over it would lose the
    // other's keys, so anything short of 100 shows a lost update.
    EXPECT_EQ(iniKeys(path, "S").size(), static_cast<std::size_t>(kProcesses * kKeys));
}

} // namespace

// Several keys go in together, or (on a full disk, or with one key that would change the
// file's structure) none does and the file stays byte for byte as it was.
TEST(Ini, SeveralKeysAreWrittenTogetherOrNotAtAll) {
    TempDir dir;
    const std::string path = dir.file("t.ini");
    writeFile(path, kHandWritten);
    // Three changes in one call: two existing keys, one of them matched without regard to case
    // (chatport), and a new key.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"WebSite", "http://new.example"}, {"NewKey", std::string(300, 'n')}, {"chatport", "7000"}};
    // The 300-byte value pushes the rewritten file past a limit of the original size plus 100, so
    // the full-disk path is taken.
    EXPECT_FALSE(testing_support::withFileSizeLimit(kHandWritten.size() + 100,
                                                    [&] { return iniSetAll(path, "Server", values); }));
    EXPECT_EQ(readFile(path), kHandWritten);
    // One key containing '=' makes the whole batch refused, so WebSite is not changed either.
    EXPECT_FALSE(iniSetAll(path, "Server", {{"WebSite", "x"}, {"bad=key", "y"}}));
    EXPECT_EQ(readFile(path), kHandWritten);

    // A new file that could not be written is not left behind empty.
    EXPECT_FALSE(testing_support::withFileSizeLimit(
        100, [&] { return iniSetAll(dir.file("new.ini"), "Server", values); }));
    // A limit of 100 bytes cannot hold the new file, and no empty or partial file may remain.
    EXPECT_FALSE(std::filesystem::exists(dir.file("new.ini")));

    ASSERT_TRUE(iniSetAll(path, "Server", values));
    EXPECT_EQ(iniGet(path, "server", "WebSite"), "http://new.example");
    EXPECT_EQ(iniGet(path, "server", "NewKey"), std::string(300, 'n'));
    EXPECT_EQ(iniGet(path, "server", "ChatPort"), "7000");
    // The client section still reads back unchanged, so the batch touched only Server.
    EXPECT_EQ(iniGet(path, "client", "SoftName"), "\xD6\xD0\xCE\xC4 IM"); // the rest untouched
}

// A read-only file is refused, not replaced.
TEST(Ini, AReadOnlyFileIsLeftAlone) {
    TempDir dir;
    const std::string path = dir.file("t.ini");
    writeFile(path, kHandWritten);
    testing_support::ReadOnlyPath readOnly(path);
    // Where the file system lets a read-only file be written anyway, there is nothing to check and
    // the test is skipped.
    if (!readOnly.holds())
        GTEST_SKIP() << "this file system lets the test write a read-only file";
    // Both the single and the batch write must refuse and leave the bytes unchanged.
    EXPECT_FALSE(iniSet(path, "Server", "ChatPort", "1"));
    EXPECT_FALSE(iniSetAll(path, "Server", {{"ChatPort", "1"}}));
    EXPECT_EQ(readFile(path), kHandWritten);
}
