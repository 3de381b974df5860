// Chat pictures on disk under the faults of a machine's disk.
#include "chat/ChatPictureStore.h"

#include "core/SessionInfo.h"

#include "testing/QtTestSupport.h"
#include "testing/StoreFaults.h"
#include "testing/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// A picture goes to disk whole or not at all: on a full disk the picture kept earlier under the
// same id stays, and a new one leaves no cut-off file that would later show as the picture.
// Sizes on both sides of the usual write buffer (16 KiB), where a short write is easily missed.
TEST(ChatPictureStore, APictureTheDiskCannotTakeLeavesNoCutOffFile) {
    TempHome home;
    const QString before = SessionInfo::instance()->getUsername();
    SessionInfo::instance()->setUsername("me");
    const QByteArray first(3000, 'a');
    const QString kept = saveChatPicture(7, "{kept}", ".png", first.constData(), first.size());
    ASSERT_FALSE(kept.isEmpty());
    for (const int size : {12000, 40000}) {
        SCOPED_TRACE(size);
        const QByteArray larger(size, 'b');
        EXPECT_TRUE(testing_support::withFileSizeLimit(8192, [&] {
            return saveChatPicture(7, "{kept}", ".png", larger.constData(), larger.size()).isEmpty() &&
                   saveChatPicture(7, "{new}", ".gif", larger.constData(), larger.size()).isEmpty();
        }));
        EXPECT_EQ(testing_support::readFile(kept.toStdString()), first.toStdString());
        EXPECT_EQ(savedChatPicture(7, "{new}"), QString());
        EXPECT_EQ(QDir(QFileInfo(kept).path()).entryList(QDir::Files), QStringList{"{kept}.png"});
    }
    SessionInfo::instance()->setUsername(before);
}

} // namespace
