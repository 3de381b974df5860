// The team, move and remark dialogs, and the link routing of the find-friend and board pages.
#include "PanelFixture.h"

#include "core/SessionInfo.h"
#include "panel/FindFriendDialog.h"
#include "panel/MoveFriendDialog.h"
#include "panel/TeamEditDialog.h"
#include "testing/LoopbackHttp.h"
#include "vantor/QSkinWebView.h"

#include <httplib.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QUrl>

#include <cstdlib>

using namespace panel_test;

namespace {

TEST(PanelDialogs, TeamNamesMustNotBeEmptyAndFitTheServer) {
    TeamEditDialog dialog;
    // The dialog opens with its add title and without WA_DeleteOnClose, so closing it does not
    // delete this stack object.
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("添加分组"));
    EXPECT_FALSE(dialog.testAttribute(Qt::WA_DeleteOnClose));
    auto* edit = dialog.findChild<QLineEdit*>("editName");
    ASSERT_TRUE(edit);
    // Empty: an information box, and the dialog stays.
    bool told = false;
    answerModal([&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            told = box->text() == QStringLiteral("名称不能为空!") &&
                   box->windowTitle() == QStringLiteral("提示信息");
            box->accept();
        }
    });
    // The dialog is shown first, so isVisible can prove that an empty name leaves it open.
    dialog.show();
    dialog.onOk();
    EXPECT_TRUE(told);
    EXPECT_TRUE(dialog.isVisible());
    // After a refused name, result stays 0: neither accepted nor rejected.
    EXPECT_EQ(dialog.result(), 0);
    // Blanks are a name; too long a name is cut to what the server keeps.
    edit->setText("  ");
    dialog.onOk();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Blank names are accepted and kept untrimmed.
    EXPECT_EQ(dialog.getName(), QStringLiteral("  "));
    edit->setText(QString(60, QChar(u'名')));
    // QLineEdit cuts text set past its maxLength, so 60 characters coming back as kMaxTeamName
    // shows the editor's limit.
    EXPECT_EQ(edit->text().size(), TeamEditDialog::kMaxTeamName);
}

TEST(PanelDialogs, RenamingShowsTheNameAndClosingRejects) {
    auto* dialog = new TeamEditDialog;
    dialog->setWindowTitle(QStringLiteral("修改分组"));
    dialog->setName(QStringLiteral("同学"));
    EXPECT_EQ(dialog->findChild<QLineEdit*>("editName")->text(), QStringLiteral("同学"));
    // Escape rejects the dialog, and the test still owns it afterwards.
    answerModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    EXPECT_EQ(dialog->exec(), QDialog::Rejected);
    delete dialog; // the caller's delete is the only one
}

TEST(PanelDialogs, MoveGivesTheChosenTeamAndRemarkMayBeEmpty) {
    {
        MoveFriendDialog empty;
        // With no teams added, the dialog gives team id 0.
        EXPECT_EQ(empty.getTeamId(), 0u);
    }
    auto* move = new MoveFriendDialog;
    move->addTeam(4, "a");
    move->addTeam(9, "b");
    answerModal([](QWidget* w) { clickButton(w, QStringLiteral("保存")); });
    EXPECT_EQ(move->exec(), QDialog::Accepted);
    // With no change, the first team added is the one chosen.
    EXPECT_EQ(move->getTeamId(), 4u);
    move->findChild<QComboBox*>()->setCurrentIndex(1);
    EXPECT_EQ(move->getTeamId(), 9u);
    delete move;

    auto* remark = new RemarkDialog;
    EXPECT_EQ(remark->windowTitle(), QStringLiteral("修改备注"));
    remark->setRemark("old");
    // The remark set before exec is not what getRemark gives, which is empty.
    EXPECT_EQ(remark->getRemark(), QString());
    answerModal([](QWidget* w) {
        w->findChild<QLineEdit*>()->clear();
        clickButton(w, QStringLiteral("保存"));
    });
    EXPECT_EQ(remark->exec(), QDialog::Accepted);
    // An empty remark can be saved: the dialog accepts and gives an empty string.
    EXPECT_EQ(remark->getRemark(), QString());
    EXPECT_EQ(remark->findChild<QLineEdit*>()->maxLength(), RemarkDialog::kMaxRemark);
    answerModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    EXPECT_EQ(remark->exec(), QDialog::Rejected);
    delete remark;
}

