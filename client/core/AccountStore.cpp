#include "core/AccountStore.h"

#include "core/PlatformQt.h"
#include "core/SecretStore.h"
#include "core/SessionInfo.h"
#include "core/TextEncodings.h"
#include "tessaly/IniFile.h"
#include "tessaly/Tessaly.h"
#include "win32/Ini.h"

#include <QDir>
#include <QSettings>
#include <QTextCodec>

#include <string>
#include <utility>
#include <vector>

namespace {

const char kGroup[] = "Login";

// A stored secret in clear: sealed values are opened, anything else is the old scrambled form.
QString revealSecret(const QString& stored, bool& wasScrambled) {
    if (stored.isEmpty() || SecretStore::isProtected(stored))
        return SecretStore::unprotect(stored);
    wasScrambled = true;
    return fromAnsi(QByteArray::fromStdString(ScrambledText::unscramble(stored.toStdString())));
}

void openIni(QSettings& ini) {
    ini.setIniCodec("GB2312");
    ini.beginGroup(QLatin1String(kGroup));
}

// A text value as QSettings reads it back with the file's codec: quoted, with backslashes and
// quotes escaped, and a leading '@' doubled (QSettings reads "@Variant(" and the like as types).
std::string iniText(const QString& value) {
    QString escaped = value.startsWith('@') ? QStringLiteral("@") : QString();
    for (const QChar c : value) {
        if (c == '\\' || c == '"')
            escaped += '\\';
        escaped += c;
    }
    static QTextCodec* const codec = QTextCodec::codecForName("GB2312");
    return '"' + codec->fromUnicode(escaped).toStdString() + '"';
}

// Writes the values into the file's group in one go, the file's other lines as they were; false,
// with the file unchanged, when it cannot be written (a full disk, a read-only file).
bool writeValues(const QString& path, const std::vector<std::pair<std::string, std::string>>& values) {
    return platform::iniSetAll(QFile::encodeName(path).toStdString(), kGroup, values);
}

} // namespace

AccountStore::AccountStore()
    : m_usersPath(SessionInfo::getImPath() + QStringLiteral("/Users/")),
      m_fileName(QStringLiteral("config.ini")) {
    reload();
}

QStringList AccountStore::accountFolders() const {
    return QDir(m_usersPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

void AccountStore::reload() {
    m_users.clear();
    for (const QString& folder : accountFolders()) {
        StUserLocalData user;
        const QString dir = joinPlainName(m_usersPath, folder);
        if (!dir.isEmpty())
            readUser(dir + '/' + m_fileName, user);
        m_users.append(user);
    }
}

void AccountStore::getLastUser(StUserLocalData& out) {
    readUser(lastUserFile(), out);
}

void AccountStore::readUser(const QString& path, StUserLocalData& out) {
    if (!Tessaly::IsFileExist(wide(path)))
        return;
    bool scrambled = false;
    bool damaged = false;
    {
        QSettings ini(path, QSettings::IniFormat);
        openIni(ini);
        damaged = ini.status() != QSettings::NoError;
        out.userName = ini.value(QStringLiteral("UserName")).toString();
        out.password = revealSecret(ini.value(QStringLiteral("Password")).toString(), scrambled);
        out.questionId = int(ini.value(QStringLiteral("QuestionId"), 0).toUInt());
        out.answer = revealSecret(ini.value(QStringLiteral("Answer")).toString(), scrambled);
        out.rememberPw = ini.value(QStringLiteral("RememberPw"), 0).toInt() != 0;
        out.autoLogin = ini.value(QStringLiteral("AutoLogin"), 0).toInt() != 0;
    }
    // A damaged file is left for its owner to look at, not written over.
    if (!scrambled || damaged)
        return;
    // The old form is as good as clear text: seal what it held. Without a key (or room to
    // write) the old values stay as they were rather than being lost.
    const QString password = SecretStore::protect(out.password);
    const QString answer = SecretStore::protect(out.answer);
    if ((password.isEmpty() && !out.password.isEmpty()) || (answer.isEmpty() && !out.answer.isEmpty()))
        return;
    writeValues(path, {{"Password", iniText(password)}, {"Answer", iniText(answer)}});
}

void AccountStore::findUser(StUserLocalData& out, const QString& userName) {
    for (const StUserLocalData& user : m_users) {
        if (user.userName == userName) {
            out = user;
            return;
        }
    }
}

bool AccountStore::writeUser(const QString& path, const StUserLocalData& account) {
    return writeValues(path, {{"UserName", iniText(account.userName)},
                              {"Password", iniText(SecretStore::protect(account.password))},
                              {"QuestionId", std::to_string(account.questionId)},
                              {"Answer", iniText(SecretStore::protect(account.answer))},
                              {"RememberPw", account.rememberPw ? "1" : "0"},
                              {"AutoLogin", account.autoLogin ? "1" : "0"}});
}

bool AccountStore::saveUser(StUserLocalData& account) {
    const QString dir = joinPlainName(m_usersPath, account.userName);
    if (dir.isEmpty())
        return false;
    const bool made = !Tessaly::IsDirectoryExist(wide(dir));
    if (made && !Tessaly::CreateMultipleDirectory(wide(dir)))
        return false;
    if (writeUser(dir + '/' + m_fileName, account))
        return true;
    // A folder without its file would be listed as an account without a name.
    if (made)
        QDir(dir).removeRecursively();
    return false;
}

bool AccountStore::saveLastUser(StUserLocalData& account) {
    return !joinPlainName(m_usersPath, account.userName).isEmpty() && writeUser(lastUserFile(), account);
}

void AccountStore::removeUser(const QString& userName) {
    if (joinPlainName(m_usersPath, userName).isEmpty())
        return;
    StUserLocalData last;
    last.userName = QString(QChar(0)); // no saved name can equal it
    readUser(lastUserFile(), last);
    if (last.userName == userName)
        QFile::remove(lastUserFile());
    for (const QString& folder : accountFolders()) {
        if (folder == userName)
            Tessaly::DeleteDirectory(wide(m_usersPath + folder));
    }
}

QString AccountStore::getUserHeadPath(const QString& userName) const {
    const QString dir = joinPlainName(m_usersPath, userName);
    const QString head = dir + QStringLiteral("/Head.temp");
    if (!dir.isEmpty() && Tessaly::IsFileExist(wide(head)))
        return head;
    return QStringLiteral("Skins/DefBuddyHeadPic.png");
}
