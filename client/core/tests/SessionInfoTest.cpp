/*
 * Checks the session singleton's plugin and forwarding addresses, the per-user folder paths, the
 * temporary forwarding page and the browser opener's fallback notice. Every session test starts
 * with freshSession, because SessionInfo::instance is shared by all tests in the process and keeps
 * whatever the last one set. The browser tests replace PATH with a folder holding a scripted
 * xdg-open, so the script's exit decides whether a notice with the address appears. waitForOpeners
 * must run before the notices are read, since the outcome is only told after the opener ends.
 */
#include "core/SessionInfo.h"
#include "core/BrowserFailedDialog.h"
#include "core/BrowserOpen.h"

#include "testing/BrowserAddresses.h"
#include "testing/OpenedUrls.h"
#include "testing/QtTestSupport.h"
#include "testing/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace {

// Resets every field the address builders read, so results do not depend on test order. The site
// URL is fixed so the expected strings can spell it out.
SessionInfo* freshSession() {
    SessionInfo* s = SessionInfo::instance();
    s->setSiteUrl("http://bbs.example.com");
    s->setLoginInfo("", "");
    s->setQuestion(0, "");
    s->setUid(0);
    s->setQQLogin(false);
    return s;
}

// With nobody logged in, each credential field is still present, empty or zero, in the fixed order
// uid, username, password, questionid, answer, IsQQLogin.
TEST(SessionInfo, PluginUrlBeforeLogin) {
    EXPECT_EQ(
        freshSession()->getPluginUrl("online"),
        "http://bbs.example.com/plugin.php?id=quol:online&uid=0&username=&password=&questionid=0&answer="
        "&IsQQLogin=0");
}

// Each case compares the three URL forms against fixed strings. The same forms must then appear
// unchanged inside the plugin address, so the address is built from them rather than encoded a
// second way.
TEST(SessionInfo, CredentialFormsAndPlaceholdersFilledInOnePass) {
    struct Case {
        const char* user;
        const char* password;
        const char* answer;
        const char* userForm;
        const char* passwordForm;
        const char* answerForm;
    };
    // The forms differ per field: "abc" gives "YWJj" as a username but "qlGa" as a password. The
    // answer "%1%8" becomes "%251%258" with its percent signs escaped, which also shows that a
    // "%1" in the input is not taken as a QString placeholder.
    const Case cases[] = {
        {"张三", "密码1", "a/b 北", "JUQ1JUM1JUM4JUZE", "=gj8JPuy", "a%2Fb%20%B1%B1"},
        {"abc", "abc", "%1%8", "YWJj", "qlGa", "%251%258"},
        {"x", "", "", "eA==", "", ""},
    };
    for (const auto& c : cases) {
        SessionInfo* s = freshSession();
        s->setLoginInfo(QString::fromUtf8(c.user), QString::fromUtf8(c.password));
        s->setQuestion(3, QString::fromUtf8(c.answer));
        s->setUid(42);
        s->setQQLogin(true);
        EXPECT_EQ(s->usernameUrlForm(), c.userForm);
        EXPECT_EQ(s->passwordUrlForm(), c.passwordForm);
        EXPECT_EQ(s->answerUrlForm(), c.answerForm);
        // The action text goes in after "quol:" as it stands, so "&do=del&fid=7" arrives as extra
        // parameters ahead of the credential ones.
        EXPECT_EQ(
            s->getPluginUrl("make_friend&do=del&fid=7"),
            QString("http://bbs.example.com/plugin.php?id=quol:make_friend&do=del&fid=7&uid=42&username=%1"
                    "&password=%2&questionid=3&answer=%3&IsQQLogin=1")
                .arg(c.userForm, c.passwordForm, c.answerForm));
        // Logging in is also expected to update the process-wide gLoginUserName and gLoginUid.
        EXPECT_EQ(gLoginUserName, QString::fromUtf8(c.user));
        EXPECT_EQ(gLoginUid, 42);
    }
}

// setUsername changes the displayed name only. The URL form stays that of the name given to
// setLoginInfo ("Alice", not "alice").
TEST(SessionInfo, SetUsernameKeepsTheUrlFormOfTheLogin) {
    SessionInfo* s = freshSession();
    s->setLoginInfo("Alice", "pw");
    s->setUsername("alice");
    EXPECT_EQ(s->getUsername(), "alice");
    EXPECT_EQ(s->usernameUrlForm(), "QWxpY2U=");
}

