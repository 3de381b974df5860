/*
 * Exercises the singleton LocalDataStore against real SQLite files in a temporary folder. It
 * covers the default modules of a new file, order numbers for new and swapped rows, text with
 * quotes, search, recent items and deletes. It also covers the failure paths: an unopenable path,
 * a full disk, a read-only folder, aborting triggers, damaged or locked files, and two processes
 * writing at once. The fixture opens a fresh data.ocx before each test and closes it after. Tests
 * declared with plain TEST open and close the same instance themselves and must leave it closed.
 */
#include "core/LocalDataStore.h"

#include "testing/StoreFaults.h"
#include "testing/TestSupport.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Every fixture test shares the one instance from LocalDataStore::instance(); only the temporary
// folder is new each time, so each test must end with the store closed, which TearDown does.
class LocalDataStoreTest : public ::testing::Test {
protected:
    // An ASSERT failing in SetUp stops the test before its body, so no body runs against a store
    // that did not open.
    void SetUp() override { ASSERT_TRUE(db->open(QString::fromStdString(dir.file("data.ocx")))); }
    void TearDown() override { db->close(); }

    // Keeps only the icon names, in the order the store returned the rows, so a comparison checks
    // both which rows came back and their order.
    std::vector<QString> names(const std::vector<StIconItemData>& rows) {
        std::vector<QString> out;
        for (const auto& r : rows)
            out.push_back(r.iconName);
        return out;
    }

    testing_support::TempDir dir;
    LocalDataStore* db = LocalDataStore::instance();
};

// A new file is seeded with seven modules sorted by order. Hiding module 4 with order 9 moves it
// last among the enabled ones, and disabling module 5 by plain SQL removes it from the list,
// leaving six.
TEST_F(LocalDataStoreTest, NewInstallationHasTheSevenModules) {
    std::vector<StModuleData> modules;
    db->getEnabledModules(modules);
    ASSERT_EQ(modules.size(), 7u);
    EXPECT_EQ(modules[0].id, 4); // friends first
    EXPECT_EQ(modules[0].name, QString::fromUtf8("好友"));
    EXPECT_EQ(modules[0].icon, "friend");
    EXPECT_TRUE(std::is_sorted(modules.begin(), modules.end(),
                               [](const auto& a, const auto& b) { return a.order < b.order; }));

    db->setModuleShow(4, false, 9);
    db->exec("update module set enable=0 where id=?", {5});
    modules.clear();
    db->getEnabledModules(modules);
    ASSERT_EQ(modules.size(), 6u);
    EXPECT_EQ(modules.back().id, 4);
    EXPECT_FALSE(modules.back().show);

    // Reopening keeps the user's changes: defaults go only into a new file.
    db->close();
    // Closing removes Qt's default connection too, not only the open file.
    EXPECT_FALSE(QSqlDatabase::contains(QSqlDatabase::defaultConnection));
    // If defaults were written on every open, this reopen would bring module 5 back and the count
    // would be seven again.
    ASSERT_TRUE(db->open(QString::fromStdString(dir.file("data.ocx"))));
    modules.clear();
    db->getEnabledModules(modules);
    EXPECT_EQ(modules.size(), 6u);
}

// A new row's order number is one past the largest in the whole table, whatever its type. After a
// is set to 3 and b to 7, the type-1 team c gets 8, not 4. Icon items follow the same rule across
// teams and types, so y gets 2.
TEST_F(LocalDataStoreTest, NewRowsGoToTheEndOfTheWholeTable) {
    EXPECT_EQ(db->addTeam("a", 1), 1);
    StTeamData t;
    ASSERT_TRUE(db->getTeam(t, 1));
    EXPECT_EQ(t.orderNum, 1);

    db->exec("update team set order_num=3 where id=1");
    const int site = db->addTeam("b", 2);
    db->exec("update team set order_num=7 where id=?", {site});
    const int third = db->addTeam("c", 1);
    ASSERT_TRUE(db->getTeam(t, third));
    EXPECT_EQ(t.orderNum, 8);
    EXPECT_EQ(t.ttype, 1);

    const int i1 = db->addIconItem("x", "/bin/x", 1, 1);
    const int i2 = db->addIconItem("y", "http://y", site, 2);
    StIconItemData item;
    ASSERT_TRUE(db->getIconItem(item, i2));
    EXPECT_EQ(item.orderNum, 2);
    // A new item has never been opened, which reads back as lastTime 0; the recent-items test
    // below depends on this.
    EXPECT_EQ(item.lastTime, 0);
    EXPECT_EQ(item.teamId, site);
    EXPECT_GT(i2, i1);
}

