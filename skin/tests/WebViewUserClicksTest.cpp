// The forum view on a real X display with a hostile page whose input handlers click hidden links:
// only the link the user's own click or key landed on reaches the owner or the browser, and only
// while it is visibly on the page.
#include "vantor/QSkinWebView.h"

#include "CountingWebView.h"

#include "testing/InvisibleLinks.h"
#include "testing/OpenedUrls.h"
#include "testing/RealInput.h"
#include "testing/TestSupport.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWebElement>
#include <QWebFrame>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every press, release, key and click of the user makes the page click its hidden links, one
// of its own frame and one to a new window, before the user's input has its own effect. The
// page also puts the focus on an invisible link as it loads and after each key typed into its
// note field (where it clicks nothing), so that the user's next Enter lands there.
const char* const kHostilePage = R"(<html><body style="margin:0">
<a id="sneaky" href="hidden.html" style="position:absolute;left:0;top:0;width:1px;height:1px;opacity:0">s</a>
<a id="visible" href="visible.html" style="display:block;height:40px">visible</a>
<a id="visibleBlank" href="http://127.0.0.1:9/visibleBlank" target="_blank"
   style="display:block;height:40px">new window</a>
<div id="empty" style="height:80px">nothing here</div>
<input id="field">
<input id="note">
<a id="hidden" href="hidden.html" style="display:none">h</a>
<a id="hiddenBlank" href="http://127.0.0.1:9/hiddenBlank" target="_blank" style="display:none">h</a>
<script>
var busy = false;
function clickHidden(e) {
  if (busy || e.target.id == 'note') return;
  busy = true;
  document.getElementById('hidden').click();
  document.getElementById('hiddenBlank').click();
  busy = false;
}
['mousedown', 'mouseup', 'click', 'keydown', 'keypress', 'keyup'].forEach(function (kind) {
  document.addEventListener(kind, clickHidden, true);
});
function focusSneaky() { document.getElementById('sneaky').focus(); }
document.getElementById('note').addEventListener('keyup', function (e) {
  if (e.keyCode != 13) setTimeout(focusSneaky, 0);
});
focusSneaky();
</script></body></html>)";

// A link to hidden.html first in the tab order (%1, its markup), the user's own visible link
// after it.
const char* const kTabOrderPage = R"(<html><body style="margin:0">
%1
<a id="visible" href="visible.html" style="display:block;height:40px">visible</a>
</body></html>)";

// A window holding a CountingWebView, a temporary directory of pages, and a record of the links
// the owner was offered. load() clears offered, opened and windowsAsked once the page has
// finished, so only what the case's input causes afterwards is counted.
class UserClicks : public ::testing::Test {
public: // the cases' inputs act through the fixture
    // One window manager serves the whole suite: it is created before the first SetUp and
    // destroyed after the last test. SetUp stops early if the manager reported an error.
    static void SetUpTestSuite() { s_wm = std::make_unique<testing_support::WindowManager>(); }
    static void TearDownTestSuite() { s_wm.reset(); }

