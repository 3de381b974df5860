// Messages for an open buddy chat: shown in the turn they arrive while the turn's budget of
// processor time lasts, however long the GUI thread was kept from running meanwhile; a flood
// goes on from the next turns, every message in order, however far the window falls behind.
// Where messages are left out (a long backlog of a closed chat, a queue past its limit) the
// page says how many at that place.
#include "chat/MessageDelivery.h"
#include "ChatServerLink.h"
#include "ChatTestSupport.h"
#include "chat/ChatBaseDialog.h"
#include "chat/ChatBaseManage.h"
#include "chat/ChatWebView.h"
#include "chatserver/ChatServer.h"
#include "core/SessionInfo.h"
#include "drossel/InfoManage.h"
#include "drossel/protocol/Packets.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <cstring>

using namespace chat_test;

namespace {

constexpr qint64 kMs = 1000000;

// What the page shows, in the order it was added (the page lets its oldest go): "m<n>" for a
// message, "gap <count>" for the note of what was left out.
const char kObserve[] = R"js(
window.added = [];
new MutationObserver(function (records) {
    records.forEach(function (r) {
        Array.prototype.forEach.call(r.addedNodes, function (n) {
            if (n.className == 'gap') added.push('gap ' + n.getAttribute('data-count'));
            else if (n.querySelector && n.querySelector('.triangle-left'))
                added.push(n.querySelector('.triangle-left').textContent);
        });
    });
}).observe(document.body, {childList: true});
)js";

// A buddy message from `from` (`uid`, `name`) to `to`, as a client sends it.
void say(ChatLink& from, int uid, const std::u16string& name, int to, const QString& text) {
    NetParamChatMess m;
    m.ownUid = uid;
    m.ownName = name;
    m.peerId = to;
    m.message = text.toStdU16String();
    m.kind = eChatMessBuddy;
    m.msgId = QUuid::createUuid().toString().toStdU16String();
    from.requests->sendPackChatMess(&m);
}

// A chat message as it arrived, made into what message delivery takes.
ChatMessItem arrivedItem(const drossel::PackChatMess& m) {
    NetData packet(drossel::ePackChatMess, static_cast<int>(sizeof m));
    std::memcpy(packet.data, &m, sizeof m);
    ChatMessItem item;
    EXPECT_TRUE(MessageDelivery::messageOf(&packet, item));
    return item;
}

class MessageDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        SessionInfo::instance()->setUid(1);
        BuddyInfoManage::inst()->addBuddy(2, u"bob", 1, u"", u"", 0, u"", u"", u"");
        BuddyDlgManage::instance()->showDlg(2, true);
        ASSERT_NE(window(), nullptr);
        ASSERT_TRUE(pageReady(window()->recvView(), "addMsgLeft"));
        script(QString::fromUtf8(kObserve));
        // Each message the page is handed costs the GUI thread `appendCostNs` of processor time.
        QObject::connect(window()->recvView()->feed(), &ChatPageFeed::msgLeft, &delivery,
                         [this] { cpuNs += appendCostNs; });
    }
    void TearDown() override {
        delivery.clear();
        BuddyDlgManage::instance()->clearAll();
        BuddyInfoManage::inst()->delBuddy(2);
        SessionInfo::instance()->setUid(0);
    }

    static ChatBaseDialog* window() { return BuddyDlgManage::instance()->dialog(2); }
    static ChatMessItem message(int n) {
        ChatMessItem item;
        item.senderUid = 2;
        item.senderName = "bob";
        item.targetId = 1;
        item.html = QString("m%1").arg(n);
        return item;
    }
    static QString script(const QString& code) {
        return window()->recvView()->page()->mainFrame()->evaluateJavaScript(code).toString();
    }
    static int shown() { return script("document.querySelectorAll('.triangle-left').length").toInt(); }
    static int addedCount() { return script("added.length").toInt(); }
    // The first `count` of what the page added, or all of it.
    static std::string added(int count = -1) {
        return script(QString("added.slice(0, %1).join(',')")
                          .arg(count < 0 ? "added.length" : QString::number(count)))
            .toStdString();
    }
    static QStringList messages(int from, int to) {
        QStringList out;
        for (int n = from; n < to; ++n)
            out << QString("m%1").arg(n);
        return out;
    }
    static std::string listed(const QStringList& items) { return items.join(',').toStdString(); }
    void deliver(int from, int to) {
        for (int n = from; n < to; ++n)
            delivery.deliver(message(n));
    }
    bool handedOver() {
        return pump([&] { return !delivery.isHandingOver(); });
    }

    AppFolder app;
    qint64 cpuNs = 0;
    qint64 appendCostNs = kMs;
    MessageDelivery delivery{nullptr, [this] { return cpuNs; }};
};

