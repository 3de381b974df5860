// The launcher page on a real local database: loading, dropped files, opening items, links put
// on a temporary desktop folder, the menus' actions and the address editor.
#include "PanelFixture.h"
#include "StoreSupport.h"

#include "testing/StoreFaults.h"

#include "core/LocalDataStore.h"
#include "panel/DesktopDialog.h"
#include "panel/SiteEditDailog.h"
#include "vantor/QQTree.h"

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <functional>

using namespace panel_test;
namespace fs = std::filesystem;

namespace {

// Collects the ids of a team's rows in the order the tree's team holds them. A team the tree does
// not have gives an empty vector, so a size check of 0 also passes when the team itself is gone.
std::vector<int> rows(QQTree* tree, int team) {
    std::vector<int> ids;
    if (QQTreeTeam* t = tree->getTeam(team))
        for (const QQTreeItem* item : t->items())
            ids.push_back(item->getId());
    return ids;
}

// Closes the next message box and gives its text.
std::shared_ptr<QString> closeNextBox() {
    // The text is shared because the answer runs later from a timer, after this function has
    // returned. It stays empty if no modal appears. Callers must call this before the action that
    // shows the box.
    auto text = std::make_shared<QString>();
    answerModal([text](QWidget* box) {
        // A QMessageBox gives its text directly. Any other modal is read by joining the texts of
        // all its labels, in findChildren order.
        if (auto* message = qobject_cast<QMessageBox*>(box))
            *text = message->text();
        else
            for (QLabel* label : box->findChildren<QLabel*>())
                *text += label->text();
        // A message box is accepted. Any other dialog is answered by its button labelled 是;
        // clickButton records a test failure when there is no such button.
        if (auto* message = qobject_cast<QMessageBox*>(box))
            message->accept();
        else
            clickButton(box, "是");
    });
    return text;
}

// Each test starts from a store with no teams and no items, an empty desktop folder, and a PATH
// whose first folder holds a recording xdg-open script.
class Launcher : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        // The store is reopened before the singleton pointer is taken and both tables are emptied,
        // so counts in a test never include rows left by an earlier one.
        reopenStore();
        store = LocalDataStore::instance();
        store->exec("delete from icon_item");
        store->exec("delete from team");
        // The old PATH is kept so TearDown can put it back. The script appends each argument it
        // gets, one per line, to opened.txt in the same folder.
        opener = std::getenv("PATH");
        // A stand-in opener records the one argument it is given.
        testing_support::writeFile(bin.file("xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" +
                                                             bin.file("opened.txt") + "\"\n");
        // owner_all replaces the file's permission bits, so the shell can execute the script.
        fs::permissions(bin.file("xdg-open"), fs::perms::owner_all);
        // The script's folder goes ahead of the old PATH, so a lookup of xdg-open through PATH
        // finds the script first.
        setenv("PATH", (bin.path() + ":" + opener).c_str(), 1);
    }
    void TearDown() override {
        // PATH is restored before the dialog is destroyed, so later tests see the real environment
        // again.
        setenv("PATH", opener.c_str(), 1);
        launcher.reset();
        PanelFixture::TearDown();
    }
    // Tests fill the store first and then call this. The assertions right after build already see
    // the stored teams and items, so loading happens while the dialog is made.
    void build() {
        launcher = std::make_unique<DesktopDialog>(nullptr);
        // Links made by putOnDesktop go into this temporary folder, never into a real desktop.
        launcher->setDesktopFolder(QString::fromStdString(desktop.path()));
    }
    std::string file(const std::string& name, const std::string& body = "x") {
        // Writes the file into the files folder, with a default body of one "x", and returns its
        // full path.
        testing_support::writeFile(files.file(name), body);
        return files.file(name);
    }
    void drop(const QList<QUrl>& urls, int team) {
        QMimeData mime;
        mime.setUrls(urls);
        // A copy drop at (5, 5) is handed straight to the handler. The mime data lives on the
        // stack only for this call. A team of 0 stands for the empty area of the tree.
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        launcher->onTreeDropEvent(&event, team, 0);
    }
    // What the opener recorded. Its shell makes the file before it writes the line: wait for
    // the whole line, not for the file.
    std::string opened() {
        std::string text;
        // The text from the last check is returned whether or not the wait succeeded, so a failed
        // wait shows up as an empty or partial string in the comparison.
        pump([&] {
            text =
                fs::exists(bin.file("opened.txt")) ? testing_support::readFile(bin.file("opened.txt")) : "";
            return !text.empty() && text.back() == '\n';
        });
        return text;
    }

