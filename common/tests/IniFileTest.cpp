#include "tessaly/IniFile.h"
#include "testing/TestSupport.h"
#include "win32/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

std::u16string str(const MStringW& s) {
    return s.c_str() ? std::u16string(s.c_str()) : u"<null>";
}

std::string xorWith(std::string bytes, unsigned char key) {
    for (char& c : bytes)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ key);
    return bytes;
}

class IniFileTest : public ::testing::Test {
protected:
    IniFileTest() : m_path(m_dir.file("test.ini")), m_ini(platform::fromUtf8(m_path).c_str()) {}
    TempDir m_dir;
    std::string m_path;
    IniFile m_ini;
};

TEST_F(IniFileTest, ReadsHandWrittenFile) {
    // Mixed case, blanks, quotes, comments and GBK text, as people edit these files.
    writeFile(m_path, "; comment line\r\n"
                      "[Server]\r\n"
                      "  SiteUrl = \"http://forum.example/bbs\"  \r\n"
                      "Port=8080\r\n"
                      "; Port=1\r\n"
                      "[" +
                          platform::utf8ToGbk("用户") + "]\r\n" + platform::utf8ToGbk("名字") + "=" +
                          platform::utf8ToGbk("张三 丰") +
                          "\r\n"
                          "Number = 12abc\r\n"
                          "Letters=abc\r\n"
                          "Negative=  -5\r\n"
                          "Empty=\r\n");
    struct Case {
        const WCHAR* section;
        const WCHAR* key;
        std::u16string value;
    };
    const Case cases[] = {
        {u"server", u"SITEURL", u"http://forum.example/bbs"},
        {u"SERVER", u"port", u"8080"},
        {u"用户", u"名字", u"张三 丰"},
        {u"用户", u"missing", u""},
        {u"nosection", u"Port", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(m_ini.getString(c.section, c.key)), c.value);

    struct IntCase {
        const WCHAR* key;
        int def;
        int value;
    };
    const IntCase ints[] = {
        {u"missing", 7, 7}, {u"Number", 7, 12}, {u"Letters", 7, 0}, {u"Negative", 7, -5}, {u"Empty", 7, 7}};
    for (const IntCase& c : ints)
        EXPECT_EQ(m_ini.getInt(u"用户", c.key, c.def), c.value);
}

TEST_F(IniFileTest, MissingFileReadsEmpty) {
    EXPECT_EQ(str(m_ini.getString(u"A", u"b")), u"");
    EXPECT_EQ(m_ini.getInt(u"A", u"b", 3), 3);
    EXPECT_EQ(m_ini.setSectionVector(), 0);
    EXPECT_TRUE(m_ini.getSectionNames().empty());
}

TEST_F(IniFileTest, WritesTextAndIntegers) {
    EXPECT_NE(m_ini.writeInt(u"Other", u"Count", -5), 0);
    EXPECT_NE(m_ini.writeString(u"Other", u"Name", u"中文 name"), 0);
    const std::string file = readFile(m_path);
    EXPECT_NE(file.find("Count=-5"), std::string::npos);
    EXPECT_NE(file.find("Name=" + platform::utf8ToGbk("中文 name")), std::string::npos); // stored as GBK
    EXPECT_EQ(m_ini.getInt(u"other", u"count", 0), -5);
    EXPECT_EQ(str(m_ini.getString(u"Other", u"Name")), u"中文 name");
}

TEST_F(IniFileTest, OneCharacterWithoutAGbkFormCostsOnlyThatCharacter) {
    // Written: the character becomes '?', the rest of the value stays.
    EXPECT_NE(m_ini.writeString(u"Other", u"Emoji", u"abc\U0001F600def"), 0);
    EXPECT_NE(readFile(m_path).find("Emoji=abc?def\r\n"), std::string::npos);
    EXPECT_EQ(str(m_ini.getString(u"Other", u"Emoji")), u"abc?def");
    // Read: a byte that is not GBK in a file written by hand becomes '?'.
    writeFile(m_path, "[Other]\r\nName=\xD6\xD0\xFF\xCE\xC4 x\r\nCount=1\xFF\r\n");
    EXPECT_EQ(str(m_ini.getString(u"Other", u"Name")), u"中?文 x");
    EXPECT_EQ(m_ini.getInt(u"Other", u"Count", 7), 1);
}

TEST_F(IniFileTest, LongValuesReadBackCutTo511Units) {
    const std::u16string longValue(600, u'v');
    EXPECT_NE(m_ini.writeString(u"S", u"Long", longValue.c_str()), 0);
    EXPECT_EQ(str(m_ini.getString(u"S", u"Long")), longValue.substr(0, 511));
}

TEST_F(IniFileTest, ScrambledValuesRoundTrip) {
    const std::u16string values[] = {u"secret", u"密码 pass", u"", u"abc?def", std::u16string(381, u'x'),
                                     u"答案"};
    for (const std::u16string& value : values) {
        ASSERT_NE(m_ini.writeString(u"Account", u"Pass", value.c_str(), true), 0);
        const std::string gbk = platform::toGbk(value);
        // Stored as Base64: four characters for every three bytes, the last group padded.
        const std::u16string stored = str(m_ini.getString(u"Account", u"Pass"));
        EXPECT_EQ(stored.size(), (gbk.size() + 2) / 3 * 4);
        EXPECT_EQ(str(m_ini.getString(u"Account", u"Pass", true)), value);
    }
    EXPECT_NE(m_ini.writeInt(u"Account", u"Number", 42, true), 0);
    EXPECT_EQ(m_ini.getInt(u"Account", u"Number", 0, true), 42);
}

TEST_F(IniFileTest, ScrambledValuesMatchAHandWrittenTable) {
    // Worked out by hand from the GBK bytes: each byte xor the key, then Base64.
    struct Stored {
        const char16_t* plain;
        const char* stored;
    };
    const Stored current[] = {// key 0xFF
                              {u"secret", "jJqcjZqL"},
                              {u"密码 pass", "PCM9FN+PnoyM"},
                              {u"abc?def", "np2cwJuamQ=="},
                              {u"答案", "Sw9PRw=="},
                              {u"", ""}};
    for (const Stored& c : current) {
        ASSERT_NE(m_ini.writeString(u"Account", u"Pass", c.plain, true), 0);
        EXPECT_EQ(str(m_ini.getString(u"Account", u"Pass")), platform::fromUtf8(c.stored)) << c.stored;
        EXPECT_EQ(str(m_ini.getString(u"Account", u"Pass", true)), c.plain) << c.stored;
    }
    const Stored old[] = {// key 0x3F, as earlier versions wrote them
                          {u"password1", "T15MTEhQTVsO"},
                          {u"abc123", "Xl1cDg0M"},
                          {u"zhang san", "RVdeUVgfTF5R"}};
    for (const Stored& c : old) {
        writeFile(m_path, std::string("[Account]\r\nPass=") + c.stored + "\r\n");
        EXPECT_EQ(str(m_ini.getString(u"Account", u"Pass", true)), c.plain) << c.stored;
    }
}

TEST_F(IniFileTest, ScrambledValueTooLongToReadBackIsNotWritten) {
    EXPECT_EQ(m_ini.writeString(u"Account", u"Pass", std::u16string(382, u'x').c_str(), true), 0);
}

TEST_F(IniFileTest, ValuesScrambledWithTheOldKeyStillReadBack) {
    // Even-length ASCII passwords are the hard case: under the current key they read as valid
    // GBK, only not as likely text.
    // (An old-key value whose current reading looks just as much like text, such as "password",
    // reads as that: a value written now must always read back.)
    const std::string values[] = {"password1",
                                  "abc123",
                                  "Passw0rd",
                                  "qwerty12",
                                  "1234",
                                  "zhang san",
                                  "what?",
                                  platform::utf8ToGbk("我的学校"),
                                  platform::utf8ToGbk("小学 abc")};
    for (const std::string& plain : values) {
        const std::string stored =
            ScrambledText::scramble(xorWith(xorWith(plain, ScrambledText::kKey), ScrambledText::kOldKey));
        writeFile(m_path, "[Account]\r\nPass=" + stored + "\r\n");
        // Under the old key '?' became a zero byte, which ended the value.
        const std::string expected = plain.substr(0, plain.find('?'));
        EXPECT_EQ(platform::toGbk(str(m_ini.getString(u"Account", u"Pass", true))), expected) << plain;
    }
}

TEST_F(IniFileTest, EveryCommonChineseCharacterAndAsciiTextReadsBackUnderTheCurrentKey) {
    // Single characters are the shortest, most ambiguous values.
    for (int lead = 0xB0; lead <= 0xD7; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            const std::string plain{static_cast<char>(lead), static_cast<char>(trail)};
            std::u16string ignored;
            if (!platform::gbkToUtf16(plain, ignored))
                continue;

            ASSERT_EQ(ScrambledText::unscramble(ScrambledText::scramble(plain)), plain)
                << lead << " " << trail;
        }
    }
    for (const std::string& plain :
         {std::string("password"), std::string("t0px"), std::string("a"), std::string("")})
        EXPECT_EQ(ScrambledText::unscramble(ScrambledText::scramble(plain)), plain) << plain;
}

