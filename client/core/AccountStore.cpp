#include "core/AccountStore.h"

#include "core/PlatformQt.h"
#include "core/SecretStore.h"
#include "core/SessionInfo.h"
#include "core/TextEncodings.h"
#include "tessaly/IniFile.h"
#include "tessaly/Tessaly.h"

#include <QDir>
#include <QSettings>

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
    {
        QSettings ini(path, QSettings::IniFormat);
        openIni(ini);
        out.userName = ini.value(QStringLiteral("UserName")).toString();
        out.password = revealSecret(ini.value(QStringLiteral("Password")).toString(), scrambled);
        out.questionId = int(ini.value(QStringLiteral("QuestionId"), 0).toUInt());
        out.answer = revealSecret(ini.value(QStringLiteral("Answer")).toString(), scrambled);
        out.rememberPw = ini.value(QStringLiteral("RememberPw"), 0).toInt() != 0;
        out.autoLogin = ini.value(QStringLiteral("AutoLogin"), 0).toInt() != 0;
    }
    if (!scrambled)
        return;
    // The old form is as good as clear text: seal what it held. Without a key the old
    // values stay as they were rather than being lost.
    const QString password = SecretStore::protect(out.password);
    const QString answer = SecretStore::protect(out.answer);
    if ((password.isEmpty() && !out.password.isEmpty()) || (answer.isEmpty() && !out.answer.isEmpty()))
        return;
    QSettings ini(path, QSettings::IniFormat);
    openIni(ini);
    ini.setValue(QStringLiteral("Password"), password);
    ini.setValue(QStringLiteral("Answer"), answer);
}

void AccountStore::findUser(StUserLocalData& out, const QString& userName) {
    for (const StUserLocalData& user : m_users) {
        if (user.userName == userName) {
            out = user;
            return;
        }
    }
}

void AccountStore::writeUser(const QString& path, const StUserLocalData& account) {
    QSettings ini(path, QSettings::IniFormat);
    openIni(ini);
    ini.setValue(QStringLiteral("UserName"), account.userName);
    ini.setValue(QStringLiteral("Password"), SecretStore::protect(account.password));
    ini.setValue(QStringLiteral("QuestionId"), account.questionId);
    ini.setValue(QStringLiteral("Answer"), SecretStore::protect(account.answer));
    ini.setValue(QStringLiteral("RememberPw"), account.rememberPw ? 1 : 0);
    ini.setValue(QStringLiteral("AutoLogin"), account.autoLogin ? 1 : 0);
}

void AccountStore::saveUser(StUserLocalData& account) {
    const QString dir = joinPlainName(m_usersPath, account.userName);
    if (dir.isEmpty())
        return;
    if (!Tessaly::IsDirectoryExist(wide(dir)))
        Tessaly::CreateMultipleDirectory(wide(dir));
    writeUser(dir + '/' + m_fileName, account);
}

void AccountStore::saveLastUser(StUserLocalData& account) {
    if (joinPlainName(m_usersPath, account.userName).isEmpty())
        return;
    writeUser(lastUserFile(), account);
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