TEST(SessionInfo, LongUserNameGivesPaddedBase64) {
    SessionInfo* s = freshSession();
    // Base64 turns every 3 bytes into 4 characters. 78 bytes are 26 full groups, giving 26 × 4 =
    // 104 with no padding. 77 bytes are 25 groups plus 2 left over; those 2 still take 4
    // characters, ending in one "=".
    s->setLoginInfo(QString(76, 'x').prepend("ab"), "p"); // 78 bytes -> 104 characters, no padding
    EXPECT_EQ(s->usernameUrlForm().size(), 104);
    s->setLoginInfo(QString(77, 'x'), "p"); // 77 bytes -> 104 characters with one "="
    EXPECT_TRUE(s->usernameUrlForm().endsWith("=") && !s->usernameUrlForm().endsWith("=="));
}

// The whole target is escaped into the single url_to value, so its own "&c=" cannot become a
// second parameter of the forwarding address. The non-ASCII 主 appears as two escaped bytes.
TEST(SessionInfo, ForwardUrlCarriesOneEscapedTarget) {
    SessionInfo* s = freshSession();
    s->setLoginInfo("abc", "abc");
    const QString url = s->getForwardUrl(QString::fromUtf8("http://x/a?b=1&c=主"));
    EXPECT_EQ(url, "http://bbs.example.com/plugin.php?id=quol:url_farword&uid=0&username=YWJj&password=qlGa"
                   "&questionid=0&answer=&IsQQLogin=0&url_to=http%3A%2F%2Fx%2Fa%3Fb%3D1%26c%3D%D6%F7");
    const QUrlQuery query(QUrl(url).query());
    EXPECT_EQ(query.allQueryItemValues("url_to").size(), 1);
    EXPECT_FALSE(query.hasQueryItem("c"));
}

// XDG_DOCUMENTS_DIR decides the root, so the paths are checked inside a temp folder. Three inputs
// each give an empty path instead of one outside Sorvan/IM/Users: a name that climbs out
// ("../../evil"), an empty name, and a login name that is an absolute path.
TEST(SessionInfo, PerUserFoldersStayInsideTheirRoot) {
    testing_support::TempDir docs;
    qputenv("XDG_DOCUMENTS_DIR", QByteArray::fromStdString(docs.path()));
    EXPECT_EQ(SessionInfo::getImPath(), QString::fromStdString(docs.path()) + "/Sorvan/IM");
    EXPECT_EQ(SessionInfo::getUserPath(QString::fromUtf8("张三")),
              QString::fromStdString(docs.path()) + QString::fromUtf8("/Sorvan/IM/Users/张三"));
    EXPECT_EQ(SessionInfo::getUserPath("../../evil"), QString());
    EXPECT_EQ(SessionInfo::getUserPath(""), QString());
    SessionInfo* s = freshSession();
    s->setLoginInfo("/etc", "p");
    EXPECT_EQ(s->getChatImgPath(), QString());
    // Cleared so later tests do not resolve paths into the temp folder, which is gone once docs
    // goes out of scope.
    qunsetenv("XDG_DOCUMENTS_DIR");
}