// xdg-open replaced by a script that writes its argument into a file.
class BrowserRecorder {
public:
    BrowserRecorder() {
        m_oldPath = std::getenv("PATH");
        testing_support::writeFile(m_dir.file("xdg-open"),
                                   "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + m_dir.file("opened") + "'\n");
        QFile::setPermissions(QString::fromStdString(m_dir.file("xdg-open")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The recorder's folder goes ahead of the old PATH until the destructor restores it.
        setenv("PATH", (m_dir.path() + ":" + m_oldPath).c_str(), 1);
    }
    ~BrowserRecorder() { setenv("PATH", m_oldPath.c_str(), 1); }
    QStringList opened() const {
        QFile file(QString::fromStdString(m_dir.file("opened")));
        // No file yet means nothing was opened, which gives an empty list.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Splitting skips empty parts, so the trailing newline adds no entry.
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    testing_support::TempDir m_dir;
    std::string m_oldPath;
};

class PageLinks : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        startServers({3, 1, 0, 0});
        // Uid 1000 is put in the buddy list, so it counts as a friend already.
        BuddyInfoManage::inst()->addBuddy(1000, u"好友0", 10, u"", u"", 1, u"", u"", u"");
        member = std::make_unique<Member>(chatPort, kStranger, u"路人");
        controller.connectTo(chatPort, kOwnUid, QString::fromUtf8(kOwnName));
        // The second client, the stranger, and the controller's own login must both be up before
        // links are routed. The short spin lets the connection settle.
        ASSERT_TRUE(pump([&] { return member->loggedIn() && NetService::inst()->loginUid() == kOwnUid; }));
        spin(100);
    }
    void TearDown() override {
        member.reset();
        PanelFixture::TearDown();
    }
    std::unique_ptr<Member> member;
};

TEST_F(PageLinks, AddFriendLinksBecomeRequests) {
    auto* find = new FindFriendDialog;
    EXPECT_EQ(find->windowTitle(), QStringLiteral("查找好友"));
    struct Case {
        QString url;
        bool cancel;
        QString message; // empty: no message box
    };
    const QString base = site() + "/home.php?mod=spacecp&ac=friend&haoyou.php";
    const Case cases[] = {
        {base, true, {}},
        {base + "&uid=0", true, {}},
        {base + "&uid=1", true, QStringLiteral("不能添加自己为好友!")},
        {base + "&uid=1000", true, QStringLiteral("你们已经是好友!")},
        {base + "&uid=5000", true, QStringLiteral("已发出申请,请等待对方回应!")},
        {site() + "/home.php?mod=space&uid=1002", false, {}},
        {site() + "/Haoyou.php?uid=1002", false, {}},
    };
    for (const Case& c : cases) {
        QString shown;
        // The box is answered only when a case expects one. The shown text is the last non-empty
        // label that is not the window title.
        if (!c.message.isEmpty())
            answerModal([&](QWidget* w) {
                for (QLabel* label : w->findChildren<QLabel*>())
                    if (!label->text().isEmpty() && label->text() != w->windowTitle())
                        shown = label->text();
                clickButton(w, QStringLiteral("确定"));
            });
        bool cancel = false;
        // Add-friend links are cancelled, whatever uid they carry. A profile page, or the same
        // name with a capital letter, is left to load.
        find->onLoadLink(QUrl(c.url), cancel);
        EXPECT_EQ(cancel, c.cancel) << c.url.toStdString();
        EXPECT_EQ(shown, c.message) << c.url.toStdString();
    }
    // Only the request for the stranger went out, and the member heard of it.
    ASSERT_TRUE(pump([&] {
        return std::count(member->types.begin(), member->types.end(), drossel::ePackFriendRequest) == 1;
    }));
    // Waiting a further 200 ms and counting again makes sure no second request arrives late.
    spin(200);
    EXPECT_EQ(std::count(member->types.begin(), member->types.end(), drossel::ePackFriendRequest), 1);
    // New-window links are left to the view (the browser, unchanged).
    bool cancel = false;
    find->onOpenLink(QUrl("http://example.org/x"), cancel);
    // Links meant for a new window keep cancel false.
    EXPECT_FALSE(cancel);
    delete find;
}

TEST_F(PageLinks, BoardLinksGoThroughTheForwardingAddressOnlyToTheForum) {
    BrowserRecorder browser;
    ForumListDialog boards(nullptr);
    bool cancel = false;
    // Every board link is cancelled in the view, whether it goes out to the browser or nowhere.
    boards.onWebThreadOpenUrl(QUrl(site() + "/forum.php?mod=forumdisplay&fid=2"), cancel);
    EXPECT_TRUE(cancel);
    cancel = false;
    boards.onWebThreadOpenUrl(QUrl("https://example.org/page?a=1"), cancel);
    EXPECT_TRUE(cancel);
    cancel = false;
    // A javascript: address is cancelled and never reaches the browser, so exactly two runs of the
    // opener are expected.
    boards.onWebThreadOpenUrl(QUrl("javascript:alert(1)"), cancel);
    EXPECT_TRUE(cancel);
    ASSERT_TRUE(pump([&] { return browser.opened().size() >= 2; }));
    // The extra wait lets any late third run show up before the count is taken.
    spin(200);
    QStringList opened = browser.opened();
    ASSERT_EQ(opened.size(), 2);
    // Another host: unchanged.
    ASSERT_EQ(opened.removeAll(QStringLiteral("https://example.org/page?a=1")), 1);
    // The forum's page: a private page that forwards with the credentials, never the address
    // itself on a command line.
    const QString forwardPage = opened[0];
    EXPECT_FALSE(forwardPage.contains("password"));
    // The forwarding page may be given as a file URL or as a plain path, and either form must open
    // as a readable file.
    QFile forward(QUrl(forwardPage).isLocalFile() ? QUrl(forwardPage).toLocalFile() : forwardPage);
    ASSERT_TRUE(forward.open(QIODevice::ReadOnly)) << forwardPage.toStdString();
    const QString page = QString::fromUtf8(forward.readAll());
    EXPECT_TRUE(page.contains("url_farword")) << page.toStdString();
    EXPECT_TRUE(page.contains("forumdisplay")) << page.toStdString();
}

// The forum's page carries the credentials: its own pictures are asked with it as Referer, a
// picture of another origin without, whether the port or only the host differs.
TEST_F(PageLinks, CredentialPagesSendNoRefererToAnotherHost) {
    testing_support::LoopbackHttp own;
    testing_support::RefererLog ownPicture;
    // The own server logs the Referer of its own picture. Its plugin page embeds the picture given
    // by "pic" and its own picture, with "n" appended.
    ownPicture.serve(own.server(), "/own.png");
    own.server().Get("/plugin.php", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("<html><body><img src=\"" + req.get_param_value("pic") + "\"><img src=\"/own.png?" +
                            req.get_param_value("n") + "\"></body></html>",
                        "text/html");
    });
    ASSERT_TRUE(own.start());
    const struct {
        const char* what;
        const char* host;
        bool samePort;
    } cases[] = {{"another port", "127.0.0.1", false}, {"another host on the same port", "127.0.0.2", true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::LoopbackHttp foreign;
        testing_support::RefererLog foreignPicture;
        foreignPicture.serve(foreign.server(), "/pic.png");
        ASSERT_TRUE(foreign.start(c.host, c.samePort ? own.port() : 0));
        // The log is cleared so the wait below sees this case's request, not the previous one.
        ownPicture.clear();
        QSkinWebView view(nullptr);
        const QString page = QString::fromStdString(
            own.url("/plugin.php?id=quol:find_friend&uid=1&password=c2VjcmV0&n=" + std::to_string(++n) +
                    "&pic=" + foreign.url("/pic.png")));
        view.setUrl(page);
        ASSERT_TRUE(pump([&] { return foreignPicture.last() && ownPicture.last(); }));
        // The foreign picture is asked with an empty Referer, while the own picture gets the full
        // page address with its query.
        EXPECT_EQ(*foreignPicture.last(), "");
        EXPECT_EQ(*ownPicture.last(), QUrl(page).toEncoded().toStdString());
    }
}

} // namespace
