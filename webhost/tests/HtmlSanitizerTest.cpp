// The editor's filter on hostile content: nothing that runs or reaches out comes out, and a
// second pass changes nothing.
#include "HtmlSanitizer.h"

#include <QObject>

#include <gtest/gtest.h>

#include <cstddef>

namespace {

struct Case {
    QString html;
    QString body; // what comes out, as the body's content
};

// Each case as a fragment and as a document's body: one call gives the body, and a second pass
// changes nothing.
template <std::size_t N> void expectFromOneCall(const Case (&cases)[N]) {
    QObject owner;
    for (const Case& c : cases) {
        for (const bool document : {false, true}) {
            SCOPED_TRACE(c.html.toStdString() + (document ? " (document)" : " (fragment)"));
            const QString html = document ? "<html><body>" + c.html + "</body></html>" : c.html;
            const QString once = htmlfilter::sanitize(&owner, html, document, nullptr);
            EXPECT_EQ(
                once.toStdString(),
                (document ? "<html><head></head><body>" + c.body + "</body></html>" : c.body).toStdString());
            EXPECT_EQ(htmlfilter::sanitize(&owner, once, document, nullptr).toStdString(),
                      once.toStdString());
        }
    }
}

TEST(HtmlSanitizer, BlanksCommentsAndRawTextHideNothingAndASecondPassChangesNothing) {
    const auto scriptLink = [](char16_t blank) {
        return "<a href=\"" + QString(QChar(blank)) + "javascript:alert(1)\">a</a>";
    };
    const Case cases[] = {
        {scriptLink(u'\u2028'), "<a>a</a>"},
        {scriptLink(u'\u00A0'), "<a>a</a>"},
        {scriptLink(u'\u3000'), "<a>a</a>"},
        {scriptLink(u'\u200B'), "<a>a</a>"},
        {scriptLink(u'\uFEFF'), "<a>a</a>"},
        {"<img src=\"\u2029\u0085vbscript:x\">", "<img>"},
        {"<p>a<!--<img src=x onerror=alert(1)>--><b>b</b></p>", "<p>a<b>b</b></p>"},
        {"<!--a--!>b<img src=x onerror=1>-->", "b<img src=\"x\">--&gt;"},
        {"<p title=\"<!--x-->\">t</p><style>p{}/*<!--*/</style>",
         "<p title=\"&lt;!--x--&gt;\">t</p><style>p{}/*<!--*/</style>"},
        {"<b>x</b><plaintext><b>y</b>", "<b>x</b>"},
        {"<xmp><img src=x onerror=1></xmp>k", "k"},
        {"<noembed><img src=x onerror=1></noembed><noframes><b>x</b></noframes>k", "k"},
    };
    expectFromOneCall(cases);
}

// Written markup that the parser reads back into another tree: the result of one call is the
// markup a further pass leaves as it is. A foster-parented rule inside a paragraph comes out of
// the first pass still inside it, and the second pass closes the paragraph before it.
TEST(HtmlSanitizer, MarkupThatReadsBackIntoAnotherTreeComesOutSettledFromOneCall) {
    const Case cases[] = {
        {"<p><table><hr>x", "<p></p><hr>x<table></table><p></p>"},
        {"<p><table><u><center>x", "<p><u></u></p><center><u>x</u></center><table></table><p></p>"},
    };
    expectFromOneCall(cases);
}

// Markup that never settles (WebKit writes a <pre> without the line feed its reader drops, so
// each pass loses one of its leading blank lines) comes out as its escaped text alone.
TEST(HtmlSanitizer, MarkupThatNeverSettlesComesOutAsItsEscapedText) {
    const QString html = "<pre>" + QString(40, '\n') + "<b>bold</b> &lt;i&gt;</pre>";
    QObject owner;
    const QString fragment = htmlfilter::sanitize(&owner, html, false, nullptr);
    EXPECT_EQ(fragment.trimmed().toStdString(), "bold &lt;i&gt;");
    const QString document = htmlfilter::sanitize(&owner, html, true, nullptr);
    EXPECT_TRUE(document.startsWith("<html><head></head><body>")) << document.toStdString();
    EXPECT_TRUE(document.endsWith("</body></html>")) << document.toStdString();
    EXPECT_EQ(document.mid(25, document.size() - 25 - 14).trimmed().toStdString(), "bold &lt;i&gt;");
}

} // namespace
