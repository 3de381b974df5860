// The editor's document wrappers against known markup in a real WebKit page.
#include "holbrin/HtmlDocument.h"

#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using E = CHtmlEditor::cHtmlElement;

// Declared in the same namespace as QString so that googletest finds it by argument-dependent
// lookup and prints a failing QString as quoted text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// Each test calls load first: page stays null until then, so byId, bodyHtml and any use of doc
// need a loaded page.
class DocFixture : public ::testing::Test {
protected:
    void load(const QString& html) {
        // A new page replaces and destroys any earlier one, which is why doc is attached again
        // below, to the new main frame.
        page = std::make_unique<QWebPage>();
        page->settings()->setAttribute(QWebSettings::JavascriptEnabled, true);
        page->mainFrame()->setHtml(html, QUrl(QStringLiteral("file:///pics/")));
        doc.Attach(nullptr, page->mainFrame());
    }
    // The id becomes a CSS selector, "s1" giving "#s1"; the first element with that id is wrapped,
    // and a null element is wrapped when none matches.
    E byId(const QString& id) { return E(page->mainFrame()->findFirstElement(QLatin1Char('#') + id)); }
    // Reads the body's children as markup, so the insertion test can see elements placed beside
    // the div as well as inside it.
    QString bodyHtml() { return page->mainFrame()->findFirstElement(QStringLiteral("body")).toInnerXml(); }

    std::unique_ptr<QWebPage> page;
    CHtmlEditor::cHtmlDocument doc;
};

// Integers, booleans and strings come out as text; a double such as 1.5 and an invalid variant
// both give the empty string.
TEST(MiscTest, VariantToTextGivesIntegersBooleansAndStringsOnly) {
    EXPECT_EQ(CHtmlEditor::cMisc::VariantToText(QVariant(-42)), "-42");
    EXPECT_EQ(CHtmlEditor::cMisc::VariantToText(QVariant(true)), "true");
    EXPECT_EQ(CHtmlEditor::cMisc::VariantToText(QVariant(false)), "false");
    EXPECT_EQ(CHtmlEditor::cMisc::VariantToText(QVariant(QStringLiteral("x y"))), "x y");
    EXPECT_EQ(CHtmlEditor::cMisc::VariantToText(QVariant(QString())), "");
    EXPECT_EQ(CHtmlEditor::cMisc::VariantToText(QVariant(1.5)), "");
    EXPECT_EQ(CHtmlEditor::cMisc::VariantToText(QVariant()), "");
}

// Characters outside ASCII and the control 0x7F become &#x plus four upper-case hex digits plus
// ';', eight bytes each; tab, CR, LF and '~' pass through, a NUL ends the output ("ab\0cd" gives
// "ab"), and the return value is the byte count without the terminator.
TEST(MiscTest, EscapedAsciiKeepsAsciiAndWritesReferencesForTheRest) {
    struct Case {
        std::u16string in;
        const char* out;
    };
    const Case cases[] = {
        {u"中文", "&#x4E2D;&#x6587;"},
        {u"中", "&#x4E2D;"},
        {u"a\x7f"
         u"b",
         "a&#x007F;b"},
        {u"\t\r\n~", "\t\r\n~"},
        {std::u16string(u"ab\0cd", 5), "ab"},
        {u"", ""},
    };
    for (const Case& c : cases) {
        // Eight bytes per input character covers the longest reference, plus one byte for the
        // terminator.
        std::vector<char> buffer(c.in.size() * 8 + 1);
        const int n = CHtmlEditor::cMisc::ToEscapedAscii(c.in.data(), static_cast<int>(c.in.size()),
                                                         buffer.data(), static_cast<int>(buffer.size()));
        EXPECT_EQ(std::string(buffer.data()), c.out);
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.out)));
    }
    // A short buffer is never overrun: only whole references are written.
    char small[12];
    // Twelve bytes hold the first reference and its terminator (9), but both would need 17, so
    // output stops after one and the count is 8.
    const int n = CHtmlEditor::cMisc::ToEscapedAscii(u"中文", 2, small, sizeof small);
    EXPECT_EQ(n, 8);
    EXPECT_STREQ(small, "&#x4E2D;");
}