    // The store singleton; the fixture does not own it.
    LocalDataStore* store = nullptr;
    std::unique_ptr<DesktopDialog> launcher;
    // The files a test drops or opens; links on the desktop point into this folder.
    testing_support::TempDir files;
    testing_support::TempDir desktop;
    // Holds the xdg-open script and the opened.txt it writes.
    testing_support::TempDir bin;
    // PATH as found in SetUp.
    std::string opener;
};

TEST_F(Launcher, LoadsTeamsItemsAndTheRecentList) {
    const int a = store->addTeam("A", 1);
    const int b = store->addTeam("B", 1);
    store->addTeam("sites", 2);
    std::vector<int> items;
    // Even i go to team a and odd i to team b, so each team gets 11 of the 22 items.
    for (int i = 0; i < 22; ++i)
        items.push_back(store->addIconItem(
            QString("f%1").arg(i), QString::fromStdString(file("f" + std::to_string(i))), i % 2 ? b : a, 1));
    // Only items 5 and 7 get a last time: 100 and 200.
    store->setIconItemLastTime(items[5], 100);
    store->setIconItemLastTime(items[7], 200);
    build();
    EXPECT_EQ(rows(launcher->desktopTree(), a).size(), 11u);
    EXPECT_EQ(rows(launcher->desktopTree(), b).size(), 11u);
    // The 20 largest last times: the two opened ones first, then items never opened.
    const std::vector<int> recent = rows(launcher->recentTree(), 1);
    // The list holds 20 of the 22 items. Item 7 (200) comes before item 5 (100), and the other 18
    // places go to items that were never opened.
    ASSERT_EQ(recent.size(), 20u);
    EXPECT_EQ(recent[0], items[7]);
    EXPECT_EQ(recent[1], items[5]);
    // The one type-2 team is expected to give the site tree a size of 1. That team has no items,
    // and the site tree's scroll area is expected to be hidden.
    EXPECT_EQ(launcher->siteTree()->getSize(), 1);
    EXPECT_TRUE(launcher->siteTree()->getScroll()->isHidden());
}

TEST_F(Launcher, DroppedFilesBecomeItemsNamedWithoutTheirExtension) {
    const int first = store->addTeam("A", 1);
    const int last = store->addTeam("B", 1);
    build();
    const std::string target = file("editor-bin");
    // Editor.lnk is a symbolic link to editor-bin. The stored item takes its name from the link,
    // with the extension dropped, and its file from the link's target.
    fs::create_symlink(target, files.file("Editor.lnk"));
    drop({QUrl::fromLocalFile(QString::fromStdString(files.file("Editor.lnk"))),
          QUrl::fromLocalFile(QString::fromStdString(file("report.final.pdf"))),
          QUrl::fromLocalFile(QString::fromStdString(file(".profile"))),
          QUrl("http://example.com/page.html")},
         first);
    std::vector<StIconItemData> stored;
    store->getTeamItems(stored, first);
    // Items are expected in drop order. "report.final.pdf" loses only its last extension, and
    // ".profile" stays whole because its one dot leads the name.
    ASSERT_EQ(stored.size(), 3u) << "the web link names no file and is skipped";
    EXPECT_EQ(stored[0].iconName, "Editor");
    EXPECT_EQ(stored[0].fileName.toStdString(), target);
    EXPECT_EQ(stored[1].iconName, "report.final");
    EXPECT_EQ(stored[2].iconName, ".profile");
    EXPECT_EQ(rows(launcher->desktopTree(), first).size(), 3u);

    // On the empty area: the last team.
    drop({QUrl::fromLocalFile(QString::fromStdString(file("a.txt")))}, 0);
    // Team 0 falls back to the team added last, B, and A keeps its 3 rows.
    EXPECT_EQ(rows(launcher->desktopTree(), last).size(), 1u);
}

TEST_F(Launcher, DropWithoutAnyTeamAddsNothing) {
    build();
    // With no team at all, a drop on the empty area has nowhere to go and stores nothing.
    drop({QUrl::fromLocalFile(QString::fromStdString(file("a.txt")))}, 0);
    std::vector<StIconItemData> all;
    store->getIconItemsByType(all, 1);
    EXPECT_TRUE(all.empty());
}