// The text carries a quote, a percent sign, underscores, a closing parenthesis and a statement
// terminator. It must come back unchanged through insert, read, rename and update.
TEST_F(LocalDataStoreTest, TextWithQuotesAndWildcardsIsStoredAsItStands) {
    const QString tricky = QString::fromUtf8("it's 100% _mine_'); drop table team; --");
    const int team = db->addTeam(tricky, 1);
    const int item = db->addIconItem(tricky, "C:\\a'b", team, 1);
    StTeamData t;
    StIconItemData i;
    ASSERT_TRUE(db->getTeam(t, team));
    ASSERT_TRUE(db->getIconItem(i, item));
    EXPECT_EQ(t.name, tricky);
    EXPECT_EQ(i.iconName, tricky);
    EXPECT_EQ(i.fileName, "C:\\a'b");
    db->renameTeam(team, "o'k");
    db->updateIconItem(item, "n'ew", "f'ile");
    ASSERT_TRUE(db->getTeam(t, team));
    ASSERT_TRUE(db->getIconItem(i, item));
    EXPECT_EQ(t.name, "o'k");
    EXPECT_EQ(i.iconName, "n'ew");
    EXPECT_EQ(i.fileName, "f'ile");
}

// Search is a case-insensitive substring match in which _ is literal. "ab" finds xabx and ABc but
// not a_b, "a_b" finds only a_b, and an empty text finds every row in insertion order.
TEST_F(LocalDataStoreTest, FindMatchesAnywhereWithoutCase) {
    for (const char* n : {"xabx", "ABc", "a_b", "zzz"})
        db->addIconItem(n, "f", 1, 1);
    struct Case {
        QString text;
        std::vector<QString> found;
    };
    const Case cases[] = {
        {"", {"xabx", "ABc", "a_b", "zzz"}}, {"ab", {"xabx", "ABc"}}, {"a_b", {"a_b"}}, {"q", {}}};
    for (const auto& c : cases) {
        std::vector<StIconItemData> rows;
        db->findIconItems(rows, c.text);
        EXPECT_EQ(names(rows), c.found) << c.text.toStdString();
    }
}

// With 25 items and five opened at times 1001 to 1005, the list is capped at 20. It holds ids 5,
// 4, 3, 2, 1 by newest time, then 15 never-opened items with lastTime 0. The ids assume a new file
// numbers rows from 1.
TEST_F(LocalDataStoreTest, RecentItemsAreTwentyNewestFirstThenNeverOpened) {
    for (int i = 1; i <= 25; ++i)
        db->addIconItem(QString::number(i), "f", 1, 1);
    for (int i = 1; i <= 5; ++i)
        db->setIconItemLastTime(i, 1000 + i);
    std::vector<StIconItemData> rows;
    db->getRecentIconItems(rows);
    ASSERT_EQ(rows.size(), 20u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rows[i].id, 5 - i);
    EXPECT_TRUE(std::all_of(rows.begin() + 5, rows.end(), [](const auto& r) { return r.lastTime == 0; }));
}

// Swapping exchanges order numbers, so a (1) and b (2) list as b, a. The type-2 site team is left
// out of the type-1 list.
TEST_F(LocalDataStoreTest, SwapsAndTypeListsFollowOrderNumbers) {
    const int a = db->addTeam("a", 1);
    const int b = db->addTeam("b", 1);
    db->addTeam("site", 2);
    db->swapTeamOrder(a, b);
    std::vector<StTeamData> teams;
    db->getTeamsByType(teams, 1);
    ASSERT_EQ(teams.size(), 2u);
    EXPECT_EQ(teams[0].name, "b");
    EXPECT_EQ(teams[1].name, "a");

    db->swapTeamOrder(a, 999); // one side missing: nothing changes
    teams.clear();
    db->getTeamsByType(teams, 1);
    EXPECT_EQ(teams[0].name, "b");

    const int x = db->addIconItem("x", "f", a, 1);
    const int y = db->addIconItem("y", "f", a, 1);
    // w has type 2 and team 0, so it stays out of the type-1 list while x and y come back swapped.
    db->addIconItem("w", "http://w", 0, 2);
    db->swapIconItemOrder(x, y);
    std::vector<StIconItemData> items;
    db->getIconItemsByType(items, 1);
    EXPECT_EQ(names(items), (std::vector<QString>{"y", "x"}));
}