// Over the five bytes "hello": a null buffer gives E_POINTER_ and sets got to 0; a read that
// reaches the end gives S_OK_ with fewer bytes (2 of 8); the next gives S_FALSE_, got 0 and a zero
// byte in buffer[0]; Write is not supported.
TEST(StreamReaderTest, ReadsInPiecesThenReportsTheEnd) {
    CHtmlEditor::cStreamReader stream("hello", 5);
    char buffer[8];
    unsigned long got = 99;
    EXPECT_EQ(stream.Read(nullptr, 3, &got), CHtmlEditor::cStreamReader::E_POINTER_);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(stream.Read(buffer, 3, &got), CHtmlEditor::cStreamReader::S_OK_);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(std::string(buffer, 3), "hel");
    EXPECT_EQ(stream.Read(buffer, 8, &got), CHtmlEditor::cStreamReader::S_OK_);
    EXPECT_EQ(std::string(buffer, got), "lo");
    EXPECT_EQ(stream.Read(buffer, 8, &got), CHtmlEditor::cStreamReader::S_FALSE_);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(buffer[0], 0);
    // A request of nothing starts over.
    EXPECT_EQ(stream.Read(buffer, 0, &got), CHtmlEditor::cStreamReader::S_FALSE_);
    // The count pointer may be null; this read succeeds only because the zero-length request reset
    // the position to the start.
    EXPECT_EQ(stream.Read(buffer, 8, nullptr), CHtmlEditor::cStreamReader::S_OK_);
    EXPECT_EQ(stream.Write(buffer, 1, &got), CHtmlEditor::cStreamReader::E_NOTIMPL_);
}

// Shallow removal puts the span's children in its place; deep removal drops the whole subtree; an
// empty wrapper reports false.
TEST_F(DocFixture, RemoveNodeShallowKeepsTheChildrenDeepRemovesAll) {
    load("<body><div id=d1><span id=s1>a<b>b</b></span></div><div id=d2><span "
         "id=s2>a<b>b</b></span></div></body>");
    E shallow = byId("s1");
    EXPECT_TRUE(shallow.RemoveNode(false));
    EXPECT_EQ(byId("d1").GetInnerHtml(), "a<b>b</b>");
    E deep = byId("s2");
    EXPECT_TRUE(deep.RemoveNode(true));
    EXPECT_EQ(byId("d2").GetInnerHtml(), "");
    EXPECT_FALSE(E().RemoveNode(true));
}

// CR, LF, blanks and tabs count as empty; a non-breaking space, or text with blanks around it,
// does not.
TEST_F(DocFixture, IsEmptyTrimsOnlyLineBreaksBlanksAndTabs) {
    load("<body><div id=w>\r\n \t</div><div id=n>&nbsp;</div><div id=z></div><div id=t> x </div></body>");
    EXPECT_TRUE(byId("w").IsEmpty());
    EXPECT_FALSE(byId("n").IsEmpty());
    EXPECT_TRUE(byId("z").IsEmpty());
    EXPECT_FALSE(byId("t").IsEmpty());
}

// The cells are separated by white-space text, so GetPreviousElement must skip text nodes to give
// c1 for c2 and nothing for c1.
TEST_F(DocFixture, ParentsAndSiblingsFollowTheTree) {
    load("<body><font id=f><b id=b>x</b></font><table><tr id=r>\n  <td id=c1>1</td> <td "
         "id=c2>2</td></tr></table>"
         "</body>");
    E td = byId("c1");
    // FindParent begins at the element itself, so a TD finds itself.
    EXPECT_EQ(td.FindParent("TD").GetElement(), td.GetElement());
    EXPECT_EQ(td.FindParent("TABLE").GetTagName(), "TABLE");
    EXPECT_FALSE(td.FindParent("td").IsValid()); // exact, case-sensitive
    // B is in the list, so the search climbs to FONT, the first tag not listed; the next call
    // lists every ancestor up to HTML, so nothing is found.
    EXPECT_EQ(byId("b").FindParentNotIn("<A><B><U><I><EM><STRONG><NOBR>").GetTagName(), "FONT");
    EXPECT_FALSE(byId("b").FindParentNotIn("<B><FONT><BODY><HTML>").IsValid());
    EXPECT_FALSE(td.GetPreviousElement().IsValid());
    EXPECT_EQ(byId("c2").GetPreviousElement().GetElement(), td.GetElement());
    EXPECT_EQ(byId("b").GetParent().GetTagName(), "FONT");
    EXPECT_FALSE(doc.GetHtmlElement().GetParent().IsValid());
}

