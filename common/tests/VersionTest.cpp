/*
 * Unit tests that pin the results of Tessaly's version-to-number conversion, its quote escaping
 * and its MD5 text digests. Each test runs a table of fixed inputs against expected outputs, and
 * the failure message names the input that differed.
 */
#include "tessaly/Tessaly.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The expected numbers are fixed results, not derived here, so any change to how
// str_verison_to_int weighs its bytes means updating the whole table.
TEST(VersionTest, EveryByteWeighsByItsPlace) {
    struct Case {
        const char* text;
        int number;
    };
    // The table includes bytes above 0x7F, whose expected results come out negative or below their
    // neighbours, as well as long runs of digits.
    const Case cases[] = {
        {"", 0},
        {"1.0", 5408},
        {"1.0.5", 541313},
        {"1.0.6", 541314},
        {"1.0.10", 5413138},
        {"9.9", 6217},
        {"10.0", 54308},
        {"\xC8", -56},
        {"1\xC8", 434},
        {"99999999", 633333327},
        {"20130501", 553463829},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tessaly::str_verison_to_int(c.text), c.number) << c.text;
    // A null pointer must read as 0, the same as the empty text.
    EXPECT_EQ(Tessaly::str_verison_to_int(nullptr), 0);
}

// In each pair the shorter or smaller text must give the smaller number, e.g. "9.9" below "10.0".
TEST(VersionTest, LongerVersionTextIsAlwaysNewer) {
    EXPECT_LT(Tessaly::str_verison_to_int("9.9"), Tessaly::str_verison_to_int("10.0"));
    EXPECT_LT(Tessaly::str_verison_to_int("1.0.9"), Tessaly::str_verison_to_int("1.0.10"));
    EXPECT_LT(Tessaly::str_verison_to_int("1.0.5"), Tessaly::str_verison_to_int("1.0.6"));
}

// addslashes returns a new string that the caller releases with Tessaly::deleteStr. It puts a
// backslash before each double quote, single quote and backslash.
TEST(AddslashesTest, QuotesAndBackslashesAreEscaped) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    const Case cases[] = {
        {"a\"b'c\\d", "a\\\"b\\'c\\\\d"},
        {"", ""},
        {"plain", "plain"},
        {"\\\\", "\\\\\\\\"},
    };
    for (const Case& c : cases) {
        char* out = Tessaly::addslashes(c.text);
        ASSERT_NE(out, nullptr);
        EXPECT_STREQ(out, c.escaped);
        Tessaly::deleteStr(out);
    }
    // Seven input characters with three escapes give ten output characters.
    char* seven = Tessaly::addslashes("a\"b'c\\d");
    EXPECT_EQ(std::string(seven).size(), 10u);
    Tessaly::deleteStr(seven);
}

// The digests are the lowercase hex results for the standard MD5 test-suite inputs.
TEST(Md5Test, DigestsOfTheReferenceSuite) {
    struct Case {
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Tessaly::getMD5(c.text.c_str()).c_str(), c.digest) << c.text;
}

TEST(Md5Test, PaddingBoundaries) {
    // Lengths around the 56-byte padding edge and the 64-byte block (digests from md5sum).
    struct Case {
        std::size_t length;
        const char* digest;
    };
    // 55 bytes plus the 0x80 marker and the 8-byte length fill exactly one 64-byte block. At 56
    // bytes the length spills into a second block. Lengths 64 and 65 cross the block edge itself.
    const Case cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"}, {56, "3b0c8ac703f828b04c6c197006d17218"},
        {63, "b06521f39153d618550606be297466d5"}, {64, "014842d480b571495a4a0363793f7367"},
        {65, "c743a45e0d2e6a95cb859adae0248435"},
    };
    // Each input is a run of 'a' of the given length.
    for (const Case& c : cases)
        EXPECT_STREQ(Tessaly::getMD5(std::string(c.length, 'a').c_str()).c_str(), c.digest) << c.length;
}

} // namespace