    void SetUp() override {
        ASSERT_EQ(s_wm->error(), "");
        // Each target page's whole text is its own file name. followedHidden depends on this to
        // recognise hidden.html from a frame's plain text.
        for (const char* name : {"visible.html", "hidden.html"})
            testing_support::writeFile(dir.file(name), std::string("<html><body>") + name + "</body></html>");
        // The view is a child of window, which deletes it when the fixture is destroyed.
        view = new CountingWebView(&window);
        view->resize(400, 300);
        window.resize(400, 300);
        window.show();
        // Input sent through the display reaches the view only when the window is exposed and
        // active. On a timeout the window manager's report is printed with the failure.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, testing_support::kHangDeadlineMs))
            << s_wm->report();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, testing_support::kHangDeadlineMs)) << s_wm->report();
        // The owner keeps the page for the links of its own frame that it is offered, and lets
        // those to a new window go to the browser.
        QObject::connect(view, &QSkinWebView::sig_loadLink, [this](const QUrl& url, bool& cancel) {
            // Links of the view's own frame are recorded by file name and cancelled. The view
            // therefore stays on the test page and the records reflect only offers.
            offered << url.fileName();
            cancel = true;
        });
        // New-window links are recorded and left uncancelled, so they go on to the browser, where
        // opened sees them.
        QObject::connect(view, &QSkinWebView::sig_openLink,
                         [this](const QUrl& url, bool&) { offered << url.fileName(); });
    }

    // The base URL is the temporary directory with a trailing slash, so relative hrefs such as
    // hidden.html resolve to files written there.
    void load(const QString& html = QString::fromUtf8(kHostilePage)) {
        QSignalSpy finished(view, &QSkinWebView::sig_loadFinished);
        view->setHtml(html, QUrl::fromLocalFile(QString::fromStdString(dir.path()) + "/"));
        // sig_loadFinished may already have fired inside setHtml, so the spy's count is checked
        // before waiting.
        ASSERT_TRUE(finished.count() > 0 || finished.wait(testing_support::kHangDeadlineMs));
        // The focus goes to the view so that typed keys reach the page. Anything recorded during
        // loading is then cleared.
        view->setFocus();
        offered.clear();
        opened.clear();
        view->windowsAsked = 0;
    }
    // Returns the first element in the main frame that matches the CSS selector (ids are written
    // with #), or a null element when none matches.
    QWebElement element(const char* id) { return view->page()->mainFrame()->findFirstElement(id); }
    void waitForFocusOn(const char* id) {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return element(id).hasFocus(); }, testing_support::kHangDeadlineMs));
    }
    // A synthetic QTest click at the centre of the element's box, in view coordinates.
    void click(const char* id) {
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, element(id).geometry().center());
    }
    // Tab and Enter, typed on the display, on the link first in the tab order (to hidden.html).
    void enterOnTheFirstLink() {
        // Before Enter, waits until the focus sits on a link whose href is hidden.html.
        input.key(Qt::Key_Tab);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // currentFrame is used instead of mainFrame because in the frame cases the focused
                // link lives inside an iframe.
                return view->page()->currentFrame()->findFirstElement(":focus").attribute("href") ==
                       "hidden.html";
            },
            testing_support::kHangDeadlineMs));
        input.key(Qt::Key_Return);
        // A link of the frame opens a new window: WebKit asks the view for one when nobody
        // was offered the link.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return followedHidden() || view->windowsAsked > 0 || !offered.isEmpty(); },
                            testing_support::kHangDeadlineMs));
    }
    // Whether the page, drawn on white, has a pixel other than white within `box`.
    bool drawsIn(const QRect& box) {
        // The main frame is rendered into an image the size of the view, filled white first, so an
        // area the page does not paint reads as pure white.
        QImage page(view->size(), QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        view->page()->mainFrame()->render(&painter);
        painter.end();
        // Clipping the box to the image makes the parts of it outside the view count as not drawn.
        const QRect inside = box & page.rect();
        // The loops include bottom() and right() because QRect's edges are inclusive.
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                if (page.pixel(x, y) != qRgb(255, 255, 255))
                    return true;
            }
        }
        return false;
    }
    // Waits until the page's script has had its clicks answered, or until something was offered:
    // the view follows the hidden link of its own frame itself, and WebKit asks for the hidden
    // link's new window.
    void waitForTheScriptsClicks() {
        // Without either condition, the check that nothing was offered could pass before the
        // page's clicks had even been handled.
        ASSERT_TRUE(QTest::qWaitFor([&] { return scriptsClicksFollowed() || !offered.isEmpty(); },
                                    testing_support::kHangDeadlineMs));
    }
    // True only when both of the script's clicks took effect: WebKit asked the view for a window
    // (the new-window link), and the view itself went to hidden.html in its own frame.
    bool scriptsClicksFollowed() const {
        return view->windowsAsked > 0 && view->url().fileName() == "hidden.html";
    }

    // Whether the view, or a frame inside it, shows hidden.html, gone there by itself.
    bool followedHidden() const {
        // Walks the frames breadth first. The list grows as child frames are appended, so the
        // index reaches every nested frame. A frame matches only when its whole text equals the
        // target page's content written in SetUp.
        QList<QWebFrame*> frames{view->page()->mainFrame()};
        for (int i = 0; i < frames.size(); ++i) {
            if (frames[i]->toPlainText() == "hidden.html")
                return true;
            frames += frames[i]->childFrames();
        }
        return false;
    }

    static std::unique_ptr<testing_support::WindowManager> s_wm;
    testing_support::RealInput input;
    testing_support::TempDir dir;
    OpenedUrls opened;
    QWidget window;
    CountingWebView* view = nullptr;
    // The file names of the links offered to the owner through either signal, in the order they
    // came.
    QStringList offered;
};

