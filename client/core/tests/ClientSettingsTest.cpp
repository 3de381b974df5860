/*
 * Tests how ClientSettings reads and writes its INI-style config file, each test through a fresh
 * ClientSettings object on a file in a temporary folder. Reads cover a missing file, section and
 * key names in any letter case, values holding commas, and GBK text returned as Unicode. The value
 * tests pin down how numbers and flags are parsed and which defaults apply. The write tests check
 * that a setter rewrites only its own line and returns false, with the file byte for byte
 * unchanged, when the write cannot happen.
 */
#include "core/ClientSettings.h"

#include "testing/StoreFaults.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// Every test puts its config under this one name in its own TempDir, so no file carries over
// between tests.
QString path(const TempDir& dir) {
    return QString::fromStdString(dir.file("config.ocx"));
}

// With no file at all, text getters give an empty QString, numbers give 0 and flags give false;
// only the chat server and the password shift have defaults of their own.
TEST(ClientSettings, MissingFileGivesEmptyZeroAndOff) {
    TempDir dir;
    ClientSettings s(path(dir));
    EXPECT_EQ(s.getWebSite(), QString());
    EXPECT_EQ(s.getSoftName(), QString());
    EXPECT_EQ(s.getReg(), QString());
    EXPECT_EQ(s.getUpdateUrl(), QString());
    EXPECT_EQ(s.getChatPort(), 0u);
    EXPECT_EQ(s.getPopDialog(), 0u);
    EXPECT_FALSE(s.isToolsVersion());
    EXPECT_FALSE(s.isQQLogin());
    EXPECT_FALSE(s.isClearCache());
    EXPECT_EQ(s.getChatServer(), "127.0.0.1");
    EXPECT_EQ(s.getPasswordShift(), ClientSettings::DefaultPasswordShift);
}

TEST(ClientSettings, ReadsMixedCaseNamesCommasAndGbkText) {
    TempDir dir;
    // Section and key names are written in upper, lower and mixed case on purpose; each getter
    // below must still find its key.
    writeFile(dir.file("config.ocx"), "[server]\r\n"
                                      "website=http://bbs.example.com/forum\r\n"
                                      "CHATPORT=9100\r\n"
                                      "FilePort=9101\r\n"
                                      "[CLIENT]\r\n"
                                      "softname=\xCB\xD1\xCE\xC4,\xC1\xC4\xCC\xEC\r\n" // 搜文,聊天
                                      "CreditName=\xBD\xF0\xB1\xD2\r\n"                // 金币
                                      "SoftVersion=20240101\r\n"
                                      "ToolsVersion=FALSE\r\n"
                                      "QQLogin=yes\r\n"
                                      "ClearCache=TRUE\r\n"
                                      "PopDialog=2\r\n"
                                      "updateURL=http://bbs.example.com/up\r\n"
                                      "[Other]\r\nReg=register,new\r\n");
    ClientSettings s(path(dir));
    EXPECT_EQ(s.getWebSite(), "http://bbs.example.com/forum");
    EXPECT_EQ(s.getChatPort(), 9100u);
    EXPECT_EQ(s.getFilePort(), 9101u);
    // The softname bytes are GBK and hold a comma, yet the getter returns the whole value as one
    // UTF-8 string, so the comma does not split it.
    EXPECT_EQ(s.getSoftName(), QString::fromUtf8("搜文,聊天"));
    EXPECT_EQ(s.getCreditName(), QString::fromUtf8("金币"));
    EXPECT_EQ(s.getSoftVersion(), "20240101");
    EXPECT_EQ(s.getReg(), "register,new");
    EXPECT_FALSE(s.isToolsVersion());
    EXPECT_TRUE(s.isQQLogin());
    EXPECT_TRUE(s.isClearCache());
    EXPECT_EQ(s.getPopDialog(), 2u);
    EXPECT_EQ(s.getUpdateUrl(), "http://bbs.example.com/up");
}

TEST(ClientSettings, ValueRules) {
    struct Case {
        const char* value;
        unsigned popDialog;
        bool clearCache;
    };
    // PopDialog takes only a whole number that fits in 32 unsigned bits: "12x" and "4294967296"
    // (one past the maximum) both give 0. ClearCache is false only for an empty value, "0" or
    // "false" in any letter case, and true for anything else, including "12x".
    const Case cases[] = {{"", 0, false},         {"0", 0, false},   {"false", 0, false},
                          {"FaLsE", 0, false},    {"true", 0, true}, {"1", 1, true},
                          {"yes", 0, true},       {"12x", 0, true},  {"4294967295", 4294967295u, true},
                          {"4294967296", 0, true}};
    TempDir dir;
    for (const auto& c : cases) {
        writeFile(dir.file("config.ocx"),
                  std::string("[Client]\nPopDialog=") + c.value + "\nClearCache=" + c.value + "\n");
        ClientSettings s(path(dir));
        EXPECT_EQ(s.getPopDialog(), c.popDialog) << c.value;
        EXPECT_EQ(s.isClearCache(), c.clearCache) << c.value;
    }
}

