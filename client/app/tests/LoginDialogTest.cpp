/*
 * Drives LoginDialog end to end against a demo forum started by LoginFixture, which also counts
 * the forum's plugin requests through hits() and answers modal windows through whenModal(). The
 * LoginDialogTest fixture opens a dialog, fills its fields, and waits on sig_web_login_success
 * through a QSignalSpy. It records the text of any message box into `shown`, so each test can
 * check which message the dialog gave. Probe acts as an ordering barrier: the request service
 * serves in order, so once its reply arrives, earlier replies are settled. Tests cover the
 * password login and its failures, saved accounts, the security question, cancelling, the update
 * check, time-outs, the QQ road, the controller and the sign-up link.
 */
#include "testing/LoginFixture.h"
#include "testing/StoreFaults.h"

#include "app/LoginDialog.h"
#include "app/QQLoginDialog.h"
#include "app/SorvanIM.h"
#include "core/AccountStore.h"
#include "core/ClientSettings.h"
#include "core/ImgServices.h"
#include "core/QSkinMessageBox.h"
#include "core/UpdateDialog.h"
#include "drossel/InfoManage.h"
#include "forum/QSkinWebViewDialog.h"
#include "sitedata/Ticket.h"
#include "tessaly/Tuning.h"
#include "vantor/QSkinButton.h"
#include "vantor/QSkinComboBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

// Demo accounts (servers/demo/README.md).
const QString Zhang = QStringLiteral("张三");

// A request queued behind everything else: the request service serves one at a time in
// order, so once its reply is here, every earlier one has been delivered or dropped.
class Probe final : public IWebNotifyDialog {
public:
    // Each Probe lives as a temporary, as in Probe().drain(), so it unregisters from the request
    // service as the statement ends.
    ~Probe() { WebServices::instance()->removeNotify(this); }
    void web_data_resp(QString, EnWebType) override { m_done = true; }
    bool drain() {
        // Uses check_file, the request that starts the dialog's own chain, so tests that count
        // check_file hits must allow one extra for each probe.
        WebServices::instance()->request(QStringLiteral("check_file"), this, eWebTypeCheckFile, true);
        // A false return means the reply took longer than the hang deadline; callers ASSERT on it.
        return QTest::qWaitFor([this] { return m_done; }, testing_support::kHangDeadlineMs);
    }

private:
    bool m_done = false;
};

// Keeps a dialog in a QPointer so tests may delete it themselves mid-test or mid-loop without
// TearDown deleting it a second time.
class LoginDialogTest : public LoginFixture {
protected:
    void TearDown() override {
        // Deleting through a nulled QPointer deletes nothing, so this is harmless after a test
        // already removed the dialog; it runs before the base teardown.
        delete dialog.data();
        LoginFixture::TearDown();
    }

    // Sets auto-login before the account list is filled and the window shown; with a saved
    // account, open(true) is what lets the login start by itself.
    LoginDialog* open(bool autoLogin = false) {
        dialog = new LoginDialog;
        dialog->setAutoLogin(autoLogin);
        dialog->initUserList();
        dialog->show();
        // The spy is remade for every dialog, so success->count() starts at zero for each case in
        // a loop.
        success = std::make_unique<QSignalSpy>(dialog.data(), &LoginDialog::sig_web_login_success);
        return dialog;
    }

    // Sets the fields directly rather than by keystrokes; `remember` defaults to false, so a login
    // saves no account unless a test asks.
    void type(const QString& user, const QString& password, bool remember = false) {
        dialog->accountBox()->setEditText(user);
        dialog->passwordEdit()->setText(password);
        dialog->rememberBox()->setChecked(remember);
    }

    // Answers the next message box (Yes/OK when `accept`) and records its text.
    void answerBox(bool accept = true) {
        // Arms a handler for the next modal window: it copies the text of its child QLabel named
        // "label" into `shown`, or a marker when there is none, then calls the box's onBtnOk or
        // onBtnCancel slot by name.
        whenModal([this, accept](QWidget* box) {
            auto* label = box->findChild<QLabel*>("label");
            shown = label ? label->text() : QStringLiteral("<no label>");
            QMetaObject::invokeMethod(box, accept ? "onBtnOk" : "onBtnCancel");
        });
    }

