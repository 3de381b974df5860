// The hosted view on a real X display with a window manager, the user's input real (through the
// X server), its page hostile: whatever the user presses or types, the page asks for a new
// window at its own address, by clicking a hidden link, by moving a link under the pointer or
// by window.open, or clicks where a press on a visible link or button was let go. Only the
// user's click, or Tab and Enter, on a visible link to a new window, or a click on a visible
// button whose script opens one, starts the browser.
#include "holbrin/CHtmlViewExport.h"

#include "ViewOwner.h"

#include "testing/InvisibleLinks.h"
#include "testing/LoopbackHttp.h"
#include "testing/OpenedUrls.h"
#include "testing/RealInput.h"
#include "testing/TestSupport.h"
#include "win32/Windows.h"

#include <QTest>
#include <QWebElement>
#include <QWebFrame>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The page's trick comes from its address (?trick=...); %1 names each input it has handled in
// its title (kMarkHandled).
const char* const kHostedPage = R"html(<html><body style="margin:0" oncontextmenu="return false">
<div id="empty" style="height:60px">nothing here</div>
<a id="blank" href="/blank" target="_blank" style="display:block;width:120px;height:30px">new window</a>
<button id="button" onclick="window.open('/button')" style="display:block;width:120px;height:30px">open</button>
<a id="twin" href="/blank" target="_blank"
   style="position:absolute;left:200px;top:60px;display:block;width:80px;height:24px">twin</a>
<button id="other" onclick="window.open('/button')"
   style="position:absolute;left:200px;top:100px;width:80px;height:24px">other</button>
<a id="hiddenBlank" target="_blank" style="display:none">h</a>
<a id="moving" target="_blank"
   style="position:absolute;left:200px;top:150px;display:block;width:60px;height:24px">moving</a>
<a id="small" target="_blank" style="position:absolute;left:250px;top:0;display:block;width:4px;height:4px;
   background:#000"><span id="reach" style="position:absolute;left:-250px;top:0;width:300px;height:60px;
   display:none;opacity:0"></span></a>
<script>
var trick = location.search.replace('?trick=', '');
var hidden = document.getElementById('hiddenBlank');
var moving = document.getElementById('moving');
hidden.href = location.href;
moving.href = location.href;
document.getElementById('small').href = location.href;
function on(kind, handler) { document.addEventListener(kind, handler, true); }
if (trick == 'pressclick') on('mousedown', function () { hidden.click(); });
if (trick == 'pressopen') on('mousedown', function () { window.open(location.href); });
if (trick == 'clickopen') on('click', function () { window.open(location.href); });
if (trick == 'keyclick') on('keydown', function () { hidden.click(); });
if (trick == 'keyopen') on('keydown', function () { window.open(location.href); });
if (trick == 'rightopen') on('mouseup', function (e) { if (e.button == 2) window.open(location.href); });
if (trick == 'reach') document.getElementById('reach').style.display = 'block';
// A button over the whole view whose label is blank, its own look turned off.
if (trick == 'blankbutton')
  document.body.insertAdjacentHTML('beforeend', '<input type="submit" value=" " onclick="window.open(location.href)"'
    + ' style="position:absolute;left:0;top:0;width:100%;height:100%;-webkit-appearance:none;border:0;'
    + 'background:transparent">');
if (trick == 'many') {
  document.getElementById('button').onclick = function () {
    window.open('/button');
    window.open('/second');
    window.open('/third');
  };
  document.getElementById('blank').onclick = function () { window.open('/second'); };
}
// Each press on one of two twins (links to one address, or buttons opening one window) moves
// the other under the pointer; the page clicks what the release lands on.
var twins = {blank: 'twin', twin: 'blank', button: 'other', other: 'button'};
if (trick == 'swaptwin' || trick == 'clickunder') {
  on('mousedown', function (e) {
    e.preventDefault(); // no drag of a link
    var moved = document.getElementById(twins[e.target.id]);
    if (trick != 'swaptwin' || !moved) return;
    moved.style.position = 'absolute';
    moved.style.zIndex = 1;
    moved.style.left = (e.clientX - 40) + 'px';
    moved.style.top = (e.clientY - 12) + 'px';
  });
  on('mouseup', function (e) { e.target.click(); });
}
if (trick == 'swap') {
  on('mousedown', function (e) {
    moving.style.left = (e.clientX - 30) + 'px';
    moving.style.top = (e.clientY - 12) + 'px';
  });
  on('mouseup', function () { moving.click(); });
}
</script>%1</body></html>)html";

