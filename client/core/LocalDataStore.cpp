/*
 * Keeps the launcher's groups and entries and the panel's modules in one SQLite file, on Qt's
 * default connection. open() checks the file before anything is written: a whole file gets any
 * missing tables, a damaged one is renamed aside and replaced, and one that cannot be checked is
 * left alone. Every statement runs through run(), which binds the values by position. Reads append
 * rows in the column order of Schema, and changes that span two rows go through execAll() in one
 * transaction.
 */
#include "core/LocalDataStore.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// The tables of a new installation. Readers take the columns by position, so their order
// is part of the file format.
const char* const Schema[] = {
    "create table team (id integer primary key autoincrement, name text not null default '',"
    " ttype integer not null default 1, order_num integer not null default 0)",
    "create table icon_item (id integer primary key autoincrement, icon_name text not null default '',"
    " file_name text not null default '', team_id integer not null default 0,"
    " last_time integer not null default 0, order_num integer not null default 0,"
    " ttype integer not null default 1)",
    "create table module (id integer primary key, name text not null default '', show integer not null"
    " default 1, enable integer not null default 1, m_order integer not null default 0,"
    " remark text not null default '', icon text not null default '')",
};

// One row of the module table of a new installation; order becomes m_order.
struct DefaultModule {
    int id;
    const char* name;
    int order;
    const char* icon;
};

// By order, the panel lists id 4 first, then 5, 1, 2, 3, 6 and 7.
const DefaultModule DefaultModules[] = {
    {1, "动态", 3, "doing"}, {2, "帖子", 4, "thread"},  {3, "插件", 5, "plugin"}, {4, "好友", 1, "friend"},
    {5, "群组", 2, "group"}, {6, "桌面", 6, "desktop"}, {7, "版块", 7, "forum"},
};

// Each "?" takes the next value in the order given, so the values must follow the placeholders.
// The query keeps its lastError for the caller, which check() reads.
bool run(QSqlQuery& query, const QString& statement, const QVariantList& values) {
    if (!query.prepare(statement))
        return false;
    for (const QVariant& v : values)
        query.addBindValue(v);
    return query.exec();
}

// Positions follow icon_item's columns in Schema (id, icon_name, file_name, team_id, last_time,
// order_num, ttype), the same order as the struct's fields.
StIconItemData iconItemFrom(const QSqlQuery& q) {
    return StIconItemData{q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(),
                          q.value(3).toInt(), q.value(4).toInt(),    q.value(5).toInt(),
                          q.value(6).toInt()};
}

// Positions follow team's columns: id, name, ttype, order_num.
StTeamData teamFrom(const QSqlQuery& q) {
    return StTeamData{q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt(), q.value(3).toInt()};
}

} // namespace

LocalDataStore* LocalDataStore::instance() {
    // The SQL module's connection list and driver loader are made before the store, so that
    // at exit they are destroyed after it and its destructor can still close the database.
    static const bool sqlReady = (QSqlDatabase::drivers(), QSqlDatabase::contains(), true);
    static LocalDataStore store;
    (void)sqlReady;
    return &store;
}

// Runs at exit: the client never closes the store by hand.
LocalDataStore::~LocalDataStore() {
    // close() does nothing when no connection was added, such as when open() was never called.
    close();
}

bool LocalDataStore::open(const QString& path) {
    // Both are reset on each open, so they describe only this attempt.
    m_damage = Damage::None;
    m_setAside.clear();
    Health health = Health::Whole;
    // Only a Damaged file is renamed. An Unreadable one, for example a locked file, is left in
    // place because nothing is known of its pages.
    if (!openConnection(path, health) && health == Health::Damaged) {
        // A damaged file would leave the panel without its modules for good: it is kept whole
        // for its owner under a name that says what it is, and the client starts afresh.
        close();
        // The connection is removed first so that it no longer refers to the file being renamed.
        if (!setAside(path)) {
            m_damage = Damage::Kept;
            qDebug() << "open db error!";
            return false;
        }
        m_damage = Damage::SetAside;
        // The freed name now opens as a new file and gets the tables and default modules. If this
        // fails, damage stays SetAside and open() returns false.
        if (!openConnection(path, health)) {
            qDebug() << "open db error!";
            return false;
        }
        return true;
    }
    // Reached when the first attempt either succeeded or was not Damaged. Unreadable fails here
    // with damage left at None.
    if (health != Health::Whole) {
        qDebug() << "open db error!";
        return false;
    }
    return true;
}