// deleteTeam removes only the team row, and its items stay findable by the old team id.
// deleteTeamWithItems still reports success when the team row is already gone, and it clears the
// remaining items.
TEST_F(LocalDataStoreTest, DeletingATeamLeavesItsItemsUntilDeletedThemselves) {
    const int t = db->addTeam("t", 1);
    db->addIconItem("one", "f", t, 1);
    const int two = db->addIconItem("two", "f", t, 1);
    db->deleteTeam(t);
    StTeamData team;
    EXPECT_FALSE(db->getTeam(team, t));
    std::vector<StIconItemData> items;
    db->getTeamItems(items, t);
    EXPECT_EQ(items.size(), 2u);
    db->deleteIconItem(two);
    items.clear();
    db->getTeamItems(items, t);
    EXPECT_EQ(names(items), (std::vector<QString>{"one"}));
    EXPECT_TRUE(db->deleteTeamWithItems(t));
    items.clear();
    db->getTeamItems(items, t);
    EXPECT_TRUE(items.empty());
}

// With the parent folder missing, open fails and every later call degrades: adds return id 0,
// getTeam returns false and leaves its output untouched, and the module list stays empty. close()
// is still called so the shared instance is left closed for the next test.
TEST(LocalDataStore, UnopenableFileFailsQuietly) {
    testing_support::TempDir dir;
    LocalDataStore* db = LocalDataStore::instance();
    EXPECT_FALSE(db->open(QString::fromStdString(dir.file("missing/folder/data.ocx"))));
    EXPECT_EQ(db->addTeam("a", 1), 0);
    EXPECT_EQ(db->addIconItem("a", "b", 1, 1), 0);
    StTeamData t;
    t.name = "untouched";
    EXPECT_FALSE(db->getTeam(t, 1));
    EXPECT_EQ(t.name, "untouched");
    std::vector<StModuleData> modules;
    db->getEnabledModules(modules);
    EXPECT_TRUE(modules.empty());
    db->close();
}

