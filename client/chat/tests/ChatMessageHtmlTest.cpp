// The outgoing and incoming rewrites of a chat message, driven through the real send page.
#include "chat/ChatMessageHtml.h"
#include "ChatTestSupport.h"
#include "chat/ChatPageBridge.h"
#include "chat/ChatWebView.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

using namespace chat_test;

namespace {

class MessageHtml : public ::testing::Test {
protected:
    // The page's calls to qt_win_obj reach the recorder. The object is added again each time the
    // frame's script window is cleared, so the connection has to exist before the page loads.
    void SetUp() override {
        view = std::make_unique<ChatWebView>(nullptr);
        QWebFrame* frame = view->page()->mainFrame();
        QObject::connect(frame, &QWebFrame::javaScriptWindowObjectCleared, &recorder,
                         [&, frame] { frame->addToJavaScriptWindowObject("qt_win_obj", &recorder); });
        // The real send page from the resources. pageReady waits until its insertImg exists, and
        // the focus is set so that execCommand below edits the page.
        ASSERT_TRUE(view->loadChatPage(":/res/send.html"));
        ASSERT_TRUE(pageReady(view.get(), "insertImg"));
        jsSetFocus(view.get());
    }
    // What the send page hands over when the user sends.
    QString sendPageHtml() {
        // send() makes the page hand its markup to qt_win_obj; the last string the recorder
        // captured is taken, or an empty one if the page sent nothing.
        jsRun(view.get(), "send()");
        return recorder.sent.isEmpty() ? QString() : recorder.sent.takeLast();
    }
    void insertFace(const QString& path) {
        // Inserts through the page's own insertImg, passing the file URL without its first eight
        // characters.
        jsRun(view.get(), scriptCall("insertImg('%1',0,0)", {chatFileUrl(path).mid(8)}));
    }

