#include "holbrin/CHtmlViewExport.h"

#include "ViewOwner.h"

#include "testing/LoopbackHttp.h"
#include "testing/OpenedUrls.h"
#include "testing/QtTestSupport.h"
#include "testing/TestSupport.h"
#include "win32/Process.h"
#include "win32/Windows.h"

#include <httplib.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

class CHtmlViewExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.Get("/a", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><head><title>Page A</title></head><body><p id='x'>A</p>"
                            "<a id='go' href='/b'>b</a></body></html>",
                            "text/html");
        });
        server.Get("/b", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><head><title>Page B</title></head><body>B</body></html>", "text/html");
        });
        server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<html><body>not here</body></html>", "text/html");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        ASSERT_TRUE(testing_support::waitUntil([this] { return server.is_running(); }));
    }
    void TearDown() override {
        server.stop();
        thread.join();
    }

    std::u16string url(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path)).toStdU16String();
    }
    static bool pumpUntil(const std::function<bool()>& done) {
        return QTest::qWaitFor(done, testing_support::kHangDeadlineMs);
    }

    httplib::Server server;
    std::thread thread;
    int port = 0;
};

TEST_F(CHtmlViewExportTest, SendsNothingWithoutMessageNumber) {
    Owner owner;
    CHtmlViewExport view;
    EXPECT_EQ(view.getHwnd(), nullptr);
    RECT r{0, 30, 400, 300};
    view.create(owner.handle, &r);
    ASSERT_NE(view.getHwnd(), nullptr);
    QSignalSpy finished(pageOf(view), &QWebPage::loadFinished);
    view.navigate(url("/a").c_str());
    ASSERT_TRUE(pumpUntil([&] { return finished.count() > 0; }));
    EXPECT_EQ(owner.messages, 0);
}

TEST_F(CHtmlViewExportTest, ReportsNavigationInOrderAndStopsAtZero) {
    Owner owner;
    CHtmlViewExport view;
    RECT r{0, 30, 400, 300};
    view.create(owner.handle, &r);
    view.showScroll(false);
    view.setNotify(kNotify);
    view.navigate(url("/a").c_str());
    ASSERT_TRUE(pumpUntil([&] { return owner.saw(4, "/a"); }));

    ASSERT_FALSE(owner.events.empty());
    EXPECT_EQ(owner.events.front().kind, 0) << "the first event comes before the navigation";
    EXPECT_TRUE(owner.events.front().url.endsWith("/a"));
    EXPECT_TRUE(owner.saw(2, "/a"));
    bool titled = false;
    for (const auto& e : owner.events) {
        if (e.kind == 4) {
            EXPECT_TRUE(e.extra.contains("<p id=\"x\">A</p>")) << e.extra.toStdString();
        }
        if (e.kind == 5 && e.text == "Page A")
            titled = true;
    }
    EXPECT_TRUE(titled);

    view.setNotify(0);
    const int before = owner.messages;
    QSignalSpy finished(pageOf(view), &QWebPage::loadFinished);
    view.navigate(url("/b").c_str());
    ASSERT_TRUE(pumpUntil([&] { return finished.count() > 0; }));
    EXPECT_EQ(owner.messages, before);
}

TEST_F(CHtmlViewExportTest, CancelKeepsThePreviousPage) {
    Owner owner;
    CHtmlViewExport view;
    RECT r{0, 30, 400, 300};
    view.create(owner.handle, &r);
    view.setNotify(kNotify);
    view.navigate(url("/a").c_str());
    ASSERT_TRUE(pumpUntil([&] { return owner.saw(4, "/a"); }));

    owner.cancelContaining = "/b";
    view.navigate(url("/b").c_str());
    ASSERT_TRUE(pumpUntil([&] { return owner.saw(0, "/b"); }));
    // A navigation after it completes; the stopped one would have reported before it.
    view.navigate(url("/a?again").c_str());
    ASSERT_TRUE(pumpUntil([&] { return owner.saw(4, "/a?again"); }));
    EXPECT_FALSE(owner.saw(2, "/b"));
    EXPECT_FALSE(owner.saw(4, "/b"));
}