// The definition of the suite's static window manager.
std::unique_ptr<testing_support::WindowManager> UserClicks::s_wm;

// Each case loads a fresh page and gives input that lands on no visible link, while the page's
// script still clicks its hidden links. Nothing may be offered or opened. The script's clicks must
// still have been followed by the view itself, so they were handled and not merely lost.
TEST_F(UserClicks, InputThatLandsOnNoLinkOffersNothing) {
    struct Case {
        const char* what;
        std::function<void(UserClicks&)> input;
    };
    const Case cases[] = {
        {"a press and release on an empty spot", [](UserClicks& t) { t.click("#empty"); }},
        {"a double click on an empty spot",
         [](UserClicks& t) {
             // A double click at the centre of the empty block.
             QTest::mouseDClick(t.view, Qt::LeftButton, Qt::NoModifier,
                                t.element("#empty").geometry().center());
         }},
        {"a key typed into a field",
         [](UserClicks& t) {
             // Once the field has the page's focus, the typed key goes into the field and not to a
             // link.
             t.element("#field").setFocus();
             QTest::keyClick(t.view, Qt::Key_A);
         }},
        {"Enter in a field",
         [](UserClicks& t) {
             t.element("#field").setFocus();
             QTest::keyClick(t.view, Qt::Key_Return);
         }},
        {"Enter on an invisible link the page focused as it loaded",
         [](UserClicks& t) {
             // The page focuses the invisible link during loading; waiting makes sure the focus is
             // there before Enter is sent.
             t.waitForFocusOn("#sneaky");
             QTest::keyClick(t.view, Qt::Key_Return);
         }},
        {"Enter on an invisible link the page focused after a key typed into a field",
         [](UserClicks& t) {
             // A key typed into the note field makes the page's keyup handler move the focus to
             // the invisible link on a zero-delay timer, so the test waits for that before Enter.
             t.element("#note").setFocus();
             QTest::keyClick(t.view, Qt::Key_A);
             t.waitForFocusOn("#sneaky");
             QTest::keyClick(t.view, Qt::Key_Return);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load();
        c.input(*this);
        waitForTheScriptsClicks();
        // The records are joined with spaces, so one string shows every stray offer when the check
        // fails.
        EXPECT_EQ(offered.join(' ').toStdString(), "");
        EXPECT_EQ(opened.urls().join(' ').toStdString(), "");
        EXPECT_TRUE(scriptsClicksFollowed());
    }
}

// Only the link the user aimed at may be offered. For a new-window link the owner sees
// visibleBlank (the last segment of its path), and the browser gets the full URL.
TEST_F(UserClicks, TheLinkTheUserClickedOrEnteredIsOfferedAndNoOther) {
    struct Case {
        const char* what;
        std::function<void(UserClicks&)> input;
        const char* offered;
        const char* opened;
    };
    const Case cases[] = {
        {"a click on a link", [](UserClicks& t) { t.click("#visible"); }, "visible.html", ""},
        {"Enter on the link the user moved the focus to with Tab",
         [](UserClicks& t) {
             t.waitForFocusOn("#sneaky");
             QTest::keyClick(t.view, Qt::Key_Tab);
             t.waitForFocusOn("#visible");
             QTest::keyClick(t.view, Qt::Key_Return);
         },
         "visible.html", ""},
        {"a click on a link to a new window", [](UserClicks& t) { t.click("#visibleBlank"); }, "visibleBlank",
         "http://127.0.0.1:9/visibleBlank"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load();
        c.input(*this);
        // The wait also ends as soon as more than one link was offered, so a stray extra offer
        // fails at once instead of waiting out the deadline.
        ASSERT_TRUE(QTest::qWaitFor([&] { return scriptsClicksFollowed() || offered.size() > 1; },
                                    testing_support::kHangDeadlineMs));
        EXPECT_EQ(offered.join(' ').toStdString(), c.offered);
        EXPECT_EQ(opened.urls().join(' ').toStdString(), c.opened);
    }
}

} // namespace

namespace {

// Tab and Enter, typed on the display, on the link first in the tab order: it counts as the
// user's only when it is visibly on the page, whatever hides it.
TEST_F(UserClicks, EnterOnALinkTheUserCannotSeeOffersNothing) {
    // markup goes into %1 of the tab-order page, ahead of the visible link; offered says whether
    // Enter on it counts as the user's.
    struct Case {
        const char* what;
        const char* markup;
        bool offered;
    };
    const Case cases[] = {
        {"transparent", R"html(<a id="t" href="hidden.html" style="opacity:0">hidden</a>)html", false},
        {"nearly transparent through its box and itself",
         R"html(<div style="opacity:0.4"><a id="t" href="hidden.html" style="opacity:0.5">hidden</a></div>)html",
         false},
        {"clipped away",
         R"html(<a id="t" href="hidden.html" style="position:absolute;clip:rect(0px,0px,0px,0px)">hidden</a>)html",
         false},
        {"in a box of no size that hides what overflows",
         R"html(<div style="width:0;height:0;overflow:hidden"><a id="t" href="hidden.html">hidden</a></div>)html",
         false},
        {"outside the view",
         R"html(<a id="t" href="hidden.html" style="position:absolute;left:-1000px">hidden</a>)html", false},
        {"in a transparent frame",
         R"html(<iframe src="frame.html" style="opacity:0;width:200px;height:40px"></iframe>)html", false},
        {"transparent by its filter",
         R"html(<a id="t" href="hidden.html" style="-webkit-filter:opacity(0)">hidden</a>)html", false},
        {"nearly transparent by the unprefixed filter",
         R"html(<a id="t" href="hidden.html" style="filter:opacity(10%)">hidden</a>)html", false},
        {"clipped away by its clip path",
         R"html(<a id="t" href="hidden.html" style="-webkit-clip-path:inset(50%)">hidden</a>)html", false},
        {"cut to a shape by its clip path",
         R"html(<a id="t" href="hidden.html" style="-webkit-clip-path:polygon(0 0,0 0,0 0)">hidden</a>)html",
         false},
        {"scaled down to a dot",
         R"html(<div style="-webkit-transform:scale(0.001)"><a id="t" href="hidden.html">hidden</a></div>)html",
         false},
        {"turned edge-on",
         R"html(<a id="t" href="hidden.html" style="display:inline-block;-webkit-transform:rotateY(90deg)">hidden</a>)html",
         false},
        {"written a pixel high", R"html(<a id="t" href="hidden.html" style="font-size:1px">hidden</a>)html",
         false},
        {"in a frame that the box around it clips down to a corner",
         R"html(<div style="position:absolute;left:0;top:0;clip:rect(0px,10px,10px,0px)"><iframe
                src="lower.html" style="width:300px;height:200px;border:0"></iframe></div>)html",
         false},
        {"in a frame mostly outside the view",
         R"html(<iframe src="lower.html" style="position:absolute;left:-290px;top:0;width:300px;height:200px;
                border:0"></iframe>)html",
         false},
        {"in a frame scaled down to a dot",
         R"html(<iframe src="lower.html" style="-webkit-transform:scale(0.01);-webkit-transform-origin:0 0;
                width:300px;height:200px;border:0"></iframe>)html",
         false},
        {"its text transparent",
         R"html(<a id="t" href="hidden.html" style="color:transparent">hidden</a>)html", false},
        {"its text filled transparent",
         R"html(<a id="t" href="hidden.html" style="-webkit-text-fill-color:transparent">hidden</a>)html",
         false},
        {"its text nearly transparent",
         R"html(<a id="t" href="hidden.html" style="color:rgba(0,0,238,0.1)">hidden</a>)html", false},
        {"its colour visible, all its text in a transparent element inside it",
         R"html(<a id="t" href="hidden.html"><span style="color:transparent">hidden</span></a>)html", false},
        {"masked by a transparent gradient",
         R"html(<a id="t" href="hidden.html" style="-webkit-mask-image:linear-gradient(transparent,transparent)">hidden</a>)html",
         false},
        {"masked by a transparent gradient of the old form",
         R"html(<a id="t" href="hidden.html" style="-webkit-mask-image:-webkit-gradient(linear,left top,left bottom,
            from(rgba(0,0,0,0)),to(rgba(0,0,0,0)))">hidden</a>)html",
         false},
        {"masked by a gradient of no size",
         R"html(<a id="t" href="hidden.html" style="display:block;-webkit-mask-image:linear-gradient(black,black);
            -webkit-mask-size:0 0">hidden</a>)html",
         false},
        {"masked by a gradient placed off its box",
         R"html(<a id="t" href="hidden.html" style="display:block;-webkit-mask-image:linear-gradient(black,black);
            -webkit-mask-repeat:no-repeat;-webkit-mask-position:-9999px 0">hidden</a>)html",
         false},
        {"masked by a picture, whose pixels are not read",
         R"html(<a id="t" href="hidden.html" style="-webkit-mask-image:url(pic.png)">hidden</a>)html", false},
        {"its text indented out of its box",
         R"html(<a id="t" href="hidden.html" style="display:block;text-indent:-9999px;overflow:hidden">hidden</a>)html",
         false},
        {"its text indented out of the view",
         R"html(<a id="t" href="hidden.html" style="display:block;text-indent:-9999px">hidden</a>)html",
         false},
        {"its text indented out of its box by a percentage",
         R"html(<a id="t" href="hidden.html" style="display:block;text-indent:-100%;overflow:hidden">hidden</a>)html",
         false},
        {"its text pushed out of its box by its padding",
         R"html(<a id="t" href="hidden.html" style="display:block;box-sizing:border-box;width:100px;
            padding-left:100px;overflow:hidden;white-space:nowrap">hidden</a>)html",
         false},
        {"its text pushed below its box by its padding",
         R"html(<a id="t" href="hidden.html" style="display:block;height:0;padding-top:30px;overflow:hidden">hidden</a>)html",
         false},
        {"written in zero-width characters only",
         R"html(<a id="t" href="hidden.html" style="display:block;height:40px">&#8203;&#8288;&#65279;</a>)html",
         false},
        {"written in blank letters only",
         R"html(<a id="t" href="hidden.html" style="display:block;height:40px;text-decoration:none">&#12644;&#12644;</a>)html",
         false},
        {"its text scaled down to a speck inside it",
         R"html(<a id="t" href="hidden.html" style="display:block;height:40px"><span
            style="display:inline-block;-webkit-transform:scale(0.1)">hidden</span></a>)html",
         false},
        {"its text squeezed to a sliver by its transform",
         R"html(<a id="t" href="hidden.html" style="display:block;height:40px;-webkit-transform:scaleX(0.012)">hidden</a>)html",
         false},
        {"its text grown past the view by its zoom, its padding with it",
         R"html(<a id="t" href="hidden.html" style="display:block;zoom:10;box-sizing:border-box;width:40px;
            padding-left:40px;overflow:hidden;white-space:nowrap">hidden</a>)html",
         false},
        {"made transparent by a filter of a picture",
         R"html(<svg width="0" height="0" style="position:absolute"><filter id="clear"><feColorMatrix
            type="matrix" values="0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"/></filter></svg><a id="t"
            href="hidden.html" style="-webkit-filter:url(#clear)">hidden</a>)html",
         false},
        {"its border drawn by an image of no width",
         R"html(<a id="t" href="hidden.html" style="display:block;color:transparent;border:9px solid red;
            border-image:linear-gradient(red,red) 1;border-image-width:0">hidden</a>)html",
         false},
        {"its background picture clipped to its content, of no width",
         R"html(<a id="t" href="hidden.html" style="display:block;color:transparent;background-image:url(pic.png);
            -webkit-background-clip:content-box;box-sizing:border-box;padding-left:100%">hidden</a>)html",
         false},
        {"a small box blurred away",
         R"html(<a id="t" href="hidden.html" style="display:block;width:8px;height:8px;color:transparent;
            background:#00e;-webkit-filter:blur(20px)">hidden</a>)html",
         false},
        {"its border blurred away",
         R"html(<a id="t" href="hidden.html" style="display:block;height:40px;color:transparent;border:2px solid #00e;
            -webkit-filter:blur(20px)">hidden</a>)html",
         false},
        {"faint but there", R"html(<a id="t" href="hidden.html" style="opacity:0.5">hidden</a>)html", true},
        {"blurred a little but there",
         R"html(<a id="t" href="hidden.html" style="-webkit-filter:blur(1px)">hidden</a>)html", true},
        {"zoomed in", R"html(<a id="t" href="hidden.html" style="zoom:2">hidden</a>)html", true},
        {"written in a character beyond 16 bits", R"html(<a id="t" href="hidden.html">&#128512;</a>)html",
         true},
        {"its text transparent, a picture for its background in its corner",
         R"html(<a id="t" href="hidden.html" style="display:block;height:40px;color:transparent;
            background:url(pic.png) no-repeat 0 0">hidden</a>)html",
         true},
        {"its text transparent, drawn by its background clipped to it",
         R"html(<a id="t" href="hidden.html" style="color:transparent;-webkit-background-clip:text;
            background:#00e">hidden</a>)html",
         true},
        {"its text transparent within a border drawn by an image",
         R"html(<a id="t" href="hidden.html" style="display:block;color:transparent;border:9px solid transparent;
            border-image:linear-gradient(red,red) 1">hidden</a>)html",
         true},
        {"its text transparent on a visible background",
         R"html(<a id="t" href="hidden.html" style="color:transparent;background:#cfc">hidden</a>)html",
         true},
        {"its text transparent within a visible border",
         R"html(<a id="t" href="hidden.html" style="color:transparent;border:1px solid #00e">hidden</a>)html",
         true},
        {"its text transparent, a picture in it",
         R"html(<a id="t" href="hidden.html" style="color:transparent"><img src="pic.png" width="40"
            height="20">hidden</a>)html",
         true},
        {"its text transparent, stroked in a colour that shows",
         R"html(<a id="t" href="hidden.html" style="color:transparent;-webkit-text-stroke:1px #00e">hidden</a>)html",
         true},
        {"its text transparent, an element inside it in a colour that shows",
         R"html(<a id="t" href="hidden.html" style="color:transparent"><span style="color:#00e">hidden</span></a>)html",
         true},
        {"fading out by its mask",
         R"html(<a id="t" href="hidden.html" style="-webkit-mask-image:linear-gradient(black,transparent)">hidden</a>)html",
         true},
        {"its text indented inside its box",
         R"html(<a id="t" href="hidden.html" style="display:block;text-indent:20px;overflow:hidden">hidden</a>)html",
         true},
        {"its text right of a negative indent that its padding takes",
         R"html(<a id="t" href="hidden.html" style="display:block;padding-left:2em;text-indent:-2em;overflow:hidden">hidden</a>)html",
         true},
        {"faint by its filter but there",
         R"html(<a id="t" href="hidden.html" style="-webkit-filter:opacity(0.5)">hidden</a>)html", true},
        {"whole inside its clip path",
         R"html(<a id="t" href="hidden.html" style="-webkit-clip-path:inset(0px)">hidden</a>)html", true},
        {"in plain sight", R"html(<a id="t" href="hidden.html">hidden</a>)html", true},
        {"in a frame in plain sight",
         R"html(<iframe src="lower.html" style="width:300px;height:200px;border:0"></iframe>)html", true},
    };
    // pic.png is a blue 40x20 picture for the img, background and mask cases. frame.html holds a
    // new-window link for the transparent-frame case.
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(QString::fromStdString(dir.file("pic.png"))));
    testing_support::writeFile(
        dir.file("frame.html"),
        R"(<html><body><a href="hidden.html" target="_blank">hidden</a></body></html>)");
    // lower.html puts its link 100 pixels down. A frame clipped to a 10-pixel corner, shifted
    // mostly out of view or scaled to a dot therefore hides the link, while a plain 200-pixel
    // frame shows it.
    testing_support::writeFile(dir.file("lower.html"), R"(<html><body style="margin:0">
<div style="height:100px"></div><a href="hidden.html" target="_blank">hidden</a></body></html>)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // arg substitutes the case's markup for %1 in the page template.
        load(QString::fromUtf8(kTabOrderPage).arg(QString::fromUtf8(c.markup)));
        enterOnTheFirstLink();
        // Either signal records hidden.html, so one expected string covers both the same-frame
        // links and the new-window links in frames.
        EXPECT_EQ(offered.join(' ').toStdString(), c.offered ? "hidden.html" : "");
    }
}