TEST_F(IniFileTest, ScrambledValueThatWouldReadBackAsSomethingElseIsNotWritten) {
    // A rare GBK character whose other reading is the ASCII text "A ".
    const std::u16string rare = platform::fromGbk("\x81\xE0");
    ASSERT_EQ(rare.size(), 1u);
    ASSERT_NE(m_ini.writeString(u"Account", u"Pass", u"kept", true), 0);
    EXPECT_EQ(m_ini.writeString(u"Account", u"Pass", rare.c_str(), true), 0);
    EXPECT_EQ(str(m_ini.getString(u"Account", u"Pass", true)), u"kept");
    EXPECT_NE(m_ini.writeString(u"Account", u"Plain", rare.c_str(), false), 0); // unscrambled is fine
}

TEST_F(IniFileTest, NewKeyNeverCutsAValueShort) {
    // Under the old key a '?' (its key byte) scrambled to zero and ended the value there.
    const std::string plain = "abc?def";
    EXPECT_EQ(ScrambledText::unscramble(ScrambledText::scramble(plain)), plain);
    std::string printable;
    for (char c = ' '; c <= '~'; ++c)
        printable += c;
    EXPECT_EQ(ScrambledText::unscramble(ScrambledText::scramble(printable)), printable);
}

TEST_F(IniFileTest, InvalidBase64ReadsUpToTheBadCharacter) {
    const std::string good = ScrambledText::scramble("abcdef");
    EXPECT_EQ(ScrambledText::unscramble(good + "*garbage"), "abcdef");
    EXPECT_EQ(ScrambledText::unscramble("*"), "");
}

