/*
 * Tests COmbrey's name-based and element-based reads on typical replies, missing and malformed
 * input, text kept byte for byte, the 511-byte cut, the nesting and attribute limits, equality
 * with TinyXML's own tree, replacement of an earlier document, and independent parsers on separate
 * threads.
 */
#include "ombrey/Ombrey.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// One table row: a name that becomes the test's suffix, the document, the parent and child names,
// and the expected string and integer reads.
struct Case {
    const char* name;
    const char* xml;
    const char* parent;
    const char* child;
    const char* text;
    int number;
};

// NewPm sits beside ServerConfig, and NewPrompt lies three levels down, so a parent must be found
// at any depth.
const char* const PollReply = "<Data><ServerConfig><updatetime>30</updatetime></ServerConfig>"
                              "<NewPm><num>4</num></NewPm><Deep><Deeper><NewPrompt><num>-2</num>"
                              "</NewPrompt></Deeper></Deep></Data>";

class OmbreyCases : public ::testing::TestWithParam<Case> {};

TEST_P(OmbreyCases, ReadsTextAndNumber) {
    const Case& c = GetParam();
    COmbrey xml;
    xml.setXml(c.xml);
    EXPECT_EQ(xml.getText(c.parent, c.child), c.text);
    EXPECT_EQ(xml.getInt(c.parent, c.child), c.number);
}