    // Callers clear `shown` before arming answerBox, so a non-empty value means this attempt's box
    // came.
    bool waitForMessage() {
        return QTest::qWaitFor([this] { return !shown.isEmpty(); }, testing_support::kHangDeadlineMs);
    }
    bool waitForLogin() {
        return QTest::qWaitFor([this] { return success->count() > 0; }, testing_support::kHangDeadlineMs);
    }
    // The input state: login button and account box shown, cancel button hidden. isVisibleTo is
    // relative to the dialog, so the check does not depend on the window being on screen.
    bool inputState() const {
        return dialog->loginButton()->isVisibleTo(dialog) && !dialog->cancelButton()->isVisibleTo(dialog) &&
               dialog->accountBox()->isVisibleTo(dialog);
    }

    // Returns the first top-level UpdateDialog, or nullptr when none is open.
    static UpdateDialog* updateDialog() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* update = qobject_cast<UpdateDialog*>(w))
                return update;
        return nullptr;
    }
    // Expects an update dialog to be open; waits up to the hang deadline for the dialog's thread
    // to finish before deleting it.
    static void closeUpdateDialog() {
        UpdateDialog* update = updateDialog();
        update->thread()->wait(testing_support::kHangDeadlineMs);
        delete update;
    }
    // A forum whose current version is newer than the client's 20240101.
    static void newerVersion(QJsonObject& site) {
        // QJsonValue::toObject returns a copy, so the changed object has to be written back into
        // `site`.
        QJsonObject update = site.value("update").toObject();
        update.insert("cur_version", "20250101");
        site.insert("update", update);
    }

    // QPointer goes null when the dialog is deleted anywhere, which TearDown and the loops rely
    // on.
    QPointer<LoginDialog> dialog;
    std::unique_ptr<QSignalSpy> success;
    // Text of the last message box the answerBox handler took; empty means none came.
    QString shown;
};

TEST_F(LoginDialogTest, GoodLoginReachesTheChatLogin) {
    startForum();
    open();
    type(Zhang, "zhang123");
    QTest::mouseClick(dialog->loginButton(), Qt::LeftButton);
    // Checked right after the click: the chain has begun, so the window already left the input
    // state.
    EXPECT_FALSE(inputState());
    ASSERT_TRUE(waitForLogin());

    SessionInfo* session = SessionInfo::instance();
    EXPECT_EQ(session->getUid(), 1);
    EXPECT_EQ(session->getUsername(), Zhang);
    EXPECT_EQ(session->getGroupId(), 10);
    // The ticket key is derived from the forum's site; checkTicket then checks the session's chat
    // ticket for uid 1 against the current Unix time in seconds.
    const auto key = sitedata::ticketKey(forum->site());
    ASSERT_TRUE(key);
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    EXPECT_TRUE(sitedata::checkTicket(*key, 1, session->getChatTicket().toStdString(), now))
        << "the chat login's credential is kept for the controller";
    // The logged-in member is also registered as buddy 1 under the same name.
    ASSERT_NE(BuddyInfoManage::inst()->getInfo(1), nullptr);
    EXPECT_EQ(BuddyInfoManage::inst()->getInfo(1)->username, Zhang.toStdU16String());
    EXPECT_FALSE(inputState()) << "the controller takes over from the waiting state";
    EXPECT_TRUE(AccountStore().getUsers().isEmpty()) << "nothing saved without the remember box";
}

// Each case is one way a login fails and the exact message the dialog must show for it; after the
// message the window must take input again and emit no success.
TEST_F(LoginDialogTest, EachFailureEndsInItsMessageAndTheInputState) {
    const struct {
        const char* what;
        bool installed;
        bool deadForum;
        QString user, password;
        QString message;
    } cases[] = {
        {"wrong password", true, false, Zhang, "zhang124", QStringLiteral("密码或帐号错误,请重新输入!")},
        {"banned group", true, false, QStringLiteral("赵六"), "zhao6",
         QStringLiteral("抱歉,您所在用户组不能使用客户端!")},
        {"missing install", false, false, Zhang, "zhang123",
         QStringLiteral("后台数据表不完整!需要卸载后台插件重新安装(建议使用另一个浏览器操作")},
        {"no plug-in answers", true, true, Zhang, "zhang123",
         QStringLiteral("连接插件失败!请检查插件是否已正确启用,或网站地址是否填写正确")},
    };
    for (const auto& c : cases) {
        // A fresh forum per case; `installed` false makes the forum report an incomplete
        // installation.
        startForum([&](QJsonObject& site) { site.insert("installed", c.installed); });
        // A free port has nothing listening, so every plugin request fails and the dialog reports
        // that no plug-in answered.
        if (c.deadForum)
            WebServices::instance()->setBaseUrl(
                QStringLiteral("http://127.0.0.1:%1/plugin.php?id=quol:").arg(testing_support::freePort()));
        open();
        type(c.user, c.password);
        // Cleared before answerBox so waitForMessage waits for this case's box, not the last
        // case's.
        shown.clear();
        answerBox();
        QTest::mouseClick(dialog->loginButton(), Qt::LeftButton);
        ASSERT_TRUE(waitForMessage()) << c.what;
        EXPECT_EQ(shown, c.message) << c.what;
        EXPECT_TRUE(QTest::qWaitFor([this] { return inputState(); }, testing_support::kHangDeadlineMs))
            << c.what;
        EXPECT_EQ(success->count(), 0) << c.what;
        // The dialog and forum go at the end of each case, so the next startForum and open begin
        // from nothing.
        delete dialog.data();
        forum->stop();
    }
}