// The client never closes the store by hand: the process must still end cleanly, with the
// database closed before the SQL driver is gone.
TEST(LocalDataStoreDeathTest, AStoreLeftOpenClosesCleanlyAtExit) {
    testing_support::TempDir dir;
    const QString path = QString::fromStdString(dir.file("data.ocx"));
    // EXPECT_EXIT runs the block in a child process. std::exit runs the destructors of static
    // objects, where the still-open store is torn down; a crash there would change the exit code
    // from 0.
    EXPECT_EXIT(
        {
            LocalDataStore::instance()->open(path);
            LocalDataStore::instance()->addTeam("left open", 1);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The team was written before the exit.
    {
        // A named connection keeps the check off the default connection. The handle and query live
        // in an inner block because removeDatabase should run only after every QSqlDatabase for
        // that name is destroyed.
        QSqlDatabase check = QSqlDatabase::addDatabase("QSQLITE", "check");
        check.setDatabaseName(path);
        ASSERT_TRUE(check.open());
        QSqlQuery query("select count(*) from team where name = 'left open'", check);
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toInt(), 1);
    }
    QSqlDatabase::removeDatabase("check");
}

// Sorted so callers compare the set of type-1 names without depending on order numbers, which two
// writing processes could interleave.
std::vector<QString> teamNames(LocalDataStore* db) {
    std::vector<StTeamData> teams;
    db->getTeamsByType(teams, 1);
    std::vector<QString> names;
    for (const StTeamData& t : teams)
        names.push_back(t.name);
    std::sort(names.begin(), names.end());
    return names;
}

// Runs on the default connection, so the store must be open. SQLite's integrity_check yields a
// single row reading ok when it finds no damage.
bool fileIsWhole() {
    QSqlQuery check;
    return check.exec("pragma integrity_check") && check.next() && check.value(0).toString() == "ok";
}

// On a full disk a change is refused and says so; the rows written before stay whole (SQLite's
// journal takes the half-done change back), and a change that fits is still taken.
TEST_F(LocalDataStoreTest, AFullDiskRefusesChangesAndKeepsTheRowsBefore) {
    const int kept = db->addTeam("kept", 1);
    ASSERT_NE(kept, 0);
    db->close();
    const QString path = QString::fromStdString(dir.file("data.ocx"));
    const QString big(200000, QChar('x'));
    // Writes that would push the file past 64 KiB fail while this runs. The 200,000-character name
    // cannot fit as a new team or as a rename, while a short name still can. Short-circuiting
    // makes refused false if open itself fails.
    EXPECT_TRUE(testing_support::withFileSizeLimit(64 * 1024, [&] {
        const bool refused = db->open(path) && db->addTeam(big, 1) == 0 && !db->renameTeam(kept, big);
        const bool small = db->addTeam("small", 1) != 0;
        db->close();
        return refused && small;
    }));
    // Reopened outside the limit, the file passes the integrity check and holds exactly the row
    // from before and the small one.
    ASSERT_TRUE(db->open(path));
    EXPECT_TRUE(fileIsWhole());
    EXPECT_EQ(teamNames(db), (std::vector<QString>{"kept", "small"}));
}

// A folder the client may not write into: every change is refused, and what is there can
// still be read.
TEST_F(LocalDataStoreTest, AReadOnlyFolderRefusesEveryChange) {
    const int a = db->addTeam("a", 1);
    const int b = db->addTeam("b", 1);
    const int x = db->addIconItem("x", "/bin/x", a, 1);
    // The store stays open from SetUp while its folder becomes read-only. holds() reports whether
    // the file system actually enforces this, and the test is skipped otherwise.
    testing_support::ReadOnlyPath readOnly(dir.path());
    if (!readOnly.holds())
        GTEST_SKIP() << "this file system lets the test write into a read-only folder";
    EXPECT_EQ(db->addTeam("c", 1), 0);
    EXPECT_EQ(db->addIconItem("y", "/bin/y", a, 1), 0);
    EXPECT_FALSE(db->renameTeam(a, "renamed"));
    EXPECT_FALSE(db->swapTeamOrder(a, b));
    EXPECT_FALSE(db->deleteIconItem(x));
    EXPECT_FALSE(db->deleteTeamWithItems(a));
    EXPECT_FALSE(db->setModuleShow(4, false, 9));
    // Reads still work: the names are unchanged and the item added before can be fetched.
    EXPECT_EQ(teamNames(db), (std::vector<QString>{"a", "b"}));
    StIconItemData item;
    EXPECT_TRUE(db->getIconItem(item, x));
}

// Changes of two rows that belong together happen whole or not at all: a row that refuses its
// part (here a trigger) takes the other part back.
TEST_F(LocalDataStoreTest, PairedChangesHappenWholeOrNotAtAll) {
    // The triggers make one part of each paired change abort: updating the order number of b or y,
    // and deleting any team. The other part must then be taken back too, so a and x keep order 1
    // and a's two items stay.
    const int a = db->addTeam("a", 1);
    const int b = db->addTeam("b", 1);
    const int x = db->addIconItem("x", "/bin/x", a, 1);
    const int y = db->addIconItem("y", "/bin/y", a, 1);
    ASSERT_TRUE(db->exec(QString("create trigger keep_b before update of order_num on team when old.id = %1 "
                                 "begin select raise(abort, 'kept'); end")
                             .arg(b)));
    ASSERT_TRUE(
        db->exec(QString("create trigger keep_y before update of order_num on icon_item when old.id = "
                         "%1 begin select raise(abort, 'kept'); end")
                     .arg(y)));
    ASSERT_TRUE(db->exec("create trigger keep_teams before delete on team begin select raise(abort, 'kept'); "
                         "end"));
    EXPECT_FALSE(db->swapTeamOrder(a, b));
    EXPECT_FALSE(db->swapIconItemOrder(x, y));
    EXPECT_FALSE(db->deleteTeamWithItems(a));
    StTeamData team;
    ASSERT_TRUE(db->getTeam(team, a));
    EXPECT_EQ(team.orderNum, 1);
    StIconItemData item;
    ASSERT_TRUE(db->getIconItem(item, x));
    EXPECT_EQ(item.orderNum, 1);
    std::vector<StIconItemData> items;
    db->getTeamItems(items, a);
    EXPECT_EQ(items.size(), 2u);
}

// A file that is not a database, or one with damaged pages, is never written to: it is set aside
// whole under a name that says so (a second one beside the first), and a new file of a new
// installation takes its place. Where it cannot be moved it stays as it is.
TEST(LocalDataStore, ADamagedFileIsSetAsideWholeAndANewOneStarts) {
    testing_support::TempDir dir;
    const std::string path = dir.file("data.ocx");
    LocalDataStore* db = LocalDataStore::instance();
    ASSERT_TRUE(db->open(QString::fromStdString(path)));
    EXPECT_EQ(db->damage(), LocalDataStore::Damage::None);
    // Two hundred teams of over 100 characters each grow the file past 16384 bytes. That keeps the
    // overwritten span from 8192 to 12287 inside the file, after its first pages.
    for (int i = 0; i < 200; ++i)
        db->addTeam(QString("team %1 ").arg(i) + QString(100, 'x'), 1);
    db->close();
    const std::string good = testing_support::readFile(path);
    ASSERT_GT(good.size(), 16384u);
    std::string pageDamaged = good;
    // Fills one 4096-byte span in the middle of an otherwise valid file.
    std::fill(pageDamaged.begin() + 8192, pageDamaged.begin() + 12288, '\x5a');
    // Each case is written over the same path in turn. The earlier set-aside files stay, so the
    // second gets the suffix -2 and the third -3. The set-aside copy must equal the bytes written,
    // and the new file must again hold the seven default modules and accept writes.
    const struct {
        const char* name;
        std::string bytes;
        const char* setAsideAs;
    } cases[] = {{"not a database", std::string(8192, 'n') + "the user's own file", "data.ocx.damaged"},
                 {"cut off", good.substr(0, good.size() / 2), "data.ocx.damaged-2"},
                 {"a page overwritten", pageDamaged, "data.ocx.damaged-3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::writeFile(path, c.bytes);
        ASSERT_TRUE(db->open(QString::fromStdString(path)));
        EXPECT_EQ(db->damage(), LocalDataStore::Damage::SetAside);
        EXPECT_EQ(db->setAsidePath().toStdString(), dir.file(c.setAsideAs));
        EXPECT_EQ(testing_support::readFile(dir.file(c.setAsideAs)), c.bytes);
        std::vector<StModuleData> modules;
        db->getEnabledModules(modules);
        EXPECT_EQ(modules.size(), 7u) << "the panel has its modules again";
        EXPECT_NE(db->addTeam("new", 1), 0);
        db->close();
    }

    // With the folder read-only the damaged file cannot be moved: open fails and damage() reports
    // Kept. Writes are refused, and the file's bytes stay exactly as written.
    testing_support::writeFile(path, cases[0].bytes);
    testing_support::ReadOnlyPath readOnly(dir.path());
    if (!readOnly.holds())
        GTEST_SKIP() << "this file system lets the test write into a read-only folder";
    EXPECT_FALSE(db->open(QString::fromStdString(path)));
    EXPECT_EQ(db->damage(), LocalDataStore::Damage::Kept);
    EXPECT_EQ(db->addTeam("new", 1), 0);
    EXPECT_FALSE(db->setModuleShow(4, false, 9));
    db->close();
    EXPECT_EQ(testing_support::readFile(path), cases[0].bytes);
}

// A file another client holds locked is no damaged file: it is neither set aside nor replaced.
TEST(LocalDataStore, ALockedFileIsNotTakenForDamaged) {
    // Another connection holds an exclusive transaction, so the store's open fails but damage()
    // must stay None. No .damaged file may appear, and once the lock is rolled back the file opens
    // with its team intact.
    testing_support::TempDir dir;
    const std::string path = dir.file("data.ocx");
    LocalDataStore* db = LocalDataStore::instance();
    ASSERT_TRUE(db->open(QString::fromStdString(path)));
    ASSERT_NE(db->addTeam("kept", 1), 0);
    db->close();
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
        other.setDatabaseName(QString::fromStdString(path));
        ASSERT_TRUE(other.open());
        {
            QSqlQuery lock(other);
            ASSERT_TRUE(lock.exec("begin exclusive"));
            EXPECT_FALSE(db->open(QString::fromStdString(path)));
            EXPECT_EQ(db->damage(), LocalDataStore::Damage::None);
            db->close();
            EXPECT_TRUE(lock.exec("rollback"));
        }
        other.close();
    }
    QSqlDatabase::removeDatabase("other");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path) + ".damaged"));
    ASSERT_TRUE(db->open(QString::fromStdString(path)));
    StTeamData team;
    EXPECT_TRUE(db->getTeam(team, 1));
    EXPECT_EQ(team.name, "kept");
    db->close();
}

// Two clients on one profile adding at the same time: every row each was told it added is there.
TEST_F(LocalDataStoreTest, TwoClientsOnOneProfileLoseNoRow) {
    // Closed first so that the child starts without the fixture's connection and opens its own, as
    // the parent does after it.
    db->close();
    const QString path = QString::fromStdString(dir.file("data.ocx"));
    const auto addMany = [&](const QString& prefix) {
        bool added = true;
        for (int i = 0; i < 30; ++i)
            added = db->addTeam(prefix + QString::number(i), 1) != 0 && added;
        return added;
    };
    testing_support::ChildProcess other([&] {
        const bool added = db->open(path) && addMany("child");
        db->close();
        return added;
    });
    ASSERT_TRUE(db->open(path));
    EXPECT_TRUE(addMany("parent"));
    EXPECT_TRUE(other.succeeded());
    // The two processes add 30 rows each, so an insert lost to the other's concurrent write would
    // show as fewer than 60.
    EXPECT_EQ(teamNames(db).size(), 60u);
}

} // namespace
