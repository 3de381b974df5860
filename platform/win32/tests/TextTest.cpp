/*
 * Tests the conversions between GBK, UTF-8 and UTF-16. The strict forms (gbkToUtf16, utf16ToGbk,
 * gbkToUtf8, utf8ToGbk) fail and leave empty output as soon as any character does not convert. The
 * text forms fromGbk and toGbk put '?' for each such character and keep the rest. The UTF-8
 * helpers give empty results for malformed input and lone surrogates.
 */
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

// Each case must pass through both strict directions unchanged, and the UTF-8 routes must give the
// same result as the direct ones.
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

// In the last case the second byte of each pair lies in the ASCII range, as its label says, so the
// bytes must be read in pairs rather than one at a time.
INSTANTIATE_TEST_SUITE_P(Texts, GbkRoundTrip,
                         ::testing::Values(GbkCase{"empty", "", u""}, GbkCase{"ascii", "abc 123", u"abc 123"},
                                           GbkCase{"chinese", "\xC4\xE3\xBA\xC3", u"你好"},
                                           GbkCase{"mixed", "a\xD6\xD0\xCE\xC4z", u"a中文z"},
                                           GbkCase{"trail byte like ASCII", "\x81\x5D\x81\x41", u"乚丄"}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so "trail
                             // byte like ASCII" becomes "trail_byte_like_ASCII".
                             std::string name = info.param.label;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

struct BadGbkCase {
    const char* label;
    std::string gbk;
    std::u16string text; // what the text form gives
};

// The strict forms refuse the whole text; the text forms keep what converts and put '?' for
// each character that does not, as the Windows conversions do.
TEST(Text, InvalidGbkBytesBecomeQuestionMarksInTextButFailStrictly) {
    const BadGbkCase cases[] = {
        {"lone lead byte at the end", "\x81", u"?"},
        {"cut-off character after text", "ab\xC4", u"ab?"},
        {"lead byte before a blank", "\xC4\x20", u"? "},
        {"two bytes that are never GBK", "\xFF\xFF", u"??"},
        {"bad bytes between characters", "\xC4\xE3\xFFz\xBA\xC3", u"你?z好"},
    };
    for (const BadGbkCase& c : cases) {
        // The output starts non-empty so the test shows that a failed conversion clears it instead
        // of keeping old contents.
        std::u16string out = u"stale";
        EXPECT_FALSE(gbkToUtf16(c.gbk, out)) << c.label;
        EXPECT_TRUE(out.empty()) << c.label;
        EXPECT_TRUE(gbkToUtf8(c.gbk).empty()) << c.label; // paths never change into others
        EXPECT_EQ(fromGbk(c.gbk), c.text) << c.label;
    }
}

// A lone surrogate counts as unconvertible too, and each one gives a single '?'.
TEST(Text, CharactersOutsideGbkBecomeQuestionMarksInTextButFailStrictly) {
    // An emoji and a CJK extension B character exist in GB18030 but not in GBK.
    const std::pair<std::u16string, std::string> cases[] = {
        {u"abc\U0001F600def", "abc?def"},
        {u"\U00020000", "?"},
        {u"x\xD800y", "x?y"},       // lone high surrogate
        {u"\xDC00你", "?\xC4\xE3"}, // lone low surrogate, then a character
        {u"中\U0001F600\U0001F600文", "\xD6\xD0??\xCE\xC4"},
    };
    for (const auto& [text, gbk] : cases) {
        std::string out = "stale";
        EXPECT_FALSE(utf16ToGbk(text, out)) << gbk;
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(toGbk(text), gbk);
    }
}

TEST(Text, ManyUnconvertibleCharactersKeepTheRest) {
    std::u16string text;
    std::string expected;
    // Alternating 'a' with an emoji gives 10,000 '?' among 10,000 kept 'a's, so the text form
    // keeps going however many characters fail.
    for (int i = 0; i < 20000; ++i) {
        text += i % 2 ? u"\U0001F600" : u"a";
        expected += i % 2 ? '?' : 'a';
    }
    EXPECT_EQ(toGbk(text), expected);
    // Bytes that never form GBK give one '?' each, 30,000 in all.
    EXPECT_EQ(fromGbk(std::string(30000, '\xFF')), std::u16string(30000, u'?'));
}

TEST(Text, InvalidUtf8AndLoneSurrogatesGiveEmpty) {
    EXPECT_TRUE(fromUtf8("ab\xC3\x28").empty());
    EXPECT_TRUE(fromUtf8("\xED\xA0\x80").empty()); // encoded surrogate
    EXPECT_TRUE(toUtf8(u"a\xDC00").empty());
    EXPECT_TRUE(utf8ToGbk("\xF0\x9F\x98\x80").empty());
    // This sequence is valid UTF-8, so utf8ToGbk above fails only because the character has no GBK
    // form.
    EXPECT_EQ(fromUtf8("\xF0\x9F\x98\x80"), u"\U0001F600");
}

TEST(Text, LongTextConvertsWhole) {
    std::u16string text;
    for (int i = 0; i < 50000; ++i)
        text += i % 2 ? u'中' : u'a';
    const std::string gbk = toGbk(text);
    // Each of the 25,000 'a' takes one byte and each of the 25,000 '中' takes two: 25,000 + 50,000
    // = 75,000.
    EXPECT_EQ(gbk.size(), 75000u);
    EXPECT_EQ(fromGbk(gbk), text);
}

TEST(Text, U16Len) {
    // A null pointer counts as length zero; otherwise UTF-16 units are counted up to the
    // terminator, so u"中文x" gives 3.
    EXPECT_EQ(u16len(nullptr), 0u);
    EXPECT_EQ(u16len(u""), 0u);
    EXPECT_EQ(u16len(u"中文x"), 3u);
}

} // namespace
