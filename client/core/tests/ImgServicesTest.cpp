/*
 * Tests ImgServices, which downloads pictures from the fixture's forum into a cache under a
 * temporary root and reports each job to its requester through web_img_resp. The fixture calls
 * init and then start, so the worker is running when each test begins. A request carries an id, a
 * URL, a requester, a type and, for logos, a folder. Avatars are cached as Avatar/<id>.temp, and
 * entry logos go to a mirrored path under Icons. A path that would lead outside the root is
 * answered with an empty path and nothing is fetched. The tests also cover stopping and restarting
 * the worker, requesters that have left, copying a saved avatar and clearing the cache.
 */
#include "core/ImgServices.h"
#include "ServiceFixture.h"

#include "testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

namespace {

// Copies what the test needs from each delivery, because the recorder deletes the delivered data
// straight away.
struct Delivered {
    int id;
    QString localPath;
    int type;
};

// The recorder takes ownership of each StImageData it is given: it copies the fields and then
// deletes the data.
struct ImgRecorder : IImgNotifyDialog {
    std::vector<Delivered> got;
    void web_img_resp(StImageData* data, EnWebType type) override {
        got.push_back({data->id, data->localPath, type});
        delete data;
    }
};

class ImgServicesTest : public ForumFixture {
protected:
    void SetUp() override {
        ForumFixture::SetUp();
        // The cache root sits inside a fresh temporary folder, so every test starts with nothing
        // cached and nothing left over from other tests.
        root = QString::fromStdString(docs.path()) + "/Sorvan/IM";
        img = std::make_unique<ImgServices>(root);
        img->init();
        img->start();
    }

    // Builds a URL on the fixture's forum; hitsOf counts how often the forum served that path,
    // which shows whether a download happened or the cache answered.
    QString picture(const char* name) const { return site() + "/pictures/avatar/" + name; }