// Attribute names match without regard to case ("SRC", "Style"), "className" stands for the class
// attribute, and a second removal of the same attribute returns false.
TEST_F(DocFixture, AttributesResolveAddressesAndRemoveClasses) {
    load("<body><img id=i src='a%20b.png' class=k title=t><p id=p style='color:red'>x</p></body>");
    E img = byId("i");
    EXPECT_EQ(img.GetTagName(), "IMG");
    EXPECT_EQ(img.GetAttribute("SRC"), "file:///pics/a%20b.png");
    EXPECT_EQ(img.GetAttribute("title"), "t");
    EXPECT_EQ(img.GetAttribute("missing"), "");
    EXPECT_TRUE(img.RemoveAttribute("className"));
    EXPECT_FALSE(img.GetElement().hasAttribute("class"));
    EXPECT_FALSE(img.RemoveAttribute("className"));
    EXPECT_TRUE(byId("p").RemoveAttribute("Style"));
    EXPECT_EQ(byId("p").GetOuterHtml(), "<p id=\"p\">x</p>");
}

// The two flags pick the place: (true, true) start of content, (false, true) end of content,
// (true, false) before the element, (false, false) after it, as the body markup below shows.
TEST_F(DocFixture, InsertAdjacentHtmlTakesTheFourPositions) {
    load("<body><div id=d><b>x</b></div></body>");
    E d = byId("d");
    EXPECT_TRUE(d.InsertAdjacentHtml("<i>1</i>", true, true));
    EXPECT_TRUE(d.InsertAdjacentHtml("<i>2</i>", false, true));
    EXPECT_TRUE(d.InsertAdjacentHtml("<u>3</u>", true, false));
    EXPECT_TRUE(d.InsertAdjacentHtml("<u>4</u>", false, false));
    EXPECT_EQ(bodyHtml(), "<u>3</u><div id=\"d\"><i>1</i><b>x</b><i>2</i></div><u>4</u>");
    // The document's root cannot take a sibling.
    EXPECT_FALSE(doc.GetHtmlElement().InsertAdjacentHtml("<b>y</b>", true, false));
}

// AppendNewElement adds an empty child with the given tag and returns it, leaving the div with
// three element children (b, i, span); FromChildren skips the text "t", so item 1 is I, while
// items 3 and -1 are invalid.
TEST_F(DocFixture, NewElementsAndListsComeBackAsElements) {
    load("<body><div id=d><b>1</b>t<i>2</i></div></body>");
    E made = byId("d").AppendNewElement("SPAN");
    ASSERT_TRUE(made.IsValid());
    EXPECT_EQ(made.GetTagName(), "SPAN");
    EXPECT_EQ(byId("d").GetInnerHtml(), "<b>1</b>t<i>2</i><span></span>");

    CHtmlEditor::cHtmlElementList list;
    EXPECT_EQ(list.FromChildren(byId("d")), 3);
    EXPECT_EQ(list.GetItem(1).GetTagName(), "I");
    EXPECT_FALSE(list.GetItem(3).IsValid());
    EXPECT_FALSE(list.GetItem(-1).IsValid());
    EXPECT_EQ(list.FromTagName(doc, "B"), 1);

    // AppendChild moves an existing node rather than copying it: the i leaves its place and ends
    // up after the span.
    E child(page->mainFrame()->documentElement().findFirst("i"));
    EXPECT_EQ(E(byId("d")).AppendChild(child).GetTagName(), "I");
    EXPECT_EQ(byId("d").GetInnerHtml(), "<b>1</b>t<span></span><i>2</i>");
}