TEST_F(LoginDialogTest, RememberedAccountIsSavedUnderTheForumsName) {
    startForum();
    open();
    type(QStringLiteral("alice"), "alice&pw", true); // the forum spells it "Alice"
    // The question chosen for the session must be kept with the saved account as questionId 2.
    SessionInfo::instance()->setQuestion(2, QStringLiteral("上海 浦东"));
    dialog->autoLoginBox()->setChecked(true);
    // Return in the password field starts the login just like the button.
    QTest::keyClick(dialog->passwordEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitForLogin());
    StUserLocalData saved;
    AccountStore store;
    store.findUser(saved, "Alice");
    EXPECT_EQ(saved.userName, "Alice");
    EXPECT_EQ(saved.password, "alice&pw");
    EXPECT_EQ(saved.questionId, 2);
    EXPECT_TRUE(saved.rememberPw);
    EXPECT_TRUE(saved.autoLogin);
    StUserLocalData last;
    store.getLastUser(last);
    EXPECT_EQ(last.userName, "Alice");
}

// A remembered account that cannot be written is told, and the login goes on.
TEST_F(LoginDialogTest, ARememberedAccountThatCannotBeSavedIsTold) {
    // Both cases work under the store's users folder; the second makes a single account file
    // inside it read-only.
    const QString users = AccountStore().usersPath();
    const struct {
        const char* what;
        QString readOnly; // made read-only after the account was saved once, when `savedBefore`
        bool savedBefore;
    } cases[] = {
        {"a new account, the accounts folder read-only", users, false},
        {"a saved account, its file read-only", users + QStringLiteral("张三/config.ini"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh, empty users folder per case, so the first case sees no earlier account.
        QDir(users).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(users));
        // Saves an older copy of the account first, so the login has to overwrite an existing file
        // instead of creating one.
        if (c.savedBefore) {
            StUserLocalData old;
            old.userName = Zhang;
            old.password = "old";
            old.rememberPw = true;
            ASSERT_TRUE(AccountStore().saveUser(old));
        }
        // ReadOnlyPath makes the path read-only for the rest of the case; when holds() is false
        // the path could still be written, and the test is skipped.
        testing_support::ReadOnlyPath readOnly(c.readOnly.toStdString());
        if (!readOnly.holds())
            GTEST_SKIP() << "this file system lets the test write a read-only file";
        startForum();
        open();
        type(Zhang, "zhang123", true);
        shown.clear();
        answerBox();
        QTest::mouseClick(dialog->loginButton(), Qt::LeftButton);
        // A save that fails still lets the login finish; only the message tells the user.
        ASSERT_TRUE(waitForLogin()) << "the login goes on";
        EXPECT_EQ(shown, QStringLiteral("无法记住此帐号:帐号信息写不进文件(磁盘已满或文件只读),"
                                        "下次登陆需要重新输入密码。"));
        delete dialog.data();
        forum->stop();
    }
}

// Alice's login asks a security question: the handler fills the question window's combo box and
// answer field, then presses its OK slot, after which the dialog logs in again.
TEST_F(LoginDialogTest, SecurityQuestionRoadAsksAndLogsInAgain) {
    startForum();
    open();
    type(QStringLiteral("Alice"), "alice&pw");
    bool asked = false;
    whenModal([&](QWidget* safe) {
        asked = true;
        safe->findChild<QComboBox*>("comboBoxQuestion")->setCurrentIndex(2);
        safe->findChild<QLineEdit*>("editAnswer")->setText(QStringLiteral("上海 浦东"));
        QMetaObject::invokeMethod(safe, "onBtnOk");
    });
    QTest::mouseClick(dialog->loginButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForLogin());
    EXPECT_TRUE(asked);
    // Success is checked by uid, 4 for Alice, set only after the second login attempt.
    EXPECT_EQ(SessionInfo::instance()->getUid(), 4);
}

// Closing the question window instead of answering must bring back the input state and emit no
// success.
TEST_F(LoginDialogTest, ClosedSecurityQuestionCancels) {
    startForum();
    open();
    type(QStringLiteral("Alice"), "alice&pw");
    bool asked = false;
    whenModal([&](QWidget* safe) {
        asked = true;
        safe->close();
    });
    QTest::mouseClick(dialog->loginButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked && inputState(); }, testing_support::kHangDeadlineMs));
    EXPECT_EQ(success->count(), 0);
}