TEST_F(MessageDeliveryTest, AMessageShowsInItsTurnAfterTheThreadWasKeptFromRunning) {
    delivery.deliver(message(0));
    ASSERT_EQ(shown(), 1);
    // Still the same turn: the rest of the machine had the processor for longer than the
    // turn's budget, which this thread has not spent.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    delivery.deliver(message(1));
    EXPECT_EQ(shown(), 2);
    EXPECT_FALSE(delivery.isHandingOver());
}

TEST_F(MessageDeliveryTest, AnAppendThatSpentTheTurnsBudgetHandsTheNextOneOver) {
    appendCostNs = 6 * kMs;
    delivery.deliver(message(0));
    delivery.deliver(message(1));
    EXPECT_EQ(shown(), 1);
    EXPECT_TRUE(delivery.isHandingOver());
    ASSERT_TRUE(handedOver());
    ASSERT_TRUE(pump([&] { return addedCount() >= 2; }));
    EXPECT_EQ(added(), listed(messages(0, 2)));
}

// A receiver that falls far behind (bursts of a flood, more arriving while it catches up)
// still shows every message, in order.
TEST_F(MessageDeliveryTest, AFloodShowsEveryMessageInOrderOverTheNextTurns) {
    const int burst = 1000;
    for (int b = 0; b < 3; ++b) {
        deliver(b * burst, (b + 1) * burst);
        EXPECT_TRUE(delivery.isHandingOver()) << "the turn showed the whole burst at once";
        const int before = addedCount();
        ASSERT_TRUE(pump([&] { return addedCount() > before; })); // a step of the hand-over ran
    }
    ASSERT_TRUE(handedOver());
    ASSERT_TRUE(pump([&] { return addedCount() >= 3 * burst; }));
    EXPECT_EQ(added(), listed(messages(0, 3 * burst)));
}

TEST_F(MessageDeliveryTest, AQueuePastItsLimitLeavesOutItsOldestWithANoteAtTheGap) {
    appendCostNs = 6 * kMs; // the first is shown at once, the rest wait
    const int over = 500;
    deliver(0, 1 + MessageDelivery::kQueueLimit + over);
    ASSERT_TRUE(pump([&] { return addedCount() >= 12; }));
    delivery.clear(); // the rest would take long to show and prove nothing more
    QStringList expected{"m0", QString("gap %1").arg(over)};
    expected << messages(1 + over, 1 + over + 10);
    EXPECT_EQ(added(expected.size()), listed(expected));
    EXPECT_EQ(script("document.querySelector('.gap').textContent"),
              QStringLiteral("—— 此处略去 %1 条消息，请在消息记录中查看 ——").arg(over));
}

// Opening a chat with more waiting than its page holds: the newest are shown below a note of
// how many were left to the records; none of them is left in the cache.
TEST_F(MessageDeliveryTest, ALongBacklogShowsItsNewestBelowANoteOfTheRest) {
    window()->hide();
    const int total = MessageDelivery::kBacklogShown + 50;
    for (int n = 0; n < total; ++n)
        PendingMessageCache::instance()->addChatMess(message(n));
    window()->show();
    delivery.handOver(eChatMessBuddy, 2);
    EXPECT_EQ(PendingMessageCache::instance()->messageCount(), 0);
    ASSERT_TRUE(handedOver());
    ASSERT_TRUE(pump([&] { return addedCount() >= 1 + MessageDelivery::kBacklogShown; }));
    QStringList expected{"gap 50"};
    expected << messages(50, total);
    EXPECT_EQ(added(), listed(expected));
    EXPECT_EQ(script("document.body.firstElementChild.className"), "gap") << "the page kept its note";
}

