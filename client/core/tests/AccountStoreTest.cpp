/*
 * Tests AccountStore in a temporary home. Saved accounts are listed, found and kept sealed on disk
 * by SecretStore, and older scrambled secrets are read and sealed again. A missing key, or one
 * that others can read, yields empty secrets. Names that could reach outside the users folder are
 * refused. Saves that fail keep the earlier files, a damaged file is left untouched, and two
 * processes save at once. Each test reads back through a fresh AccountStore, so results come from
 * disk rather than from memory.
 */
#include "core/AccountStore.h"
#include "core/SecretStore.h"
#include "core/TextEncodings.h"

#include "tessaly/IniFile.h"
#include "testing/QtTestSupport.h"
#include "testing/StoreFaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// rememberPw is always set, so the password and answer are stored; question 0 and an empty answer
// are the defaults.
StUserLocalData account(const QString& name, const QString& password = "pw", int question = 0,
                        const QString& answer = "", bool autoLogin = false) {
    StUserLocalData a;
    a.userName = name;
    a.password = password;
    a.questionId = question;
    a.answer = answer;
    a.rememberPw = true;
    a.autoLogin = autoLogin;
    return a;
}

// Reads the stored text directly rather than through AccountStore, so tests see the sealed or
// empty form as written.
QString rawValue(const QString& file, const char* key) {
    QSettings ini(file, QSettings::IniFormat);
    ini.setIniCodec("GB2312");
    return ini.value(QStringLiteral("Login/") + key).toString();
}

// The form an earlier client wrote: GBK bytes xor a fixed key byte, in Base64.
QString oldScrambled(const QString& plain, unsigned char key) {
    // Each GBK byte is XORed with the key; e.g. 0x41 with key 0x3F becomes 0x7E, and XORing again
    // gives back 0x41.
    QByteArray bytes = toAnsi(plain);
    for (char& c : bytes)
        c = char(static_cast<unsigned char>(c) ^ key);
    return QString::fromLatin1(bytes.toBase64());
}