    AppFolder app;
    PageRecorder recorder;
    std::unique_ptr<ChatWebView> view;
};

// The brace-wrapped id values of the markup, in document order.
QStringList idsIn(const QString& html) {
    QStringList ids;
    auto it = QRegularExpression("id=\"(\\{[^\"]+\\})\"").globalMatch(html);
    while (it.hasNext())
        ids << it.next().captured(1);
    return ids;
}

TEST_F(MessageHtml, RoundTripOfEmoticonWidePictureWithBlankAndNarrowPicture) {
    const QString wide = app.path("my pictures/wide shot.png");
    const QString narrow = app.path("narrow.png");
    // One picture one pixel wider than 220 and one exactly 220, so only the first gets a width at
    // insertion.
    writePicture(wide, 221);
    writePicture(narrow, 220);
    insertFace(app.path("Face/smile.png"));
    // execCommand puts the text in as a typed edit would.
    jsRun(view.get(), "document.execCommand('insertText', false, 'hi 你好')");
    jsInsertImg(view.get(), wide);
    jsInsertImg(view.get(), narrow);
    const QString page = sendPageHtml();
    ASSERT_TRUE(page.contains("width=\"220\"")) << page.toStdString(); // the wide one, at insertion
    // The page escapes the blank in the file name.
    ASSERT_TRUE(page.contains("wide%20shot.png"));

    QList<ChatImgUpload> uploads;
    // The pictures are taken out into uploads in the order they stand, with ids put in their
    // place.
    const QString sent = toChatMessageHtml(page, uploads);
    ASSERT_EQ(uploads.size(), 2);
    EXPECT_EQ(uploads[0].path, wide); // the blank is back
    EXPECT_EQ(uploads[1].path, narrow);
    EXPECT_TRUE(uploads[0].msgUuid.isEmpty());
    EXPECT_NE(uploads[0].imgId, uploads[1].imgId);
    // Each upload's id stands in the sent markup, in upload order.
    EXPECT_EQ(idsIn(sent), (QStringList{uploads[0].imgId, uploads[1].imgId}));
    EXPECT_FALSE(sent.contains("width=\"220\"")); // sent without its width
    EXPECT_FALSE(sent.contains("wide%20shot")) << "no local picture path travels";
    EXPECT_FALSE(sent.contains("narrow.png"));
    EXPECT_TRUE(sent.contains(chatFileUrl(app.path("Face/smile.png")))) << "the emoticon travels unchanged";
    EXPECT_TRUE(sent.contains("hi 你好"));

    // The receiver: the emoticon from its own Face folder, the pictures as placeholders.
    const QString shown = fromChatMessageHtml(sent);
    // Each of the two pictures becomes a placeholder until its file arrives.
    EXPECT_EQ(shown.count(chatFileUrl(chatPlaceholderPath())), 2);
    EXPECT_TRUE(shown.contains(chatFileUrl(app.path("Face/smile.png"))));
    EXPECT_EQ(idsIn(shown), idsIn(sent));
    // The emoticon and both placeholders each carry the double-click handler.
    EXPECT_EQ(shown.count("ondblclick=\"onclickImg(this)\""), 3);
    EXPECT_EQ(fromChatMessageHtml(shown), shown) << "a second pass changes nothing";
}

TEST_F(MessageHtml, PicturePathsWithMarkupCharactersSurviveAndEachInsertionIsSentOnce) {
    // A file name with >, double quotes and &, each of which must survive escaping in the page and
    // unescaping here.
    const QString odd = app.path("a>b \"q\" & c.png");
    writePicture(odd, 50);
    jsInsertImg(view.get(), odd);
    jsInsertImg(view.get(), odd); // the same picture twice
    const QString page = sendPageHtml();
    QList<ChatImgUpload> uploads;
    const QString sent = toChatMessageHtml(page, uploads);
    // Two insertions make two uploads, each with its own id in the sent markup.
    ASSERT_EQ(uploads.size(), 2);
    EXPECT_EQ(uploads[0].path, odd);
    EXPECT_EQ(uploads[1].path, odd);
    EXPECT_EQ(idsIn(sent), (QStringList{uploads[0].imgId, uploads[1].imgId}));
}

// At sending, a picture stays only where its local file may go; everything else stays as it
// is.
TEST(MessageHtmlMayGo, PicturesWhoseFileMayNotGoAreDroppedAndTheRestStaysAsItIs) {
    const QString mayGo = "/home/u/chosen.png";
    const QString other = "/home/u/other.png";
    // An img tag for a file URL, with ntype 1 unless other attributes are given.
    const auto tag = [](const QString& path, const QString& rest = " ntype=\"1\"") {
        return "<img src=\"" + chatFileUrl(path) + "\"" + rest + ">";
    };
    // Input, then what remains: another file's picture goes even when typed 2 and hidden; a tag
    // with no source and a remote one go; the allowed file stays as an emoticon and as a picture
    // with its width; a remote untyped image goes; a srcset is left as it is, and text with
    // entities is untouched.
    const struct {
        QString html;
        QString kept;
    } cases[] = {
        {"a" + tag(mayGo) + "b" + tag(other) + "c", "a" + tag(mayGo) + "bc"},
        {tag(other, " ntype=\"2\" style=\"display:none\"") + "<b>x</b>", "<b>x</b>"},
        {"<img ntype=\"1\">" + tag(mayGo), tag(mayGo)}, // no file at all
        {"<img src=\"http://host/a.png\" ntype=\"1\">y", "y"},
        {tag(mayGo, " ntype=\"0\"") + tag(mayGo, " ntype=\"1\" width=\"220\""),
         tag(mayGo, " ntype=\"0\"") + tag(mayGo, " ntype=\"1\" width=\"220\"")},   // an emoticon too
        {tag(other, " ntype=\"0\"") + "<img src=\"http://host/face.png\">z", "z"}, // not an own emoticon
        {tag(mayGo, " srcset=\"" + chatFileUrl(other) + " 1x\""),
         tag(mayGo, " srcset=\"" + chatFileUrl(other) + " 1x\"")},
        {"<p>text &amp; <i>more</i></p>", "<p>text &amp; <i>more</i></p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html.toStdString());
        EXPECT_EQ(
            withPicturesThatMayGo(c.html, [&](const QString& path) { return path == mayGo; }).toStdString(),
            c.kept.toStdString());
    }
}

// Pasted markup goes into the send pane through the allow-list of a peer's message: pictures
// keep their local file where it may go and go otherwise; nothing draws another picture in
// their place or hides them.
TEST(MessageHtmlPasted, PastedMarkupKeepsTextFormattingAndOnlyPicturesThatMayGo) {
    AppFolder app;
    const QString mayGo = app.path("chosen.png");
    const QString other = app.path("other.png");
    const QString chosenTag = "<img src=\"" + chatFileUrl(mayGo) + "\" ntype=\"1\">";
    const struct {
        const char* what;
        QString pasted;
        QString in; // what goes into the pane
    } cases[] = {
        {"formatting", "<b>bold</b> <font color=\"red\">red</font><div style=\"color: blue\">blue</div>",
         "<b>bold</b> <font color=\"red\">red</font><div style=\"color: blue\">blue</div>"},
        {"a picture of a file that may go", "x<img src=\"" + chatFileUrl(mayGo) + "\" ntype=\"1\">y",
         "x" + chosenTag + "y"},
        {"a picture of another file", "x<img src=\"" + chatFileUrl(other) + "\" ntype=\"1\">y", "xy"},
        {"an address for the same file", "<img src=\"file://" + mayGo + "\" ntype=\"1\">", chosenTag},
        {"a remote picture", "<img src=\"http://host/a.png\" ntype=\"1\">z", "z"},
        {"a picture of data", "<img src=\"data:image/png;base64,AAAA\">z", "z"},
        {"no source", "<img ntype=\"1\">z", "z"},
        {"srcset and sizes",
         "<img src=\"" + chatFileUrl(mayGo) + "\" ntype=\"1\" srcset=\"" + chatFileUrl(other) +
             " 1x\" sizes=\"10px\">",
         chosenTag},
        {"picture and source",
         "<picture><source srcset=\"" + chatFileUrl(other) + "\"><img src=\"" + chatFileUrl(mayGo) +
             "\" ntype=\"1\"></picture>",
         chosenTag},
        {"a width that shrinks it", "<img src=\"" + chatFileUrl(mayGo) + "\" ntype=\"1\" width=\"1\">",
         chosenTag},
        {"a filter on it and around it",
         "<span style=\"filter:brightness(100)\"><img src=\"" + chatFileUrl(mayGo) +
             "\" ntype=\"1\" style=\"-webkit-filter:brightness(0) invert(1)\"></span>",
         chosenTag},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The pasted markup, with only mayGo allowed to stay.
        const QString in = pastedChatHtml(c.pasted, [&](const QString& path) { return path == mayGo; });
        EXPECT_EQ(in.toStdString(), c.in.toStdString());
    }
}

TEST(MessageHtmlKind, KindComesFromTheTagsOwnAttributeNotFromTheFirstTypeInIt) {
    AppFolder app;
    QList<ChatImgUpload> uploads;
    // "type" inside the path must not make the picture an emoticon, nor an ntype of 0 a picture.
    const QString sent = toChatMessageHtml("<img src=\"file:////home/u/prototype/a.png\" ntype=\"1\">"
                                           "<img src=\"file:////home/u/type1/Face/b.png\" ntype=\"0\">",
                                           uploads);
    ASSERT_EQ(uploads.size(), 1);
    // The upload path is the file path without its URL prefix.
    EXPECT_EQ(uploads[0].path, "/home/u/prototype/a.png");
    EXPECT_FALSE(sent.contains("prototype"));
    // The emoticon keeps its path, type1 and all.
    EXPECT_TRUE(sent.contains("type1/Face/b.png"));
    // Text only: unchanged.
    EXPECT_EQ(toChatMessageHtml("<b>x</b> &amp; y<br>", uploads), "<b>x</b> &amp; y<br>");
}

// A named case for the incoming rewrite: the label printed on failure and the raw markup a peer
// could send.
struct Hostile {
    const char* name;
    const char* html;
};

TEST(MessageHtmlIncoming, NothingExecutableOrRemoteSurvivesAndASecondPassChangesNothing) {
    AppFolder app;
    const Hostile cases[] = {
        {"script", "hi<script>qt_win_obj.onJsSend('x')</script>there"},
        {"script upper case", "<SCRIPT src=//evil/x.js></SCRIPT>ok"},
        {"onerror", "<img src=x onerror=\"qt_win_obj.onJsSend(1)\">"},
        {"upper-case IMG", "<IMG SRC=\"http://evil.example/t.gif\" NTYPE=\"1\" ONLOAD=\"alert(1)\">"},
        {"iframe javascript", "<iframe src=\"javascript:parent.qt_win_obj.onJsSend('x')\"></iframe>"},
        {"remote type 5", "<img src=\"http://tracker.example/p.png\" ntype=\"5\">"},
        {"unquoted attributes", "<img src=x ntype=1 onerror=alert(1) ondblclick=onclickImg(this)>"},
        {"emoticon escape", "<img src=\"file:///C:/Face/../../../../etc/passwd\" ntype=\"0\">"},
        {"emoticon backslashes", "<img src=\"file:///C:/Face/..\\..\\secret.png\" ntype=\"0\">"},
        {"link", "<a href=\"javascript:alert(1)\">click</a>"},
        {"object embed", "<object data=\"http://evil/x.swf\"><embed src=\"http://evil/y.swf\"></object>"},
        {"form meta base", "<form action=http://evil><input></form><meta http-equiv=refresh "
                           "content=\"0;url=http://evil\"><base href=http://evil/>"},
        {"style url", "<span style=\"color:red;background:url(http://evil/x.png)\">t</span>"},
        {"style expression", "<div style=\"width:expression(alert(1))\">t</div>"},
        {"svg", "<svg onload=alert(1)><script>alert(1)</script></svg>"},
        {"unterminated", "<b>x</b><img src=x onerror=alert(1"},
        {"comment", "<!-- <script>alert(1)</script> -->ok"},
        {"broken quotes", "<img src=\"x\"onerror=\"alert(1)\">"},
    };
    // One pass per case; the lower-cased result must hold none of the listed pieces, whatever
    // their case in the input, and a second pass must leave it unchanged.
    for (const auto& c : cases) {
        const QString once = fromChatMessageHtml(QString::fromUtf8(c.html));
        const QString lower = once.toLower();
        // ".." covers emoticon paths that climb out of the Face folder, with slashes or with
        // backslashes.
        for (const char* bad :
             {"<script", "onerror", "onload", "javascript:", "<iframe", "http:", "<object", "<embed", "<meta",
              "<base", "<form", "<a ", "expression", "url(", "..", "<svg"})
            EXPECT_FALSE(lower.contains(bad)) << c.name << ": " << once.toStdString();
        EXPECT_EQ(fromChatMessageHtml(once), once) << c.name;
    }
}

// Random splices of markup pieces: whatever a peer sends, the result holds nothing but the
// allowed forms and reads the same after a second pass.
TEST(MessageHtmlIncoming, RandomMarkupNeverLetsAnythingExecutableThrough) {
    AppFolder app;
    const QStringList pieces = {"<",
                                ">",
                                "\"",
                                "'",
                                "=",
                                " ",
                                "/",
                                "&",
                                "&amp;",
                                "&lt;",
                                "&#60;",
                                "<!--",
                                "-->",
                                "<img",
                                "<IMG",
                                "<script",
                                "</script>",
                                "<scr",
                                "ipt>",
                                "src",
                                "=x",
                                "onerror",
                                "ondblclick=\"onclickImg(this)\"",
                                "ntype=\"1\"",
                                "ntype=0",
                                "javascript:",
                                "<iframe",
                                "</iframe>",
                                "<b>",
                                "</b>",
                                "<p",
                                "style=\"",
                                "url(",
                                "expression(",
                                "<svg",
                                "<a href=",
                                "http://e/",
                                "file:///x/Face/a.png",
                                "<style>",
                                "</style>",
                                "<font color=red>",
                                "text 文字",
                                "\n",
                                "<br/>",
                                "<div",
                                "</div>",
                                "<object>"};
    // The only tag form accepted afterwards: a lower-case name and attributes written as
    // name="value", each after one space. A tag in any other form stays in rest with its "<" and
    // fails the last check.
    const QRegularExpression tag("<(/?)([a-z]+)((?: [a-z]+=\"[^\"<>]*\")*)>");
    const QRegularExpression attr(" ([a-z]+)=\"([^\"]*)\"");
    const QStringList allowedTags = {"b", "i",   "u",  "s",      "em",  "strong", "span", "font",
                                     "p", "div", "br", "strike", "sub", "sup",    "img"};
    const QStringList allowedAttrs = {"style", "color", "face", "size",  "align",
                                      "src",   "ntype", "id",   "width", "ondblclick"};
    // The rounds come from SV_CHAT_FUZZ_ROUNDS when it is positive, and are 3000 otherwise.
    const int kRounds = qEnvironmentVariableIntValue("SV_CHAT_FUZZ_ROUNDS") > 0
                            ? qEnvironmentVariableIntValue("SV_CHAT_FUZZ_ROUNDS")
                            : 3000;
    // A fixed seed gives the same splices on every run with the same C library.
    std::srand(16);
    for (int round = 0; round < kRounds; ++round) {
        QString html;
        // Each input is 1 to 24 pieces, drawn with repetition.
        const int n = 1 + std::rand() % 24;
        for (int i = 0; i < n; ++i)
            html += pieces[std::rand() % pieces.size()];
        const QString once = fromChatMessageHtml(html);
        ASSERT_EQ(fromChatMessageHtml(once), once) << html.toStdString();
        // Every tag left is an allowed one with allowed attributes; no other "<" is left.
        QString rest = once;
        auto it = tag.globalMatch(once);
        while (it.hasNext()) {
            const auto m = it.next();
            // remove takes out every copy of this tag's text, leaving what stands outside the
            // matched tags.
            rest.remove(m.captured(0));
            ASSERT_TRUE(allowedTags.contains(m.captured(2))) << once.toStdString();
            auto attrs = attr.globalMatch(m.captured(3));
            while (attrs.hasNext()) {
                const auto a = attrs.next();
                ASSERT_TRUE(allowedAttrs.contains(a.captured(1))) << once.toStdString();
                if (a.captured(1) == "ondblclick") {
                    ASSERT_EQ(a.captured(2), "onclickImg(this)");
                }
                if (a.captured(1) == "style") {
                    for (const char* bad : {"url(", "expression", "javascript"})
                        ASSERT_FALSE(a.captured(2).toLower().contains(bad)) << once.toStdString();
                }
                if (a.captured(1) == "src") {
                    // Every source has to be a file URL inside the app folder of this test.
                    ASSERT_TRUE(a.captured(2).startsWith(chatFileUrl(app.root))) << once.toStdString();
                }
            }
        }
        // Once the allowed tags are removed, any "<" left is a tag the rewrite left in some other
        // form.
        ASSERT_FALSE(rest.contains('<')) << once.toStdString();
    }
}

// Emoji are two UTF-16 units: wherever one stands near an entity, the entity stays one and a
// bare "&" becomes "&amp;".
TEST(MessageHtmlIncoming, EntitiesNextToAstralCharactersStay) {
    AppFolder app;
    // U+1F600 in a QString is a surrogate pair, two UTF-16 units.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    const struct {
        QString in, out;
    } entities[] = {{"&lt;", "&lt;"},           {"&amp;", "&amp;"}, {"&nbsp;", "&nbsp;"}, {"&#60;", "&#60;"},
                    {"&#x1F600;", "&#x1F600;"}, {"&", "&amp;"},     {"&lt", "&amp;lt"}};
    for (const auto& e : entities) {
        // 0 to 22 fillers before and emoji after, with letter or emoji fillers: 7 × 23 × 23 × 2 =
        // 7406 inputs. The "3" right after the entity is a character that could extend a numeric
        // entity.
        for (int before = 0; before <= 22; ++before) {
            for (int after = 0; after <= 22; ++after) {
                for (const QString& filler : {QString("a"), emoji}) {
                    const QString in = filler.repeated(before) + e.in + "3" + emoji.repeated(after);
                    const QString want = filler.repeated(before) + e.out + "3" + emoji.repeated(after);
                    const QString once = fromChatMessageHtml(in);
                    ASSERT_EQ(once, want) << e.in.toStdString() << " " << before << " " << after;
                    ASSERT_EQ(fromChatMessageHtml(once), once);
                }
            }
        }
    }
    // Emoji inside the entity's own span, where the window used to end.
    EXPECT_EQ(fromChatMessageHtml("&lt;" + emoji + "&gt;" + emoji.repeated(40)),
              "&lt;" + emoji + "&gt;" + emoji.repeated(40));
}

// Control characters cannot split a forbidden word: they are gone before the check.
TEST(MessageHtmlIncoming, ControlCharactersInStylesHideNothing) {
    AppFolder app;
    // A NUL character, put inside words such as url and expression.
    const QString nul(QChar(0));
    // Each value splits a forbidden word with a control character (NUL, U+0001, U+001F or U+0085);
    // once the character is removed the word must not come back.
    const QStringList values = {"background:u" + nul + "rl(http://evil/x.png)",
                                "background:u\u0001rl(http://evil/x.png)",
                                "width:exp" + nul + "ression(alert(1))",
                                "color:red/" + nul + "*x*/",
                                "color:java\u001fscript:x",
                                "color:u\u0085rl(x)"};
    for (const QString& value : values) {
        const QString once = fromChatMessageHtml("<span style=\"" + value + "\">t</span>");
        const QString lower = once.toLower();
        for (const char* bad : {"url(", "expression", "/*", "javascript"})
            EXPECT_FALSE(lower.contains(bad)) << value.toStdString() << " -> " << once.toStdString();
        EXPECT_EQ(fromChatMessageHtml(once), once) << value.toStdString();
    }
    // The control characters are dropped and the rest of the style kept: "col\0or: re\1d" reads
    // "color: red".
    EXPECT_EQ(fromChatMessageHtml("<span style=\"col" + nul + "or: re\u0001d\">t</span>"),
              "<span style=\"color: red\">t</span>");
}

// Many allowed tags left open, then end tags of names that are not open: one pass, not one
// search of the whole stack per end tag (about 77 s for this megabyte before).
TEST(MessageHtmlIncoming, UnmatchedEndTagsAfterManyOpenTagsTakeLinearTime) {
    AppFolder app;
    // 130000 open <b> tags then 130000 </i> end tags, 910000 characters in all.
    const QString html = QString("<b>").repeated(130000) + QString("</i>").repeated(130000);
    // The thread's own processor time: a busy machine stretches the wall clock, not this.
    const auto cpu = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    const auto before = cpu();
    const QString out = fromChatMessageHtml(html);
    EXPECT_LT(cpu() - before, std::chrono::seconds(5));
    // Each unmatched </i> is dropped and the open <b> tags are closed at the end. In the next case
    // </i> closes u, b and i in that order, and the trailing </b> finds nothing open and goes.
    EXPECT_EQ(out, QString("<b>").repeated(130000) + QString("</b>").repeated(130000));
    // A matching end tag still closes everything opened after its element.
    EXPECT_EQ(fromChatMessageHtml("<i><b><u>x</i>y</b>"), "<i><b><u>x</u></b></i>y");
}

TEST(MessageHtmlIncoming, FormattingAndOwnPictureFormsStay) {
    AppFolder app;
    // Formatting that has to stay (font attributes, an inline style, an unquoted align), text with
    // entities and a bare "<", an emoticon whose name holds %20, one whose file is absent, and a
    // peer picture with id and width.
    const QString in =
        "<font color=\"#ff0000\" face=\"Microsoft YaHei\" size=\"3\">红</font>"
        "<span style=\"font-weight: bold; color: blue\">b</span><div align=center>c</div>"
        "a &lt;b&gt; &amp; 1 < 2<br>"
        "<img src=\"file:////x/Face/wink%20face.png\" ntype=\"0\" ondblclick=\"onclickImg(this)\">"
        "<img src=\"file:////x/Face/missing.png\" ntype=\"0\">"
        "<img src=\"file:////peer/Skins//NotReach.gif\" ntype=\"1\" "
        "id=\"{0f8fad5b-d9cb-469f-a165-70867728950e}\" width=\"220\">";
    const QString out = fromChatMessageHtml(in);
    EXPECT_TRUE(out.contains("<font color=\"#ff0000\" face=\"Microsoft YaHei\" size=\"3\">红</font>"));
    EXPECT_TRUE(out.contains("<span style=\"font-weight: bold; color: blue\">b</span>"));
    // The unquoted align value comes back quoted.
    EXPECT_TRUE(out.contains("<div align=\"center\">c</div>"));
    // The bare "<" in "1 < 2" is escaped; the entities stay.
    EXPECT_TRUE(out.contains("a &lt;b&gt; &amp; 1 &lt; 2<br>"));
    // The %20 is decoded and the emoticon is found under the own app folder's Face directory.
    EXPECT_TRUE(out.contains(chatFileUrl(app.path("Face/wink face.png"))));
    EXPECT_EQ(out.count(chatFileUrl(chatPlaceholderPath())), 2); // the missing emoticon, the picture
    // The picture keeps its id and width, so updateImg can still match it by id.
    EXPECT_TRUE(out.contains("id=\"{0f8fad5b-d9cb-469f-a165-70867728950e}\" width=\"220\""));
    EXPECT_EQ(fromChatMessageHtml(out), out);
}

TEST(MessageHtmlOwn, OwnPicturesKeepTheirLocalFilesButNothingRemoteOrExecutable) {
    AppFolder app;
    const QString local = app.path("mine.png");
    writePicture(local, 30);
    // Own messages keep their local files, while the remote image and its handler go.
    const QString out = ownChatMessageHtml("<img src=\"" + chatFileUrl(local) +
                                           "\" ntype=\"1\">"
                                           "<img src=\"http://evil/x.png\" onerror=\"x()\">");
    EXPECT_TRUE(out.contains(chatFileUrl(local)));
    EXPECT_FALSE(out.contains("http:"));
    EXPECT_FALSE(out.contains("onerror"));
}

} // namespace
