#include "win32/Text.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

struct GbkCase {
    const char* label;
    std::string gbk;
    std::u16string text;
};

class GbkRoundTrip : public ::testing::TestWithParam<GbkCase> {};

TEST_P(GbkRoundTrip, BothDirections) {
    const GbkCase& c = GetParam();
    std::u16string text;
    ASSERT_TRUE(gbkToUtf16(c.gbk, text));
    EXPECT_EQ(text, c.text);
    std::string gbk;
    ASSERT_TRUE(utf16ToGbk(c.text, gbk));
    EXPECT_EQ(gbk, c.gbk);
    EXPECT_EQ(gbkToUtf8(c.gbk), toUtf8(c.text));
    EXPECT_EQ(utf8ToGbk(toUtf8(c.text)), c.gbk);
}

INSTANTIATE_TEST_SUITE_P(Texts, GbkRoundTrip,
                         ::testing::Values(GbkCase{"empty", "", u""}, GbkCase{"ascii", "abc 123", u"abc 123"},
                                           GbkCase{"chinese", "\xC4\xE3\xBA\xC3", u"你好"},
                                           GbkCase{"mixed", "a\xD6\xD0\xCE\xC4z", u"a中文z"},
                                           GbkCase{"trail byte like ASCII", "\x81\x5D\x81\x41", u"乚丄"}),
                         [](const auto& info) {
                             std::string name = info.param.label;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(Text, InvalidGbkBytesFailAndEmptyTheResult) {
    for (const std::string bad : {"\x81", "ab\xC4", "\xC4\x20", "\xFF\xFF"}) {
        std::u16string out = u"stale";
        EXPECT_FALSE(gbkToUtf16(bad, out)) << bad;
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(fromGbk(bad).empty());
        EXPECT_TRUE(gbkToUtf8(bad).empty());
    }
}

TEST(Text, CharactersOutsideGbkFail) {
    // An emoji and a CJK extension B character exist in GB18030 but not in GBK.
    for (const std::u16string text : {u"a\U0001F600", u"\U00020000", u"x\xD800y"}) {
        std::string out = "stale";
        EXPECT_FALSE(utf16ToGbk(text, out));
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(toGbk(text).empty());
    }
}

TEST(Text, InvalidUtf8AndLoneSurrogatesGiveEmpty) {
    EXPECT_TRUE(fromUtf8("ab\xC3\x28").empty());
    EXPECT_TRUE(fromUtf8("\xED\xA0\x80").empty()); // encoded surrogate
    EXPECT_TRUE(toUtf8(u"a\xDC00").empty());
    EXPECT_TRUE(utf8ToGbk("\xF0\x9F\x98\x80").empty());
    EXPECT_EQ(fromUtf8("\xF0\x9F\x98\x80"), u"\U0001F600");
}

TEST(Text, LongTextConvertsWhole) {
    std::u16string text;
    for (int i = 0; i < 50000; ++i)
        text += i % 2 ? u'中' : u'a';
    const std::string gbk = toGbk(text);
    EXPECT_EQ(gbk.size(), 75000u);
    EXPECT_EQ(fromGbk(gbk), text);
}

TEST(Text, U16Len) {
    EXPECT_EQ(u16len(nullptr), 0u);
    EXPECT_EQ(u16len(u""), 0u);
    EXPECT_EQ(u16len(u"中文x"), 3u);
}

} // namespace