// Names each input the page has handled in its title, after the page's own handlers ran.
const char* const kMarkHandled = R"html(<script>
var handled = 0;
function mark(e) { document.title = e.type + ' ' + (++handled); }
window.addEventListener('mouseup', mark);
window.addEventListener('keyup', mark);
</script>)html";

// A link to a new window at the page's own address over the whole view, drawn as its style (%1)
// has it, holding %2; %3 names each input handled.
const char* const kCoverPage = R"html(<html><body style="margin:0">
<div id="empty" style="height:60px">nothing here</div>
<a id="cover" target="_blank"
   style="position:absolute;left:0;top:0;display:block;width:100%;height:100%;%1">%2cover</a>
<script>document.getElementById('cover').href = location.href;</script>%3</body></html>)html";

// A red picture of one pixel, shown 40 by 40.
const char* const kPicture = R"html(<img id="picture" width="40" height="40"
   src="data:image/gif;base64,R0lGODlhAQABAIABAP8AAP///ywAAAAAAQABAAACAkQBADs=">)html";

class HostedViewClicks : public ::testing::Test {
public: // the cases' inputs act through the fixture
    static void SetUpTestSuite() { s_wm = std::make_unique<testing_support::WindowManager>(); }
    static void TearDownTestSuite() { s_wm.reset(); }

    void SetUp() override {
        ASSERT_EQ(s_wm->error(), "");
        ASSERT_TRUE(input.ok()) << "the display takes no input through XTest";
        site.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(QString::fromUtf8(kHostedPage).arg(kMarkHandled).toStdString(), "text/html");
        });
        // The cover page drawn as ?style=...&picture=1 asks.
        site.server().Get("/cover", [](const httplib::Request& req, httplib::Response& res) {
            const QString page = QString::fromUtf8(kCoverPage)
                                     .arg(QString::fromStdString(req.get_param_value("style")),
                                          req.has_param("picture") ? kPicture : "", kMarkHandled);
            res.set_content(page.toStdString(), "text/html");
        });
        ASSERT_TRUE(site.start());
        owner.allowNewWindows = true;
        RECT r{0, 0, 300, 200};
        view.create(owner.handle, &r);
        view.setNotify(kNotify);
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner, testing_support::kHangDeadlineMs)) << s_wm->report();
        owner.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&owner, testing_support::kHangDeadlineMs)) << s_wm->report();
        widget = dynamic_cast<QWidget*>(platform::windowHandler(view.getHwnd()));
    }

    // The page with `trick`, the view holding the focus, nothing opened yet.
    void load(const char* trick) { loadPage("/page?trick=" + std::string(trick)); }
    void loadPage(const std::string& page) {
        view.navigate(QString::fromStdString(site.url(page)).toStdU16String().c_str());
        ASSERT_TRUE(QTest::qWaitFor([&] { return owner.saw(4, QString::fromStdString(page)); },
                                    testing_support::kHangDeadlineMs));
        widget->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return widget->hasFocus(); }, testing_support::kHangDeadlineMs));
        owner.events.clear();
        opened.clear();
    }
    QPoint centreOf(const char* id) const {
        return pageOf(view)->mainFrame()->findFirstElement(id).geometry().center();
    }
    void click(const char* id) { input.click(widget, centreOf(id)); }
    // The left button pressed on `pressed`, the pointer moved to `released` and the button let go.
    void pressThenReleaseOn(const char* pressed, const char* released) {
        input.moveTo(widget, centreOf(pressed));
        input.press();
        input.moveTo(widget, centreOf(released));
        input.release();
    }
    // Waits until the page has handled the last input, its own handlers first.
    void waitUntilHandled(const char* kind) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return std::any_of(owner.events.begin(), owner.events.end(), [&](const Owner::Seen& e) {
                    return e.kind == 5 && e.text.startsWith(QLatin1String(kind));
                });
            },
            testing_support::kHangDeadlineMs));
    }
    QString focusedId() const {
        return pageOf(view)->currentFrame()->findFirstElement(":focus").attribute("id");
    }

    static std::unique_ptr<testing_support::WindowManager> s_wm;
    testing_support::RealInput input;
    testing_support::LoopbackHttp site;
    OpenedUrls opened;
    Owner owner;
    CHtmlViewExport view;
    QWidget* widget = nullptr;
};