TEST_F(LoginDialogTest, SavedAccountLogsInByItselfOnlyWhenAllowed) {
    startForum();
    // saveAccount leaves a remembered account with auto-login on, as the checks after open(false)
    // show.
    saveAccount(Zhang, "zhang123");

    // With autoLogin false the saved account fills the fields and box but must not start a login.
    open(false);
    EXPECT_EQ(dialog->accountBox()->currentText(), Zhang);
    EXPECT_EQ(dialog->passwordEdit()->text(), "zhang123");
    EXPECT_TRUE(dialog->autoLoginBox()->isChecked());
    // Once the probe's reply is back, any request the dialog had sent on opening would already
    // have reached the forum.
    ASSERT_TRUE(Probe().drain());
    EXPECT_TRUE(inputState()) << "switching accounts: no login by itself";
    // check_file starts every login chain, so one hit, the probe's own, shows the dialog sent
    // nothing.
    EXPECT_EQ(hits("/plugin.php?quol:check_file"), 1) << "the probe's only";
    delete dialog.data();

    open(true);
    EXPECT_TRUE(waitForLogin());
}

TEST_F(LoginDialogTest, CancelDuringASlowLoginNeverLogsIn) {
    startForum();
    // Holds the forum's login reply for 1500 ms so the cancel lands while that request is still in
    // flight.
    forum->setActionDelay("login", 1500);
    open();
    type(Zhang, "zhang123");
    QTest::mouseClick(dialog->loginButton(), Qt::LeftButton);
    // Waits until the login request itself reached the forum, so the cancel interrupts the last
    // step rather than an earlier one.
    ASSERT_TRUE(QTest::qWaitFor([this] { return hits("/plugin.php?quol:login") == 1; },
                                testing_support::kHangDeadlineMs));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(inputState());
    // The delayed reply comes back during the drain and must be ignored: no success, still in the
    // input state.
    ASSERT_TRUE(Probe().drain()); // the slow reply has come back meanwhile
    EXPECT_EQ(success->count(), 0);
    EXPECT_TRUE(inputState());
    // A cancelled chain leaves no message box open.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // A new attempt after it is a chain of its own.
    forum->setActionDelay("login", 0);
    QTest::mouseClick(dialog->loginButton(), Qt::LeftButton);
    EXPECT_TRUE(waitForLogin());
    EXPECT_EQ(success->count(), 1);
}

TEST_F(LoginDialogTest, ReturnDoesNothingWhileAChainRuns) {
    startForum();
    // Delays the first step by 500 ms so the extra Return and Enter presses arrive while the chain
    // still runs; only one check_file request may reach the forum.
    forum->setActionDelay("check_file", 500);
    open();
    type(Zhang, "zhang123");
    QTest::keyClick(dialog->passwordEdit(), Qt::Key_Return);
    QTest::keyClick(dialog, Qt::Key_Return);
    QTest::keyClick(dialog, Qt::Key_Enter);
    ASSERT_TRUE(waitForLogin());
    EXPECT_EQ(hits("/plugin.php?quol:check_file"), 1);
    EXPECT_EQ(success->count(), 1);
}