TEST(AccountStore, SavedAccountsReadBackSealedAndInNameOrder) {
    TempHome home;
    {
        AccountStore store;
        EXPECT_TRUE(store.getUsers().isEmpty());
        auto bob = account("bob", "secret1", 3, QString::fromUtf8("北京"), true);
        auto alice = account(QString::fromUtf8("爱丽丝"), QString::fromUtf8("密码"));
        // The variable is carol but the name is "alice", which is what lines up with users[0]
        // below.
        auto carol = account("alice", "pw2");
        store.saveUser(bob);
        store.saveUser(alice);
        store.saveUser(carol);
        store.saveLastUser(bob);
        // Nothing of the clear secrets is on disk.
        for (const QString& file : {home.users() + "bob/config.ini", home.users() + "config.ini"}) {
            const QByteArray bytes = QByteArray::fromStdString(testing_support::readFile(file.toStdString()));
            EXPECT_FALSE(bytes.contains("secret1")) << file.toStdString();
            EXPECT_FALSE(bytes.contains(toAnsi(QString::fromUtf8("北京"))));
            EXPECT_TRUE(SecretStore::isProtected(rawValue(file, "Password")));
            EXPECT_TRUE(SecretStore::isProtected(rawValue(file, "Answer")));
        }
        EXPECT_TRUE(QFileInfo(home.users() + QString::fromUtf8("爱丽丝/config.ini")).exists());
    }
    AccountStore store;
    const auto users = store.getUsers();
    ASSERT_EQ(users.size(), 3);
    // Listing is in name order: "alice", then "bob", then the Chinese name.
    EXPECT_EQ(users[0].userName, "alice");
    EXPECT_EQ(users[1].userName, "bob");
    EXPECT_EQ(users[2].userName, QString::fromUtf8("爱丽丝"));
    EXPECT_EQ(users[2].password, QString::fromUtf8("密码"));
    const StUserLocalData& bob = users[1];
    EXPECT_EQ(bob.password, "secret1");
    EXPECT_EQ(bob.questionId, 3);
    EXPECT_EQ(bob.answer, QString::fromUtf8("北京"));
    EXPECT_TRUE(bob.rememberPw);
    EXPECT_TRUE(bob.autoLogin);
    EXPECT_FALSE(users[0].autoLogin);

    StUserLocalData last;
    store.getLastUser(last);
    EXPECT_EQ(last.userName, "bob");
    EXPECT_EQ(last.password, "secret1");

    StUserLocalData found;
    store.findUser(found, "Bob"); // letter case counts
    // A name that is not found leaves the record's name empty.
    EXPECT_TRUE(found.userName.isEmpty());
    store.findUser(found, "alice");
    EXPECT_EQ(found.password, "pw2");

    // The key is the user's alone.
    struct stat st {};
    ASSERT_EQ(::stat(SecretStore::keyPath().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AccountStore, MissingFilesLeaveRecordsAsTheyWere) {
    TempHome home;
    // A folder with no config.ini still counts as one account, listed with an empty name.
    QDir().mkpath(home.users() + "zed");
    testing_support::writeFile((home.users() + "zed/Head.temp").toStdString(), "png");
    AccountStore store;
    ASSERT_EQ(store.getUsers().size(), 1);
    EXPECT_TRUE(store.getUsers()[0].userName.isEmpty());

    StUserLocalData last = account("keep", "kept");
    // Without a last-login file the record passed in keeps the values it had.
    store.getLastUser(last);
    EXPECT_EQ(last.userName, "keep");
    EXPECT_EQ(last.password, "kept");

    EXPECT_EQ(store.getUserHeadPath("zed"), home.users() + "zed/Head.temp");
    // An unknown or empty name falls back to the default skin picture.
    EXPECT_EQ(store.getUserHeadPath("nobody"), "Skins/DefBuddyHeadPic.png");
    EXPECT_EQ(store.getUserHeadPath(""), "Skins/DefBuddyHeadPic.png");
}

TEST(AccountStore, OldScrambledSecretsReadInClearAndAreResealed) {
    TempHome home;
    const QString file = home.users() + "bob/config.ini";
    QDir().mkpath(home.users() + "bob");
    {
        QSettings ini(file, QSettings::IniFormat);
        ini.setIniCodec("GB2312");
        ini.setValue("Login/UserName", "bob");
        ini.setValue("Login/Password", oldScrambled(QString::fromUtf8("旧密码"), 0x3F));
        ini.setValue("Login/QuestionId", 2);
        // The password is in the XOR form and the answer is in ScrambledText's form; both read
        // back in clear below.
        ini.setValue("Login/Answer",
                     QString::fromStdString(ScrambledText::scramble(toAnsi("Smith").toStdString())));
        ini.setValue("Login/RememberPw", 1);
        ini.setValue("Login/AutoLogin", 0);
        ini.setValue("Login/Other", "kept");
    }
    AccountStore store;
    ASSERT_EQ(store.getUsers().size(), 1);
    const StUserLocalData bob = store.getUsers()[0];
    EXPECT_EQ(bob.password, QString::fromUtf8("旧密码"));
    EXPECT_EQ(bob.answer, "Smith");
    EXPECT_EQ(bob.questionId, 2);
    // Reading sealed them; the rest of the file is untouched.
    EXPECT_TRUE(SecretStore::isProtected(rawValue(file, "Password")));
    EXPECT_TRUE(SecretStore::isProtected(rawValue(file, "Answer")));
    EXPECT_EQ(rawValue(file, "Other"), "kept");
    StUserLocalData again;
    // A second read goes through the newly sealed values and gives the same clear text.
    store.readUser(file, again);
    EXPECT_EQ(again.password, QString::fromUtf8("旧密码"));
    EXPECT_EQ(again.answer, "Smith");
}

TEST(AccountStore, SealedValueOfAnotherKeyReadsEmpty) {
    TempHome home;
    AccountStore store;
    auto bob = account("bob", "secret", 1, "answer");
    store.saveUser(bob);
    // With the key file gone, the sealed values cannot be opened, so both secrets read empty while
    // the name still reads.
    ASSERT_TRUE(QFile::remove(SecretStore::keyPath())); // as if written by another user
    StUserLocalData read;
    store.readUser(home.users() + "bob/config.ini", read);
    EXPECT_EQ(read.userName, "bob");
    EXPECT_TRUE(read.password.isEmpty());
    EXPECT_TRUE(read.answer.isEmpty());
    // A value with the sealed prefix but a body that cannot be opened reads empty, and sealing
    // empty text gives empty text.
    EXPECT_EQ(SecretStore::unprotect("sv1:@@@"), QString());
    EXPECT_EQ(SecretStore::protect(""), QString());
}

TEST(AccountStore, KeyOthersCanReadIsNotUsedAndNothingIsStoredInTheClear) {
    TempHome home;
    AccountStore store;
    auto first = account("bob", "secret", 1, "answer");
    store.saveUser(first);
    const QByteArray key = QFile::encodeName(SecretStore::keyPath());
    // Once the key is readable by others, the next save writes no password or answer at all, only
    // the plain fields.
    ASSERT_EQ(::chmod(key.constData(), 0644), 0);
    auto again = account("amy", "secret2", 2, "answer2");
    store.saveUser(again);
    const QString file = home.users() + "amy/config.ini";
    EXPECT_EQ(rawValue(file, "Password"), QString());
    EXPECT_EQ(rawValue(file, "Answer"), QString());
    EXPECT_EQ(rawValue(file, "QuestionId"), "2");
    StUserLocalData read;
    store.readUser(home.users() + "bob/config.ini", read);
    EXPECT_TRUE(read.password.isEmpty());
    // The key file is left for its owner to look at, not replaced.
    ASSERT_EQ(::chmod(key.constData(), 0600), 0);
    store.readUser(home.users() + "bob/config.ini", read);
    EXPECT_EQ(read.password, "secret");
}

TEST(AccountStore, RemoveDeletesLastLoginFileOnlyForItsName) {
    TempHome home;
    {
        AccountStore writer;
        auto bob = account("bob");
        auto amy = account("amy");
        writer.saveUser(bob);
        writer.saveUser(amy);
        writer.saveLastUser(bob);
    }
    AccountStore store;
    // amy is not the last login, so the last-login file stays; the list is loaded at construction,
    // so it still counts 2.
    store.removeUser("amy");
    EXPECT_FALSE(QFileInfo::exists(home.users() + "amy"));
    EXPECT_TRUE(QFileInfo::exists(home.users() + "config.ini"));
    EXPECT_EQ(store.getUsers().size(), 2); // loaded once, not changed by a removal

    store.removeUser("bob");
    EXPECT_FALSE(QFileInfo::exists(home.users() + "bob"));
    // Removing the last-login user also deletes the last-login file.
    EXPECT_FALSE(QFileInfo::exists(home.users() + "config.ini"));
    EXPECT_TRUE(AccountStore().getUsers().isEmpty());
}

TEST(AccountStore, HostileNamesAreNeitherSavedNorRemoved) {
    TempHome home;
    AccountStore store;
    auto bob = account("bob");
    store.saveUser(bob);
    store.saveLastUser(bob);
    testing_support::writeFile(home.path() + "/Documents/Sorvan/IM/victim", "x");
    const QString names[] = {"",
                             ".",
                             "..",
                             "../IM",
                             "a/b",
                             "a\\b",
                             "c:",
                             QString("a") + QChar(0) + "b",
                             "tab\there",
                             "new\nline",
                             QString(QChar(0x7f))};
    // Each name tries a save, a last-login save and a removal; none may change bob's record or the
    // default head path.
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        auto hostile = account(name, "evil");
        store.saveUser(hostile);
        store.saveLastUser(hostile);
        store.removeUser(name);
        StUserLocalData last;
        store.getLastUser(last);
        EXPECT_EQ(last.userName, "bob");
        EXPECT_EQ(last.password, "pw");
        EXPECT_EQ(store.getUserHeadPath(name), "Skins/DefBuddyHeadPic.png");
    }
    EXPECT_TRUE(QFileInfo::exists(home.users() + "bob/config.ini"));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(home.path() + "/Documents/Sorvan/IM/victim")));
    // Afterwards the users folder holds only bob and the last-login file, so no name created
    // anything.
    EXPECT_EQ(QDir(home.users()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"bob", "config.ini"}));
}

