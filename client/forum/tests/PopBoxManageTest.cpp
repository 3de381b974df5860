// The poller against the forum stand-in: what pops, what the panel hears, what data.ini keeps.
#include "ForumTestFixture.h"

#include "forum/PopBoxDialog.h"
#include "forum/PopBoxManage.h"
#include "forum/QSkinWebViewDialog.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>

#include <climits>

namespace {

const char* const Poll = "quol:get_server_new_data";

class PopBoxManageTest : public ForumTest {
protected:
    void SetUp() override {
        ForumTest::SetUp();
        // The demo forum has items already: mark them seen, as a client that ran before would.
        writeState(2, 1, 1, 0);
        startPoller();
    }
    void TearDown() override {
        PopBoxManage::destroy();
        ForumTest::TearDown();
    }

    void startPoller() {
        poller = PopBoxManage::instance();
        poller->init();
        poller->setPopEnable(true);
        poller->setListenInterval(600); // ticks are driven by the tests
        poller->startListen();
        counters = std::make_unique<QSignalSpy>(poller, &PopBoxManage::sig_new_pm);
        reloads = std::make_unique<QSignalSpy>(poller, &PopBoxManage::sig_listen_update);
    }
    void writeState(int tid, int pid, int doid, int code) {
        QSettings state(PopBoxManage::instance()->stateFile(), QSettings::IniFormat);
        state.setValue("Data/Tid", tid);
        state.setValue("Data/Pid", pid);
        state.setValue("Data/Doid", doid);
        state.setValue("Data/NounceCode", code);
    }
    int stateValue(const char* key) {
        QSettings state(poller->stateFile(), QSettings::IniFormat);
        return state.value(QString("Data/") + key).toInt();
    }
    // One tick, and its reply handled.
    void poll() {
        const int before = counters->count();
        poller->onTimerListen();
        ASSERT_TRUE(pump([&] { return counters->count() > before; }, testing_support::kHangDeadlineMs));
    }
    QStringList pageTypes() {
        QStringList types;
        if (poller->popDialog())
            for (const QString& page : poller->popDialog()->pages())
                types << page.section("type=", 1).section('&', 0, 0);
        return types;
    }

