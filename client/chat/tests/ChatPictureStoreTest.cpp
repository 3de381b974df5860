// Chat pictures on disk under the faults of a machine's disk.
#include "chat/ChatPictureStore.h"
#include "chat/ChatPictureWriter.h"

#include "core/SessionInfo.h"

#include "testing/QtTestSupport.h"
#include "testing/StoreFaults.h"
#include "testing/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A picture goes to disk whole or not at all: on a full disk the picture kept earlier under the
// same id stays, and a new one leaves no cut-off file that would later show as the picture.
// Sizes on both sides of the usual write buffer (16 KiB), where a short write is easily missed.
TEST(ChatPictureStore, APictureTheDiskCannotTakeLeavesNoCutOffFile) {
    TempHome home;
    const QString before = SessionInfo::instance()->getUsername();
    SessionInfo::instance()->setUsername("me");
    const QByteArray first(3000, 'a');
    const QString keptId = QUuid::createUuid().toString();
    const QString newId = QUuid::createUuid().toString();
    const QString kept = saveChatPicture(7, keptId, ".png", first.constData(), first.size());
    ASSERT_FALSE(kept.isEmpty());
    for (const int size : {12000, 40000}) {
        SCOPED_TRACE(size);
        const QByteArray larger(size, 'b');
        EXPECT_TRUE(testing_support::withFileSizeLimit(8192, [&] {
            return saveChatPicture(7, keptId, ".png", larger.constData(), larger.size()).isEmpty() &&
                   saveChatPicture(7, newId, ".gif", larger.constData(), larger.size()).isEmpty();
        }));
        EXPECT_EQ(testing_support::readFile(kept.toStdString()), first.toStdString());
        EXPECT_EQ(savedChatPicture(7, newId), QString());
        EXPECT_EQ(QDir(QFileInfo(kept).path()).entryList(QDir::Files), QStringList{keptId + ".png"});
    }
    SessionInfo::instance()->setUsername(before);
}

// A picture is kept under its id (a UUID, as the rewrite writes it) and a picture extension:
// nothing a peer names becomes a desktop entry, a program, a name that reads otherwise than it
// is or one a command would take for an option. A file of another name in the folder is no
// picture of the id.
TEST(ChatPictureStore, OnlyAPictureIdAndAPictureExtensionMakeAName) {
    TempHome home;
    const QString before = SessionInfo::instance()->getUsername();
    SessionInfo::instance()->setUsername("me");
    const QString id = QUuid::createUuid().toString();
    const QByteArray bytes(100, 'p');
    const struct {
        QString id;
        QString ext;
        bool kept;
    } cases[] = {
        {id, ".png", true},
        {id, ".JPG", true},
        {id, ".jpeg", true},
        {id, ".gif", true},
        {id, ".bmp", true},
        {id, ".desktop", false},
        {id, ".exe", false},
        {id, "", false},
        {id, ".", false},
        {id, ".png.desktop", false},
        {id, QString::fromUtf8("\u202Egnp.desktop"), false},
        {id, QString::fromUtf8(".\u202Egnp"), false},
        {id, ".png\n", false},
        {"-rf", ".png", false},
        {"-rf", "", false},
        {id + QString::fromUtf8("\u202E"), ".png", false},
        {id + "\n", ".png", false},
        {"x", ".png", false},
        {id.mid(1, 36), ".png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.id + " " + c.ext).toStdString());
        const QString path = saveChatPicture(9, c.id, c.ext, bytes.constData(), bytes.size());
        EXPECT_EQ(!path.isEmpty(), c.kept);
        EXPECT_EQ(!savedChatPicture(9, c.id).isEmpty(), c.kept);
        if (!path.isEmpty()) {
            ASSERT_TRUE(QFile::remove(path));
        }
    }
    const QString folder = SessionInfo::instance()->getChatImgPath() + "/9";
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList());
    // Names that a peer could not have made are not taken for the picture either.
    for (const QString& name : {id + ".desktop", id, id + ".png.sh"})
        testing_support::writeFile((folder + "/" + name).toStdString(), "x");
    EXPECT_EQ(savedChatPicture(9, id), QString());
    SessionInfo::instance()->setUsername(before);
}

// A file is one the client keeps when it really lies in the account's picture folder: a name
// that leads out of it through "..", a link in it to a file elsewhere, a folder beside it that
// only starts with its name and another account's folder are not.
TEST(ChatPictureStore, AKeptPictureIsOneThatReallyLiesInTheAccountsFolder) {
    TempHome home;
    const QString before = SessionInfo::instance()->getUsername();
    SessionInfo::instance()->setUsername("me");
    const QByteArray bytes(100, 'p');
    const QString kept =
        saveChatPicture(9, QUuid::createUuid().toString(), ".png", bytes.constData(), bytes.size());
    ASSERT_FALSE(kept.isEmpty());
    const QString folder = SessionInfo::instance()->getChatImgPath();
    const QString secret = QString::fromStdString(home.path()) + "/secret.png";
    testing_support::writeFile(secret.toStdString(), "secret");
    ASSERT_TRUE(QFile::link(secret, folder + "/9/link.png"));
    for (const QString& other : {folder + "2/9/beside.png", folder + "/../other/9/theirs.png"}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(other).path()));
        testing_support::writeFile(other.toStdString(), "x");
        ASSERT_TRUE(QFileInfo::exists(other));
    }
    const struct {
        QString path;
        bool keptByTheClient;
    } cases[] = {
        {kept, true},
        {folder + "/9/../../me/9/" + QFileInfo(kept).fileName(), true},
        {folder + "/9/../../../../../../secret.png", false},
        {folder + "/9/link.png", false},
        {folder + "2/9/beside.png", false},
        {folder + "/../other/9/theirs.png", false},
        {folder + "/9/missing.png", false},
        {secret, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(isKeptChatPicture(c.path), c.keptByTheClient);
    }
    SessionInfo::instance()->setUsername(before);
}

// The copies a sender keeps are its record of what it sent: those still queued when the writer
// goes (the client exits) are written whole before it has gone, and nobody is told any more.
TEST(ChatPictureWriter, CopiesStillQueuedAreWrittenAsTheWriterGoes) {
    TempHome home;
    const QString folder = QString::fromStdString(home.path()) + "/chat_img/me/1";
    auto writer = std::make_unique<ChatPictureWriter>(); // never started: its worker has not run
    QObject owner;
    int told = 0;
    const QByteArray first(20000, 'a'), second(300, 'b');
    writer->write(folder + "/first.png", first, &owner, [&](bool) { ++told; });
    writer->write(folder + "/second.gif", second, &owner, [&](bool) { ++told; });
    writer.reset();
    EXPECT_EQ(testing_support::readFile((folder + "/first.png").toStdString()), first.toStdString());
    EXPECT_EQ(testing_support::readFile((folder + "/second.gif").toStdString()), second.toStdString());
    QCoreApplication::processEvents();
    EXPECT_EQ(told, 0);
}

} // namespace
