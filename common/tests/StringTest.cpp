/*
 * Tests for MString and MStringW and for the Tessaly text helpers. They cover assignment that
 * keeps the old text when given an empty or null C string, indexing past the end, concatenation,
 * copies that own their buffers, conversion between GBK and UTF-16 with '?' standing in for
 * anything without a form on the other side, and conversions into buffers the caller supplies.
 */
#include "tessaly/MString.h"
#include "tessaly/Tessaly.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const char kTwoChineseGbk[] = "\xD6\xD0\xCE\xC4"; // 中文

// Assigning "" or a null pointer leaves the old text in place. Only assigning an empty MString
// clears it.
TEST(MStringTest, AssignmentFromEmptyTextKeepsContentButEmptyStringClears) {
    MString s("abc");
    s = "";
    EXPECT_STREQ(s.c_str(), "abc");
    s = static_cast<const char*>(nullptr);
    EXPECT_STREQ(s.c_str(), "abc");
    s = MString();
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_TRUE(s.empty());

    MStringW w(u"abc");
    w = u"";
    EXPECT_EQ(std::u16string(w.c_str()), u"abc");
    w = MStringW();
    EXPECT_TRUE(w.empty());
}

TEST(MStringTest, IndexBeyondLengthGivesFirstCharacterAndLengthGivesTerminator) {
    MString s("abc");
    EXPECT_EQ(s[3], '\0');
    // Index 3 in "abc" is the terminator, and any index beyond it gives element 0, so s[4] is 'a'.
    EXPECT_EQ(s[4], 'a');
    EXPECT_EQ(s[1], 'b');
    MStringW w(u"abc");
    EXPECT_EQ(w[3], u'\0');
    EXPECT_EQ(w[100], u'a');
}

TEST(MStringTest, ConcatenationAndComparison) {
    EXPECT_STREQ((MString("ab") + MString("cd")).c_str(), "abcd");
    MString s("ab");
    // Appending a string to itself doubles it.
    s += s;
    EXPECT_STREQ(s.c_str(), "abab");
    EXPECT_TRUE(MString("abc") == MString("abc"));
    EXPECT_FALSE(MString("abc") == MString("ABC"));
    EXPECT_FALSE(MString("abc") == MString("abcd"));

    MStringW w(u"ab");
    w += MStringW();
    EXPECT_EQ(std::u16string(w.c_str()), u"ab");
    w += MStringW(u"\u4E2D");
    EXPECT_EQ(std::u16string(w.c_str()), u"ab\u4E2D");
    EXPECT_TRUE(w == MStringW(u"ab\u4E2D"));
}

TEST(MStringTest, CopiesOwnTheirBuffers) {
    MString a("one");
    MString b(a);
    // Writing through the index operator changes only b, which shows that copying does not share a
    // buffer.
    b[0] = 'O';
    EXPECT_STREQ(a.c_str(), "one");
    EXPECT_STREQ(b.c_str(), "One");
    a = a; // self-assignment keeps the text
    EXPECT_STREQ(a.c_str(), "one");
    // The source points into a's own buffer one byte in, yet the result is still "ne".
    a = a.c_str() + 1; // assignment from the string's own buffer
    EXPECT_STREQ(a.c_str(), "ne");
}

TEST(MStringTest, ToUnicodeConvertsGbkInPlace) {
    MString chinese(kTwoChineseGbk);
    // Length counts GBK bytes, two for each of the two characters.
    EXPECT_EQ(chinese.length(), 4u);
    EXPECT_EQ(std::u16string(chinese.toUnicode()), u"中文");

    MString empty;
    const WCHAR* wide = empty.toUnicode();
    // Converting an empty string still gives a pointer to a terminator, not null.
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide[0], 0);
}

TEST(MStringTest, ToAnsiConvertsToGbkInPlace) {
    MStringW text(u"中文ab");
    EXPECT_STREQ(text.toAnsi(), "\xD6\xD0\xCE\xC4"
                                "ab");
    MStringW noGbkForm(u"abc\U0001F600def"); // an emoji has no GBK form
    EXPECT_STREQ(noGbkForm.toAnsi(), "abc?def");
}

TEST(MStringTest, BytesThatAreNotGbkBecomeQuestionMarks) {
    MString text("ab\xFF\xD6\xD0");
    // 0xFF is not a valid GBK byte and becomes '?', and the GBK pair after it is still decoded.
    EXPECT_EQ(std::u16string(text.toUnicode()), u"ab?中");
    WCHAR wide[8];
    Tessaly::AnsiToUnicode("\xFFz", wide);
    EXPECT_EQ(std::u16string(wide), u"?z");
    char ansi[8];
    Tessaly::UnicodeToAnsi(u"z\U0001F600", ansi);
    EXPECT_STREQ(ansi, "z?");
}

TEST(MStringTest, AaLeavesAnEmptyText) {
    MString s("abc");
    s.aa();
    EXPECT_STREQ(s.c_str(), "");
}

TEST(TessalyTextTest, ConversionsIntoCallerBuffers) {
    WCHAR wide[16];
    EXPECT_EQ(Tessaly::AnsiToUnicode(kTwoChineseGbk, wide), 1);
    EXPECT_EQ(std::u16string(wide), u"中文");
    // A null source also reports success and writes an empty string.
    EXPECT_EQ(Tessaly::AnsiToUnicode(nullptr, wide), 1);
    EXPECT_EQ(wide[0], 0);

    char ansi[16];
    EXPECT_EQ(Tessaly::UnicodeToAnsi(u"中文", ansi), 1);
    EXPECT_STREQ(ansi, kTwoChineseGbk);

    WCHAR copy[8];
    Tessaly::str_cpyw(copy, u"abc");
    EXPECT_EQ(std::u16string(copy), u"abc");

    // "abc" gives 8, which is (3 + 1) * 2 bytes with the terminator, yet an empty string gives 0
    // just as null does.
    EXPECT_EQ(Tessaly::getWCharSize(u"abc"), 8);
    EXPECT_EQ(Tessaly::getWCharSize(u""), 0);
    EXPECT_EQ(Tessaly::getWCharSize(nullptr), 0);
}

} // namespace