std::string bytesOf(const QString& file) {
    return testing_support::readFile(file.toStdString());
}

// Names with the characters an INI value treats specially read back as they were saved.
TEST(AccountStore, NamesWithIniCharactersReadBackAsSaved) {
    TempHome home;
    const QString names[] = {"a,b", "x;y",   "q\"uote\"",   " blanks around ",
                             "k=v", "#hash", "@Variant(x)", QString::fromUtf8("中文名")};
    {
        AccountStore store;
        for (const QString& name : names) {
            auto a = account(name, name + "-pw");
            // saveUser returns whether the save succeeded, and each of these names must succeed.
            EXPECT_TRUE(store.saveUser(a)) << name.toStdString();
        }
    }
    AccountStore store;
    for (const QString& name : names) {
        StUserLocalData found;
        store.findUser(found, name);
        EXPECT_EQ(found.userName, name);
        EXPECT_EQ(found.password, name + "-pw");
    }
}

// On a full disk or over a read-only file a save says that it failed, and what was saved before
// reads back as it was. A new account that could not be saved leaves no folder that would be
// listed without a name.
TEST(AccountStore, ASaveTheDiskCannotTakeSaysSoAndKeepsWhatWasSaved) {
    TempHome home;
    AccountStore store;
    auto bob = account("bob", "old secret", 1, "old answer");
    ASSERT_TRUE(store.saveUser(bob));
    ASSERT_TRUE(store.saveLastUser(bob));
    const QString file = home.users() + "bob/config.ini";
    const QString last = home.users() + "config.ini";
    const std::string before = bytesOf(file), lastBefore = bytesOf(last);
    // A 4000-character secret cannot fit under the 2048-byte file size limit used below, so each
    // of these saves has to fail.
    auto changed = account("bob", QString(4000, 'n'), 2, "new answer");
    auto amy = account("amy", QString(4000, 'a'));
    EXPECT_FALSE(testing_support::withFileSizeLimit(2048, [&] { return store.saveUser(changed); }));
    EXPECT_FALSE(testing_support::withFileSizeLimit(2048, [&] { return store.saveLastUser(changed); }));
    EXPECT_FALSE(testing_support::withFileSizeLimit(2048, [&] { return store.saveUser(amy); }));
    // The bytes are identical to before, so a failed save leaves no partly written file.
    EXPECT_EQ(bytesOf(file), before);
    EXPECT_EQ(bytesOf(last), lastBefore);
    EXPECT_FALSE(QFileInfo::exists(home.users() + "amy"));
    {
        testing_support::ReadOnlyPath readOnly(file.toStdString());
        if (!readOnly.holds())
            GTEST_SKIP() << "this file system lets the test write a read-only file";
        EXPECT_FALSE(store.saveUser(changed));
    }
    EXPECT_EQ(bytesOf(file), before);

    AccountStore again;
    // A fresh store still reads the secrets of the first save.
    ASSERT_EQ(again.getUsers().size(), 1);
    EXPECT_EQ(again.getUsers()[0].password, "old secret");
    EXPECT_EQ(again.getUsers()[0].answer, "old answer");
    StUserLocalData lastUser;
    again.getLastUser(lastUser);
    EXPECT_EQ(lastUser.password, "old secret");
}

