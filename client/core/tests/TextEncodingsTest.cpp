/*
 * Checks the base64 codec, the URL escaper, the integer query-parameter reader, the GBK code-page
 * converter and the XML reader that takes GBK replies, each against fixed input and output tables.
 */
#include "core/TextEncodings.h"
#include "core/OmbreyEx.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct B64 {
    std::string bytes;
    std::string text;
};

// Each vector is checked both ways. The last one has a zero byte in the middle, so sizes are
// passed explicitly instead of stopping at it.
TEST(Base64, EncodesAndDecodesRfcVectors) {
    const B64 cases[] = {{"", ""},
                         {"f", "Zg=="},
                         {"fo", "Zm8="},
                         {"foo", "Zm9v"},
                         {"foob", "Zm9vYg=="},
                         {"fooba", "Zm9vYmE="},
                         {"foobar", "Zm9vYmFy"},
                         {std::string("\xFF\x00\xFE", 3), "/wD+"}};
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encode(c.bytes.data(), static_cast<int>(c.bytes.size())), c.text) << c.text;
        EXPECT_EQ(base64Decode(c.text), c.bytes) << c.text;
    }
}

// Decoding stops at the first character outside the alphabet and keeps what was decoded so far; a
// space, an early "=" and any byte above 0x7F all count. A tail of 3 characters yields 2 bytes and
// a tail of 2 yields 1. A single character carries only 6 bits, too few for a byte.
TEST(Base64, DecodeStopsAtFirstBadCharacterAndKeepsPartialTail) {
    EXPECT_EQ(base64Decode("Zm9v YmFy"), "foo");
    EXPECT_EQ(base64Decode("Zm9vYmE"), "fooba"); // 3-character tail
    EXPECT_EQ(base64Decode("Zm9vYg"), "foob");   // 2-character tail
    EXPECT_EQ(base64Decode("Zm9vY"), "foo");     // single character gives nothing
    EXPECT_EQ(base64Decode("Zg==Zm9v"), "f");
    EXPECT_EQ(base64Decode("Zm9v\xC4YmFy"), "foo");
    EXPECT_EQ(base64Decode("Zm9v\xAAYmFy"), "foo");
}

// Letters, digits and ()*-._' pass unchanged. Every other byte, including ~ and bytes above 0x7F,
// becomes % followed by two uppercase hex digits.
TEST(CURLEncode, EscapesExactlyTheUnsafeBytes) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"a b&c", "a%20b%26c"},
        {"\n", "%0A"},
        {"\xC4", "%C4"},
        {"()*-._'", "()*-._'"},
        {"AZaz09", "AZaz09"},
        {"{|}~", "%7B%7C%7D%7E"},
        {"\"<>%\\^[]`+$,@:;/!#?=&", "%22%3C%3E%25%5C%5E%5B%5D%60%2B%24%2C%40%3A%3B%2F%21%23%3F%3D%26"},
        {"\xD5\xC5", "%D5%C5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CURLEncode().encode(c.in), c.out) << c.in;
}

// A name matches only as a whole parameter, so "id" and "oid" do not match the tails of "doid".
// Missing or non-numeric values give 0 and a leading space is skipped. Values beyond int are
// clamped to INT_MAX or INT_MIN.
TEST(GetIntParam, ReadsWholeNamesOnly) {
    struct Case {
        std::string url;
        const char* name;
        int value;
    };
    // The same parameter is found after 1000 filler characters but not after 1030, so only a
    // bounded start of the URL is searched.
    const std::string far = "http://f/x?" + std::string(1030, 'a') + "&n=5";
    const std::string near = "http://f/x?" + std::string(1000, 'a') + "&n=5";
    const Case cases[] = {
        {"http://f/p.php?doid=15&upid=3", "doid", 15},
        {"http://f/p.php?doid=15&upid=3", "upid", 3},
        {"http://f/p.php?doid=15&upid=3", "id", 0},
        {"http://f/p.php?doid=15&upid=3", "oid", 0},
        {"http://f/p.php", "doid", 0},
        {"http://f/p.php?grade= -7&x=1", "grade", -7},
        {"http://f/p.php?grade=abc", "grade", 0},
        {near, "n", 5},
        {far, "n", 0},
        {"http://f/p.php?n=99999999999", "n", 2147483647},
        {"http://f/p.php?n=-99999999999", "n", -2147483647 - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getIntParam(c.url.c_str(), c.name), c.value) << c.url.substr(0, 40) << " " << c.name;
}

// A character with no GBK form becomes "?", and each undecodable byte pair becomes one "?".
// fromAnsi instead puts the Unicode replacement character in place of a bad byte.
TEST(CodePage, ConvertsGbkBothWays) {
    const auto& cp = CodePageConverter::instance();
    EXPECT_EQ(cp.ansiToUnicode("\xD5\xC5\xC8\xFD"), u"张三");
    EXPECT_EQ(cp.unicodeToAnsi(u"张三"), "\xD5\xC5\xC8\xFD");
    EXPECT_EQ(cp.unicodeToAnsi(u"a\U0001F600b"), "a?b"); // no GBK form
    EXPECT_EQ(cp.ansiToUnicode("\xFF\xFF"), u"??");
    EXPECT_EQ(fromAnsi(QByteArray("ok\xFF")), QString::fromUtf8("ok\xEF\xBF\xBD"));
    EXPECT_EQ(toAnsi(QString::fromUtf8("测试")), QByteArray("\xB2\xE2\xCA\xD4"));
}

TEST(OmbreyEx, ReadsGbkRepliesAsQtText) {
    OmbreyEx xml;
    xml.setXml(QString::fromUtf8("<Member><Login>1</Login><Username>张三</Username></Member>"));
    EXPECT_EQ(xml.getText("Member", "Username"), QString::fromUtf8("张三"));
    EXPECT_EQ(xml.getInt("Member", "Login"), 1);
    // A missing element reads as empty text and as 0.
    EXPECT_EQ(xml.getText("Member", "Secques"), QString());
    EXPECT_EQ(xml.getInt("Member", "Secques"), 0);

    // Raw GBK bytes are read as GBK. getText also accepts an element reached by walking the tree.
    xml.setXml("<List><Item><Name>\xB2\xE2</Name></Item></List>");
    const TiXmlElement* item = xml.getRootElement()->FirstChildElement();
    EXPECT_EQ(xml.getText(item, "Name"), QString::fromUtf8("测"));
}

} // namespace