TEST_F(LoginDialogTest, NewerForumVersionOpensTheUpdateInsteadOfLoggingIn) {
    // The client believes it is at 20240101, while the forum below names 20250101 as current.
    testing_support::writeFile(app.file("update/client_version.txt"),
                               "UpdateVersion=20240101\nSoftVersion=20240101\n");
    startForum([](QJsonObject& site) {
        QJsonObject update = site.value("update").toObject();
        update.insert("cur_version", "20250101");
        site.insert("update", update);
    });
    open();
    type(Zhang, "zhang123");
    QTest::mouseClick(dialog->loginButton(), Qt::LeftButton);
    UpdateDialog* update = nullptr;
    // Polls the top-level widgets until the update dialog appears.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* u = qobject_cast<UpdateDialog*>(w))
                    update = u;
            return update != nullptr;
        },
        testing_support::kHangDeadlineMs));
    update->thread()->wait(testing_support::kHangDeadlineMs);
    delete update;
    // The update replaced the login: no login request reached the forum.
    EXPECT_EQ(hits("/plugin.php?quol:login"), 0);
    // The window stays out of the input state while the update is offered.
    EXPECT_FALSE(inputState());
}

// The forum names a newer version; what is published installs nothing newer, so the check
// ends without an update. The next login of the run goes on instead of offering it again.
TEST_F(LoginDialogTest, ANewerForumVersionIsOfferedOnceARun) {
    testing_support::writeFile(app.file("update/client_version.txt"),
                               "UpdateVersion=20240101\nSoftVersion=20240101\n");
    startForum(newerVersion);
    open();
    type(Zhang, "zhang123");
    QTest::mouseClick(dialog->loginButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return updateDialog() != nullptr; }, testing_support::kHangDeadlineMs));
    closeUpdateDialog();
    EXPECT_EQ(hits("/plugin.php?quol:login"), 0);

    // Cancel, then a second login in the same run: the version check must not open the update
    // again.
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    QTest::mouseClick(dialog->loginButton(), Qt::LeftButton);
    EXPECT_TRUE(waitForLogin());
    EXPECT_EQ(updateDialog(), nullptr) << "offered once";
}

// The note of the last updater start: an update to the forum's version installed while the
// client was at its present version did not take; one from another version did. That it did
// not take is told once per version: the next run's login goes on without a word.
TEST_F(LoginDialogTest, AnUpdateThatDidNotTakeIsToldOnceAndTheLoginGoesOn) {
    // Offered opens the update dialog, Told shows a message then logs in, Silent logs in without a
    // word.
    enum Outcome { Offered, Told, Silent };
    const struct {
        const char* what;
        const char* triedFrom;
        const char* toldFor; // the version the user was told about in an earlier run
        Outcome outcome;
    } cases[] = {
        {"installed, version unchanged", "20240101", "", Told},
        {"told before about this version", "20240101", "20250101", Silent},
        {"told about another version", "20240101", "20241201", Told},
        {"installed from an older version", "20231201", "", Offered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is a new run, so the once-a-run offer from the test above does not carry over.
        resetClientState(); // a new run
        // These three settings record the last update tried, the client version it was tried from,
        // and the version the user was already told about.
        setConfig("Client", "UpdateTried", "20250101");
        setConfig("Client", "UpdateTriedFrom", c.triedFrom);
        setConfig("Client", "UpdateTriedTold", c.toldFor);
        startForum(newerVersion);
        open();
        type(Zhang, "zhang123");
        shown.clear();
        // Armed for both Told and Silent; in the Silent case no box comes and the handler stays
        // armed.
        if (c.outcome != Offered)
            answerBox();
        // Taken before the click, so the Offered case can check that the click sent no login
        // request.
        const int loginsBefore = hits("/plugin.php?quol:login");
        QTest::mouseClick(dialog->loginButton(), Qt::LeftButton);
        if (c.outcome == Offered) {
            ASSERT_TRUE(
                QTest::qWaitFor([] { return updateDialog() != nullptr; }, testing_support::kHangDeadlineMs));
            closeUpdateDialog();
            EXPECT_EQ(hits("/plugin.php?quol:login"), loginsBefore);
        } else {
            ASSERT_TRUE(waitForLogin());
            if (c.outcome == Silent) {
                EXPECT_EQ(shown, QString());
                if (shown.isEmpty()) // the answer still waits: a box of the test's own takes it
                    QSkinMessageBox::showModal(QStringLiteral("probe"), eMessageBoxNotice);
            } else {
                EXPECT_EQ(shown, QStringLiteral("版本20250101的更新已经安装过,但软件版本仍是20240101,"
                                                "不再重复更新,继续登陆。"));
                // The told version is stored, which is what makes the next run Silent.
                EXPECT_EQ(ClientSettings::instance()->getUpdateTriedTold(), "20250101")
                    << "the next run says nothing";
            }
            EXPECT_EQ(updateDialog(), nullptr);
        }
        delete dialog.data();
        forum->stop();
    }
}

// The forum goes away during the login: a later step that gets no answer says so, instead of
// reading the silence as a wrong password or a broken installation, and the window takes
// input again.
TEST_F(LoginDialogTest, TheForumGoneDuringTheLoginIsToldAndTheWindowIsUsableAgain) {
    const struct {
        const char* what;
        // Delaying the named step's answer by 300 ms gives time to take the forum down while that
        // request is in hand; get_info is answered twice, once before the version and once before
        // the login.
        const char* lastAnswered; // the step whose answer is the forum's last
        int itsHits;
    } cases[] = {
        {"before the install check", "check_file", 1},
        {"before the version", "get_info", 1},
        {"before the login", "get_info", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startForum();
        forum->setActionDelay(c.lastAnswered, 300);
        open();
        type(Zhang, "zhang123");
        shown.clear();
        answerBox();
        QTest::mouseClick(dialog->loginButton(), Qt::LeftButton);
        // The request path hits() counts for the step being held back.
        const std::string key = std::string("/plugin.php?quol:") + c.lastAnswered;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return hits(key) == c.itsHits; }, testing_support::kHangDeadlineMs));
        forum.reset(); // answers the request in hand, then its port refuses
        // Whatever step gets no answer next, the message must be the one about the forum not
        // answering, not a wrong password or broken install.
        ASSERT_TRUE(waitForMessage());
        EXPECT_EQ(shown, QStringLiteral("论坛服务器没有响应,请检查网络后重新登陆!"));
        EXPECT_TRUE(QTest::qWaitFor([this] { return inputState(); }, testing_support::kHangDeadlineMs));
        EXPECT_EQ(success->count(), 0);
        delete dialog.data();
    }
}