// The page must be readable by its owner only (0600) and must ask for no referrer. The target is
// HTML-escaped inside it, so the injected tag stays text. file: and javascript: targets produce no
// page and an empty path.
TEST(BrowserOpen, ForwardPageIsPrivateAndEscaped) {
    testing_support::TempDir dir;
    const QString folder = QString::fromStdString(dir.path()) + "/open";
    const QString path = writeForwardPage(folder, "http://f/p.php?a=1&b=\"><script>");
    ASSERT_FALSE(path.isEmpty());
    struct stat st {};
    ASSERT_EQ(stat(path.toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QFile page(path);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray html = page.readAll();
    EXPECT_TRUE(html.contains("url=http://f/p.php?a=1&amp;b=&quot;&gt;&lt;script&gt;"));
    EXPECT_FALSE(html.contains("<script>"));
    EXPECT_TRUE(html.contains("no-referrer"));

    EXPECT_TRUE(writeForwardPage(folder, "file:///etc/passwd").isEmpty());
    EXPECT_TRUE(writeForwardPage(folder, "javascript:alert(1)").isEmpty());
}

// The open notices about no browser, each closed as it is read.
QStringList takeBrowserNotices() {
    // Notices are gathered first and deleted afterwards. Deleting one also removes its shadow
    // window, which may still be in the list from topLevelWidgets, so deleting during that walk
    // could cast a freed widget.
    QStringList addresses;
    QList<BrowserFailedDialog*> notices;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* notice = qobject_cast<BrowserFailedDialog*>(w); notice && notice->isVisible())
            notices << notice;
    for (BrowserFailedDialog* notice : notices) {
        addresses << notice->addressEdit()->text();
        delete notice; // its shadow, a window of its own, goes with it
    }
    return addresses;
}

// Until every opener started has ended and what it failed is told.
void waitForOpeners() {
    // openersWatched counts openers that have started and not yet finished and been reported.
    ASSERT_TRUE(QTest::qWaitFor([] { return openersWatched() == 0; }, testing_support::kHangDeadlineMs));
}

TEST(BrowserOpen, TellsTheUserTheAddressWhenNoBrowserOpens) {
    testing_support::TempDir bin;
    testing_support::TempDir home;
    QtScopedEnv cache("XDG_CACHE_HOME", home.path());
    QtScopedEnv path("PATH", bin.path());
    // Writes an executable xdg-open script with the given body into the folder that is now the
    // whole PATH.
    const auto opener = [&](const char* body) {
        const std::string file = bin.file("xdg-open");
        testing_support::writeFile(file, std::string("#!/bin/sh\n") + body + "\n");
        ::chmod(file.c_str(), 0700);
    };
    const QString address = "https://example.org/a?b=1";
    struct Case {
        const char* opener; // the script's body; null: no opener at all
        bool told;
    };
    // Only an opener that exits 0 counts as success. A missing opener, a nonzero exit and a death
    // by signal each leave exactly one notice holding the address.
    for (const Case& c :
         {Case{nullptr, true}, Case{"exit 3", true}, Case{"kill -9 $$", true}, Case{"exit 0", false}}) {
        // The previous case's script is removed first, so the null case really has no opener.
        QFile::remove(QString::fromStdString(bin.file("xdg-open")));
        if (c.opener)
            opener(c.opener);
        openInBrowser(address);
        waitForOpeners();
        const QStringList told = takeBrowserNotices();
        EXPECT_EQ(told, c.told ? QStringList{address} : QStringList{}) << (c.opener ? c.opener : "none");
    }
    // An address that is refused is not offered either.
    openInBrowser("javascript:alert(1)");
    waitForOpeners();
    EXPECT_TRUE(takeBrowserNotices().isEmpty());

    // A forwarding address: the user is shown where it leads, never its credentials.
    SessionInfo* session = freshSession();
    session->setLoginInfo("zhang", "secret-pw");
    opener("exit 4");
    // The forwarding address carries the password, so the notice must show the plain target
    // instead. A relative path is joined to the site URL; an absolute one is shown as given.
    session->openForwardUrl("home.php?mod=space&uid=2");
    waitForOpeners();
    EXPECT_EQ(takeBrowserNotices(), QStringList{"http://bbs.example.com/home.php?mod=space&uid=2"});
    session->openForwardUrl("http://other.example/x");
    waitForOpeners();
    const QStringList shown = takeBrowserNotices();
    EXPECT_EQ(shown, QStringList{"http://other.example/x"});
    for (const QString& text : shown)
        EXPECT_FALSE(text.contains("password") || text.contains("secret")) << text.toStdString();
}

// The door of the client's own links, with the opener's check out of the way: what it lets
// through, for every address of the one table.
TEST(BrowserOpen, TakesWhatEveryDoorToTheBrowserTakes) {
    OpenedUrls opened;
    // Each table row gives an address and the text that should be handed on, or null when it must
    // be refused. The return value must agree with whether anything was handed on.
    for (const BrowserAddressCase& c : browserAddressCases()) {
        SCOPED_TRACE(c.address);
        opened.clear();
        EXPECT_EQ(openInBrowser(QString::fromUtf8(c.address)), c.given != nullptr);
        EXPECT_EQ(opened.urls().join(' ').toStdString(), c.given ? c.given : "");
    }
}

// EXPECT_EXIT runs each block in a child process, so the child's way of ending decides what
// happens to the page it wrote.
TEST(BrowserOpenDeathTest, ForwardPagesGoAtExitAndAtTheNextStart) {
    testing_support::TempDir dir;
    const QString folder = QString::fromStdString(dir.path()) + "/open";
    // The browser has not read the page yet when the client exits.
    EXPECT_EXIT(
        {
            if (writeForwardPage(folder, "http://f/p.php?password=x").isEmpty())
                std::_Exit(3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // After a normal exit the child's page is gone. The _Exit(3) only marks a failed write, giving
    // an exit code the expectation rejects.
    EXPECT_TRUE(QDir(folder).entryList({"*.html"}, QDir::Files).isEmpty());

    // A run that was killed leaves its page; the next start removes it and nothing else.
    EXPECT_EXIT(
        {
            writeForwardPage(folder, "http://f/p.php?password=x");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // std::_Exit skips exit-time cleanup, so the killed child's page stays behind.
    ASSERT_EQ(QDir(folder).entryList({"*.html"}, QDir::Files).size(), 1);
    testing_support::writeFile(dir.path() + "/open/keep.txt", "x");
    // A client still running (this one) keeps its page.
    const QString running = writeForwardPage(folder, "http://f/p.php?password=y");
    // Only pages of clients no longer running are removed. keep.txt is not an html page, and the
    // page just written belongs to this live process, so both remain.
    removeLeftForwardPages(folder);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{QFileInfo(running).fileName(), "keep.txt"}));
}

} // namespace