// Wrappers built with no element or document return false, empty text or invalid wrappers from
// every call shown.
TEST(EmptyWrapperTest, EveryOperationFailsQuietly) {
    E e;
    EXPECT_FALSE(e.IsValid());
    EXPECT_EQ(e.GetTagName(), "");
    EXPECT_EQ(e.GetAttribute("id"), "");
    EXPECT_FALSE(e.RemoveAttribute("id"));
    EXPECT_FALSE(e.SetInnerHtml("x"));
    EXPECT_FALSE(e.InsertAdjacentHtml("x", true, true));
    EXPECT_FALSE(e.AppendNewElement("B").IsValid());
    EXPECT_FALSE(e.GetParent().IsValid());
    EXPECT_FALSE(e.FindParent("TD").IsValid());
    EXPECT_FALSE(e.GetStyle().SetFontSize("1px"));
    CHtmlEditor::cHtmlDocument doc;
    EXPECT_FALSE(doc.IsValid());
    EXPECT_FALSE(doc.GetBody(true).IsValid());
    EXPECT_FALSE(doc.PasteHtml("x"));
    EXPECT_FALSE(doc.GetStyleSheet().IsValid());
    EXPECT_FALSE(doc.SetStyleRule("BODY", 6, "1px"));
    EXPECT_FALSE(doc.LoadHtml("x"));
    EXPECT_FALSE(CHtmlEditor::cHtmlStyleSheet().AddRule("BODY", 1, "red"));
    EXPECT_FALSE(CHtmlEditor::cHtmlTable().InsertRow(0).IsValid());
}

// Selectors match without regard to case, so BODY, body and Body share one rule whose size is
// overwritten to 14px; property indices outside 0 to eStylePropertyCount - 1, such as 13 and -1,
// are refused without adding a rule.
TEST_F(DocFixture, StyleRulesAreReusedPerSelectorAndIndicesChecked) {
    load("<html><head><style></style></head><body>x</body></html>");
    CHtmlEditor::cHtmlStyleSheet sheet = doc.GetStyleSheet();
    ASSERT_TRUE(sheet.IsValid());
    EXPECT_FALSE(sheet.GetRuleStyle("BODY").IsValid());
    EXPECT_TRUE(sheet.SetRuleProperty("BODY", eFontSize, "12px"));
    EXPECT_TRUE(sheet.SetRuleProperty("body", eFontSize, "14px"));
    EXPECT_EQ(sheet.RuleCount(), 1);
    EXPECT_EQ(sheet.GetRuleStyle("Body").GetProperty(eFontSize), "14px");
    EXPECT_FALSE(sheet.AddRule("BODY", 13, "red"));
    EXPECT_FALSE(sheet.GetRuleStyle("BODY").SetProperty(13, "red"));
    EXPECT_FALSE(sheet.SetRuleProperty("P", -1, "red"));
    EXPECT_EQ(sheet.RuleCount(), 1);
    for (int i = 0; i < eStylePropertyCount; ++i)
        EXPECT_NE(styleCssName(i), nullptr);
    EXPECT_EQ(styleCssName(13), nullptr);
}

// With only a linked sheet in the head, SetStyleRule adds an embedded style element, and the color
// is read back in rgb() form.
TEST_F(DocFixture, StyleRuleGoesToANewEmbeddedSheetBesideALinkedOne) {
    load("<html><head><link rel=stylesheet href='x.css'></head><body>x</body></html>");
    EXPECT_TRUE(doc.SetStyleRule("BODY", eColor, "#0000ff"));
    EXPECT_EQ(page->mainFrame()->findAllElements("head style").count(), 1);
    EXPECT_EQ(doc.GetStyleSheet().GetRuleStyle("BODY").GetProperty(eColor), "rgb(0, 0, 255)");
    // Once the sheet is gone, the next rule makes another.
    page->mainFrame()->findFirstElement("head style").removeFromDocument();
    EXPECT_TRUE(doc.SetStyleRule("BODY", eFontFamily, "Arial"));
    EXPECT_EQ(page->mainFrame()->findAllElements("head style").count(), 1);
}

// GetBody(false) only looks for a body, while GetBody(true) also creates one, exactly once; a body
// holding only line breaks and blanks reads back empty.
TEST_F(DocFixture, BodyIsFoundOrCreatedAndEmptiedOfWhiteSpace) {
    load("<html><body>\n  \n</body></html>");
    E body = doc.GetBody(false);
    ASSERT_TRUE(body.IsValid());
    EXPECT_EQ(body.GetInnerHtml(), "");
    page->mainFrame()->findFirstElement("body").removeFromDocument();
    EXPECT_FALSE(doc.GetBody(false).IsValid());
    EXPECT_TRUE(doc.GetBody(true).IsValid());
    EXPECT_EQ(doc.GetHtmlElement().GetInnerHtml().count("<body>"), 1);
}

} // namespace
