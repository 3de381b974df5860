/*
 * Tests of the config.ocx value rules and of file access. Parameterised suites run parseNumber and
 * parseSwitch over tables of texts. The file tests write INI text into a temporary folder, then
 * read or write keys through the clientconfig functions and check what comes back.
 */
#include "config/ClientConfig.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using namespace clientconfig;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// A test name for a value text: letters and digits kept, signs and blanks spelt out.
template <class Info> std::string textName(const Info& info) {
    // Builds a gtest parameter name, which may hold only letters, digits and underscores. For
    // example, "1 2" becomes "text_1blank2" and "-1" becomes "text_minus1". Each case text must
    // therefore give a distinct name.
    std::string name = "text_";
    for (const char* c = info.param.text; *c; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
        else
            name += *c == '-' ? "minus" : *c == '+' ? "plus" : *c == ' ' ? "blank" : "_";
    }
    // The empty text would leave only the prefix, so it is named "empty".
    return info.param.text[0] ? name : "empty";
}

struct NumberCase {
    const char* text;
    std::uint32_t value;
};

class NumberRule : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberRule, ReadsDecimalDigitsOnly) {
    EXPECT_EQ(parseNumber(GetParam().text), GetParam().value);
}

// The cases cover leading zeros, the largest 32-bit value and one past it, signs, inner blanks,
// letters and a hex prefix. Every text other than plain in-range digits gives 0.
INSTANTIATE_TEST_SUITE_P(Values, NumberRule,
                         ::testing::Values(NumberCase{"", 0}, NumberCase{"0", 0}, NumberCase{"1", 1},
                                           NumberCase{"8000", 8000}, NumberCase{"007", 7},
                                           NumberCase{"4294967295", 4294967295u}, NumberCase{"4294967296", 0},
                                           NumberCase{"99999999999999999999", 0}, NumberCase{"-1", 0},
                                           NumberCase{"+1", 0}, NumberCase{"12a", 0}, NumberCase{"1 2", 0},
                                           NumberCase{"true", 0}, NumberCase{"0x10", 0}),
                         textName<::testing::TestParamInfo<NumberCase>>);

struct SwitchCase {
    const char* text;
    bool on;
};

class SwitchRule : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchRule, OffOnlyForEmptyZeroAndFalse) {
    EXPECT_EQ(parseSwitch(GetParam().text), GetParam().on);
}

// "00", "falsey" and "fals" are on, because only the exact text "0" and the five letters of
// "false" in any case turn a switch off.
INSTANTIATE_TEST_SUITE_P(Values, SwitchRule,
                         ::testing::Values(SwitchCase{"", false}, SwitchCase{"0", false},
                                           SwitchCase{"false", false}, SwitchCase{"FALSE", false},
                                           SwitchCase{"FaLsE", false}, SwitchCase{"1", true},
                                           SwitchCase{"TRUE", true}, SwitchCase{"yes", true},
                                           SwitchCase{"00", true}, SwitchCase{"falsey", true},
                                           SwitchCase{"fals", true}, SwitchCase{"off", true}),
                         textName<::testing::TestParamInfo<SwitchCase>>);

// Keys absent from an existing file read as empty text, 0 or off, the same as for a missing file.
TEST(ClientConfigFile, FileWithOnlyTheSiteKeysReadsTheRestAsEmptyZeroOrOff) {
    TempDir dir;
    const std::string path = pathIn(dir.path());
    writeFile(path, "[Server]\r\nWebSite=http://"
                    "bbs.example.com\r\n[Client]\r\nSoftName=Demo\r\n[Other]\r\nReg=register\r\n");

    EXPECT_EQ(readText(path, keys::WebSite), "http://bbs.example.com");
    EXPECT_EQ(readText(path, keys::SoftName), "Demo");
    EXPECT_EQ(readText(path, keys::Reg), "register");
    EXPECT_EQ(readNumber(path, keys::ChatPort), 0u);
    EXPECT_EQ(readNumber(path, keys::FilePort), 0u);
    EXPECT_EQ(readText(path, keys::SoftVersion), "");
    EXPECT_EQ(readText(path, keys::UpdateVersion), "");
    EXPECT_EQ(readNumber(path, keys::PopDialog), 0u);
    EXPECT_FALSE(readSwitch(path, keys::ToolsVersion));
    EXPECT_FALSE(readSwitch(path, keys::QQLogin));
    EXPECT_FALSE(readSwitch(path, keys::ClearCache));
}

// A key is read by the rule of the function used, not by what its value looks like: "true" read as
// a number gives 0. Bare "\n" line ends are accepted here.
TEST(ClientConfigFile, EachKeyReadsByItsKind) {
    TempDir dir;
    const std::string path = pathIn(dir.path());
    writeFile(path, "[Client]\nPopDialog=true\nClearCache=TRUE\nQQLogin=yes\n[Server]\nChatPort=8000\n");

    EXPECT_EQ(readNumber(path, keys::PopDialog), 0u); // a number, so "true" is not one
    EXPECT_TRUE(readSwitch(path, keys::ClearCache));
    EXPECT_TRUE(readSwitch(path, keys::QQLogin));
    EXPECT_EQ(readNumber(path, keys::ChatPort), 8000u);
}

// Section and key names are matched without regard to letter case.
TEST(ClientConfigFile, SectionAndKeyNamesIgnoreLetterCase) {
    TempDir dir;
    const std::string path = pathIn(dir.path());
    writeFile(path, "[client]\nsoftname=Demo\n[SERVER]\nwebsite=http://a.example\n");

    EXPECT_EQ(readText(path, keys::SoftName), "Demo");
    EXPECT_EQ(readText(path, keys::WebSite), "http://a.example");
}

TEST(ClientConfigFile, MissingFileReadsEmpty) {
    TempDir dir;
    const std::string path = pathIn(dir.path());
    EXPECT_EQ(readText(path, keys::WebSite), "");
    EXPECT_EQ(readNumber(path, keys::ChatPort), 0u);
    EXPECT_FALSE(readSwitch(path, keys::ToolsVersion));
}

// Writing a key whose section is absent adds that section, as the "[Server]" search checks. The
// other keys' bytes are left unchanged.
TEST(ClientConfigFile, WritingOneKeyKeepsTheOthersAndGbkBytes) {
    TempDir dir;
    const std::string path = pathIn(dir.path());
    const std::string gbkName = "\xCB\xD1\xB7\xB6"; // GBK text stays as it is
    writeFile(path, "[Client]\nSoftName=" + gbkName + "\nSoftVersion=20240101\n");

    ASSERT_TRUE(writeText(path, keys::WebSite, "http://bbs.example.com"));
    EXPECT_EQ(readText(path, keys::SoftName), gbkName);
    EXPECT_EQ(readText(path, keys::SoftVersion), "20240101");
    EXPECT_EQ(readText(path, keys::WebSite), "http://bbs.example.com");
    EXPECT_NE(readFile(path).find("[Server]"), std::string::npos);
}

// writeText returns false when the folder does not exist; it does not create the folder.
TEST(ClientConfigFile, WriteIntoAMissingFolderFails) {
    TempDir dir;
    EXPECT_FALSE(writeText(pathIn(dir.file("missing")), keys::WebSite, "x"));
}

// A trailing slash is not doubled, and an empty folder gives the bare name.
TEST(ClientConfigFile, PathInJoinsTheFolder) {
    EXPECT_EQ(pathIn("/opt/sv"), "/opt/sv/config.ocx");
    EXPECT_EQ(pathIn("/opt/sv/"), "/opt/sv/config.ocx");
    EXPECT_EQ(pathIn(""), "config.ocx");
}

} // namespace