TEST_F(IniFileTest, SectionNamesStopWhereTheThousandUnitBufferEnds) {
    // 83 names of 11 units and their terminators take 996 of the 999 units before the list's
    // own terminator; the 84th fits as "Se", and nothing after it is read.
    std::string file;
    for (int i = 0; i < 200; ++i)
        file += "[Section_" + std::string(i < 100 ? "0" : "") + std::string(i < 10 ? "0" : "") +
                std::to_string(i) + "]\r\nk=1\r\n";
    writeFile(m_path, file);
    ASSERT_EQ(m_ini.setSectionVector(), 84);
    const std::vector<section_name> names = m_ini.getSectionNames();
    ASSERT_EQ(names.size(), 84u);
    EXPECT_STREQ(names[0].name, "Section_000");
    EXPECT_STREQ(names[82].name, "Section_082");
    EXPECT_STREQ(names[83].name, "Se");

    // Units, not bytes, count: Chinese names take one unit a character.
    file.clear();
    for (int i = 0; i < 300; ++i)
        file += "[" + platform::utf8ToGbk("中文") + std::to_string(i) + "]\r\n";
    writeFile(m_path, file);
    // 10 names of 4 units, 90 of 5 and 84 of 6 take 994; "中文184" fits as "中文18".
    ASSERT_EQ(m_ini.setSectionVector(), 185);
    EXPECT_EQ(m_ini.getSectionNames()[183].name, platform::utf8ToGbk("中文183"));
    EXPECT_EQ(m_ini.getSectionNames()[184].name, platform::utf8ToGbk("中文18"));
}

TEST_F(IniFileTest, SectionNamesInFileOrder) {
    writeFile(m_path, "[A]\r\nk=1\r\n[Bc]\r\n[Def]\r\nx=y\r\n[" + std::string(150, 'L') + "]\r\n");
    EXPECT_EQ(m_ini.setSectionVector(), 4);
    EXPECT_EQ(m_ini.setSectionVector(), 4);
    const std::vector<section_name> names = m_ini.getSectionNames();
    ASSERT_EQ(names.size(), 4u);
    EXPECT_STREQ(names[0].name, "A");
    EXPECT_STREQ(names[1].name, "Bc");
    EXPECT_STREQ(names[2].name, "Def");
    EXPECT_EQ(std::string(names[3].name), std::string(99, 'L'));

    IniFile copy(m_ini);
    EXPECT_EQ(copy.getSectionNames().size(), 4u);
}

} // namespace