TEST_F(Launcher, OpeningKeepsOneRowAtTheTopAndPassesOddNamesWhole) {
    const int team = store->addTeam("A", 1);
    // A space, '#', '%' and '?' in the name would split the name or be read as URL syntax if the
    // path were passed as a URL or through a shell. The check below needs it back as one whole
    // line.
    const std::string odd = file("a #1 100% ?.txt");
    const int other = store->addIconItem("other", QString::fromStdString(file("other")), team, 1);
    const int item = store->addIconItem("odd", QString::fromStdString(odd), team, 1);
    build();
    // The item is opened twice, once with team 0 and once with its own team. The recent list must
    // still hold it just once, at the top.
    launcher->openItem(0, other);
    launcher->openItem(0, item);
    launcher->openItem(team, item);
    std::vector<int> recent = rows(launcher->recentTree(), 1);
    ASSERT_GE(recent.size(), 2u);
    EXPECT_EQ(recent[0], item);
    EXPECT_EQ(std::count(recent.begin(), recent.end(), item), 1);
    // The three openers run side by side: their lines come in any order, each one whole.
    QStringList lines;
    EXPECT_TRUE(pump([&] {
        lines = QString::fromStdString(testing_support::readFile(bin.file("opened.txt"))).split('\n');
        // Three lines, each ending in a newline, split into four parts with an empty last part.
        // This condition only holds once all three runs have finished writing.
        return lines.size() == 4 && lines.last().isEmpty();
    })) << lines.join('|').toStdString();
    EXPECT_EQ(lines.count(QString::fromStdString(odd)), 2);
    EXPECT_EQ(lines.count(QString::fromStdString(file("other"))), 1);
    StIconItemData data;
    ASSERT_TRUE(store->getIconItem(data, item));
    EXPECT_GT(data.lastTime, 0);
    // An id with no item must neither throw nor open a box; no box is being answered here.
    launcher->openItem(0, 999999); // no such item: nothing
}

TEST_F(Launcher, AMissingFileIsReportedAndStillStampedAsOpened) {
    const int team = store->addTeam("A", 1);
    const int gone = store->addIconItem("gone", QString::fromStdString(files.file("gone.txt")), team, 1);
    build();
    const std::vector<int> before = rows(launcher->recentTree(), 1);
    // The box is answered before openItem, because openItem shows it and waits.
    const auto said = closeNextBox();
    launcher->openItem(0, gone);
    EXPECT_EQ(
        *said,
        QString("打开失败!该文件可能已被删除,位置: %1").arg(QString::fromStdString(files.file("gone.txt"))));
    // The recent tree is left exactly as it was, even though the store still stamps the item's
    // last time.
    EXPECT_EQ(rows(launcher->recentTree(), 1), before);
    StIconItemData data;
    ASSERT_TRUE(store->getIconItem(data, gone));
    EXPECT_GT(data.lastTime, 0);
}

TEST_F(Launcher, WebAddressesOpenAsWebAddressesOnly) {
    const int team = store->addTeam("sites", 2);
    const int bare = store->addIconItem("bare", "www.example.com", team, 2);
    const int local = store->addIconItem("local", "file:///etc/passwd", team, 2);
    build();
    launcher->openItem(0, bare);
    EXPECT_EQ(opened(), "http://www.example.com\n");
    const auto said = closeNextBox();
    launcher->openItem(0, local);
    // A file: address on a type-2 item is refused with a message instead of being passed to the
    // opener.
    EXPECT_EQ(*said, "打开失败!,网址格式可能存在错误,请检查!");
    // A refused address still moves to the top of the recent list, unlike a missing file.
    EXPECT_EQ(rows(launcher->recentTree(), 1).front(), local);
}

