// The editor's filter on hostile content: nothing that runs or reaches out comes out, and a
// second pass changes nothing.
#include "HtmlSanitizer.h"

#include <QObject>

#include <gtest/gtest.h>

namespace {

struct Case {
    QString html;
    QString body; // what comes out, as the body's content
};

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

} // namespace