// A forum that takes connections and answers none (stopped, not gone): each step gives up at
// its own time-out, also when the request service still waits for the last attempt's request,
// and once the forum is back the login works.
TEST_F(LoginDialogTest, ASilentForumFailsTheStepAtItsOwnTimeOut) {
    startForum();
    open();
    dialog->setStepTimeout(500);
    type(Zhang, "zhang123");
    // Only the step's own time-out ends a step before a hang would: the transfer's stall limit
    // lies beyond that.
    const tessaly::HttpLimits usual = tessaly::httpLimits();
    tessaly::HttpLimits patient = usual;
    // Twice the hang deadline, in seconds: the transfer layer can then never give up before the
    // test's own wait would.
    patient.stallSeconds =
        2 * std::chrono::duration_cast<std::chrono::seconds>(testing_support::kHangDeadline).count();
    tessaly::setHttpLimits(patient);
    // Restores the usual limits at scope exit, also when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([usual] { tessaly::setHttpLimits(usual); });
    forum->stop(); // still listening: connections wait unanswered
    // Two attempts: the second starts while the request service may still wait for the first
    // attempt's unanswered request, and must still time out on its own.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        shown.clear();
        answerBox();
        QTest::mouseClick(dialog->loginButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !shown.isEmpty(); }, testing_support::kHangDeadlineMs));
        EXPECT_EQ(shown, QStringLiteral("论坛服务器没有响应,请检查网络后重新登陆!"));
        EXPECT_TRUE(QTest::qWaitFor([this] { return inputState(); }, testing_support::kHangDeadlineMs));
    }
    startForum(); // back, on a port of its own; the silent one goes with its connections
    dialog->setStepTimeout(LoginDialog::kStepTimeoutMs);
    QTest::mouseClick(dialog->loginButton(), Qt::LeftButton);
    EXPECT_TRUE(waitForLogin());
}