TEST_F(Launcher, PutOnDesktopMakesALinkAndNeverReplacesOne) {
    build();
    const std::string target = file("notes.txt");
    launcher->putOnDesktop("notes", QString::fromStdString(target));
    // The link is named exactly as given, with no extension, and points at the target's absolute
    // path.
    ASSERT_TRUE(fs::is_symlink(desktop.file("notes")));
    EXPECT_EQ(fs::read_symlink(desktop.file("notes")).string(), target);

    auto said = closeNextBox();
    launcher->putOnDesktop("notes", QString::fromStdString(file("other.txt")));
    EXPECT_EQ(*said, "桌面已存在该图标!");
    // A second link with the same name gives a message and leaves the first link's target
    // unchanged.
    EXPECT_EQ(fs::read_symlink(desktop.file("notes")).string(), target);

    // Names that climb out of the folder, contain a separator or a backslash, are "..", or are
    // empty must each give a message.
    for (const char* hostile : {"../escaped", "a/b", "..", "", "sub\\dir"}) {
        said = closeNextBox();
        launcher->putOnDesktop(QString::fromUtf8(hostile), QString::fromStdString(target));
        EXPECT_FALSE(said->isEmpty()) << hostile;
    }
    EXPECT_FALSE(fs::exists(fs::path(desktop.path()).parent_path() / "escaped"));
    // After all of these, only the first link exists: nothing was made beside the desktop folder
    // or inside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(desktop.path()), fs::directory_iterator()), 1);
}

TEST_F(Launcher, MenuActionsWriteTheStoreAndTheTrees) {
    const int team = store->addTeam("A", 1);
    const int other = store->addTeam("B", 1);
    const int x = store->addIconItem("x", QString::fromStdString(file("x")), team, 1);
    const int y = store->addIconItem("y", QString::fromStdString(file("y")), team, 1);
    const int z = store->addIconItem("z", QString::fromStdString(file("z")), other, 1);
    build();
    QQTree* tree = launcher->desktopTree();

    launcher->runRowMenu(tree, eTeamTypeDesktop, team, x,
                         eLauncherRowUp); // at the top: nothing // up at the top: nothing
    EXPECT_EQ(rows(tree, team), (std::vector<int>{x, y}));
    // Moving x down swaps the two rows, and the new order is saved as orderNum in the store.
    launcher->runRowMenu(tree, eTeamTypeDesktop, team, x, eLauncherRowDown);
    EXPECT_EQ(rows(tree, team), (std::vector<int>{y, x}));
    std::vector<StIconItemData> stored;
    store->getTeamItems(stored, team);
    // getTeamItems is sorted here by orderNum, so the check does not depend on the order the store
    // returns rows in.
    std::sort(stored.begin(), stored.end(), [](auto& l, auto& r) { return l.orderNum < r.orderNum; });
    EXPECT_EQ(stored.front().id, y);

    // Deleting a row removes it from its tree, from the recent tree and from the store.
    launcher->runRowMenu(tree, eTeamTypeDesktop, team, y, eLauncherRowDelete);
    EXPECT_EQ(rows(tree, team), (std::vector<int>{x}));
    const std::vector<int> afterDelete = rows(launcher->recentTree(), 1);
    EXPECT_EQ(std::count(afterDelete.begin(), afterDelete.end(), y), 0);
    StIconItemData data;
    EXPECT_FALSE(store->getIconItem(data, y));

    // Moving the second team up makes it first among the store's type-1 teams.
    launcher->runTeamMenu(tree, eTeamTypeDesktop, other, eLauncherTeamUp);
    std::vector<StTeamData> teams;
    store->getTeamsByType(teams, 1);
    EXPECT_EQ(teams.front().id, other);

    closeNextBox(); // "是否删除本分组?" answered yes
    // Deleting a team after confirmation also deletes its items, here z, from the store and from
    // the recent tree.
    launcher->runTeamMenu(tree, eTeamTypeDesktop, other, eLauncherTeamDelete);
    EXPECT_EQ(tree->getTeam(other), nullptr);
    EXPECT_FALSE(store->getIconItem(data, z));
    StTeamData gone;
    EXPECT_FALSE(store->getTeam(gone, other));
    const std::vector<int> recent = rows(launcher->recentTree(), 1);
    EXPECT_EQ(std::count(recent.begin(), recent.end(), z), 0);

    // Add a group: the name typed in the editor.
    answerModal([](QWidget* editor) {
        editor->findChild<QLineEdit*>("editName")->setText("新组");
        clickButton(editor, "保存");
    });
    launcher->runTeamMenu(tree, eTeamTypeDesktop, 0, eLauncherTeamAdd);
    // The vector is emptied in the call, so only the teams read now are counted.
    store->getTeamsByType(teams = {}, 1);
    ASSERT_EQ(teams.size(), 2u);
    // A new group is added after the existing team, and the tree gets a team with the new id.
    EXPECT_EQ(teams.back().name, "新组");
    EXPECT_NE(tree->getTeam(teams.back().id), nullptr);
}