    PopBoxManage* poller = nullptr;
    std::unique_ptr<QSignalSpy> counters;
    std::unique_ptr<QSignalSpy> reloads;
};

TEST_F(PopBoxManageTest, NewItemsPopOnePagePerKindInOrderAndAreRemembered) {
    EXPECT_EQ(poller->buildListenRequest(), "get_server_new_data&tid=2&pid=1&doid=1&docid=0");
    forum->news().addDoing(2, "出发!");
    forum->news().addPost(2, 3, "我也去");
    forum->news().addThread(36, 2, "新人报到");
    forum->news().setPrompts(1, 2);
    forum->news().setPms(1, 3);
    poll();

    EXPECT_EQ(counters->last(), (QList<QVariant>{3, 2}));
    EXPECT_EQ(reloads->last(), (QList<QVariant>{true, true}));
    ASSERT_TRUE(poller->popDialog());
    EXPECT_EQ(pageTypes(), (QStringList{"3", "1", "0", "2"})); // reminders, thread, post, doing
    EXPECT_EQ(poller->popDialog()->pages()[1], site() + "/plugin.php?id=quol:pop_box&type=1&sid=3&pid=0");
    EXPECT_EQ(poller->popDialog()->pages()[2], site() + "/plugin.php?id=quol:pop_box&type=0&sid=2&pid=2");
    EXPECT_EQ(poller->popDialog()->pageLabel()->text(), "1/4");
    EXPECT_TRUE(poller->popDialog()->isVisible());
    EXPECT_EQ(stateValue("Tid"), 3);
    EXPECT_EQ(stateValue("Pid"), 2);
    EXPECT_EQ(stateValue("Doid"), 2);
    EXPECT_EQ(poller->buildListenRequest(), "get_server_new_data&tid=3&pid=2&doid=2&docid=0");

    // Nothing new: the counters still arrive, nothing more pops, and a closed pop-up stays closed.
    forum->news().setPrompts(1, 0);
    poller->popDialog()->close();
    EXPECT_FALSE(poller->popDialog());
    poll();
    EXPECT_EQ(counters->last(), (QList<QVariant>{3, 0}));
    EXPECT_EQ(reloads->last(), (QList<QVariant>{false, false}));
    EXPECT_FALSE(poller->popDialog());

    // A new start reads the ids back from data.ini.
    PopBoxManage::destroy();
    startPoller();
    EXPECT_EQ(poller->buildListenRequest(), "get_server_new_data&tid=3&pid=2&doid=2&docid=0");
}

TEST_F(PopBoxManageTest, OwnItemsWithNoshowSelfAreRememberedButDoNotPop) {
    forum->news().setNoshowSelf(true);
    forum->news().addPost(2, 1, "我自己的回复");
    poll();
    EXPECT_FALSE(poller->popDialog());
    EXPECT_EQ(stateValue("Pid"), 2);
    EXPECT_EQ(reloads->last(), (QList<QVariant>{true, false}));
}

TEST_F(PopBoxManageTest, DisabledPopUpsStillSignalAndShowTheAnnouncementButKeepTheIds) {
    poller->setPopEnable(false);
    forum->news().addThread(2, 2, "停机维护通知");
    forum->news().setAnnouncement({7, 320, 240, "公告", "今晚十点维护"});
    poll();
    EXPECT_FALSE(poller->popDialog());
    EXPECT_EQ(reloads->last(), (QList<QVariant>{true, false}));
    EXPECT_EQ(poller->buildListenRequest(), "get_server_new_data&tid=2&pid=1&doid=1&docid=0");
    ASSERT_TRUE(poller->nounceDialog());
    EXPECT_EQ(poller->nounceDialog()->size(), QSize(320, 240));
    EXPECT_EQ(stateValue("NounceCode"), 7);

    // Code 7 is not shown again, also after a restart.
    poller->nounceDialog()->close();
    poll();
    EXPECT_FALSE(poller->nounceDialog());
    PopBoxManage::destroy();
    startPoller();
    poll();
    EXPECT_FALSE(poller->nounceDialog());
}

TEST_F(PopBoxManageTest, AReplyAfterLogOutDoesNothing) {
    forum->news().setPollDelayMs(300);
    forum->news().addThread(2, 2, "退出后才到的主题");
    forum->news().setPms(1, 4);
    poller->onTimerListen();
    poller->stopListen();
    ASSERT_TRUE(pump([&] { return answered(Poll) == 1; }));
    settle();
    EXPECT_EQ(counters->count(), 0);
    EXPECT_FALSE(poller->popDialog());
    EXPECT_EQ(poller->timerIntervalMs(), 0); // the reply's updatetime did not restart it
    EXPECT_EQ(poller->buildListenRequest(), "get_server_new_data&tid=2&pid=1&doid=1&docid=0");

    // Ticks while logged out send nothing; the next session polls afresh.
    poller->onTimerListen();
    poller->startListen();
    poll();
    // Counted once the reply is out, which may be after the client has handled it.
    EXPECT_TRUE(pump([&] { return answered(Poll) == 2; })) << answered(Poll);
    EXPECT_EQ(counters->last(), (QList<QVariant>{4, 0}));
    EXPECT_TRUE(poller->popDialog());
}

TEST_F(PopBoxManageTest, ASlowForumDoesNotPileUpPolls) {
    forum->news().setPollDelayMs(400);
    poller->onTimerListen();
    poller->onTimerListen();
    poller->onTimerListen();
    ASSERT_TRUE(pump([&] { return counters->count() == 1; }));
    settle();
    EXPECT_EQ(answered(Poll), 1);
    EXPECT_FALSE(poller->isPollOutstanding());
    poll(); // and the next tick polls again
    EXPECT_TRUE(pump([&] { return answered(Poll) == 2; })) << answered(Poll);
}

TEST_F(PopBoxManageTest, RemindersPopOncePerWindowWhileTheForumReportsThem) {
    forum->news().setPrompts(1, 2);
    poll();
    ASSERT_TRUE(poller->popDialog());
    EXPECT_EQ(poller->popDialog()->pages(),
              (QStringList{site() + "/plugin.php?id=quol:pop_box&type=3&sid=1&pid=0"}));
    forum->news().addDoing(3, "午饭吃什么");
    poll(); // the reminders page is queued already: only the doing is added
    EXPECT_EQ(pageTypes(), (QStringList{"3", "2"}));
    poller->popDialog()->close();
    poll(); // still unread, and no window: a new one pops
    EXPECT_EQ(pageTypes(), (QStringList{"3"}));
}

TEST_F(PopBoxManageTest, RepliesWithoutARootChangeNothing) {
    for (const char* reply : {"", "<html><body>502 Bad Gateway", "not xml at all"}) {
        poller->web_data_resp(QString::fromUtf8(reply), eWebTypeNewData);
        EXPECT_EQ(counters->count(), 0) << reply;
        EXPECT_EQ(reloads->count(), 0) << reply;
    }
    // A root with nothing in it is a reply: everything reads as zero.
    poller->web_data_resp("<NewData/>", eWebTypeNewData);
    EXPECT_EQ(counters->last(), (QList<QVariant>{0, 0}));
    poller->web_data_resp("<NewData><NewPm><num>5</num></NewPm></NewData>", eWebTypeMyInfo);
    EXPECT_EQ(counters->count(), 1); // other kinds are not the poll's
}

TEST_F(PopBoxManageTest, TheForumsIntervalIsAdoptedFromFifteenSecondsOn) {
    struct Case {
        int updatetime;
        int expectMs;
    };
    const Case cases[] = {{14, 600000}, {600, 600000}, {20, 20000}, {20, 20000}, {0, 20000}, {15, 15000}};
    for (const Case& c : cases) {
        poller->web_data_resp(
            QString("<NewData><ServerConfig><updatetime>%1</updatetime></ServerConfig></NewData>")
                .arg(c.updatetime),
            eWebTypeNewData);
        EXPECT_EQ(poller->timerIntervalMs(), c.expectMs) << c.updatetime;
    }
}

// Whatever interval the forum's poll reply names, the timer's interval in milliseconds stays
// between the fifteen-second floor and an hour: 115964117 s once came out as 8 ms, 2147484 s as
// a negative interval that stopped the polling.
TEST_F(PopBoxManageTest, TheForumsIntervalStaysBetweenTheFloorAndAnHour) {
    struct Case {
        int updatetime;
        int expectMs;
    };
    // Below the floor the interval before stays.
    const Case cases[] = {{115964117, 3600000}, {30, 30000}, {2147484, 3600000}, {3599, 3599000},
                          {INT_MAX, 3600000},   {20, 20000}, {INT_MIN, 20000},   {-1000, 20000},
                          {3600, 3600000},      {15, 15000}, {3601, 3600000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.updatetime);
        forum->news().setPollInterval(c.updatetime);
        poll();
        EXPECT_EQ(poller->timerIntervalMs(), c.expectMs);
        EXPECT_EQ(poller->listenInterval() * 1000, c.expectMs);
    }
    // The interval the controller sets from the forum's configuration is bounded the same way.
    for (const int seconds : {2147484, 115964117, INT_MAX}) {
        SCOPED_TRACE(seconds);
        poller->setListenInterval(seconds);
        poller->startListen();
        EXPECT_EQ(poller->timerIntervalMs(), 3600000);
    }
}

// A hostile forum's poll reply: nesting that hides its tags' ends in attribute values, and a
// reply longer than any the client needs. Neither brings the client down nor counts as an
// answer, and the next honest reply is taken as usual.
TEST_F(PopBoxManageTest, AHostileReplyNeitherCrashesNorCounts) {
    const auto repeated = [](const std::string& piece, std::size_t times) {
        std::string out;
        out.reserve(piece.size() * times);
        for (std::size_t i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    const std::string counted = "<NewPm><num>7</num></NewPm></NewData>";
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"an end tag in single quotes", "<NewData>" + repeated("<a x='/>'>", 40000) + counted},
        {"end tags in double quotes", "<NewData>" + repeated("<a x=\"</b></b>\">", 40000) + counted},
        {"five MiB", "<NewData>" + std::string(5 * 1024 * 1024, ' ') + counted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string body = c.body;
        forum->addAction("quol", "get_server_new_data", [body](const forum::ActionRequest&) {
            forum::ActionReply reply;
            reply.body = body;
            return reply;
        });
        const int before = answered(Poll);
        poller->onTimerListen();
        ASSERT_TRUE(poller->isPollOutstanding());
        // Answered, and the answer handled: the next tick may poll again.
        ASSERT_TRUE(pump([&] { return answered(Poll) == before + 1 && !poller->isPollOutstanding(); },
                         testing_support::kHangDeadlineMs));
        EXPECT_EQ(counters->count(), 0);
    }
    forum->addAction("quol", "get_server_new_data", [](const forum::ActionRequest&) {
        forum::ActionReply reply;
        reply.body = "<NewData><NewPm><num>3</num></NewPm></NewData>";
        return reply;
    });
    poll();
    EXPECT_EQ(counters->last().at(0).toInt(), 3);
}

TEST_F(PopBoxManageTest, PopUpSlidesIntoTheLowerRightCorner) {
    forum->news().addThread(36, 2, "中文标题的新主题");
    poll();
    PopBoxDialog* pop = poller->popDialog();
    ASSERT_TRUE(pop);
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_TRUE(pump([&] { return pop->pos().y() == work.bottom() + 1 - pop->height(); }));
    EXPECT_EQ(pop->pos().x(), work.right() + 1 - pop->width());
    EXPECT_TRUE(pop->windowFlags() & Qt::WindowStaysOnTopHint);
}

} // namespace