// A failed load reports its failure, then the completion of the document shown in its place,
// both under the address that failed: an owner waiting for either stops waiting.
TEST_F(CHtmlViewExportTest, FailuresAreReportedThenCompleted) {
    Owner owner;
    CHtmlViewExport view;
    RECT r{0, 30, 400, 300};
    view.create(owner.handle, &r);
    view.setNotify(kNotify);
    const struct {
        const char* what;
        std::u16string address;
    } cases[] = {
        {"an HTTP error page", url("/missing")},
        {"nothing listening",
         QStringLiteral("http://127.0.0.1:%1/x").arg(testing_support::freePort()).toStdU16String()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString address = QString::fromStdU16String(c.address);
        owner.events.clear();
        view.navigate(c.address.c_str());
        ASSERT_TRUE(pumpUntil([&] { return owner.saw(4, address); }));
        std::vector<int> kinds;
        for (const auto& e : owner.events)
            if ((e.kind == 3 || e.kind == 4) && e.url == address)
                kinds.push_back(e.kind);
        EXPECT_EQ(kinds, (std::vector<int>{3, 4}));
    }
}

TEST_F(CHtmlViewExportTest, GeometryAndLongAddress) {
    Owner owner;
    CHtmlViewExport view;
    RECT r{0, 30, 400, 300};
    view.create(owner.handle, &r);
    auto* child = dynamic_cast<QWidget*>(platform::windowHandler(view.getHwnd()));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->parentWidget(), &owner);
    EXPECT_EQ(child->geometry(), QRect(0, 30, 400, 270));
    view.move(RECT{10, 20, 110, 220});
    EXPECT_EQ(child->geometry(), QRect(10, 20, 100, 200));

    // A location longer than the callers' buffer is cut, never written past it.
    const std::string longPath = "/b?" + std::string(900, 'q');
    view.navigate(url(longPath.c_str()).c_str());
    std::vector<WCHAR> buffer(CHtmlViewExport::UrlBufferUnits + 8, u'#');
    ASSERT_TRUE(pumpUntil([&] {
        view.getUrl(buffer.data());
        return QString::fromUtf16(buffer.data()).contains("/b?");
    }));
    EXPECT_EQ(QString::fromUtf16(buffer.data()).size(), CHtmlViewExport::UrlBufferUnits - 1);
    EXPECT_EQ(buffer[CHtmlViewExport::UrlBufferUnits], u'#');
}

TEST_F(CHtmlViewExportTest, OwnerGoingFirstLeavesNoDanglingView) {
    auto owner = std::make_unique<Owner>();
    CHtmlViewExport view;
    RECT r{0, 0, 100, 100};
    view.create(owner->handle, &r);
    owner.reset(); // deletes the view's window with its children
    EXPECT_EQ(view.getHwnd(), nullptr);
    view.navigate(url("/a").c_str()); // nothing to do, no crash
}

// A view destroyed while its page is still loading (a picture of it) tells its owner nothing
// more: the loads that its page's end breaks off are no events of a view.
TEST_F(CHtmlViewExportTest, AViewDestroyedWhileLoadingTellsItsOwnerNothingMore) {
    testing_support::HeldPicture picture;
    picture.serve(server, "/picture");
    server.Get("/loading", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><img src='/picture'></body></html>", "text/html");
    });
    Owner owner;
    auto view = std::make_unique<CHtmlViewExport>();
    RECT r{0, 30, 400, 300};
    view->create(owner.handle, &r);
    view->setNotify(kNotify);
    view->navigate(url("/loading").c_str());
    ASSERT_TRUE(pumpUntil([&] { return picture.held() == 1; }));
    const std::size_t before = owner.events.size();
    view.reset();
    std::vector<int> after;
    for (std::size_t i = before; i < owner.events.size(); ++i)
        after.push_back(owner.events[i].kind);
    EXPECT_EQ(after, std::vector<int>{});
}

TEST_F(CHtmlViewExportTest, NewWindowRequestsAreOfferedToTheOwner) {
    server.Get("/links", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><a id='n' target='_blank' href='/b'>b</a></body></html>", "text/html");
    });
    Owner owner;
    CHtmlViewExport view;
    RECT r{0, 0, 300, 200};
    view.create(owner.handle, &r);
    view.setNotify(kNotify);
    view.navigate(url("/links").c_str());
    ASSERT_TRUE(pumpUntil([&] { return owner.saw(4, "/links"); }));
    auto* page = dynamic_cast<QWebView*>(platform::windowHandler(view.getHwnd()))->page();
    const QWebElement link = page->mainFrame()->findFirstElement("#n");
    QTest::mouseClick(dynamic_cast<QWidget*>(platform::windowHandler(view.getHwnd())), Qt::LeftButton,
                      Qt::NoModifier, link.geometry().center());
    EXPECT_TRUE(pumpUntil([&] { return owner.saw(1, "/b"); })) << "a link asking for a new window";
    EXPECT_FALSE(owner.saw(0, "/b")) << "it is no navigation of this view";
}