TEST_F(LoginDialogTest, QQRoadLogsInThroughThePageAndTheSharedCookie) {
    startForum();
    open();
    QTest::mouseClick(dialog->qqButton(), Qt::LeftButton);
    QQLoginDialog* qq = dialog->qqLoginDialog();
    ASSERT_NE(qq, nullptr);
    // windowHandler maps the QQ view's handle to its widget; the dynamic_cast yields nullptr if
    // that widget is not a QWebView.
    auto* view = dynamic_cast<QWebView*>(platform::windowHandler(qq->view()->getHwnd()));
    ASSERT_NE(view, nullptr);
    // Waits for the page to load its #qqnum field before scripting it.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !view->page()->mainFrame()->findFirstElement("#qqnum").isNull(); },
                        testing_support::kHangDeadlineMs));
    // Fills in a QQ number and submits the page's form, the same path a user's click takes.
    view->page()->mainFrame()->evaluateJavaScript(
        "document.getElementById('qqnum').value='10001'; document.getElementById('qq').submit();");
    ASSERT_TRUE(waitForLogin());
    EXPECT_EQ(SessionInfo::instance()->getUid(), 1);
    EXPECT_TRUE(SessionInfo::instance()->isQQLogin());
    EXPECT_EQ(dialog->qqLoginDialog(), nullptr) << "the QQ window is closed";
    EXPECT_TRUE(AccountStore().getUsers().isEmpty()) << "a QQ login saves no account";
}

// Where config.ocx turns the QQ road off, its button shows that it does nothing: grey, and a
// click opens no QQ window.
TEST_F(LoginDialogTest, QQButtonTurnedOffLooksAndActsDisabled) {
    startForum();
    // Turns the QQ road off in the client config before the dialog is built.
    setConfig("Client", "QQLogin", "0");
    QDir().mkpath(QString::fromStdString(app.file("Skins/btn")));
    // A strongly coloured picture as the button's normal image, so any coloured pixel in the grab
    // would show the button was drawn in colour.
    QImage penguin(24, 24, QImage::Format_ARGB32);
    penguin.fill(QColor(250, 180, 20));
    ASSERT_TRUE(penguin.save(QString::fromStdString(app.file("Skins/btn/qq_login_normal.png"))));
    open();
    QSkinButton* button = dialog->qqButton();
    EXPECT_FALSE(button->isEnabled());
    // Grabs just the button's area of the dialog.
    const QImage shot = dialog->grab(button->geometry()).toImage();
    int coloured = 0;
    // Counts pixels with HSV saturation above 40; a greyed button should have none.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            coloured += QColor(shot.pixel(x, y)).hsvSaturation() > 40 ? 1 : 0;
    EXPECT_EQ(coloured, 0) << "the button keeps its colours";
    // A click on the disabled button must open no QQ window.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(dialog->qqLoginDialog(), nullptr);
}

TEST_F(LoginDialogTest, UnboundQQAccountOffersBindingAndWaits) {
    startForum();
    open();
    QTest::mouseClick(dialog->qqButton(), Qt::LeftButton);
    auto* view = dynamic_cast<QWebView*>(platform::windowHandler(dialog->qqLoginDialog()->view()->getHwnd()));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !view->page()->mainFrame()->findFirstElement("#qqnum").isNull(); },
                        testing_support::kHangDeadlineMs));
    // Declines the offer to bind an account, so nothing more follows.
    answerBox(false);
    view->page()->mainFrame()->evaluateJavaScript(
        "document.getElementById('qqnum').value='55555'; document.getElementById('qq').submit();");
    ASSERT_TRUE(waitForMessage());
    EXPECT_EQ(shown, QStringLiteral("登陆失败!你可能还没有绑定论坛帐号,点击\"是\"进入完善帐号信息"));
    // After declining, the dialog stays out of the input state until the member cancels.
    EXPECT_FALSE(inputState()) << "declined: the dialog waits for the member to cancel";
    EXPECT_EQ(success->count(), 0);
}

