#include "core/LocalDataStore.h"

#include "testing/TestSupport.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class LocalDataStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(db->open(QString::fromStdString(dir.file("data.ocx")))); }
    void TearDown() override { db->close(); }

    std::vector<QString> names(const std::vector<StIconItemData>& rows) {
        std::vector<QString> out;
        for (const auto& r : rows)
            out.push_back(r.iconName);
        return out;
    }

    testing_support::TempDir dir;
    LocalDataStore* db = LocalDataStore::instance();
};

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
    EXPECT_FALSE(QSqlDatabase::contains(QSqlDatabase::defaultConnection));
    ASSERT_TRUE(db->open(QString::fromStdString(dir.file("data.ocx"))));
    modules.clear();
    db->getEnabledModules(modules);
    EXPECT_EQ(modules.size(), 6u);
}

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
    EXPECT_EQ(item.lastTime, 0);
    EXPECT_EQ(item.teamId, site);
    EXPECT_GT(i2, i1);
}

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
    db->addIconItem("w", "http://w", 0, 2);
    db->swapIconItemOrder(x, y);
    std::vector<StIconItemData> items;
    db->getIconItemsByType(items, 1);
    EXPECT_EQ(names(items), (std::vector<QString>{"y", "x"}));
}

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
    db->deleteTeamItems(t);
    items.clear();
    db->getTeamItems(items, t);
    EXPECT_TRUE(items.empty());
}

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
    EXPECT_EXIT(
        {
            LocalDataStore::instance()->open(path);
            LocalDataStore::instance()->addTeam("left open", 1);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The team was written before the exit.
    {
        QSqlDatabase check = QSqlDatabase::addDatabase("QSQLITE", "check");
        check.setDatabaseName(path);
        ASSERT_TRUE(check.open());
        QSqlQuery query("select count(*) from team where name = 'left open'", check);
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toInt(), 1);
    }
    QSqlDatabase::removeDatabase("check");
}

} // namespace
