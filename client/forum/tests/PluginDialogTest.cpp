/*
 * Tests PluginDialog's layout and its Flash handling. The fixture puts a script named xdg-open
 * first on PATH that writes its argument to a file named opened, so a test can tell afterwards
 * whether any address was handed to the desktop. It also resets QQ login before and after each
 * test. One test checks that the caption height and the web view's geometry follow setPlugin and
 * later resizes. The others check that no message box is answered and no page is opened when Flash
 * is absent or after a QQ login.
 */
#include "forum/PluginDialog.h"

#include "core/QSkinMessageBox.h"
#include "core/SessionInfo.h"
#include "testing/QtTestSupport.h"
#include "testing/TestSupport.h"
#include "vantor/QSkinWebView.h"
#include "win32/Registry.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

namespace {

// Registry key whose Version value the tests set, to a version or to empty, before a dialog is
// built.
const char* kFlashKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Macromedia\\FlashPlayerPlugin";

// A stand-in xdg-open on PATH that records the address it is given.
class PluginDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The script prints its first argument, without a newline, into m_bin's "opened". That
        // file existing afterwards is how the tests detect that an address was opened.
        testing_support::writeFile(m_bin.file("xdg-open"),
                                   "#!/bin/sh\nprintf '%s' \"$1\" > \"" + m_bin.file("opened") + "\"\n");
        // owner_all sets owner read, write and execute and clears every other bit; without execute
        // the shell could not run the script.
        std::filesystem::permissions(m_bin.file("xdg-open"), std::filesystem::perms::owner_all);
        // m_bin comes first, so this xdg-open is found before any other on the search path. It is
        // set only after the script exists.
        m_path.emplace("PATH", m_bin.path() + ":" + std::getenv("PATH"));
        // A QQ login left on by an earlier test would send the dialog down the hosted-view path.
        SessionInfo::instance()->setQQLogin(false);
    }
    void TearDown() override { SessionInfo::instance()->setQQLogin(false); }

    TempHome m_home;
    testing_support::TempDir m_bin;
    std::optional<QtScopedEnv> m_path;
};

TEST_F(PluginDialogTest, ThePageFillsTheWindowBelowItsCaption) {
    platform::registrySet(kFlashKey, "Version", "32.0.0.465");
    // Captions below 1 fall back to 30. For example, caption -5 gives an expected view of QRect(0,
    // 30, 500, 370), while 40 gives QRect(0, 40, 500, 360).
    for (int caption : {0, -5, 40}) {
        SCOPED_TRACE(caption);
        auto* dialog = new PluginDialog;
        dialog->setPlugin(500, 400, caption, QStringLiteral("投票"), QStringLiteral("about:blank"), true);
        dialog->show(); // a hidden window gets its resize events when shown
        const int expected = caption < 1 ? 30 : caption;
        EXPECT_EQ(dialog->captionHeight(), expected);
        EXPECT_EQ(dialog->size(), QSize(500, 400));
        auto* view = dialog->findChild<QSkinWebView*>();
        ASSERT_NE(view, nullptr);
        // The geometry settles through queued events after show(), so it is polled rather than
        // read at once.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return view->geometry() == QRect(0, expected, 500, 400 - expected); }));
        dialog->resize(640, 480);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return view->geometry() == QRect(0, expected, 640, 480 - expected); }));
        delete dialog;
    }
}

// The web views run no plug-ins, so asking to install Flash could never help: without Flash
// nothing is asked and no download page opens.
TEST_F(PluginDialogTest, WithoutFlashNothingIsAskedOfAViewThatRunsNoPlugins) {
    platform::registrySet(kFlashKey, "Version", "");
    // Both are shared pointers copied into the handler, so it still has live storage if it is
    // called after this test's locals are gone.
    auto asked = std::make_shared<QStringList>();
    auto testRunning = std::make_shared<bool>(true);
    whenModal([asked, testRunning](QWidget* w) { // answers the box, should one come, so nothing blocks
        // Once testRunning is cleared, just before the delete, a later modal window is left alone.
        if (!*testRunning)
            return;
        *asked << w->findChild<QLabel*>(QStringLiteral("label"))->text();
        static_cast<QSkinMessageBox*>(w)->onBtnOk();
    });
    auto* dialog = new PluginDialog;
    dialog->setPlugin(400, 300, 30, QStringLiteral("投票"), QStringLiteral("about:blank"), false);
    dialog->show();
    QTest::qWait(300);
    // A view that runs no plug-ins is why no Flash question is expected at all.
    EXPECT_FALSE(dialog->viewRunsPlugins());
    EXPECT_TRUE(asked->isEmpty()) << asked->join(' ').toStdString();
    EXPECT_FALSE(std::filesystem::exists(m_bin.file("opened")));
    *testRunning = false;
    delete dialog;
}

// With a QQ login, setPlugin builds no QSkinWebView child, and nothing is opened.
TEST_F(PluginDialogTest, AfterAQQLoginThePageUsesTheHostedViewAndNoFlashCheck) {
    SessionInfo::instance()->setQQLogin(true);
    auto* dialog = new PluginDialog; // a message box here would block the test
    dialog->setPlugin(400, 300, 30, QStringLiteral("工具"), QStringLiteral("about:blank"), false);
    EXPECT_EQ(dialog->findChild<QSkinWebView*>(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(m_bin.file("opened")));
    delete dialog;
}

} // namespace