    testing_support::TempDir docs;
    QString root;
    std::unique_ptr<ImgServices> img;
    ImgRecorder r;
};

TEST_F(ImgServicesTest, SecondJobIsServedFromTheCache) {
    EXPECT_TRUE(QFileInfo(root + "/Avatar").isDir());
    EXPECT_TRUE(QFileInfo(root + "/Plugin").isDir());
    img->request(2, picture("2.png"), &r, eWebTypeBuddyHeadFile, "");
    img->request(2, picture("2.png"), &r, eWebTypeBuddyHeadFile, "");
    ASSERT_TRUE(pump([&] { return r.got.size() == 2; }));
    // Both jobs are delivered, but the forum sees only one request: the second job is answered
    // from the file the first one wrote.
    EXPECT_EQ(r.got[0].localPath, root + "/Avatar/2.temp");
    EXPECT_EQ(r.got[1].localPath, r.got[0].localPath);
    EXPECT_EQ(r.got[1].type, eWebTypeBuddyHeadFile);
    EXPECT_EQ(hitsOf("/pictures/avatar/2.png"), 1);
    // Bytes 1 to 3 of a PNG file are the letters of its signature, so this checks that the real
    // picture was saved.
    EXPECT_EQ(testing_support::readFile(r.got[0].localPath.toStdString()).substr(1, 3), "PNG");
    EXPECT_EQ(img->getAvatarFile(2), root + "/Avatar/2.temp");
}

TEST_F(ImgServicesTest, AFailedDownloadLeavesNothingCached) {
    // Id 99's picture is missing on the forum. The delivery still names the cache path, but no
    // file is written there, and getAvatarFile falls back to the default skin picture.
    img->request(99, picture("99.png"), &r, eWebTypeRoomMemberHead, "");
    ASSERT_TRUE(pump([&] { return r.got.size() == 1; }));
    EXPECT_EQ(r.got[0].localPath, root + "/Avatar/99.temp");
    EXPECT_FALSE(QFileInfo::exists(r.got[0].localPath));
    EXPECT_EQ(img->getAvatarFile(99), "Skins/DefBuddyHeadPic.png");
    img->request(99, picture("99.png"), &r, eWebTypeRoomMemberHead, "");
    ASSERT_TRUE(pump([&] { return r.got.size() == 2; }));
    EXPECT_EQ(hitsOf("/pictures/avatar/99.png"), 2); // tried again, not taken from a cache
}

// An entry's folder holds only the files of its signed archive: its icon, downloaded unsigned,
// goes to the icon tree, never into the folder named.
TEST_F(ImgServicesTest, LogoOfAnEntryFolderGoesToTheIconTree) {
    const QString folder = root + "/plugin/3/17";
    img->request(17, picture("3.png"), &r, eWebTypePluginLogo, folder);
    // The same kind of folder written with backslashes is mapped into the same Icons tree as one
    // written with forward slashes.
    img->request(18, picture("3.png"), &r, eWebTypeToolsLogo,
                 QString(root + "/Tools/1/18").replace('/', '\\'));
    ASSERT_TRUE(pump([&] { return r.got.size() == 2; }));
    EXPECT_EQ(r.got[0].localPath, root + "/Icons/plugin/3/17/logo.tmp");
    EXPECT_TRUE(QFileInfo(r.got[0].localPath).isFile());
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(r.got[1].localPath, root + "/Icons/Tools/1/18/logo.tmp");
    EXPECT_EQ(img->iconFolderOf(root + "/plugin"), root + "/Icons/plugin");
}

TEST_F(ImgServicesTest, NamesFromTheForumCannotLeaveTheCache) {
    const QString outside = QString::fromStdString(docs.path()) + "/outside";
    // Each name resolves outside the root or is empty. All of them, and the two requests after the
    // loop, are delivered with an empty path, and the forum never sees a download.
    const QString names[] = {
        root + "/plugin/../../../outside",
        root + "/plugin/..\\..\\..\\outside",
        outside,
        root + "evil",                  // a sibling whose name starts like the root
        root.toUpper() + "/plugin/1/1", // another letter case is another folder here
        "",
    };
    int id = 0;
    for (const QString& name : names)
        img->request(++id, picture("1.png"), &r, eWebTypePluginLogo, name);
    img->request(++id, picture("1.png"), &r, eWebTypePluginBg, "../../../outside/x");
    img->request(++id, picture("1.png"), &r, eWebTypeNoFile, "");
    ASSERT_TRUE(pump([&] { return r.got.size() == static_cast<size_t>(id); }));
    for (const auto& d : r.got)
        EXPECT_TRUE(d.localPath.isEmpty()) << d.id << " " << d.localPath.toStdString();
    EXPECT_EQ(hitsOf("/pictures/avatar/1.png"), 0);
    EXPECT_FALSE(QFileInfo::exists(outside));
    EXPECT_FALSE(QFileInfo::exists(root + "evil"));
}

TEST_F(ImgServicesTest, JobsOfARequesterThatLeftAreFetchedButNotDelivered) {
    ImgRecorder other;
    img->request(1, picture("1.png"), &r, eWebTypeBuddyHeadFile, "");
    // After removeNotify, jobs already queued for r are still downloaded and cached but never
    // delivered; a job with a null requester is handled the same way.
    img->removeNotify(&r);
    img->request(3, picture("3.png"), nullptr, eWebTypeBuddyHeadFile, "");
    img->request(4, picture("4.png"), &other, eWebTypeBuddyHeadFile, "");
    ASSERT_TRUE(pump([&] { return other.got.size() == 1; }));
    // Gives a late delivery to r time to arrive before the test checks that none came.
    QTest::qWait(50);
    EXPECT_TRUE(r.got.empty());
    EXPECT_TRUE(QFileInfo::exists(root + "/Avatar/1.temp"));
    EXPECT_TRUE(QFileInfo::exists(root + "/Avatar/3.temp"));
}

TEST_F(ImgServicesTest, StopKeepsTheQueueForTheNextStart) {
    img->stop();
    img->request(5, picture("5.png"), &r, eWebTypeMyHeadFile, "");
    // While the worker is stopped, a queued job is neither fetched nor delivered. It is kept and
    // served once the worker starts again.
    QTest::qWait(200);
    EXPECT_TRUE(r.got.empty());
    img->start();
    ASSERT_TRUE(pump([&] { return r.got.size() == 1; }));
    EXPECT_EQ(r.got[0].id, 5);
}

// A stop waits for no network peer: the fetch that a peer never answers ends with it, and its
// job is served again after the next start.
TEST_F(ImgServicesTest, StopEndsTheRunningFetchWhoseJobWaitsForTheNextStart) {
    // The silent server accepts each connection but never answers, so the fetch is still waiting
    // for a reply when stop is called.
    testing_support::SilentServer silent;
    img->request(6, QString::fromStdString(silent.url("/pictures/avatar/6.png")), &r, eWebTypeBuddyHeadFile,
                 "");
    // Waiting until the request reaches the server makes sure the stop interrupts a fetch already
    // under way, not a job still in the queue.
    ASSERT_TRUE(silent.takeRequest());
    img->stop();
    EXPECT_FALSE(img->isRunning()) << "the stop left its worker waiting for the peer";
    EXPECT_TRUE(silent.clientsLeft());
    img->start();
    EXPECT_TRUE(silent.takeRequest()) << "the ended job was not fetched again";
    EXPECT_TRUE(r.got.empty());
}

TEST_F(ImgServicesTest, SavedAvatarNeverReplacesAnExistingOne) {
    img->request(1, picture("1.png"), &r, eWebTypeMyHeadFile, "");
    ASSERT_TRUE(pump([&] { return r.got.size() == 1; }));
    // Copies Avatar/1.temp to Users/<name>/Head.temp. The size check shows that the whole file was
    // copied.
    img->saveUserAvatar(1, QString::fromUtf8("张三"));
    const QString saved = root + QString::fromUtf8("/Users/张三/Head.temp");
    EXPECT_EQ(QFileInfo(saved).size(), QFileInfo(root + "/Avatar/1.temp").size());

    testing_support::writeFile(saved.toStdString(), "old");
    // A second save does not overwrite an existing Head.temp, so the text "old" remains.
    img->saveUserAvatar(1, QString::fromUtf8("张三"));
    EXPECT_EQ(testing_support::readFile(saved.toStdString()), "old");

    // A name with ".." does not lead out of the Users tree. An id with no cached avatar copies
    // nothing and creates no folder.
    img->saveUserAvatar(1, "../../escape");
    EXPECT_FALSE(QFileInfo::exists(root + "/escape"));
    img->saveUserAvatar(42, "nobody"); // no avatar: nothing copied
    EXPECT_FALSE(QFileInfo::exists(root + "/Users/nobody/Head.temp"));
}

TEST_F(ImgServicesTest, ClearCacheRemovesAvatarsAndPlugins) {
    img->request(2, picture("2.png"), &r, eWebTypeBuddyHeadFile, "");
    ASSERT_TRUE(pump([&] { return r.got.size() == 1; }));
    // The worker is stopped first, so no download can write into the folders while clearCache
    // removes them. Afterwards getPluginIcon falls back to the skin's plugin picture.
    img->stop();
    img->clearCache();
    EXPECT_FALSE(QFileInfo::exists(root + "/Avatar"));
    EXPECT_FALSE(QFileInfo::exists(root + "/Plugin"));
    EXPECT_EQ(img->getPluginIcon("x"), "Skins/plugin.png");
}

} // namespace