bool LocalDataStore::openConnection(const QString& path, Health& health) {
    // Closing first ensures addDatabase never replaces a live default connection. m_added is set
    // even when the open fails, so close() later still removes the connection.
    close();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    m_added = true;
    db.setDatabaseName(path);
    health = db.open() ? check() : Health::Unreadable;
    if (health == Health::Whole && !createSchema())
        health = Health::Unreadable;
    if (health == Health::Whole)
        return true;
    db.close(); // nothing is written to a file that is not whole
    return false;
}

LocalDataStore::Health LocalDataStore::check() {
    QSqlQuery check;
    if (run(check, "pragma quick_check", {}) && check.next())
        return check.value(0).toString() == "ok" ? Health::Whole : Health::Damaged;
    // SQLITE_CORRUPT and SQLITE_NOTADB, also in their extended forms.
    const int code = check.lastError().nativeErrorCode().toInt() & 0xff;
    // The mask keeps the primary code of an extended one: SQLITE_CORRUPT_VTAB, 267, becomes 11.
    return code == 11 || code == 26 ? Health::Damaged : Health::Unreadable;
}

bool LocalDataStore::setAside(const QString& path) {
    QString aside = path + QStringLiteral(".damaged");
    // Example: with "data.ocx.damaged" and "data.ocx.damaged-2" both present, the file becomes
    // "data.ocx.damaged-3". No earlier copy is ever overwritten.
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".damaged-%1").arg(n);
    if (!QFile::rename(path, aside))
        return false;
    m_setAside = aside;
    return true;
}