// A right click offers the menu of what lies under the pointer, and an entry picked from it
// acts on that row or team.
TEST_F(Launcher, RightClicksOfferTheMenuOfWhatIsUnderThePointer) {
    const int team = store->addTeam("A", 1);
    const int other = store->addTeam("B", 1);
    const int x = store->addIconItem("x", QString::fromStdString(file("x")), team, 1);
    const int y = store->addIconItem("y", QString::fromStdString(file("y")), team, 1);
    const int sites = store->addTeam("S", 2);
    const int site = store->addIconItem("s", "http://example.com/", sites, 2);
    build();
    QQTree* desktop = launcher->desktopTree();
    QQTree* siteTree = launcher->siteTree();
    // Menus are compared by their entry texts, in order. Each expected list is built from these
    // shared parts.
    const QStringList rowMoves{"删除图标", "上移图标", "下移图标"};
    const QStringList teamMoves{"修改分组", "删除分组", "上移分组", "下移分组"};
    const struct Case {
        QQTree* tree;
        tb_en_team_type kind;
        int team;
        int item;
        QStringList offered; // empty: no menu
    } cases[] = {
        {desktop, eTeamTypeDesktop, team, x, rowMoves + QStringList{"放到桌面"}},
        {siteTree, eTeamTypeSite, sites, site, QStringList{"添加网址", "修改网址"} + rowMoves},
        {desktop, eTeamTypeDesktop, team, 0, QStringList{"添加分组"} + teamMoves},
        {siteTree, eTeamTypeSite, sites, 0, QStringList{"添加分组", "添加网址"} + teamMoves},
        {desktop, eTeamTypeDesktop, 0, 0, {"添加分组"}},
        {desktop, eTeamTypeDesktop, 0, x, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.team << " " << c.item);
        QStringList items;
        // With no entry to choose, answerMenu records the texts and closes the menu. When no menu
        // is shown, items stays empty.
        QPointer<QTimer> wait = answerMenu(&items);
        launcher->rightClickTree(c.tree, c.kind, c.team, c.item);
        EXPECT_EQ(items, c.offered);
        // The timer is deleted so that, after a case with no menu, it cannot answer the next
        // case's menu. QPointer makes this a no-op once the timer has deleted itself.
        delete wait;
    }

    QStringList items;
    // Choosing an entry clicks it inside the menu, so the picked action runs on the row under the
    // pointer.
    answerMenu(&items, "下移图标");
    launcher->rightClickTree(desktop, eTeamTypeDesktop, team, x);
    EXPECT_EQ(rows(desktop, team), (std::vector<int>{y, x}));
    answerMenu(&items, "上移分组");
    launcher->rightClickTree(desktop, eTeamTypeDesktop, other, 0);
    std::vector<StTeamData> teams;
    store->getTeamsByType(teams, 1);
    ASSERT_EQ(teams.size(), 2u);
    EXPECT_EQ(teams.front().id, other);
}