// A QQ login given up between the QQ window's two success signals leaves nothing for the next
// attempt: the window is forgotten however it was closed, and the next attempt starts the
// chain only at the second signal of its own pair.
TEST_F(LoginDialogTest, AnAbandonedQQAttemptLeavesNothingForTheNext) {
    const struct {
        const char* what;
        std::function<void(QQLoginDialog*)> close;
    } cases[] = {
        {"closed by its caption", [](QQLoginDialog* qq) { qq->onCloseWin(); }},
        {"closed by the window manager", [](QQLoginDialog* qq) { qq->close(); }},
    };
    // check_file is the first request of a login chain, so its hit count tells how many chains
    // started.
    const std::string chainStart = "/plugin.php?quol:check_file";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startForum();
        open();
        QTest::mouseClick(dialog->qqButton(), Qt::LeftButton);
        QPointer<QQLoginDialog> first = dialog->qqLoginDialog();
        ASSERT_TRUE(first);
        emit first->sig_qqlogin_success();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !inputState(); }, testing_support::kHangDeadlineMs));
        // Each case closes the first window its own way; afterwards the dialog must have forgotten
        // it.
        c.close(first);
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, testing_support::kHangDeadlineMs));
        EXPECT_EQ(dialog->qqLoginDialog(), nullptr);

        // Baseline before the second attempt, since the first window's half pair may not count
        // toward it.
        const int started = hits(chainStart);
        QTest::mouseClick(dialog->qqButton(), Qt::LeftButton);
        QQLoginDialog* second = dialog->qqLoginDialog();
        ASSERT_NE(second, nullptr);
        emit second->sig_qqlogin_success();
        QCoreApplication::sendPostedEvents(); // the queued slot, before the probe's request
        ASSERT_TRUE(Probe().drain());
        EXPECT_EQ(hits(chainStart), started + 1) << "only the probe's: the first signal starts no chain";
        // The second signal of this window's own pair starts the chain, seen as one more
        // check_file hit.
        emit second->sig_qqlogin_success();
        EXPECT_TRUE(QTest::qWaitFor([&] { return hits(chainStart) == started + 2; },
                                    testing_support::kHangDeadlineMs));
        // Cancels the running chain before the dialog and forum go.
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton); // no QQ session behind it
        delete dialog.data();
        forum->stop();
    }
}

TEST_F(LoginDialogTest, DeletingASavedAccountAsksFirst) {
    startForum();
    StUserLocalData zhang;
    zhang.userName = Zhang;
    zhang.password = "zhang123";
    zhang.rememberPw = true;
    AccountStore().saveUser(zhang);
    open();
    // Declined: the saved account stays, one entry.
    answerBox(false);
    dialog->onComboBoxDel(1, Zhang);
    EXPECT_EQ(AccountStore().getUsers().size(), 1);
    shown.clear();
    // Accepted: the question shown is recorded and the account is removed.
    answerBox(true);
    dialog->onComboBoxDel(1, Zhang);
    EXPECT_EQ(shown, QStringLiteral("是否删除该用户信息?"));
    EXPECT_TRUE(AccountStore().getUsers().isEmpty());
    // Row 0 is taken as no account row, so no box is armed here and none may come.
    dialog->onComboBoxDel(0, Zhang); // no row: nothing asked
}

} // namespace

namespace {

// The controller shows the login at start, logs a saved account in by itself and lets the
// dialog go once the forum accepted it.
TEST_F(LoginDialogTest, ControllerShowsTheLoginAndReleasesItAfterSuccess) {
    startForum();
    // Points the controller's config at this forum's site, where it logs the saved account in.
    setConfig("Server", "WebSite", site().toStdString());
    saveAccount(Zhang, "zhang123");

    // Building the controller shows the login dialog right away, as the next line checks.
    auto controller = std::make_unique<SorvanIM>();
    QPointer<LoginDialog> login = controller->loginDialog();
    ASSERT_TRUE(login);
    // The controller deletes the dialog once the forum accepted the login; QPointer shows that by
    // going null.
    EXPECT_TRUE(QTest::qWaitFor([&] { return login.isNull(); }, testing_support::kHangDeadlineMs));
    EXPECT_EQ(controller->loginDialog(), nullptr);
    EXPECT_EQ(SessionInfo::instance()->getUid(), 1);
    // Stops the image service before the controller and fixture are torn down.
    ImgServices::instance()->stop();
}

} // namespace

namespace {

TEST_F(LoginDialogTest, SignUpLinkOpensTheForumsSignUpPage) {
    startForum();
    // The configured Reg value "register" becomes the mod of the sign-up URL checked below.
    setConfig("Other", "Reg", "register");
    open();
    EXPECT_TRUE(dialog->signUpLink()->text().contains(site() + "/member.php?mod=register"));
    // A bare release at (5, 5) is enough: the link opens its page on release, with no press
    // needed.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(dialog->signUpLink(), &release);
    QSkinWebViewDialog* signUp = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QSkinWebViewDialog*>(w))
            signUp = d;
    ASSERT_NE(signUp, nullptr);
    // The sign-up window opens at a fixed size of 340 by 295, with its own title.
    EXPECT_EQ(signUp->size(), QSize(340, 295));
    EXPECT_EQ(signUp->windowTitle(), QStringLiteral("注册新用户"));
    // The page's load reaches the forum as a register request.
    EXPECT_TRUE(QTest::qWaitFor([&] { return hits("/plugin.php?quol:register") == 1; },
                                testing_support::kHangDeadlineMs));
    delete signUp;
}

} // namespace