// The rows show that the integer read takes leading digits ("12abc" gives 12) and gives 0
// otherwise, that GBK bytes come back unchanged, that CDATA is raw, and that entities are decoded.
INSTANTIATE_TEST_SUITE_P(
    Replies, OmbreyCases,
    ::testing::Values(Case{"RootIsParent", "<Update><is_update_seft>1</is_update_seft></Update>", "Update",
                           "is_update_seft", "1", 1},
                      Case{"MissingChild", "<Update><is_update_seft>1</is_update_seft></Update>", "Update",
                           "cur_version", "", 0},
                      Case{"MissingParent", "<Update><Ok>1</Ok></Update>", "CheckFile", "Ok", "", 0},
                      Case{"SideBySide", PollReply, "NewPm", "num", "4", 4},
                      Case{"NestedDeep", PollReply, "NewPrompt", "num", "-2", -2},
                      Case{"FirstOfName", "<a><p><v>1</v></p><p><v>2</v></p></a>", "p", "v", "1", 1},
                      Case{"ChildNotGrandchild", "<a><p><x><v>9</v></x></p></a>", "p", "v", "", 0},
                      Case{"NotXml", "hello, forum", "Member", "Login", "", 0},
                      Case{"Empty", "", "Member", "Login", "", 0},
                      Case{"TrailingText", "<m><n>12abc</n></m>", "m", "n", "12abc", 12},
                      Case{"NoNumber", "<m><n>abc</n></m>", "m", "n", "abc", 0},
                      Case{"GbkBytesKept", "<m><n>\xD5\xC5\xC8\xFD</n></m>", "m", "n", "\xD5\xC5\xC8\xFD", 0},
                      Case{"Cdata", "<m><n><![CDATA[<b>x</b>]]></n></m>", "m", "n", "<b>x</b>", 0},
                      Case{"Entities", "<m><n>a&amp;b</n></m>", "m", "n", "a&b", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Ombrey, BufferFormCutsAt511AndLeavesBufferAloneWhenMissing) {
    COmbrey xml;
    // The temporary string lives until the end of the full expression, so c_str stays valid
    // throughout setXml.
    xml.setXml(("<r><t>" + std::string(600, 'x') + "</t></r>").c_str());
    char out[COmbrey::TextBufferSize];
    std::memset(out, 0, sizeof out);
    xml.getText("r", "t", out);
    // 600 bytes are cut to 511 followed by the NUL that fills the 512-byte buffer.
    EXPECT_EQ(std::string(out), std::string(511, 'x'));

    std::memset(out, 'q', sizeof out);
    xml.getText("r", "none", out);
    // A missing child must leave even the first byte untouched.
    EXPECT_EQ(out[0], 'q');
}

TEST(Ombrey, WalksListsFromTheRoot) {
    COmbrey xml;
    xml.setXml("<List><Board><Fid>2</Fid><Name>a</Name></Board><Board><Fid>5</Fid></Board></List>");
    std::vector<int> fids;
    // The element form reads Fid under each Board in turn, giving 2 and then 5.
    for (const TiXmlElement* e = xml.getRootElement()->FirstChildElement(); e; e = e->NextSiblingElement())
        fids.push_back(xml.getInt(e, "Fid"));
    EXPECT_EQ(fids, (std::vector<int>{2, 5}));

    xml.setXml("");
    EXPECT_EQ(xml.getRootElement(), nullptr);
    xml.setXml(nullptr);
    EXPECT_EQ(xml.getRootElement(), nullptr);
}

TEST(Ombrey, DeeplyNestedReplyReadsAsEmptyInsteadOfCrashing) {
    struct Nesting {
        int depth;
        bool kept;
    };
    // 200 levels is within the limit; 100000 levels is far past it and must read as empty without
    // crashing.
    for (const Nesting n : {Nesting{200, true}, Nesting{100000, false}}) {
        std::string doc;
        for (int i = 0; i < n.depth; ++i)
            doc += "<a><!-- <b> --><c/>";
        doc += "<m><n>7</n></m>";
        for (int i = 0; i < n.depth; ++i)
            doc += "</a>";
        COmbrey xml;
        xml.setXml(doc.c_str());
        EXPECT_EQ(xml.getInt("m", "n"), n.kept ? 7 : 0) << n.depth;
        EXPECT_EQ(xml.getRootElement() != nullptr, n.kept) << n.depth;
    }
}

std::string repeated(const std::string& piece, int times) {
    std::string out;
    out.reserve(piece.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// A ">" or "</" inside an attribute value is no tag's end: the nesting counts all the same.
TEST(Ombrey, TagEndsInAttributeValuesDoNotHideTheNesting) {
    for (const char* tag :
         {"<a x='/>'>", "<a x=\"</b></b>\">", "<a x='>'>", "<a x=\"<!--\">", "<a\nx='</a>'>"}) {
        COmbrey xml;
        // 40000 unclosed elements, each with tag-end characters in its attribute value, must leave
        // no root.
        xml.setXml(repeated(tag, 40000).c_str());
        EXPECT_EQ(xml.getRootElement(), nullptr) << tag;
    }
}

TEST(Ombrey, NestingUpTo256LevelsIsRead) {
    for (const int depth : {256, 257}) {
        // There are depth - 2 wrappers plus m and n, so depth counts elements: 256 is kept and 257
        // is refused.
        const std::string doc =
            repeated("<a x='/>'>", depth - 2) + "<m><n>7</n></m>" + repeated("</a>", depth - 2);
        COmbrey xml;
        xml.setXml(doc.c_str());
        EXPECT_EQ(xml.getInt("m", "n"), depth == 256 ? 7 : 0) << depth;
    }
}

TEST(Ombrey, AttributesUpTo64OnOneElement) {
    for (const int count : {64, 65}) {
        std::string doc = "<r";
        for (int i = 0; i < count; ++i)
            doc += " a" + std::to_string(i) + "='>'";
        doc += "><n>5</n></r>";
        COmbrey xml;
        xml.setXml(doc.c_str());
        EXPECT_EQ(xml.getInt("r", "n"), count == 64 ? 5 : 0) << count;
    }
}

std::string printed(const TiXmlNode* document) {
    TiXmlPrinter printer;
    if (document)
        document->Accept(&printer);
    return printer.CStr();
}

// The tree is the one TinyXML's own parse builds, and text it refuses reads as empty.
TEST(Ombrey, BuildsTheTreeTinyXmlBuilds) {
    // The inputs cover declarations, GBK names, entities, stray or mismatched close tags,
    // duplicate attributes and truncated text. Each must print as TinyXML's tree, or as nothing
    // where TinyXML reports an error.
    for (const char* doc : {
             "<?xml version=\"1.0\" encoding=\"GBK\"?><Data><a>1</a><b x='q' y=\"&lt;&amp;\">2</b></Data>",
             "<!DOCTYPE r><!-- c --><r><![CDATA[ <x> ]]><i/>  text \n  more  <j k=v/></r>",
             "<r>\xD5\xC5\xC8\xFD<\xD5\xC5 \xC8=\"\xFD\">&#65;&#x42;&nbsp;&unknown;</\xD5\xC5></r>",
             "<r><a x='/>'><b>1</b></a></r>trailing text",
             "<r><?pi data?><! odd ><_n>3</_n><a></a ></r>",
             "<r/><s/>",
             "<r\x9e\x9eupdate\x9e/><![CDATA[/r>t",
             "</stray><r>1</r>",
             "<r><a></b></r>",
             "<r><a></ab></a></r>",
             "<r x='1' x='2'/>",
             "<r x=1'/>",
             "<r><a>",
             "<r>text",
             "<r><!-- unterminated",
             "<r ",
             "   ",
         }) {
        TiXmlDocument reference;
        reference.Parse(doc, nullptr, TIXML_ENCODING_LEGACY);
        COmbrey xml;
        xml.setXml(doc);
        const TiXmlElement* root = xml.getRootElement();
        EXPECT_EQ(printed(root ? root->GetDocument() : nullptr), reference.Error() ? "" : printed(&reference))
            << doc;
    }
}

TEST(Ombrey, NewDocumentReplacesOld) {
    COmbrey xml;
    xml.setXml("<a><b>1</b></a>");
    // The failed parse replaces the earlier tree, so the old value 1 is gone.
    xml.setXml("<a><b>2</b>"); // does not parse
    EXPECT_EQ(xml.getInt("a", "b"), 0);
}

TEST(Ombrey, ParsersOnSeveralThreads) {
    std::vector<std::thread> threads;
    std::vector<int> sums(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &sums] {
            for (int i = 0; i < 500; ++i) {
                COmbrey xml;
                xml.setXml(("<r><n>" + std::to_string(t) + "</n></r>").c_str());
                sums[t] += xml.getInt("r", "n");
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(sums, (std::vector<int>{0, 500, 1000, 1500}));
}

} // namespace