// The user's browser replaced by a script on PATH that adds each address it gets to a file.
class BrowserOpenerTest : public CHtmlViewExportTest {
protected:
    void SetUp() override {
        CHtmlViewExportTest::SetUp();
        testing_support::writeFile(m_bin.file("xdg-open"),
                                   "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + m_bin.file("opened") + "\"\n");
        std::filesystem::permissions(m_bin.file("xdg-open"), std::filesystem::perms::owner_all);
        m_path.emplace("PATH", m_bin.path() + ":" + std::getenv("PATH"));
    }
    void TearDown() override {
        m_path.reset();
        CHtmlViewExportTest::TearDown();
    }
    std::string opened() const { return testing_support::readFile(m_bin.file("opened")); }

    testing_support::TempDir m_bin;
    std::optional<QtScopedEnv> m_path;
};

// A timer's window.open gets nothing; a click's opens the address the script asked for (not
// the focused link's), when it is an http or https one.
TEST_F(BrowserOpenerTest, ScriptWindowsOpenOnlyWhatAClickAsksFor) {
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    server.Get("/popups", [base](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<html><head><style>button{position:absolute;left:0;width:100px;height:40px}</style></head>"
            "<body><button id='asked' style='top:0' onclick=\"window.open('" +
                base +
                "/asked?x=1')\">asked</button>"
                "<button id='file' style='top:50px' "
                "onclick=\"window.open('file:///etc/passwd')\">file</button>"
                "<a id='focused' href='/focused' style='position:absolute;top:100px'>f</a><script>"
                "document.getElementById('focused').focus();setTimeout(function(){window.open('" +
                base + "/timer');document.title='timer ran';},100);</script></body></html>",
            "text/html");
    });
    Owner owner;
    owner.allowNewWindows = true;
    CHtmlViewExport view;
    RECT r{0, 0, 300, 200};
    view.create(owner.handle, &r);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    view.setNotify(kNotify);
    view.navigate(url("/popups").c_str());
    ASSERT_TRUE(pumpUntil([&] {
        return std::any_of(owner.events.begin(), owner.events.end(),
                           [](const Owner::Seen& e) { return e.kind == 5 && e.text == "timer ran"; });
    }));
    QTest::qWait(300); // an opener, had one started, has written by now
    EXPECT_EQ(opened(), "");
    EXPECT_FALSE(owner.saw(1, "")) << "no new window without a click";

    auto* widget = dynamic_cast<QWidget*>(platform::windowHandler(view.getHwnd()));
    const auto click = [&](const char* id) {
        const QWebElement button = pageOf(view)->mainFrame()->findFirstElement(id);
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, button.geometry().center());
    };
    click("#file");
    QTest::qWait(300);
    EXPECT_EQ(opened(), "") << "no address but http and https";
    click("#asked");
    ASSERT_TRUE(pumpUntil([&] { return !opened().empty(); }));
    EXPECT_EQ(opened(), base + "/asked?x=1\n") << "only the asked address, once";
    EXPECT_TRUE(owner.saw(1, "/asked?x=1"));
    EXPECT_FALSE(owner.saw(1, "/focused"));
}

// The view's own check, with nothing behind it: a new window of a web address goes to the
// browser, one of any other kind goes nowhere. Only addresses that WebKit hands to the view as
// they stand (it resolves, mends or refuses others before they reach it).
TEST_F(CHtmlViewExportTest, OnlyWebAddressesLeaveForTheBrowser) {
    server.Get("/link", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("<html><body><a id='l' target='_blank' href='" + req.get_param_value("to") +
                            "'>link</a></body></html>",
                        "text/html");
    });
    OpenedUrls opened;
    Owner owner;
    owner.allowNewWindows = true;
    CHtmlViewExport view;
    RECT r{0, 0, 300, 200};
    view.create(owner.handle, &r);
    view.setNotify(kNotify);
    auto* widget = dynamic_cast<QWidget*>(platform::windowHandler(view.getHwnd()));
    const struct {
        const char* link;
        bool opens;
    } cases[] = {{"http://example.com/a", true},
                 {"https://example.com/b", true},
                 {"ftp://example.com/c", false},
                 {"http://user:password@example.com/d", false},
                 {"http://user@example.com/d", false},
                 {"http://:21102/nohost", false},
                 {"https:", false},
                 {"mailto:someone@example.com", false},
                 {"sorvan:open", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        opened.clear();
        const std::string page = "/link?to=" + QUrl::toPercentEncoding(c.link).toStdString();
        view.navigate(url(page.c_str()).c_str());
        ASSERT_TRUE(pumpUntil([&] { return owner.saw(4, QString::fromStdString(page)); }));
        const QPoint at = pageOf(view)->mainFrame()->findFirstElement("#l").geometry().center();
        owner.events.clear();
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_TRUE(pumpUntil([&] { return owner.saw(1, QString()); })) << "the click asked for a window";
        QTest::qWait(50);
        EXPECT_EQ(opened.urls().join(' '), c.opens ? QString(c.link) : QString());
    }
}