TEST(ClientSettings, WritesOnlyTheirKeyAndKeepTheRestOfTheFile) {
    TempDir dir;
    // The file opens with a comment line, uses lower-case names and holds GBK bytes, so the test
    // can show that a write leaves all of these as they were.
    const std::string before = "; site file\r\n[client]\r\nsoftname=\xCB\xD1\xCE\xC4\r\nclearcache=1\r\n"
                               "RoomText=a,b,c\r\n[Server]\r\nWebSite=http://x\r\n";
    writeFile(dir.file("config.ocx"), before);
    ClientSettings s(path(dir));
    s.setClearCache(false);
    s.setPopDialog(1);
    EXPECT_FALSE(s.isClearCache());
    EXPECT_EQ(s.getPopDialog(), 1u);
    const std::string after = readFile(dir.file("config.ocx"));
    EXPECT_NE(after.find("; site file"), std::string::npos);
    EXPECT_NE(after.find("softname=\xCB\xD1\xCE\xC4"), std::string::npos);
    EXPECT_NE(after.find("RoomText=a,b,c"), std::string::npos);
    // The setter keeps the key's spelling from the file, "clearcache", and changes its value in
    // place instead of appending a differently cased duplicate.
    EXPECT_NE(after.find("clearcache=0"), std::string::npos); // the existing line, not a second key
    EXPECT_EQ(after.find("ClearCache="), std::string::npos);
    EXPECT_EQ(s.getSoftName(), QString::fromUtf8("搜文"));
}

// A setting that cannot be written (a full disk, a read-only file) says so, and the file stays
// as it was.
TEST(ClientSettings, ASettingThatCannotBeWrittenSaysSoAndLeavesTheFile) {
    TempDir dir;
    // The 4000-character comment makes the file larger than the 1024-byte limit below, so any
    // rewrite of the whole file must fail under that limit.
    const std::string before = "[Client]\r\nPopDialog=0\r\nSkin=2\r\n; " + std::string(4000, 'c') + "\r\n";
    writeFile(dir.file("config.ocx"), before);
    ClientSettings s(path(dir));
    // Each setter returns false when its write fails, and the check after these calls shows that
    // the file on disk is unchanged.
    EXPECT_FALSE(testing_support::withFileSizeLimit(1024, [&] { return s.setPopDialog(1); }));
    EXPECT_FALSE(testing_support::withFileSizeLimit(1024, [&] { return s.setSkin(3); }));
    EXPECT_EQ(readFile(dir.file("config.ocx")), before);
    {
        testing_support::ReadOnlyPath readOnly(dir.file("config.ocx"));
        // Some file systems, or a process with enough rights, can still write a read-only file;
        // the test then has nothing to show and is skipped.
        if (!readOnly.holds())
            GTEST_SKIP() << "this file system lets the test write a read-only file";
        EXPECT_FALSE(s.setClearCache(true));
        EXPECT_FALSE(s.setSkin(3));
    }
    EXPECT_EQ(readFile(dir.file("config.ocx")), before);
    // Once the read-only guard is out of scope, the same object writes successfully, so the failed
    // writes did not leave it unable to save.
    EXPECT_TRUE(s.setSkin(3));
    EXPECT_EQ(s.getSkin(), 3u);
}

TEST(ClientSettings, PasswordShiftAndChatServerSettings) {
    struct Case {
        const char* value;
        int shift;
    };
    // PasswordShift takes values 0 to 255; "256", a non-number and an empty value all give the
    // same fallback, 7 here.
    const Case cases[] = {{"0", 0}, {"13", 13}, {"255", 255}, {"256", 7}, {"x", 7}, {"", 7}};
    TempDir dir;
    for (const auto& c : cases) {
        writeFile(dir.file("config.ocx"),
                  std::string("[Server]\nPasswordShift=") + c.value + "\nChatServer=chat.example.com\n");
        ClientSettings s(path(dir));
        EXPECT_EQ(s.getPasswordShift(), c.shift) << c.value;
        EXPECT_EQ(s.getChatServer(), "chat.example.com");
    }
}

} // namespace
