// New messages for an open buddy chat: shown in the turn they arrive while the turn's budget
// of processor time lasts, however long the GUI thread was kept from running meanwhile; a
// flood in one turn goes on from the next turns, in order.
#include "chat/MessageDelivery.h"
#include "ChatTestSupport.h"
#include "chat/ChatBaseDialog.h"
#include "chat/ChatBaseManage.h"
#include "chat/ChatWebView.h"
#include "core/SessionInfo.h"
#include "drossel/InfoManage.h"

#include <gtest/gtest.h>

using namespace chat_test;

namespace {

class MessageDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        SessionInfo::instance()->setUid(1);
        BuddyInfoManage::inst()->addBuddy(2, u"bob", 1, u"", u"", 0, u"", u"", u"");
        BuddyDlgManage::instance()->showDlg(2, true);
        ASSERT_NE(window(), nullptr);
        ASSERT_TRUE(pageReady(window()->recvView(), "addMsgLeft"));
    }
    void TearDown() override {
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
    static QString last() {
        return script("var b = document.querySelectorAll('.triangle-left'); b[b.length - 1].textContent");
    }

    AppFolder app;
    MessageDelivery delivery;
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

TEST_F(MessageDeliveryTest, AFloodInOneTurnGoesOnInTheNextTurnsInOrder) {
    const int count = 2000;
    for (int n = 0; n < count; ++n)
        delivery.deliver(message(n));
    EXPECT_LT(shown(), count) << "the turn showed the whole flood at once";
    EXPECT_TRUE(delivery.isHandingOver());
    ASSERT_TRUE(pump([&] { return !delivery.isHandingOver(); }, std::chrono::seconds(20)));
    EXPECT_EQ(last(), QString("m%1").arg(count - 1));
}

} // namespace