TEST_F(CHtmlViewExportTest, PageDialogsShowNoBoxAndDoNotStopThePage) {
    server.Get("/dialogs", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><head><title>t</title></head><body><script>"
                        "alert('a');var c=confirm('c');var p=prompt('p','x');"
                        "document.title='after '+c+' '+p;</script></body></html>",
                        "text/html");
    });
    // A box left open would hold the page: close any that appears and remember it.
    bool boxShown = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            boxShown = true;
            box->close();
        }
    });
    closer.start(50);
    Owner owner;
    CHtmlViewExport view;
    RECT r{0, 0, 300, 200};
    view.create(owner.handle, &r);
    view.setNotify(kNotify);
    view.navigate(url("/dialogs").c_str());
    ASSERT_TRUE(pumpUntil([&] { return owner.saw(4, "/dialogs"); }));
    bool titled = false;
    for (const auto& e : owner.events)
        titled = titled || (e.kind == 5 && e.text == "after false null");
    EXPECT_TRUE(titled) << "confirm answers no, prompt gives nothing";
    EXPECT_FALSE(boxShown);
}

// A page's address may carry the account's credentials: its own pictures are asked with it as
// Referer, a picture of another origin without, whether the port or only the host differs.
TEST_F(CHtmlViewExportTest, NoRefererGoesToAnotherHost) {
    testing_support::RefererLog own;
    own.serve(server, "/own");
    server.Get("/secret", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("<html><body><img src='" + req.get_param_value("pic") + "'><img src='/own?" +
                            req.get_param_value("n") + "'></body></html>",
                        "text/html");
    });
    const struct {
        const char* what;
        const char* host;
        bool samePort;
    } cases[] = {{"another port", "127.0.0.1", false}, {"another host on the same port", "127.0.0.2", true}};
    Owner owner;
    CHtmlViewExport view;
    RECT r{0, 0, 200, 200};
    view.create(owner.handle, &r);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::LoopbackHttp other;
        testing_support::RefererLog foreign;
        foreign.serve(other.server(), "/pic");
        ASSERT_TRUE(other.start(c.host, c.samePort ? port : 0));
        own.clear();
        const std::string page =
            "/secret?password=abc&n=" + std::to_string(++n) + "&pic=" + other.url("/pic");
        view.navigate(url(page.c_str()).c_str());
        ASSERT_TRUE(pumpUntil([&] { return foreign.last() && own.last(); }));
        EXPECT_EQ(*foreign.last(), "");
        EXPECT_NE(own.last()->find("/secret?password=abc"), std::string::npos);
    }
}

// A page's script asks for new windows by other roads than window.open: a scripted click and a
// synthetic click event on a link to a new window, a form sent to one, a focus handler run by
// the script's own focus(). None reaches the owner or the browser.
TEST_F(CHtmlViewExportTest, ScriptedLinksFormsAndFocusOpenNoWindow) {
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    server.Get("/scripted", [base](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<html><body><a id='blank' target='_blank' href='" + base +
                "/anchor'>x</a>"
                "<form id='f' target='_blank' action='" +
                base +
                "/form' method='get'><input name='q' value='1'></form>"
                "<input id='i' onfocus=\"window.open('" +
                base +
                "/focus')\">"
                "<script>setTimeout(function(){"
                "document.getElementById('blank').click();"
                "document.getElementById('f').submit();"
                "document.getElementById('i').focus();"
                "var e=document.createEvent('MouseEvents');"
                "e.initMouseEvent('click',true,true,window,1,0,0,0,0,false,false,false,false,0,null);"
                "document.getElementById('blank').dispatchEvent(e);"
                "document.title='done';},100);</script></body></html>",
            "text/html");
    });
    OpenedUrls opened;
    Owner owner;
    owner.allowNewWindows = true;
    CHtmlViewExport view;
    RECT r{0, 0, 300, 200};
    view.create(owner.handle, &r);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    view.setNotify(kNotify);
    view.navigate(url("/scripted").c_str());
    ASSERT_TRUE(pumpUntil([&] {
        return std::any_of(owner.events.begin(), owner.events.end(),
                           [](const Owner::Seen& e) { return e.kind == 5 && e.text == "done"; });
    }));
    QTest::qWait(300); // a form sent to a new window goes out on a later turn
    EXPECT_EQ(opened.urls().join(' ').toStdString(), "");
    EXPECT_FALSE(owner.saw(1, "")) << "no new window without a click";
}

} // namespace