// A store that cannot take a change (its folder read-only): the launcher says so, and its trees
// keep showing what the store holds.
TEST_F(Launcher, ChangesTheStoreCannotTakeAreSaidAndNotShown) {
    testing_support::TempDir storeDir;
    store->close();
    // The store is reopened on a file in a folder of its own, so that only this folder's
    // permissions need changing. The new store starts with no teams and no items.
    ASSERT_TRUE(store->open(QString::fromStdString(storeDir.file("data.ocx"))));
    const int team = store->addTeam("A", 1);
    const int x = store->addIconItem("x", QString::fromStdString(file("x")), team, 1);
    const int y = store->addIconItem("y", QString::fromStdString(file("y")), team, 1);
    build();
    QQTree* tree = launcher->desktopTree();
    testing_support::ReadOnlyPath readOnly(storeDir.path());
    // Some file systems let the test write into a read-only folder, so the case cannot be set up
    // and the test is skipped.
    if (!readOnly.holds())
        GTEST_SKIP() << "this file system lets the test write into a read-only folder";
    const struct {
        const char* name;
        std::function<void()> action;
    } cases[] = {
        {"delete an entry",
         [&] { launcher->runRowMenu(tree, eTeamTypeDesktop, team, x, eLauncherRowDelete); }},
        {"move an entry down",
         [&] { launcher->runRowMenu(tree, eTeamTypeDesktop, team, x, eLauncherRowDown); }},
        {"drop a file", [&] { drop({QUrl::fromLocalFile(QString::fromStdString(file("z.txt")))}, team); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto said = closeNextBox();
        // Each action's failure must be reported with a message starting with 保存失败. The tree keeps
        // x and y in their stored order, with no new z row and nothing moved.
        c.action();
        EXPECT_TRUE(said->startsWith(QString::fromUtf8("保存失败"))) << said->toStdString();
        EXPECT_EQ(rows(tree, team), (std::vector<int>{x, y}));
    }
    std::vector<StIconItemData> stored;
    store->getTeamItems(stored, team);
    // The store still holds exactly the two items, so no failed change was half written.
    EXPECT_EQ(stored.size(), 2u);
}

TEST_F(Launcher, AddressesAreAddedAndModifiedThroughTheEditor) {
    const int team = store->addTeam("sites", 2);
    build();
    answerModal([](QWidget* editor) {
        editor->findChild<QLineEdit*>("editName")->setText("例子");
        editor->findChild<QLineEdit*>("editSite")->setText("example.com");
        clickButton(editor, "保存");
    });
    // The editor's two fields, editName and editSite, are filled and saved. The new item gets type
    // 2 and shows in the site tree under its team.
    launcher->addSiteItem(team);
    std::vector<StIconItemData> items;
    store->getTeamItems(items, team);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].ttype, 2);
    EXPECT_EQ(rows(launcher->siteTree(), team), (std::vector<int>{items[0].id}));

    answerModal([](QWidget* editor) {
        // The edit path opens the editor with the stored address already filled in.
        EXPECT_EQ(editor->findChild<QLineEdit*>("editSite")->text(), "example.com");
        editor->findChild<QLineEdit*>("editName")->setText("改名");
        clickButton(editor, "保存");
    });
    launcher->runRowMenu(launcher->siteTree(), eTeamTypeSite, team, items[0].id, eLauncherRowEditSite);
    StIconItemData data;
    ASSERT_TRUE(store->getIconItem(data, items[0].id));
    EXPECT_EQ(data.iconName, "改名");
    // A rename updates both the store and the name shown in the site tree.
    EXPECT_EQ(launcher->siteTree()->getItem(items[0].id)->getName(), "改名");
}

TEST(SiteEditor, RefusesAnEmptyFieldAndKeepsWhatWasTyped) {
    struct Case {
        const char* name;
        const char* url;
        bool accepted;
    };
    for (const Case c :
         {Case{"名", "", false}, Case{"", "a.com", false}, Case{" ", "  ", true}, Case{" a ", "b ", true}}) {
        SiteEditDailog editor;
        editor.setName(c.name);
        editor.setUrl(c.url);
        // A refused case answers the box before onBtnOk. An accepted case uses an empty string
        // that no box fills, so the box text must stay empty.
        const auto said = c.accepted ? std::make_shared<QString>() : closeNextBox();
        editor.onBtnOk();
        EXPECT_EQ(editor.result() == QDialog::Accepted, c.accepted) << c.name << "|" << c.url;
        EXPECT_EQ(*said, c.accepted ? QString() : QString("请填写内容再保存!"));
        // Both fields come back exactly as typed, with no trimming, whether or not the editor
        // accepted.
        EXPECT_EQ(editor.getName(), c.name);
        EXPECT_EQ(editor.getUrl(), c.url);
    }
}

TEST(LauncherPictures, NamesAndIconsOfFiles) {
    // Only the last extension is dropped, and a name whose only dot leads it is kept whole.
    EXPECT_EQ(DesktopDialog::nameOfFile("report.final.pdf"), "report.final");
    EXPECT_EQ(DesktopDialog::nameOfFile(".profile"), ".profile");
    EXPECT_EQ(DesktopDialog::nameOfFile("README"), "README");
    const QPixmap once = DesktopDialog::fileIcon("/no/such/file.txt");
    // A second request for the same path gives a pixmap with the same cacheKey, so icons are
    // reused even for a file that does not exist.
    EXPECT_EQ(DesktopDialog::fileIcon("/no/such/file.txt").cacheKey(), once.cacheKey());
    // An item type of 3 is expected to give no picture.
    EXPECT_TRUE(DesktopDialog::itemPicture(3, "x").isNull());
}

} // namespace