// A damaged file that still holds a secret in the old form is read, but not written over.
TEST(AccountStore, ADamagedFileIsReadButNotWrittenOver) {
    TempHome home;
    const QString file = home.users() + "bob/config.ini";
    QDir().mkpath(home.users() + "bob");
    // The section line after the password is broken by control and high bytes, yet the password
    // before it is still read.
    const std::string damaged = "[Login]\r\nUserName=bob\r\nPassword=" +
                                oldScrambled(QString::fromUtf8("旧密码"), 0x3F).toStdString() +
                                "\r\n[Log\x01\xff\r\nRememberPw=1\r\n";
    testing_support::writeFile(file.toStdString(), damaged);
    AccountStore store;
    ASSERT_EQ(store.getUsers().size(), 1);
    EXPECT_EQ(store.getUsers()[0].password, QString::fromUtf8("旧密码"));
    // Unlike the intact file above, this one is not sealed again on read: its bytes are unchanged.
    EXPECT_EQ(bytesOf(file), damaged);
}

// Two clients on one profile saving their accounts at the same time: each account and the
// last-login file are whole, each with its own secret.
TEST(AccountStore, TwoClientsOnOneProfileKeepEveryAccountWhole) {
    TempHome home;
    auto saveMany = [](const QString& prefix) {
        AccountStore store;
        bool saved = true;
        for (int i = 0; i < 20; ++i) {
            const QString name = prefix + QString::number(i);
            auto a = account(name, name + "-pw");
            // saveLastUser runs only when saveUser succeeded, and one failure anywhere makes the
            // result false.
            saved = store.saveUser(a) && store.saveLastUser(a) && saved;
        }
        return saved;
    };
    auto warm = account("warm", "warm-pw");
    // Making the key first means both processes use that one key rather than each creating one at
    // the same time.
    ASSERT_TRUE(AccountStore().saveUser(warm)); // the key is made before the two start
    testing_support::ChildProcess other([&] { return saveMany("child"); });
    EXPECT_TRUE(saveMany("parent"));
    EXPECT_TRUE(other.succeeded());

    AccountStore store;
    // 41 accounts: 20 from the child, 20 from the parent, and warm.
    EXPECT_EQ(store.getUsers().size(), 41);
    for (const StUserLocalData& user : store.getUsers())
        EXPECT_EQ(user.password, user.userName + "-pw") << user.userName.toStdString();
    StUserLocalData last;
    store.getLastUser(last);
    // The last login is whichever process saved last; its password must match that account's own
    // file.
    ASSERT_TRUE(last.userName.startsWith("child") || last.userName.startsWith("parent"));
    StUserLocalData own;
    store.findUser(own, last.userName);
    EXPECT_EQ(last.password, own.password);
}

} // namespace
