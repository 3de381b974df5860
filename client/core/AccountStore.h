#pragma once
// The forum accounts a member asked the client to remember: one folder per account under
// <Documents>/Sorvan/IM/Users with a "config.ini" (group "Login") and the account's picture
// "Head.temp", and a "config.ini" of the same form in Users itself for the last login.
// Passwords and answers are stored sealed for this user (SecretStore), never in the clear.
// Files are read with QSettings and written through the INI engine, which checks each write
// and serialises writers (two clients on one profile). A damaged file is not written over on
// reading. GUI thread only.
#include <QList>
#include <QString>

struct StUserLocalData {
    QString userName;
    QString password;
    int questionId = 0;
    QString answer;
    bool rememberPw = false;
    bool autoLogin = false;
};

class AccountStore {
public:
    AccountStore();

    // Reads every account folder, in the order of the folders' names.
    void reload();
    QList<StUserLocalData> getUsers() const { return m_users; }
    // `out` is unchanged when there is no last-login file.
    void getLastUser(StUserLocalData& out);
    // `out` is unchanged when the file is missing. Values still in the old scrambled form are
    // sealed in the file as they are read.
    void readUser(const QString& path, StUserLocalData& out);
    // The first loaded account of that exact name; `out` is unchanged when none.
    void findUser(StUserLocalData& out, const QString& userName);
    // A name that cannot be one folder inside Users (empty, ".", "..", separators, a colon,
    // control characters) is neither saved nor removed. The account's values are written in
    // one go: false, with the file as it was, when they could not be (a full disk, a read-only
    // file), or for such a name.
    bool saveUser(StUserLocalData& account);
    bool saveLastUser(StUserLocalData& account);
    // Deletes the account's folder, and the last-login file when it names this account. The
    // loaded accounts stay as they are.
    void removeUser(const QString& userName);
    // The account's picture when it exists, else "Skins/DefBuddyHeadPic.png".
    QString getUserHeadPath(const QString& userName) const;

    QString usersPath() const { return m_usersPath; }

private:
    QString lastUserFile() const { return m_usersPath + m_fileName; }
    QStringList accountFolders() const;
    bool writeUser(const QString& path, const StUserLocalData& account);

    QString m_usersPath;
    QString m_fileName;
    QList<StUserLocalData> m_users;
};
