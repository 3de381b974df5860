#pragma once
// The local SQLite database data.ocx: the launcher's groups (team) and entries (icon_item)
// and the main panel's modules (module). Every value travels as a bound parameter; the
// statement texts are fixed. Changes of several rows that belong together go in one
// transaction. GUI thread only; SQLite's file locks keep two clients on one profile apart.
// Process-wide (instance()): opened by the controller at start-up; written by the launcher
// and the module settings.
#include <QString>
#include <QVariantList>

#include <utility>
#include <vector>

struct StTeamData {
    int id = 0;
    QString name;
    int ttype = 0; // 1 files and programs, 2 web sites
    int orderNum = 0;
};

struct StIconItemData {
    int id = 0;
    QString iconName;
    QString fileName;
    int teamId = 0;
    int lastTime = 0; // seconds since 1970 UTC, 0 for never opened
    int orderNum = 0;
    int ttype = 0;
};

struct StModuleData {
    int id = 0; // 1..7 select the main panel's pages
    QString name;
    bool show = false;
    int order = 0;
    QString icon;
};

class LocalDataStore {
public:
    static LocalDataStore* instance();
    ~LocalDataStore();
    LocalDataStore(const LocalDataStore&) = delete;
    LocalDataStore& operator=(const LocalDataStore&) = delete;

    // What open() found wrong with the file.
    enum class Damage {
        None,
        SetAside, // not a database or damaged: kept whole under setAsidePath(), a new file in its place
        Kept,     // the same, and it could not be moved (a read-only folder): left as it is, not opened
    };

    // Opens the application's default connection on `path` (the bare name resolves against
    // the working directory). A file without our tables gets them, with the default modules
    // of a new installation. Writes "open db error!" to the debug output on failure. A file
    // that is not a database, or a damaged one, is never written to: it is renamed aside
    // (".damaged", then ".damaged-2"... after the name) and a new file is made.
    bool open(const QString& path = QStringLiteral("data.ocx"));
    void close();
    // Of the last open().
    Damage damage() const { return m_damage; }
    QString setAsidePath() const { return m_setAside; }

    // Runs one fixed statement with its bound values; "query error!" and false on failure.
    bool exec(const QString& statement, const QVariantList& values = {});

    // Each write says whether the file took it (false for a full disk, a read-only or damaged
    // file, or a store that did not open); the adds give 0 then.
    bool deleteTeam(int id);
    bool renameTeam(int id, const QString& name);
    int addTeam(const QString& name, int ttype);
    int addIconItem(const QString& iconName, const QString& fileName, int teamId, int ttype);
    bool updateIconItem(int id, const QString& iconName, const QString& fileName);
    // A team and its entries go together, or neither does.
    bool deleteTeamWithItems(int teamId);
    bool deleteIconItem(int id);
    // Both rows change their places, or neither does.
    bool swapTeamOrder(int idA, int idB);
    bool swapIconItemOrder(int idA, int idB);
    void getTeamItems(std::vector<StIconItemData>& out, int teamId);
    bool getIconItem(StIconItemData& out, int id);
    void findIconItems(std::vector<StIconItemData>& out, const QString& text);
    bool setIconItemLastTime(int id, int time);
    void getRecentIconItems(std::vector<StIconItemData>& out);
    void getIconItemsByType(std::vector<StIconItemData>& out, int ttype);
    bool getTeam(StTeamData& out, int id);
    void getTeamsByType(std::vector<StTeamData>& out, int ttype);
    void getEnabledModules(std::vector<StModuleData>& out);
    bool setModuleShow(int id, bool show, int order);

private:
    LocalDataStore() = default;

    void readIconItems(std::vector<StIconItemData>& out, const QString& select, const QVariantList& values);
    void readTeams(std::vector<StTeamData>& out, const QString& select, const QVariantList& values);
    // The largest order_num of `table` plus 1 (1 for an empty table).
    int nextOrder(const QString& maxSelect);
    int insert(const QString& statement, const QVariantList& values);
    // Runs the statements with their values in one transaction: all of them, or none.
    bool execAll(const std::vector<std::pair<QString, QVariantList>>& statements);
    bool createSchema();
    enum class Health { Whole, Damaged, Unreadable };
    // Damaged: a file that is not a database or whose pages are damaged. Unreadable: it could
    // not be checked (locked, unreadable), which says nothing of its pages.
    Health check();
    bool openConnection(const QString& path, Health& health);
    // Renames the damaged file aside; false when it cannot be moved.
    bool setAside(const QString& path);

    bool m_added = false; // the default connection is ours to close
    Damage m_damage = Damage::None;
    QString m_setAside;
};