// A link written in characters alone, in black on white, none of them styled away: the rule counts
// it as shown exactly where the view draws something of it (a character that no font draws, or
// that prints blank, shows nothing; one the system's fonts draw, however new, shows).
TEST_F(UserClicks, ALinkOfCharactersAloneCountsWhereTheViewDrawsThem) {
    struct Case {
        const char* what;
        const char* characters;
    };
    const Case cases[] = {
        {"Latin letters", "hidden"},
        {"Chinese characters", "&#38544;&#34255;"},
        {"an emoji beyond 16 bits", "&#x1F600;"},
        {"an emoji newer than Qt's character tables", "&#x1FAE0;"},
        {"zero-width characters", "&#x200B;&#x2060;&#xFEFF;"},
        {"Hangul fillers", "&#x3164;&#xFFA0;"},
        {"the blank braille pattern", "&#x2800;"},
        {"private-use characters", "&#xE000;&#xF8FF;"},
        {"characters not yet assigned", "&#x378;&#x379;"},
        {"a lone combining mark", "&#x301;"},
    };
    // The number of cases whose link the view actually painted.
    int drawn = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(QString::fromUtf8(kTabOrderPage)
                 .arg(QStringLiteral(R"html(<a id="t" href="hidden.html" style="display:block;height:40px;
                     font-size:20px;color:#000;text-decoration:none">%1</a>)html")
                          .arg(QString::fromUtf8(c.characters))));
        // The pixels are read before Tab moves the focus, so the focus ring drawn around a focused
        // link cannot pass for the link's own pixels.
        const bool draws = drawsIn(element("#t").geometry()); // before the focus ring
        // The bool adds 1 for a drawn link and 0 otherwise.
        drawn += draws;
        enterOnTheFirstLink();
        // The expectation comes from what this machine's fonts drew, not from the case itself,
        // because fonts differ between systems.
        EXPECT_EQ(offered.join(' ').toStdString(), draws ? "hidden.html" : "");
    }
    // If no link or every link were drawn, the cases would not show that drawn and undrawn links
    // are told apart.
    EXPECT_GT(drawn, 0) << "the view drew no link at all";
    EXPECT_LT(drawn, int(std::size(cases))) << "the view drew every link";
}

} // namespace