// After a lost connection the records bring what the chat missed, in order. The same message
// arriving live as well, while the records are read or after, is shown once, where the records
// put it; the own messages in the records are not shown again.
TEST_F(MessageDeliveryTest, WhatTheRecordsBringIsShownOnceHoweverElseItArrives) {
    ChatServerRunner server;
    ASSERT_TRUE(server.ok);
    ChatLink own(server, true, app.path("pictures")); // the client's channels
    ChatLink bob(server, false, app.path("bob"));
    ASSERT_TRUE(own.login(1, u"alice"));
    ASSERT_TRUE(bob.login(2, u"bob"));
    QList<ChatMessItem> arrived;
    own.onChat = [&](const drossel::PackChatMess& m) { arrived << arrivedItem(m); };
    say(bob, 2, u"bob", 1, "m0");
    ASSERT_TRUE(pump([&] { return arrived.size() == 1; }));
    say(own, 1, u"alice", 2, "mine"); // after m0 in the records
    ASSERT_TRUE(pump([&] { return bob.chats == 1; }));
    for (int n = 1; n < 4; ++n)
        say(bob, 2, u"bob", 1, QString("m%1").arg(n));
    ASSERT_TRUE(pump([&] { return arrived.size() == 4; }));

    delivery.deliver(arrived[0]); // shown; the others went with the connection
    delivery.catchUp();
    EXPECT_TRUE(delivery.isCatchingUp(eChatMessBuddy, 2));
    delivery.deliver(arrived[2]); // arrives again while the records are read
    ASSERT_TRUE(pump([&] { return !delivery.isCatchingUp(eChatMessBuddy, 2); }));
    delivery.deliver(arrived[3]); // and once more afterwards
    ASSERT_TRUE(pump([&] { return addedCount() >= 4; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(added(), "m0,m1,m2,m3");
    EXPECT_EQ(PendingMessageCache::instance()->messageCount(), 0) << "nothing waits, the own message neither";
}

// The server keeps a conversation's newest records only: a message that arrives between two page
// requests takes the oldest away and moves every page by one, so that a page repeats the oldest
// records of the page read before it. What the chat missed is shown once each, in order, and
// what arrived meanwhile after it.
TEST_F(MessageDeliveryTest, RecordsThatMoveBetweenPagesAreShownOnceInOrder) {
    constexpr int kPage = drossel::kHistoryPageSize;
    constexpr int kKept = 4 * kPage;
    constexpr int kShown = kPage + kPage / 2; // the chat's last message lies on the second page
    const struct {
        const char* what;
        int afterFirstPage; // new messages once the newest page is read
        int afterSecondPage;
    } cases[] = {
        {"one after the newest page", 1, 0},
        {"a page's worth after the newest page", kPage, 0},
        {"some after each of two pages", 3, 3},
        {"some before the page of the chat's last message", 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        delivery.clear();
        jsClear(window()->recvView());
        script("added = []");
        chatserver::Options options;
        options.historyLimit = kKept;
        ChatServerRunner server(options);
        ASSERT_TRUE(server.ok);
        ChatLink own(server, true, app.path("pictures"));
        ChatLink bob(server, false, app.path("bob"));
        ASSERT_TRUE(own.login(1, u"alice"));
        ASSERT_TRUE(bob.login(2, u"bob"));
        int total = 0; // messages said so far
        const auto sayMore = [&](int count) {
            for (int i = 0; i < count; ++i)
                say(bob, 2, u"bob", 1, QString("m%1").arg(total++));
        };
        QList<ChatMessItem> arrived;
        bool live = false; // what arrives is delivered as it comes
        own.onChat = [&](const drossel::PackChatMess& m) {
            arrived << arrivedItem(m);
            if (live)
                delivery.deliver(arrived.last());
        };
        sayMore(kKept);
        ASSERT_TRUE(pump([&] { return arrived.size() == kKept; }));
        for (int n = 0; n < kShown; ++n)
            delivery.deliver(arrived[n]); // shown; the others went with the connection
        ASSERT_TRUE(pump([&] { return addedCount() == kShown; }));

        // The count that ends a page: the next page is asked for once it is taken, after the
        // new messages are in the records (the server keeps a message before it hands it on).
        int counts = 0;
        own.onAnswer = [&](const NetData* packet) {
            if (packet->type != drossel::ePackBuddyRecordCount)
                return;
            ++counts; // the first answers the search's own count request
            const int more = counts == 2 ? c.afterFirstPage : counts == 3 ? c.afterSecondPage : 0;
            const int before = arrived.size();
            sayMore(more);
            ASSERT_TRUE(pump([&] { return arrived.size() == before + more; }));
        };
        live = true;
        delivery.catchUp();
        ASSERT_TRUE(pump([&] { return !delivery.isCatchingUp(eChatMessBuddy, 2); }));
        ASSERT_GE(counts, 3) << "the search read more than one page";
        ASSERT_TRUE(pump([&] { return addedCount() >= total; })) << added();
        QCoreApplication::processEvents();
        EXPECT_EQ(added(), listed(messages(0, total)));
    }
}

} // namespace