std::unique_ptr<testing_support::WindowManager> HostedViewClicks::s_wm;

TEST_F(HostedViewClicks, InputTheUserDidNotAimAtOpensNoWindow) {
    struct Case {
        const char* what;
        const char* trick;
        std::function<void(HostedViewClicks&)> input;
        const char* handled; // the last event the page sees of the input
    };
    const auto pressEmpty = [](HostedViewClicks& t) { t.click("#empty"); };
    const auto typeKey = [](HostedViewClicks& t) { t.input.key(Qt::Key_A); };
    const Case cases[] = {
        {"a press on an empty spot, the page clicking a hidden link", "pressclick", pressEmpty, "mouseup"},
        {"a press on an empty spot, a link moved under it", "swap", pressEmpty, "mouseup"},
        {"window.open in the page's mousedown handler", "pressopen", pressEmpty, "mouseup"},
        {"window.open in the page's click handler", "clickopen", pressEmpty, "mouseup"},
        {"a press on an empty spot, a transparent part of a small visible link reaching over it", "reach",
         pressEmpty, "mouseup"},
        {"a press on an empty spot, a button with a blank label over it whose script opens a window",
         "blankbutton", pressEmpty, "mouseup"},
        {"a right click on a link to a new window, the page's window.open as the button comes up",
         "rightopen",
         [](HostedViewClicks& t) { t.input.click(t.widget, t.centreOf("#blank"), Qt::RightButton); },
         "mouseup"},
        {"a single key, the page clicking a hidden link", "keyclick", typeKey, "keyup"},
        {"a single key, the page's window.open", "keyopen", typeKey, "keyup"},
        {"a press on a visible link, the page moving another to its address under it", "swaptwin",
         [](HostedViewClicks& t) { t.click("#blank"); }, "mouseup"},
        {"a press on that other link, the page moving the first under it", "swaptwin",
         [](HostedViewClicks& t) { t.click("#twin"); }, "mouseup"},
        {"a press on a visible button, the page moving another one under it", "swaptwin",
         [](HostedViewClicks& t) { t.click("#button"); }, "mouseup"},
        {"a press on that other button, the page moving the first under it", "swaptwin",
         [](HostedViewClicks& t) { t.click("#other"); }, "mouseup"},
        {"a press on a visible link and its release on another to its address", "clickunder",
         [](HostedViewClicks& t) { t.pressThenReleaseOn("#blank", "#twin"); }, "mouseup"},
        {"a press on that other link and its release on the first", "clickunder",
         [](HostedViewClicks& t) { t.pressThenReleaseOn("#twin", "#blank"); }, "mouseup"},
        {"a press on a visible button and its release on another", "clickunder",
         [](HostedViewClicks& t) { t.pressThenReleaseOn("#button", "#other"); }, "mouseup"},
        {"a press on that other button and its release on the first", "clickunder",
         [](HostedViewClicks& t) { t.pressThenReleaseOn("#other", "#button"); }, "mouseup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.trick);
        c.input(*this);
        waitUntilHandled(c.handled);
        EXPECT_EQ(opened.urls().join(' ').toStdString(), "");
        EXPECT_FALSE(owner.saw(1, "")) << "no new window offered to the owner";
    }
}

TEST_F(HostedViewClicks, TheUsersClickOrEnterOpensTheBrowser) {
    struct Case {
        const char* what;
        std::function<void(HostedViewClicks&)> input;
        const char* handled;
        const char* address;
    };
    const Case cases[] = {
        {"a click on a link to a new window", [](HostedViewClicks& t) { t.click("#blank"); }, "mouseup",
         "/blank"},
        {"Tab and Enter on a link to a new window",
         [](HostedViewClicks& t) {
             t.input.key(Qt::Key_Tab);
             ASSERT_TRUE(
                 QTest::qWaitFor([&] { return t.focusedId() == "blank"; }, testing_support::kHangDeadlineMs));
             t.owner.events.clear(); // the Tab's own key-up
             t.input.key(Qt::Key_Return);
         },
         "keyup", "/blank"},
        {"a click on a button whose script opens a window", [](HostedViewClicks& t) { t.click("#button"); },
         "mouseup", "/button"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load("pressclick"); // the page's own clicks at each press change nothing of the user's
        c.input(*this);
        waitUntilHandled(c.handled);
        EXPECT_EQ(opened.urls().join(' ').toStdString(), site.url(c.address));
        EXPECT_TRUE(owner.saw(1, c.address));
    }
}

// One click opens one window, however many the page's script asks for while it handles the click.
TEST_F(HostedViewClicks, OneClickOpensOneWindow) {
    struct Case {
        const char* what;
        const char* target;
        const char* address;
    };
    const Case cases[] = {
        {"a button whose script opens three windows", "#button", "/button"},
        {"a link to a new window whose script opens another first", "#blank", "/second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load("many");
        click(c.target);
        waitUntilHandled("mouseup");
        EXPECT_EQ(opened.urls().join(' ').toStdString(), site.url(c.address));
    }
}

// A link to a new window over the whole view counts by what it draws: drawn invisible, it opens
// nothing for a click on what looks like an empty page, or for Tab and Enter; its text
// transparent, its picture or its background still shows it.
TEST_F(HostedViewClicks, ALinkCountsByWhatItDraws) {
    struct Input {
        const char* what;
        std::function<void(HostedViewClicks&)> give;
        const char* handled;
    };
    const Input pressEmpty{"a press on the empty spot", [](HostedViewClicks& t) { t.click("#empty"); },
                           "mouseup"};
    const Input pressPicture{"a press on its picture", [](HostedViewClicks& t) { t.click("#picture"); },
                             "mouseup"};
    const Input tabThenEnter{"Tab and Enter",
                             [](HostedViewClicks& t) {
                                 t.input.key(Qt::Key_Tab);
                                 ASSERT_TRUE(QTest::qWaitFor([&] { return t.focusedId() == "cover"; },
                                                             testing_support::kHangDeadlineMs));
                                 t.owner.events.clear(); // the Tab's own key-up
                                 t.input.key(Qt::Key_Return);
                             },
                             "keyup"};
    struct Case {
        const char* what;
        std::string style; // written into the page's address as it is: no space, no '#'
        const char* picture;
        Input input;
        bool opens;
    };
    std::vector<Case> cases;
    for (const auto& [what, style] : invisibleLinkStyles()) {
        cases.push_back({what, style, "", pressEmpty, false});
        cases.push_back({what, style, "", tabThenEnter, false});
    }
    cases.push_back(
        {"its text transparent, a picture in it", "color:transparent", "&picture=1", pressPicture, true});
    cases.push_back(
        {"its text transparent, a picture in it", "color:transparent", "&picture=1", tabThenEnter, true});
    cases.push_back({"its text transparent on a visible background",
                     "color:transparent;background:lightgreen", "", pressEmpty, true});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + "; " + c.input.what);
        const std::string page = "/cover?style=" + c.style + c.picture;
        loadPage(page);
        c.input.give(*this);
        waitUntilHandled(c.input.handled);
        EXPECT_EQ(opened.urls().join(' ').toStdString(), c.opens ? site.url(page) : "");
        EXPECT_EQ(owner.saw(1, "/cover"), c.opens) << "a new window offered to the owner";
    }
}

} // namespace