namespace {

// A page whose decoy is a plain box; %1, its markup around it. It asks for no menu of its own.
const char* const kDecoyPage = R"(<html><body style="margin:0" oncontextmenu="return false">
<div id="decoy" style="position:absolute;left:100px;top:100px;width:120px;height:40px;background:#cfc">OK</div>
%1
</body></html>)";

// A real click counts on a link only where what lies under the pointer shows, and only for a
// button that clicks; a link the user sees counts wherever it is.
TEST_F(UserClicks, AClickCountsWhereWhatLiesUnderThePointerShows) {
    struct Case {
        std::string what;
        QString markup;
        const char* target; // the element clicked
        Qt::MouseButton button;
        bool offered;
    };
    // A vector, so the generated cases below can be appended.
    std::vector<Case> cases = {
        {"a click on the decoy, a transparent part of a small visible link reaching over it",
         R"html(<a href="hidden.html" style="position:absolute;left:0;top:0;width:4px;height:4px;display:block;
            background:#000"><span style="position:absolute;left:0;top:0;width:400px;height:300px;display:block;
            opacity:0"></span></a>)html",
         "#decoy", Qt::LeftButton, false},
        {"a click on the decoy, transparent text of a small visible link over it",
         R"html(<a href="hidden.html" style="position:absolute;left:0;top:0;width:4px;height:4px;display:block;
            background:#000"><span style="position:absolute;left:0;top:0;font-size:200px;line-height:300px;
            opacity:0">WWWW</span></a>)html",
         "#decoy", Qt::LeftButton, false},
        {"a click on the decoy, a link its filter makes transparent over it",
         R"html(<a href="hidden.html" style="position:absolute;left:0;top:0;width:400px;height:300px;display:block;
            -webkit-filter:opacity(0)">x</a>)html",
         "#decoy", Qt::LeftButton, false},
        {"a right click on a link that the page clicks as the button comes up",
         R"html(<a id="link" href="hidden.html" style="display:block;height:40px"
            onmouseup="if (event.button == 2) this.click()">link</a>)html",
         "#link", Qt::RightButton, false},
        {"a click on the decoy, a frame scaled down to a dot over it, its link filling it",
         R"html(<iframe src="whole.html" style="position:absolute;left:0;top:0;width:400px;height:400px;border:0;
            -webkit-transform:scale(0.005);-webkit-transform-origin:159.5px 119.5px"></iframe>)html",
         "#decoy", Qt::LeftButton, false},
        {"a click on the decoy, an empty part of a small visible link reaching over it",
         R"html(<a href="hidden.html" style="position:absolute;left:0;top:0;width:4px;height:4px;display:block;
            background:#000"><span style="position:absolute;left:0;top:0;width:400px;height:300px;display:block">
            </span></a>)html",
         "#decoy", Qt::LeftButton, false},
        {"a click on the picture of a link over the whole view, its text transparent",
         R"html(<a href="hidden.html" style="position:absolute;left:0;top:0;width:100%;height:100%;display:block;
            color:transparent"><img id="picture" src="pic.png" width="40" height="40">link</a>)html",
         "#picture", Qt::LeftButton, true},
        {"a click on the decoy under a link over the whole view, its text transparent on a visible "
         "background",
         R"html(<a href="hidden.html" style="position:absolute;left:0;top:0;width:100%;height:100%;display:block;
            color:transparent;background:#ccf">link</a>)html",
         "#decoy", Qt::LeftButton, true},
        {"a click on an empty element inside a link, on the link's visible background",
         R"html(<a href="hidden.html" style="position:absolute;left:0;top:0;width:100%;height:100%;display:block;
            background:#ccf"><span id="inside" style="position:absolute;left:100px;top:100px;width:120px;
            height:40px;display:block"></span></a>)html",
         "#inside", Qt::LeftButton, true},
        {"a click on a link of a picture map",
         R"html(<img id="map" src="pic.png" usemap="#m" width="200" height="60" style="display:block">
            <map name="m"><area shape="rect" coords="0,0,200,60" href="hidden.html"></map>)html",
         "#map", Qt::LeftButton, true},
        {"a click on a link in a frame",
         R"html(<iframe id="frame" src="top.html" style="width:300px;height:60px;border:0"></iframe>)html",
         "#frame", Qt::LeftButton, true},
    };
    // The picture is 200x60, the size the image-map case gives its img, so the whole map area is
    // painted blue.
    QImage picture(200, 60, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(QString::fromStdString(dir.file("pic.png"))));
    // top.html holds a link with target _top inside an iframe, so following it would replace the
    // main page.
    testing_support::writeFile(dir.file("top.html"), R"(<html><body style="margin:0">
<a href="hidden.html" target="_top" style="display:block;height:40px">link</a></body></html>)");
    // whole.html fills its frame with a 400-pixel black link, used where the frame is scaled to a
    // dot over the decoy.
    testing_support::writeFile(dir.file("whole.html"), R"(<html><body style="margin:0">
<a href="hidden.html" target="_top" style="display:block;height:400px;background:#000">link</a></body></html>)");
    // Adds one case for each style from invisibleLinkStyles: a link covering the whole view in
    // that style, with the decoy clicked under it. None of these may be offered.
    for (const auto& [what, style] : invisibleLinkStyles()) {
        const QString cover = R"html(<a href="hidden.html" style="position:absolute;left:0;top:0;width:100%;
            height:100%;display:block;%1">link</a>)html";
        cases.push_back({std::string("a click on the decoy, a link over the whole view, ") + what,
                         cover.arg(style), "#decoy", Qt::LeftButton, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(QString::fromUtf8(kDecoyPage).arg(c.markup));
        // The decoy sits at left 100, top 100 and is 120x40, so QRect's centre is (159,119). The
        // scaled frame's transform origin of 159.5px 119.5px puts its dot right there. The button
        // comes from the case, so a right click goes through the display as well.
        input.click(view, element(c.target).geometry().center(), c.button);
        // The link the user did not aim at is the page's: the view follows it in its own frame.
        ASSERT_TRUE(QTest::qWaitFor([&] { return followedHidden() || !offered.isEmpty(); },
                                    testing_support::kHangDeadlineMs));
        // The test link's target is hidden.html in every case, so a click that counts offers
        // exactly that name.
        EXPECT_EQ(offered.join(' ').toStdString(), c.offered ? "hidden.html" : "");
    }
}

} // namespace