void LocalDataStore::close() {
    if (!m_added)
        return;
    m_added = false;
    {
        // The handle is fetched without opening it and destroyed at the end of the block, before
        // removeDatabase. Qt warns of a connection still in use if a handle outlives that call.
        QSqlDatabase db = QSqlDatabase::database(QSqlDatabase::defaultConnection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(QSqlDatabase::defaultConnection);
}

bool LocalDataStore::createSchema() {
    const QStringList tables = QSqlDatabase::database().tables();
    const QString names[] = {"team", "icon_item", "module"};
    // names[i] pairs with Schema[i], so both arrays must stay in the same order. Existing tables
    // are kept as they are, and the default modules go only into a newly made module table, so a
    // user's module settings survive.
    for (int i = 0; i < 3; ++i) {
        if (tables.contains(names[i]))
            continue;
        if (!exec(QString::fromLatin1(Schema[i])))
            return false;
        if (names[i] != "module")
            continue;
        for (const auto& m : DefaultModules)
            exec("insert into module (id, name, show, enable, m_order, icon) values (?, ?, 1, 1, ?, ?)",
                 {m.id, QString::fromUtf8(m.name), m.order, QString::fromLatin1(m.icon)});
    }
    return true;
}

bool LocalDataStore::exec(const QString& statement, const QVariantList& values) {
    QSqlQuery query;
    if (run(query, statement, values))
        return true;
    qDebug() << "query error!";
    return false;
}

bool LocalDataStore::execAll(const std::vector<std::pair<QString, QVariantList>>& statements) {
    QSqlDatabase db = QSqlDatabase::database();
    if (!db.transaction()) {
        qDebug() << "query error!";
        return false;
    }
    // The first failing statement ends the loop and rolls back the earlier ones. A failed commit
    // also rolls back. An empty list commits nothing and returns true.
    for (const auto& [statement, values] : statements) {
        if (!exec(statement, values)) {
            db.rollback();
            return false;
        }
    }
    if (db.commit())
        return true;
    qDebug() << "query error!";
    db.rollback();
    return false;
}

int LocalDataStore::nextOrder(const QString& maxSelect) {
    QSqlQuery query;
    // max() over an empty table gives NULL, which toInt turns into 0, so the first row gets 1. A
    // failed query also gives 1.
    if (run(query, maxSelect, {}) && query.next())
        return query.value(0).toInt() + 1;
    return 1;
}

int LocalDataStore::insert(const QString& statement, const QVariantList& values) {
    QSqlQuery query;
    if (!run(query, statement, values)) {
        qDebug() << "query error!";
        return 0;
    }
    // The autoincrement ids start at 1, so the 0 returned on failure never names a real row.
    return query.lastInsertId().toInt();
}

bool LocalDataStore::deleteTeam(int id) {
    return exec("delete from team where id=?", {id});
}

bool LocalDataStore::renameTeam(int id, const QString& name) {
    return exec("update team set name=? where id=?", {name, id});
}

int LocalDataStore::addTeam(const QString& name, int ttype) {
    // The new team goes after all others: with a largest order_num of 5 it gets 6, whatever its
    // ttype.
    const int order = nextOrder("select max(order_num) from team");
    return insert("insert into team (name, ttype, order_num) values (?, ?, ?)", {name, ttype, order});
}

int LocalDataStore::addIconItem(const QString& iconName, const QString& fileName, int teamId, int ttype) {
    const int order = nextOrder("select max(order_num) from icon_item");
    return insert("insert into icon_item (icon_name, file_name, team_id, last_time, order_num, ttype)"
                  " values (?, ?, ?, 0, ?, ?)",
                  {iconName, fileName, teamId, order, ttype});
}

bool LocalDataStore::updateIconItem(int id, const QString& iconName, const QString& fileName) {
    return exec("update icon_item set icon_name=?, file_name=? where id=?", {iconName, fileName, id});
}

bool LocalDataStore::deleteTeamWithItems(int teamId) {
    // Entries are deleted before their team, inside one transaction.
    return execAll(
        {{"delete from icon_item where team_id=?", {teamId}}, {"delete from team where id=?", {teamId}}});
}

bool LocalDataStore::deleteIconItem(int id) {
    return exec("delete from icon_item where id=?", {id});
}

bool LocalDataStore::swapTeamOrder(int idA, int idB) {
    StTeamData a, b;
    // Both rows are read first, so an unknown id fails without writing anything. Example: a with
    // order 2 and b with order 5 end with 5 and 2.
    if (!getTeam(a, idA) || !getTeam(b, idB))
        return false;
    return execAll({{"update team set order_num=? where id=?", {b.orderNum, a.id}},
                    {"update team set order_num=? where id=?", {a.orderNum, b.id}}});
}

bool LocalDataStore::swapIconItemOrder(int idA, int idB) {
    StIconItemData a, b;
    if (!getIconItem(a, idA) || !getIconItem(b, idB))
        return false;
    return execAll({{"update icon_item set order_num=? where id=?", {b.orderNum, a.id}},
                    {"update icon_item set order_num=? where id=?", {a.orderNum, b.id}}});
}

void LocalDataStore::getTeamItems(std::vector<StIconItemData>& out, int teamId) {
    readIconItems(out, "select * from icon_item where team_id=?", {teamId});
}

bool LocalDataStore::getIconItem(StIconItemData& out, int id) {
    std::vector<StIconItemData> rows;
    readIconItems(rows, "select * from icon_item where id=?", {id});
    if (rows.empty())
        return false;
    out = rows.front();
    return true;
}

void LocalDataStore::findIconItems(std::vector<StIconItemData>& out, const QString& text) {
    // The text is matched anywhere in icon_name. Any % or _ in it also acts as a wildcard of LIKE.
    readIconItems(out, "select * from icon_item where icon_name like ?", {QString("%" + text + "%")});
}

bool LocalDataStore::setIconItemLastTime(int id, int time) {
    return exec("update icon_item set last_time=? where id=?", {time, id});
}

void LocalDataStore::getRecentIconItems(std::vector<StIconItemData>& out) {
    // At most 20 entries, the most recently opened first; entries never opened have 0 and come
    // last.
    readIconItems(out, "select * from icon_item order by last_time desc limit 20", {});
}

void LocalDataStore::getIconItemsByType(std::vector<StIconItemData>& out, int ttype) {
    readIconItems(out, "select * from icon_item where ttype=? order by order_num", {ttype});
}

bool LocalDataStore::getTeam(StTeamData& out, int id) {
    std::vector<StTeamData> rows;
    readTeams(rows, "select * from team where id=?", {id});
    if (rows.empty())
        return false;
    out = rows.front();
    return true;
}

void LocalDataStore::getTeamsByType(std::vector<StTeamData>& out, int ttype) {
    readTeams(out, "select * from team where ttype=? order by order_num", {ttype});
}

void LocalDataStore::getEnabledModules(std::vector<StModuleData>& out) {
    QSqlQuery q;
    // Disabled modules are left out whatever their show value.
    if (!run(q, "select * from module where enable=1 order by m_order", {}))
        return;
    while (q.next())
        out.push_back(StModuleData{q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt() != 0,
                                   q.value(4).toInt(), q.value(6).toString()});
}

bool LocalDataStore::setModuleShow(int id, bool show, int order) {
    // Both the show flag and the order change in one statement.
    return exec("update module set show=?, m_order=? where id=?", {show ? 1 : 0, order, id});
}

void LocalDataStore::readIconItems(std::vector<StIconItemData>& out, const QString& select,
                                   const QVariantList& values) {
    QSqlQuery q;
    // Rows are appended without clearing out, and a failed query leaves it unchanged. That is why
    // getIconItem() and getTeam() read into a fresh vector.
    if (!run(q, select, values))
        return;
    while (q.next())
        out.push_back(iconItemFrom(q));
}

void LocalDataStore::readTeams(std::vector<StTeamData>& out, const QString& select,
                               const QVariantList& values) {
    QSqlQuery q;
    if (!run(q, select, values))
        return;
    while (q.next())
        out.push_back(teamFrom(q));
}
