// The controller against the forum and chat server stand-ins: the chat session as the user
// sees it (the status, sending after a restart, code 11), incoming messages and pictures routed to their
// windows or kept until the chat opens, hostile picture packets, and two accounts in turn.
#include "testing/ChatFixture.h"
#include "testing/DroppingLink.h"
#include "testing/TestSupport.h"

#include "app/LoginDialog.h"
#include "app/SorvanIM.h"
#include "chat/BuddyChatDailog.h"
#include "chat/ChatBaseManage.h"
#include "chat/ChatMessageHtml.h"
#include "chat/ChatPageBridge.h"
#include "chat/ChatRecordDialog.h"
#include "chat/ChatWebView.h"
#include "chat/GroupChatDialog.h"
#include "chat/GroupDlgMange.h"
#include "chat/GroupFindDialog.h"
#include "chat/GroupManageDailog.h"
#include "chat/MessageDelivery.h"
#include "chat/PendingMessageCache.h"
#include "chat/QSkinListGroupMember.h"
#include "chat/RoomChatDialog.h"
#include "chatserver/ChatServer.h"
#include "core/AboutDialog.h"
#include "core/ImgServices.h"
#include "core/PacketText.h"
#include "core/PlatformQt.h"
#include "core/QSkinMessageBox.h"
#include "core/TrayIconManager.h"
#include "core/UpdateDialog.h"
#include "core/WebServices.h"
#include "drossel/Drossel.h"
#include "drossel/protocol/Packets.h"
#include "forum/AddFriendValidateDialog.h"
#include "forum/PopBoxDialog.h"
#include "forum/PopBoxManage.h"
#include "forum/ToolsDialog.h"
#include "panel/QQChildDialog.h"
#include "panel/QQDialog.h"
#include "panel/QSkinTreeFriend.h"
#include "sitedata/Ticket.h"
#include "testing/StoreFaults.h"
#include "vantor/QQTree.h"
#include "vantor/QSkinButton.h"
#include "vantor/QSkinNetworkAccess.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <QUuid>
#include <QWebFrame>
#include <QWebView>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <map>

namespace {

const QString Zhang = QStringLiteral("张三");
const QString Li = QStringLiteral("李四");
constexpr int ZhangUid = 1;
constexpr int LiUid = 2;
constexpr int WangUid = 3;
constexpr int ZhaoUid = 5;       // no friend of 张三
constexpr int PhotosOwner = 102; // owns group 2, of which 张三 is a member
constexpr int ReconnectMs = 40;

constexpr UINT PeerData = 2001;
constexpr UINT PeerConnect = 2002;
constexpr UINT PeerDisconnect = 2003;
constexpr UINT PeerUploadA = 2004;
constexpr UINT PeerUploadB = 2005;
constexpr UINT PeerUploadKick = 2006;

template <std::size_t N> void putText(char16_t (&units)[N], const std::u16string& text) {
    std::fill(std::begin(units), std::end(units), u'\0');
    std::copy_n(text.begin(), std::min(text.size(), N - 1), units);
}

// Another member logged in on the chat server, with a ticket from the forum's key; it sends
// pictures on a file channel of its own.
class Peer : public platform::MessageHandler {
public:
    Peer(int chatPort, int filePort, std::string ticket, int uid, const std::u16string& name)
        : m_ticket(std::move(ticket)) {
        m_window = platform::registerWindow(this);
        m_service.setNotify(m_window, PeerData, PeerConnect, PeerDisconnect, 0);
        m_service.init("127.0.0.1", chatPort);
        m_requests.init(&m_service);
        m_upload.attach(&m_service);
        m_upload.setNotify(m_window, PeerUploadA, PeerUploadB, PeerUploadKick);
        m_upload.init("127.0.0.1", filePort);
        m_uid = uid;
        m_name = name;
        m_service.start();
    }
    ~Peer() override {
        m_upload.stop();
        m_service.stop();
        platform::unregisterWindow(m_window);
    }

    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM) override {
        if (message == PeerConnect && wParam) {
            m_service.sendPackLogin(m_name.c_str(), m_ticket.c_str(), m_uid, "");
        } else if (message == PeerData) {
            auto* packet = reinterpret_cast<NetData*>(wParam);
            if (const auto* login = packet->as<drossel::PackLogin>();
                login && packet->type == drossel::ePackLogin) {
                loggedIn = login->result != 0;
                if (loggedIn)
                    m_upload.setSite(login->siteId);
            }
            if (const auto* m = packet->as<drossel::PackChatMess>();
                m && packet->type == drossel::ePackChatMess && !m->history)
                heard << packetText(m->html);
            if (const auto* cmd = packet->as<drossel::PackCmd>();
                cmd && packet->type == drossel::ePackCmd && cmd->code == drossel::eCmdResultDbError)
                ++refused;
            if (const auto* state = packet->as<drossel::PackState>();
                state && packet->type == drossel::ePackBuddyState && state->state == eOnlineStateOffline)
                ++wentOffline[state->uid];
            if (const auto* change = packet->as<drossel::PackMembership>();
                change && packet->type == drossel::ePackGroupChange)
                groupChanges[change->id].push_back(change->subKind);
            m_service.deleteNetData(packet);
        } else if (message == PeerUploadKick && wParam == 0) {
            m_upload.check_and_send();
        }
        return 0;
    }

    void say(int to, const QString& text, int kind = eChatMessBuddy, const std::u16string& msgId = {},
             int pictures = 0) {
        NetParamChatMess m;
        m.ownUid = m_uid;
        m.ownName = m_name;
        m.peerId = to;
        m.message = text.toStdU16String();
        m.kind = kind;
        m.msgId = msgId;
        m.picCount = pictures;
        m_requests.sendPackChatMess(&m);
    }

    void askFriend(int uid) { m_requests.sendAddFriend(m_uid, uid); }
    void enterRoom(int roomId) {
        m_requests.sendRoomOpera(m_uid, roomId, m_name.c_str(), eRoomOperaEnter, 0);
    }

    // A message with one picture as a client sends it: the message naming the picture's id,
    // then the picture.
    void sendPicture(int to, int kind, const QString& imgId, const QByteArray& png,
                     const QString& text = {}) {
        const std::u16string msgId = QUuid::createUuid().toString().toStdU16String();
        say(to,
            QStringLiteral("%1<img src=\"%2\" ntype=\"1\" id=\"%3\">")
                .arg(text, chatFileUrl(chatPlaceholderPath()), imgId),
            kind, msgId, 1);
        auto* bytes = new char[static_cast<std::size_t>(png.size())];
        std::memcpy(bytes, png.constData(), static_cast<std::size_t>(png.size()));
        m_upload.queueImage(wide(imgId), msgId.c_str(), u".png", m_uid, to, bytes, png.size(), kind);
        m_upload.check_and_send();
    }

    bool loggedIn = false;
    QStringList heard;                            // the chat messages that reached this member
    int refused = 0;                              // messages the server could not keep
    std::map<int, int> wentOffline;               // by friend: how often the server said they went offline
    std::map<int, std::vector<int>> groupChanges; // by group: the membership changes told, in order

private:
    std::string m_ticket;
    NetService m_service;
    NetServiceG m_requests;
    NetFileSend m_upload;
    HWND m_window = nullptr;
    int m_uid = 0;
    std::u16string m_name;
};

// A download-channel picture packet as the library hands it out.
NetData* picturePacket(const std::u16string& imgId, const std::u16string& ext, int sender, int target,
                       int kind, const QByteArray& bytes, int claimedCount) {
    auto* packet =
        new NetData(drossel::ePackFileImg, static_cast<int>(sizeof(drossel::PackFileImg)) + bytes.size());
    drossel::PackFileImg head{};
    putText(head.imgId, imgId);
    putText(head.ext, ext);
    head.senderUid = sender;
    head.targetId = target;
    head.byteCount = claimedCount;
    head.kind = kind;
    std::memcpy(packet->data, &head, sizeof head);
    std::memcpy(packet->data + sizeof head, bytes.constData(), static_cast<size_t>(bytes.size()));
    return packet;
}

QByteArray pngOf(int width, QColor colour) {
    QImage image(width, 20, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// "<natural width> <local file>" of each message picture with that id in a chat or record
// page, in page order; the width is 0 until the picture has loaded.
QStringList picturesShown(QWebView* view, const QString& imgId) {
    const QString lines =
        view->page()
            ->mainFrame()
            ->evaluateJavaScript("Array.prototype.map.call(document.querySelectorAll('img[ntype=\"1\"]'),"
                                 "function(i){return i.id + ' ' + i.naturalWidth + ' ' + i.src}).join('\\n')")
            .toString();
    QStringList shown;
    for (const QString& line : lines.split('\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(' ');
        if (parts.size() == 3 && parts[0] == imgId)
            shown << parts[1] + ' ' + QUrl(parts[2]).toLocalFile();
    }
    return shown;
}

// The shown top-level window of that class, or null.
QWidget* shownWindow(const char* className) {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->inherits(className) && window->isVisible())
            return window;
    return nullptr;
}

class ControllerTest : public ChatFixture {
protected:
    void SetUp() override {
        ChatFixture::SetUp();
        PendingMessageCache::instance()->clear();
    }

    void TearDown() override {
        m_peers.clear();
        m_controller.reset();
        closeChatWindows();
        ImgServices::instance()->stop();
        PendingMessageCache::instance()->clear();
        ChatFixture::TearDown();
    }

    static void closeChatWindows() {
        BuddyDlgManage::instance()->clearAll();
        GroupDlgMange::instance()->clearAll();
        RoomDlgManage::instance()->clearAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static bool chatLoggedIn() {
        return NetService::inst()->getSite() != 0 && NetService::inst()->loginUid() != 0 &&
               SessionInfo::instance()->isOnline();
    }

    // The controller of a run whose saved account logs in by itself.
    SorvanIM* start(const QString& name = Zhang, const char* password = "zhang123", bool waitForChat = true) {
        saveAccount(name, password);
        m_controller = std::make_unique<SorvanIM>();
        m_controller->setReconnectDelay(ReconnectMs);
        if (waitForChat) {
            EXPECT_TRUE(QTest::qWaitFor([] { return chatLoggedIn(); }, testing_support::kHangDeadlineMs))
                << "chat login";
        }
        return m_controller.get();
    }

    // The user quits in the application's loop; the loop's exit code.
    static int exitTheRun(SorvanIM* controller) {
        QTimer::singleShot(0, controller, &SorvanIM::onExitApp);
        QTimer guard; // ends a loop that the exit failed to end, and only this one
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(testing_support::kHangDeadlineMs);
        // The web views of the later tests in this process must outlive the loop's end.
        const QSignalBlocker noAboutToQuit(QCoreApplication::instance());
        return QApplication::exec();
    }

    // The panel has loaded the friend list far enough to know `uid`.
    static bool knowsBuddy(int uid) {
        return QTest::qWaitFor([uid] { return BuddyInfoManage::inst()->getInfo(uid) != nullptr; },
                               testing_support::kHangDeadlineMs);
    }

    // The started controller's chat with 李四, open; null when it did not open.
    ChatBaseDialog* chatWithLi() {
        if (!knowsBuddy(LiUid))
            return nullptr;
        m_controller->showChatDlg(LiUid);
        return BuddyDlgManage::instance()->dialog(LiUid);
    }

    // The chat server goes, the panel shows it, and a new one starts.
    bool restartChat() {
        m_chat->stop();
        QQDialog* panel = m_controller->qqDialog();
        return QTest::qWaitFor([panel] { return !panel->isOnline(); }, testing_support::kHangDeadlineMs) &&
               startChat();
    }

    Peer& peer(int uid, const std::u16string& name) {
        m_peers.push_back(std::make_unique<Peer>(m_chatPort, m_filePort, ticketFor(uid), uid, name));
        Peer& p = *m_peers.back();
        EXPECT_TRUE(QTest::qWaitFor([&p] { return p.loggedIn; }, testing_support::kHangDeadlineMs))
            << "peer login";
        return p;
    }

    // The picture-id scene: the group chat open, 王五 there, and 李四's picture under a fresh id
    // sent into it.
    struct PictureScene {
        ChatBaseDialog* window = nullptr; // null when the chat did not open
        Peer* wang = nullptr;
        QString id;
        QByteArray red;
    };
    PictureScene groupWithLisPicture() {
        start()->showGroupDlg(1);
        PictureScene scene;
        scene.window = GroupDlgMange::instance()->dialog(1);
        if (!scene.window)
            return scene;
        Peer& li = peer(LiUid, u"李四");
        scene.wang = &peer(WangUid, u"王五");
        scene.id = QUuid::createUuid().toString();
        scene.red = pngOf(30, Qt::red);
        li.sendPicture(1, eChatMessGroup, scene.id, scene.red, "li");
        return scene;
    }

    // The text of a window's receive page once the page has parsed its body: on a busy machine
    // what a window just made is given waits there for it.
    static QString received(ChatBaseDialog* window) {
        if (!window)
            return QString();
        QWebFrame* frame = window->recvView()->page()->mainFrame();
        const bool parsed = QTest::qWaitFor(
            [frame] { return frame->evaluateJavaScript("document.readyState").toString() != "loading"; },
            testing_support::kHangDeadlineMs);
        return parsed ? frame->toPlainText() : QString();
    }

    // The end of one run of the client in a test of several: its peers, its controller, its
    // windows and its chat session go, and nothing of it is waiting.
    void endRun() {
        m_peers.clear();
        m_controller.reset();
        closeChatWindows();
        NetService::inst()->stop();
        NetService::inst()->setSite(0);
        SessionInfo::instance()->setOnline(false);
        PendingMessageCache::instance()->clear();
    }

    // Delivers a packet to the controller as the library does, on the GUI thread.
    void deliverFile(NetData* packet) {
        platform::sendMessage(m_controller->notifyWindow(), NetMsgFileData, reinterpret_cast<WPARAM>(packet),
                              0);
    }

    std::unique_ptr<SorvanIM> m_controller;
    std::vector<std::unique_ptr<Peer>> m_peers;
};

TEST_F(ControllerTest, LoginReachesThePanelAndTheChatServerWithTheForumsTicket) {
    SorvanIM* controller = start();
    ASSERT_NE(controller->qqDialog(), nullptr);
    EXPECT_TRUE(controller->qqDialog()->isVisible());
    EXPECT_TRUE(controller->qqDialog()->isOnline());
    EXPECT_EQ(controller->loginDialog(), nullptr);
    EXPECT_TRUE(controller->isOnlineTimerActive());
    // The chat server holds a ticket key: it let the uid in only with the forum's ticket.
    EXPECT_FALSE(SessionInfo::instance()->getChatTicket().isEmpty());
    EXPECT_TRUE(m_chat->core().isOnline(ZhangUid));
    // The server configuration reached the session.
    EXPECT_TRUE(QTest::qWaitFor([] { return SessionInfo::instance()->getDefaultJoinRoom() == 101; },
                                testing_support::kHangDeadlineMs));
}

// The chat server restarts after the forum login's ticket has expired: the client logs in
// again with a new ticket, and what the user then sends reaches the peer and the records.
TEST_F(ControllerTest, AChatServerRestartAfterTheTicketsLifeLeavesTheUserOnlineForReal) {
    SorvanIM* controller = start();
    ChatBaseDialog* window = chatWithLi();
    ASSERT_NE(window, nullptr);

    moveClock(sitedata::TicketLifetimeSeconds + 1);
    ASSERT_TRUE(restartChat());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_chat->core().isOnline(ZhangUid); }, testing_support::kHangDeadlineMs))
        << "chat login";
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller->qqDialog()->isOnline(); },
                                testing_support::kHangDeadlineMs));
    EXPECT_TRUE(TrayIconManager::instance()->isOnline());

    Peer& li = peer(LiUid, u"李四");
    window->onJsSend(QStringLiteral("after the restart"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return li.heard.contains("after the restart"); },
                                testing_support::kHangDeadlineMs))
        << li.heard.join('|').toStdString();
    window->onBtnRecord();
    ChatRecordDialog* records = window->recordDialog();
    ASSERT_NE(records, nullptr);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return records->recordView()->page()->mainFrame()->toPlainText().contains("after the restart");
        },
        testing_support::kHangDeadlineMs))
        << "the server's history holds it";
    records->close();
}

// A chat server that refuses every login (its clock is past every ticket the forum gives):
// the status stays offline, never green in between, and sending says so instead of losing the
// message.
TEST_F(ControllerTest, ARefusedChatLoginShowsOfflineAndSendsNothing) {
    SorvanIM* controller = start();
    ChatBaseDialog* window = chatWithLi();
    ASSERT_NE(window, nullptr);
    QQDialog* panel = controller->qqDialog();

    chatClockLead = sitedata::TicketLifetimeSeconds + 100;
    ASSERT_TRUE(restartChat());
    bool green = false;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            green = green || panel->isOnline() || TrayIconManager::instance()->isOnline();
            return controller->reconnectCount() == 11 && !controller->isReconnectPending();
        },
        testing_support::kHangDeadlineMs));
    EXPECT_FALSE(green);
    EXPECT_FALSE(m_chat->core().isOnline(ZhangUid));

    Peer& li = peer(LiUid, u"李四");
    QString told;
    whenModal([&](QWidget* box) {
        if (auto* info = qobject_cast<QSkinMessageBox*>(box)) {
            told = info->findChild<QLabel*>("label")->text();
            info->onBtnOk();
        }
    });
    window->onJsSend(QStringLiteral("into the void"));
    EXPECT_EQ(told, QStringLiteral("您已处于离线状态，无法发送消息，请上线后再尝试"));
    EXPECT_FALSE(received(window).contains("into the void")) << "not shown as sent";
    li.say(ZhangUid, "fence"); // the peer's own channel still works
    QTest::qWait(ReconnectMs);
    EXPECT_FALSE(li.heard.contains("into the void"));
}

// On a full disk the chat server refuses the messages it cannot keep, each by its number on the
// connection: each shows in its window as not sent, its text comes back into the send pane,
// and the box about the server's database opens once for all the refusals that come while it
// is open (and again for one after it closed).
TEST_F(ControllerTest, MessagesAFullDiskRefusesShowAsNotSentUnderOneBox) {
    testing_support::TempDir data;
    chatDataFolder = data.file("chat");
    ASSERT_TRUE(startChat());
    start();
    ChatBaseDialog* window = chatWithLi();
    ASSERT_NE(window, nullptr);
    Peer& li = peer(LiUid, u"李四");
    const auto bubbles = [&] {
        return window->recvView()
            ->page()
            ->mainFrame()
            ->evaluateJavaScript(
                "Array.prototype.map.call(document.querySelectorAll('.msg.right'), function (m) {"
                "  var mark = m.querySelector('.unsent-mark');"
                "  return (m.className.indexOf('unsent') >= 0 ? '!' : '') + (mark ? mark.textContent : '') +"
                "         m.querySelector('.triangle-right').textContent.trim();"
                "}).join('|')")
            .toString();
    };
    window->onJsSend(QStringLiteral("kept"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return li.heard.contains("kept"); }, testing_support::kHangDeadlineMs));

    // The disk fills with what 李四 leaves for 赵六, who is away.
    testing_support::FileSizeLimit full(1 << 20);
    ASSERT_TRUE(full.holds());
    for (int i = 0; i < 150; ++i)
        li.say(ZhaoUid, QString(8000, QLatin1Char('z')));
    ASSERT_TRUE(QTest::qWaitFor([&] { return li.refused > 0; }, testing_support::kHangDeadlineMs))
        << "the disk never filled";
    // Nothing more fits: not even where the store's log starts over within the bytes it has.
    testing_support::FileSizeLimit nothingMore(1);
    ASSERT_TRUE(nothingMore.holds());

    // Every box the user sees is counted, and closed once all the refusals have shown (or,
    // when they never do, after half the hang deadline, before the waits below give up: the
    // checks then say what is missing).
    QList<QPointer<QWidget>> boxes;
    QString boxText;
    int expectedMarks = 3;
    QElapsedTimer open;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QSkinMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (!boxes.contains(box)) {
            boxes << box;
            boxText = box->findChild<QLabel*>("label")->text();
            open.start();
        }
        if (bubbles().count('!') >= expectedMarks || open.elapsed() > testing_support::kHangDeadlineMs / 2)
            box->onBtnOk();
    });
    watch.start(10);
    for (const char* text : {"one", "two", "three"})
        window->onJsSend(QString::fromLatin1(text));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.isEmpty() && !QApplication::activeModalWidget(); },
                                testing_support::kHangDeadlineMs));
    EXPECT_EQ(boxes.size(), 1) << "one box for the refusals that came while it was open";
    EXPECT_EQ(boxText, QStringLiteral("服务器数据库操作失败,请检查服务器设置!"));
    EXPECT_EQ(bubbles(), QStringLiteral("kept|!未发送one|!未发送two|!未发送three"))
        << bubbles().toStdString();
    const QString pane = window->sendView()->page()->mainFrame()->toPlainText();
    EXPECT_TRUE(pane.contains(QRegularExpression("one\\s*two\\s*three"))) << pane.toStdString();
    EXPECT_FALSE(li.heard.contains("one"));

    // A refusal after the box has closed opens it again.
    expectedMarks = 4;
    window->onJsSend(QStringLiteral("four"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.size() == 2 && !QApplication::activeModalWidget(); },
                                testing_support::kHangDeadlineMs));
    EXPECT_TRUE(bubbles().endsWith(QStringLiteral("|!未发送four"))) << bubbles().toStdString();
}

// The panel's lists as the user sees them: each team's id and name, then each friend's row
// with the team it stands in.
QStringList panelContacts(QSkinTreeFriend* tree) {
    QStringList shown;
    std::vector<QSkinTreeFriendTeam*> teams;
    tree->getTeams(&teams);
    for (const QSkinTreeFriendTeam* team : teams)
        shown << QStringLiteral("%1:%2").arg(team->getId()).arg(team->getName());
    for (const QSkinTreeFriendTeam* team : teams)
        for (int uid : {LiUid, WangUid})
            if (team->isExist(uid))
                shown << QStringLiteral("%1@%2:%3")
                             .arg(uid)
                             .arg(team->getId())
                             .arg(tree->getFriend(uid)->shownName());
    return shown;
}

// Types `text` into the dialog's line, or chooses it in its list, and saves; a question is
// answered yes.
void answerDialog(QWidget* dialog, const QString& text) {
    if (auto* line = dialog->findChild<QLineEdit*>())
        line->setText(text);
    if (auto* list = dialog->findChild<QComboBox*>())
        list->setCurrentIndex(list->findText(text));
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        if (button->text() == QStringLiteral("保存") || button->text() == QStringLiteral("确定") ||
            button->text() == QStringLiteral("是")) {
            button->click();
            return;
        }
    if (auto* question = qobject_cast<QSkinMessageBox*>(dialog))
        question->onBtnOk();
}

// On a full disk the chat server keeps none of the changes the user makes in the panel's menus:
// each is answered with the box about the server's database, and the next list, from the
// server back with room, shows what the panel listed before the change.
TEST_F(ControllerTest, ContactChangesAFullDiskRefusesAreToldAndTheNextListShowsWhatWasKept) {
    testing_support::TempDir data;
    chatDataFolder = data.file("chat");
    ASSERT_TRUE(startChat());
    start();
    QQChildDialog* body = m_controller->qqDialog()->getChildDlg();
    QSkinTreeFriend* tree = body->friendTree();
    const auto loaded = [&] {
        return QTest::qWaitFor(
            [&] {
                return m_chat->core().relationsApplied(ZhangUid) > 0 && !body->isLoadingRelations() &&
                       tree->getFriend(LiUid) && tree->getFriend(WangUid);
            },
            testing_support::kHangDeadlineMs);
    };
    ASSERT_TRUE(loaded());
    const QStringList before = panelContacts(tree);
    ASSERT_TRUE(before.contains(QStringLiteral("2@1:老李")) && before.contains(QStringLiteral("3@2:王五")))
        << before.join(' ').toStdString();

    const struct {
        const char* name;
        QString input; // typed or chosen in the menu's dialog
        std::function<void()> menu;
    } changes[] = {
        {"a remark", QStringLiteral("新备注"), [&] { body->runFriendMenu(3, 1, LiUid); }},
        {"a new team", QStringLiteral("新分组"), [&] { body->runTeamMenu(1, 0); }},
        {"a team renamed", QStringLiteral("同僚"), [&] { body->runTeamMenu(2, 2); }},
        {"a friend moved", QStringLiteral("我的好友"), [&] { body->runFriendMenu(4, 2, WangUid); }},
        {"a team removed", {}, [&] { body->runTeamMenu(3, 3); }},
    };
    {
        testing_support::FileSizeLimit full(1);
        ASSERT_TRUE(full.holds());
        for (const auto& c : changes) {
            SCOPED_TRACE(c.name);
            whenModal([&](QWidget* dialog) { answerDialog(dialog, c.input); });
            c.menu();
            QString told;
            whenModal([&](QWidget* box) {
                if (auto* notice = qobject_cast<QSkinMessageBox*>(box)) {
                    told = notice->findChild<QLabel*>("label")->text();
                    notice->onBtnOk();
                }
            });
            ASSERT_TRUE(QTest::qWaitFor([&] { return !told.isEmpty(); }, testing_support::kHangDeadlineMs));
            EXPECT_EQ(told, QStringLiteral("服务器数据库操作失败,请检查服务器设置!"));
        }
    }
    ASSERT_TRUE(restartChat());
    ASSERT_TRUE(loaded());
    EXPECT_EQ(panelContacts(tree), before);
}

// How the panel shows a group: its row in the group list (name and introduction), and its
// entry in the group table that the group windows read (owner and texts).
QString groupRow(int id, const QString& name, const QString& intro) {
    return QStringLiteral("row %1 %2 / %3").arg(id).arg(name, intro);
}
QString groupEntry(int id, int owner, const QString& name, const QString& intro, const QString& notice) {
    return QStringLiteral("%1 of %2: %3 / %4 / %5").arg(id).arg(owner).arg(name, intro, notice);
}

// The user's groups as the panel shows them, sorted, a line each.
QStringList panelGroups(QQTree* tree) {
    QStringList shown;
    if (QQTreeTeam* team = tree->getTeam(1))
        for (const QQTreeItem* row : team->items())
            shown << groupRow(row->getId(), row->getName(), row->getSightml());
    for (int id : GroupInfoManage::inst()->ids()) {
        const TGroupInfo* g = GroupInfoManage::inst()->getGroup(id);
        shown << groupEntry(id, g->ownerUid, QString::fromStdU16String(g->name),
                            QString::fromStdU16String(g->intro), QString::fromStdU16String(g->notice));
    }
    shown.sort();
    return shown;
}

// `shown` without the group, or with it as given.
QStringList withoutGroup(QStringList shown, int id) {
    const QRegularExpression lineOfIt(QStringLiteral("^(row )?%1 ").arg(id));
    shown.erase(std::remove_if(shown.begin(), shown.end(),
                               [&](const QString& line) { return lineOfIt.match(line).hasMatch(); }),
                shown.end());
    return shown;
}
QStringList withGroup(const QStringList& shown, int id, int owner, const QString& name, const QString& intro,
                      const QString& notice) {
    QStringList changed = withoutGroup(shown, id);
    changed << groupRow(id, name, intro) << groupEntry(id, owner, name, intro, notice);
    changed.sort();
    return changed;
}

// On a full disk the chat server keeps none of the group changes the user makes from the panel:
// each is answered with the box about the server's database, and the panel's group list and
// table show what the server kept, at once and at the next list, from the server back with
// room. With room the same change goes through and is shown, and the next list still shows it.
TEST_F(ControllerTest, GroupChangesAFullDiskRefusesAreToldAndTheListsShowWhatWasKept) {
    testing_support::TempDir data;
    chatDataFolder = data.file("chat");
    ASSERT_TRUE(startChat());
    SorvanIM* controller = start();
    QQChildDialog* body = controller->qqDialog()->getChildDlg();
    QQTree* tree = body->groupTree();
    // The group list is answered before the friends' relations, which the client reports applied.
    const auto loaded = [&] {
        return QTest::qWaitFor(
            [&] { return m_chat->core().relationsApplied(ZhangUid) > 0 && !body->isLoadingRelations(); },
            testing_support::kHangDeadlineMs);
    };
    const auto text = [](const QStringList& lines) { return lines.join('\n').toStdString(); };
    const auto shown = [&] { return text(panelGroups(tree)); };
    // `expected` once the panel shows it, or what it shows instead.
    const auto shows = [&](const QStringList& expected) {
        return QTest::qWaitFor([&] { return panelGroups(tree) == expected; },
                               testing_support::kHangDeadlineMs)
                   ? text(expected)
                   : shown();
    };
    ASSERT_TRUE(loaded());
    const QString photos = QStringLiteral("摄影爱好者"), photosIntro = QStringLiteral("摄影爱好者的交流天地"),
                  photosNotice = QStringLiteral("请文明发言");
    ASSERT_TRUE(panelGroups(tree).contains(groupEntry(2, PhotosOwner, photos, photosIntro, photosNotice)))
        << shown();
    int newId = 0; // a new group is numbered after every group and room there is
    for (const sitedata::Group& g : m_site.groups)
        newId = std::max(newId, g.id + 1);

    // Every box is answered as the user answers it, and each notice's text kept.
    QStringList told;
    QString input;
    QList<QPointer<QWidget>> answered;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || answered.contains(dialog))
            return;
        answered << dialog;
        if (auto* box = qobject_cast<QSkinMessageBox*>(dialog))
            told << box->findChild<QLabel*>("label")->text();
        answerDialog(dialog, input);
    });
    user.start(10);
    const auto fromMenu = [&](const char* item, int groupId) {
        chooseMenuItem(QString::fromUtf8(item));
        body->onGroupTreeRClick(groupId == 0 ? 0 : 1, groupId);
    };
    const QString refused = QStringLiteral("服务器数据库操作失败,请检查服务器设置!");

    const struct {
        const char* name;
        QString input; // typed into the dialog that the change opens
        std::function<void()> make;
        std::function<QStringList(const QStringList&)> made; // the lists once it went through
        std::vector<int> toOwner;                            // what the owner of group 2 is told of it then
    } changes[] = {
        {"a new group",
         QStringLiteral("新群"),
         [&] { fromMenu("创建群组", 0); },
         [&](const QStringList& before) {
             return withGroup(before, newId, ZhangUid, QStringLiteral("新群"), {}, {});
         },
         {}},
        {"an own group edited",
         {},
         [&] {
             fromMenu("查看/修改群资料", 3);
             auto* info = qobject_cast<GroupManageDailog*>(shownWindow("GroupManageDailog"));
             ASSERT_NE(info, nullptr);
             info->editGroupName->setText(QStringLiteral("书友会"));
             info->editIntroduction->setPlainText(QStringLiteral("新简介"));
             info->editNounce->setPlainText(QStringLiteral("新公告"));
             info->btnOk->click();
         },
         [&](const QStringList& before) {
             return withGroup(before, 3, ZhangUid, QStringLiteral("书友会"), QStringLiteral("新简介"),
                              QStringLiteral("新公告"));
         },
         {}},
        {"an own group dissolved",
         {},
         [&] { fromMenu("解散群", 6); },
         [&](const QStringList& before) { return withoutGroup(before, 6); },
         {}},
        {"a group left",
         {},
         [&] { fromMenu("退出群", 2); },
         [&](const QStringList& before) { return withoutGroup(before, 2); },
         {drossel::eMemberLeft}},
        {"the group joined again",
         {},
         [&] {
             fromMenu("查找添加群", 0);
             auto* find = qobject_cast<GroupFindDialog*>(shownWindow("GroupFindDialog"));
             ASSERT_NE(find, nullptr);
             GroupFindListItem* found = nullptr;
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] {
                     for (int i = 0; !found && find->result(i); ++i)
                         if (find->result(i)->groupId() == 2)
                             found = find->result(i);
                     return found != nullptr;
                 },
                 testing_support::kHangDeadlineMs));
             found->joinButton()->click();
             find->close();
         },
         [&](const QStringList& before) {
             return withGroup(before, 2, PhotosOwner, photos, photosIntro, photosNotice);
         },
         {drossel::eMemberJoined}},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        const QStringList before = panelGroups(tree);
        input = c.input;
        told.clear();
        {
            testing_support::FileSizeLimit full(1);
            ASSERT_TRUE(full.holds());
            c.make();
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return told.contains(refused); }, testing_support::kHangDeadlineMs))
                << told.join('|').toStdString();
            EXPECT_EQ(shows(before), text(before));
        }
        ASSERT_TRUE(restartChat());
        ASSERT_TRUE(loaded());
        EXPECT_EQ(shown(), text(before));

        told.clear();
        // The panel shows a member leaving at once: what the server kept, its owner hears.
        Peer* owner = c.toOwner.empty() ? nullptr : &peer(PhotosOwner, u"赵霞龙");
        c.make();
        const QStringList after = c.made(before);
        EXPECT_EQ(shows(after), text(after));
        if (owner) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return owner->groupChanges[2] == c.toOwner; },
                                        testing_support::kHangDeadlineMs));
        }
        EXPECT_FALSE(told.contains(refused));
        m_peers.clear();
    }
    const std::string last = shown();
    ASSERT_TRUE(restartChat());
    ASSERT_TRUE(loaded());
    EXPECT_EQ(shown(), last);
}

TEST_F(ControllerTest, LoggedInElsewhereLogsOutBeforeTheMessageAndReleasesThePacket) {
    SorvanIM* controller = start();
    const int liveBefore = NetData::liveCount();
    bool loggedOutFirst = false;
    QString shown;
    whenModal([&](QWidget* box) {
        shown = box->findChild<QLabel*>("label")->text();
        loggedOutFirst = controller->qqDialog() == nullptr && controller->loginDialog() != nullptr &&
                         !NetService::inst()->loginUid();
        QMetaObject::invokeMethod(box, "onBtnOk");
    });
    peer(ZhangUid, u"张三"); // the same account from another place
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, testing_support::kHangDeadlineMs));
    EXPECT_EQ(shown, QStringLiteral("你的帐号已在另一处登陆!"));
    EXPECT_TRUE(loggedOutFirst);
    EXPECT_FALSE(controller->isReconnectPending()) << "a log-out does not reconnect";
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return NetData::liveCount() <= liveBefore; }, testing_support::kHangDeadlineMs))
        << "released once";
}

TEST_F(ControllerTest, BuddyMessagesWaitUntilTheChatOpensAndArriveInOrder) {
    SorvanIM* controller = start();
    ASSERT_TRUE(knowsBuddy(LiUid));
    Peer& li = peer(LiUid, u"李四");
    PendingMessageCache* cache = PendingMessageCache::instance();
    TrayIconManager* tray = TrayIconManager::instance();
    const int noticesBefore = tray->noticeCount();

    // No window yet: kept, announced once, in arrival order.
    li.say(ZhangUid, "first");
    li.say(ZhangUid, "second");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return cache->messageCount() == 2; }, testing_support::kHangDeadlineMs));
    EXPECT_EQ(tray->noticeCount(), noticesBefore + 1);

    controller->showChatDlg(LiUid);
    ChatBaseDialog* window = BuddyDlgManage::instance()->dialog(LiUid);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(cache->messageCount(), 0);
    EXPECT_EQ(tray->noticeCount(), noticesBefore) << "opening the chat takes its notice";
    const QString text = received(window);
    ASSERT_TRUE(text.contains("first") && text.contains("second")) << text.toStdString();
    EXPECT_LT(text.indexOf("first"), text.indexOf("second"));

    // Window visible: straight in, nothing kept, no notice.
    li.say(ZhangUid, "third");
    ASSERT_TRUE(QTest::qWaitFor([&] { return received(window).contains("third"); },
                                testing_support::kHangDeadlineMs));
    EXPECT_EQ(cache->messageCount(), 0);
    EXPECT_EQ(tray->noticeCount(), noticesBefore);

    // Hidden: kept again until the chat is opened once more.
    window->hide();
    li.say(ZhangUid, "fourth");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return cache->messageCount() == 1; }, testing_support::kHangDeadlineMs));
    EXPECT_FALSE(received(window).contains("fourth"));
    controller->showChatDlg(LiUid);
    EXPECT_EQ(BuddyDlgManage::instance()->dialog(LiUid), window) << "the hidden window is shown again";
    EXPECT_TRUE(received(window).contains("fourth"));
    EXPECT_EQ(cache->messageCount(), 0);
}

TEST_F(ControllerTest, LongBacklogShowsItsNewestInSlicesAndNewMessagesQueueBehindIt) {
    SorvanIM* controller = start();
    ASSERT_TRUE(knowsBuddy(LiUid));
    Peer& li = peer(LiUid, u"李四");
    constexpr int backlog = 1500;
    for (int i = 0; i < backlog; ++i)
        li.say(ZhangUid, QStringLiteral("m%1").arg(i));
    ASSERT_TRUE(QTest::qWaitFor([] { return PendingMessageCache::instance()->messageCount() == backlog; },
                                testing_support::kHangDeadlineMs));

    controller->showChatDlg(LiUid);
    EXPECT_TRUE(controller->isHandingOver()) << "the GUI thread is given back between slices";
    li.say(ZhangUid, QStringLiteral("m%1").arg(backlog)); // arrives while the backlog is shown
    ChatBaseDialog* window = BuddyDlgManage::instance()->dialog(LiUid);
    ASSERT_NE(window, nullptr);
    // The page holds the newest of the backlog, in order, and the late message after them; the
    // older ones are left to the records.
    const auto newestInOrder = [window] {
        return window->recvView()
            ->page()
            ->mainFrame()
            ->evaluateJavaScript(QString("var ps = document.querySelectorAll('.triangle-left'), n = 0;"
                                         "for (var i = 0; i < ps.length; ++i)"
                                         "  if (ps[i].textContent == 'm' + (%1 - ps.length + i)) ++n; n")
                                     .arg(backlog + 1))
            .toInt();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return newestInOrder() == kChatPageMessages; },
                                testing_support::kHangDeadlineMs))
        << newestInOrder();
    EXPECT_FALSE(controller->isHandingOver());
    EXPECT_EQ(PendingMessageCache::instance()->messageCount(), 0);
}

TEST_F(ControllerTest, StrangersMessageOpensAfterTheQuestionEvenWhenDeclined) {
    SorvanIM* controller = start();
    Peer& wang = peer(WangUid, u"王五");
    wang.say(ZhangUid, "hello from a stranger");
    ASSERT_TRUE(QTest::qWaitFor([] { return PendingMessageCache::instance()->messageCount() == 1; },
                                testing_support::kHangDeadlineMs));
    ASSERT_TRUE(knowsBuddy(WangUid));
    BuddyInfoManage::inst()->delBuddy(WangUid);
    QString asked;
    whenModal([&](QWidget* box) {
        if (auto* question = qobject_cast<QMessageBox*>(box)) {
            asked = question->text();
            question->button(QMessageBox::No)->click();
        }
    });
    controller->showChatDlg(WangUid);
    EXPECT_EQ(asked, QStringLiteral("你需要添加对方为好友,并刷新好友列表,才能进行私聊,是否添加为好友?"));
    EXPECT_TRUE(received(BuddyDlgManage::instance()->dialog(WangUid)).contains("hello from a stranger"));
}

TEST_F(ControllerTest, PictureBeforeItsMessageIsShownOnceTheMessageIs) {
    SorvanIM* controller = start();
    ASSERT_TRUE(knowsBuddy(LiUid));
    // The message as a sender writes it: its picture gets an identifier and the placeholder.
    QList<ChatImgUpload> uploads;
    const QString wire = toChatMessageHtml(QStringLiteral("look <img ntype=\"1\" src=\"%1\">")
                                               .arg(chatFileUrl(QString::fromStdString(app.file("p.png")))),
                                           uploads);
    ASSERT_EQ(uploads.size(), 1);
    const QString imgId = uploads[0].imgId;

    // The picture arrives first, for a chat without a window: saved and kept.
    const QByteArray bytes("\x89PNG fake picture bytes", 23);
    deliverFile(
        picturePacket(imgId.toStdU16String(), u".png", LiUid, ZhangUid, eChatMessBuddy, bytes, bytes.size()));
    const QString saved = SessionInfo::instance()->getChatImgPath() + "/2/" + imgId + ".png"; // 李四's
    ASSERT_TRUE(QFile::exists(saved));
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    EXPECT_EQ(PendingMessageCache::instance()->imageCount(), 1);

    // Then its message.
    Peer& li = peer(LiUid, u"李四");
    li.say(ZhangUid, wire);
    ASSERT_TRUE(QTest::qWaitFor([] { return PendingMessageCache::instance()->messageCount() == 1; },
                                testing_support::kHangDeadlineMs));

    controller->showChatDlg(LiUid);
    ChatBaseDialog* window = BuddyDlgManage::instance()->dialog(LiUid);
    ASSERT_NE(window, nullptr);
    const auto shown = [&] {
        const QString js = QStringLiteral("var i = document.getElementById('%1'); i ? i.src : ''").arg(imgId);
        return window->recvView()->page()->mainFrame()->evaluateJavaScript(js).toString();
    };
    // The page shows the messages once it has loaded.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QUrl(shown()).toLocalFile() == saved; },
                                testing_support::kHangDeadlineMs))
        << "messages go first, so the picture finds its place: " << shown().toStdString();
    EXPECT_EQ(PendingMessageCache::instance()->imageCount(), 0);

    // A picture the user sent from another place belongs to the chat with its receiver.
    deliverFile(picturePacket(QUuid::createUuid().toString().toStdU16String(), u".png", ZhangUid, LiUid,
                              eChatMessBuddy, bytes, bytes.size()));
    EXPECT_EQ(PendingMessageCache::instance()->imageCount(), 0) << "taken by the open window of 李四";
}

constexpr int kTrueCount = std::numeric_limits<int>::min();

struct HostilePicture {
    const char* what;
    std::u16string imgId;
    std::u16string ext;
    int claimed; // kTrueCount: the payload's own size
};

// A peer who reuses another member's picture id (it reads it in the message HTML) replaces
// nothing, neither in the window nor in the file the records show: the chat server refuses
// the id, and the client keeps and shows pictures by sender.
TEST_F(ControllerTest, APeerReusingAnotherMembersPictureIdReplacesNothing) {
    const PictureScene scene = groupWithLisPicture();
    ChatBaseDialog* window = scene.window;
    ASSERT_NE(window, nullptr);
    Peer& wang = *scene.wang;
    const QString& id = scene.id;
    const QByteArray& red = scene.red;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return picturesShown(window->recvView(), id).value(0).startsWith("30 "); },
                        testing_support::kHangDeadlineMs))
        << picturesShown(window->recvView(), id).join('|').toStdString();
    const QString liFile = picturesShown(window->recvView(), id).at(0).mid(3);

    wang.sendPicture(1, eChatMessGroup, id, pngOf(50, Qt::blue), "wang");
    const QString fence = QUuid::createUuid().toString(); // arrives after the hostile picture
    wang.sendPicture(1, eChatMessGroup, fence, pngOf(40, Qt::green), "fence");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return picturesShown(window->recvView(), fence).value(0).startsWith("40 "); },
                        testing_support::kHangDeadlineMs));
    const QStringList shown = picturesShown(window->recvView(), id);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], "30 " + liFile);
    EXPECT_FALSE(shown[1].endsWith(liFile)) << shown[1].toStdString();
    QFile file(liFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), red);
}

// The client on its own: a picture that another sender's id reaches it with (a server that
// let it through) lands in that sender's messages and files only.
TEST_F(ControllerTest, APictureGoesOnlyToItsSendersMessagesAndFolder) {
    const PictureScene scene = groupWithLisPicture();
    ChatBaseDialog* window = scene.window;
    ASSERT_NE(window, nullptr);
    Peer& wang = *scene.wang;
    const QString& id = scene.id;
    const QByteArray& red = scene.red;
    const QString folder = SessionInfo::instance()->getChatImgPath();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return picturesShown(window->recvView(), id) == QStringList{"30 " + folder + "/2/" + id + ".png"};
        },
        testing_support::kHangDeadlineMs));
    wang.say(
        1,
        QStringLiteral("<img src=\"%1\" ntype=\"1\" id=\"%2\">").arg(chatFileUrl(chatPlaceholderPath()), id),
        eChatMessGroup);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picturesShown(window->recvView(), id).size() == 2; },
                                testing_support::kHangDeadlineMs));

    const QByteArray blue = pngOf(50, Qt::blue);
    deliverFile(picturePacket(id.toStdU16String(), u".png", WangUid, 1, eChatMessGroup, blue, blue.size()));
    const QStringList expected{"30 " + folder + "/2/" + id + ".png", "50 " + folder + "/3/" + id + ".png"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return picturesShown(window->recvView(), id) == expected; },
                                testing_support::kHangDeadlineMs))
        << picturesShown(window->recvView(), id).join('|').toStdString();
    QFile file(folder + "/2/" + id + ".png");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), red);
}

// The record window shows the pictures saved on this side, the peer's and the user's own,
// where the placeholder stood before; a record naming a picture of no file keeps it.
TEST_F(ControllerTest, TheRecordWindowShowsTheSavedPicturesOfBothSides) {
    SorvanIM* controller = start();
    ASSERT_TRUE(knowsBuddy(LiUid));
    controller->showChatDlg(LiUid);
    ChatBaseDialog* window = BuddyDlgManage::instance()->dialog(LiUid);
    ASSERT_NE(window, nullptr);
    Peer& li = peer(LiUid, u"李四");
    const QString theirs = QUuid::createUuid().toString();
    li.sendPicture(ZhangUid, eChatMessBuddy, theirs, pngOf(30, Qt::red), "theirs");
    const QString folder = SessionInfo::instance()->getChatImgPath();
    ASSERT_TRUE(QTest::qWaitFor([&] { return picturesShown(window->recvView(), theirs).size() == 1; },
                                testing_support::kHangDeadlineMs));
    const QString missing = QUuid::createUuid().toString();
    li.say(ZhangUid, QStringLiteral("<img src=\"%1\" ntype=\"1\" id=\"%2\">")
                         .arg(chatFileUrl(chatPlaceholderPath()), missing));
    ASSERT_TRUE(QTest::qWaitFor([&] { return picturesShown(window->recvView(), missing).size() == 1; },
                                testing_support::kHangDeadlineMs));

    const QString local = QString::fromStdString(app.file("my picture.png"));
    QImage(45, 20, QImage::Format_RGB32).save(local, "PNG");
    window->insertPicture(local); // as the picture button does
    window->onBtnSend();

    window->onBtnRecord();
    ChatRecordDialog* records = window->recordDialog();
    ASSERT_NE(records, nullptr);
    QWebView* page = records->recordView();
    auto all = [&] {
        return page->page()
            ->mainFrame()
            ->evaluateJavaScript("Array.prototype.map.call(document.querySelectorAll('img[ntype=\"1\"]'),"
                                 "function(i){return i.id}).join(' ')")
            .toString()
            .split(' ', Qt::SkipEmptyParts);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return all().size() == 3; }, testing_support::kHangDeadlineMs))
        << all().join(' ').toStdString();
    QStringList ids = all();
    ids.removeAll(theirs);
    ids.removeAll(missing);
    ASSERT_EQ(ids.size(), 1);
    const QString mine = ids.first();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return picturesShown(page, theirs) == QStringList{"30 " + folder + "/2/" + theirs + ".png"} &&
                   picturesShown(page, mine) == QStringList{"45 " + folder + "/1/" + mine + ".png"};
        },
        testing_support::kHangDeadlineMs))
        << picturesShown(page, theirs).join('|').toStdString() << " / "
        << picturesShown(page, mine).join('|').toStdString();
    EXPECT_TRUE(picturesShown(page, missing).value(0).endsWith("/NotReach.gif"))
        << picturesShown(page, missing).join('|').toStdString();
    records->close();
}

// The forum's text about the software reaches the About box as text, whatever markup it holds.
TEST_F(ControllerTest, TheForumsSoftInfoShowsAsTextInTheAboutBox) {
    QImage(40, 40, QImage::Format_RGB32).save(QString::fromStdString(app.file("p.png")));
    const QString info = markupText(QString::fromStdString(app.file("p.png")));
    forum->stop();
    startForum([&](QJsonObject& site) { site["softinfo"] = info; });
    setConfig("Server", "WebSite", site().toStdString());
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return SessionInfo::instance()->getSoftInfo() == info; },
                                testing_support::kHangDeadlineMs))
        << SessionInfo::instance()->getSoftInfo().toStdString();
    AboutDialog about;
    about.setAttribute(Qt::WA_DeleteOnClose, false);
    auto* label = about.findChild<QLabel*>("labelAbout");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), info);
    EXPECT_FALSE(labelShowsMarkup(label));
}

TEST_F(ControllerTest, HostilePictureNamesAndCountsWriteNothingAndAreReleased) {
    // The packets of a chat connection come and go on its own threads at any time: without a
    // chat server the client has none, and the packets counted are this test's own.
    m_chat->stop();
    SorvanIM* controller = start(Zhang, "zhang123", false);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return controller->qqDialog() != nullptr; }, testing_support::kHangDeadlineMs))
        << "forum login";
    const QByteArray bytes(64, 'x');
    const std::u16string id = QUuid::createUuid().toString().toStdU16String();
    const HostilePicture cases[] = {
        {"parent id", u"../escape", u".png", kTrueCount},
        {"desktop entry", id, u".desktop", kTrueCount},
        {"program", id, u".exe", kTrueCount},
        {"no extension", id, u"", kTrueCount},
        {"right-to-left mark in the extension", id, u".\u202Egnp.desktop", kTrueCount},
        {"right-to-left mark in the id", id + u"\u202Egnp", u".png", kTrueCount},
        {"an option for a command", u"-rf", u"", kTrueCount},
        {"an option with an extension", u"-rf", u".png", kTrueCount},
        {"dots in id", u"a..b", u".png", kTrueCount},
        {"slash in ext", u"ok", u"/../../escape.png", kTrueCount},
        {"backslash", u"a\\b", u".png", kTrueCount},
        {"colon", u"c:x", u".png", kTrueCount},
        {"empty id", u"", u".png", kTrueCount},
        {"control char", u"a\u0001b", u".png", kTrueCount},
        {"count past payload", id, u".png", 1 << 20},
        {"negative count", id, u".png", -5},
    };
    const QString home = QString::fromStdString(this->home.path());
    const int liveBefore = NetData::liveCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        deliverFile(picturePacket(c.imgId, c.ext, LiUid, ZhangUid, eChatMessBuddy, bytes,
                                  c.claimed == kTrueCount ? bytes.size() : c.claimed));
        EXPECT_EQ(PendingMessageCache::instance()->imageCount(), 0);
        EXPECT_EQ(NetData::liveCount(), liveBefore);
    }
    const auto nothingWritten = [&] {
        QDirIterator files(home, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            EXPECT_FALSE(path.contains("escape") || path.contains("/chat_img/") ||
                         path.contains(QString::fromStdU16String(id).mid(1, 36)) || path.contains("-rf"))
                << path.toStdString();
        }
    };
    nothingWritten();

    // A session user name that is no plain folder name gets no picture folder at all.
    SessionInfo::instance()->setUsername(QStringLiteral("../evil"));
    deliverFile(picturePacket(id, u".png", LiUid, ZhangUid, eChatMessBuddy, bytes, bytes.size()));
    EXPECT_EQ(PendingMessageCache::instance()->imageCount(), 0);
    nothingWritten();
}

TEST_F(ControllerTest, TwoAccountsInTurnNeverSeeEachOthersWaitingMessages) {
    SorvanIM* controller = start();
    ASSERT_TRUE(knowsBuddy(WangUid));
    // A chat window left hidden outlives the log-out: the registry forgets it without closing.
    controller->showChatDlg(WangUid);
    QPointer<ChatBaseDialog> old = BuddyDlgManage::instance()->dialog(WangUid);
    ASSERT_TRUE(old);
    old->hide();
    Peer& wang = peer(WangUid, u"王五");
    wang.say(ZhangUid, "for zhang only");
    ASSERT_TRUE(QTest::qWaitFor([] { return PendingMessageCache::instance()->messageCount() == 1; },
                                testing_support::kHangDeadlineMs));

    controller->onLoginOut();
    EXPECT_EQ(PendingMessageCache::instance()->messageCount(), 0);
    EXPECT_EQ(controller->qqDialog(), nullptr);
    ASSERT_NE(controller->loginDialog(), nullptr);

    // 李四 logs in on the same client; 王五 writes to him too.
    saveAccount(Li, "li4pass");
    controller->loginDialog()->setAutoLogin(true);
    controller->loginDialog()->initUserList(); // the saved account logs in at once
    ASSERT_TRUE(QTest::qWaitFor([] { return chatLoggedIn() && NetService::inst()->loginUid() == LiUid; },
                                testing_support::kHangDeadlineMs));
    wang.say(LiUid, "for li");
    ASSERT_TRUE(QTest::qWaitFor([] { return PendingMessageCache::instance()->messageCount() == 1; },
                                testing_support::kHangDeadlineMs));
    whenModal([](QWidget* box) { // 王五 is no friend of 李四
        if (auto* question = qobject_cast<QMessageBox*>(box))
            question->button(QMessageBox::No)->click();
    });
    controller->showChatDlg(WangUid);
    ChatBaseDialog* fresh = BuddyDlgManage::instance()->dialog(WangUid);
    ASSERT_NE(fresh, nullptr);
    const QString text = received(fresh);
    EXPECT_TRUE(text.contains("for li"));
    EXPECT_FALSE(text.contains("for zhang only"));

    // The old account's window closing late leaves the new entry of that chat alone.
    ASSERT_TRUE(old);
    ASSERT_NE(fresh, old.data());
    old->close();
    EXPECT_EQ(BuddyDlgManage::instance()->dialog(WangUid), fresh);
    EXPECT_TRUE(BuddyDlgManage::instance()->isDlgVisible(WangUid));
}

TEST_F(ControllerTest, PopUpPollerFollowsTheSessionAndGoesWithTheRun) {
    SorvanIM* controller = start();
    QPointer<PopBoxManage> poller = PopBoxManage::instance();
    // The forum's configuration starts the poll.
    ASSERT_TRUE(QTest::qWaitFor([&] { return poller->isListening(); }, testing_support::kHangDeadlineMs));
    EXPECT_GE(poller->listenInterval(), 10);
    // Its news reach the panel and its body.
    QQDialog* panel = controller->qqDialog();
    ASSERT_NE(panel, nullptr);
    emit poller->sig_new_pm(3, 5);
    EXPECT_EQ(panel->pmText(), "3");
    EXPECT_EQ(panel->promptText(), "5");
    EXPECT_TRUE(QObject::disconnect(poller.data(), &PopBoxManage::sig_listen_update, panel->getChildDlg(),
                                    &QQChildDialog::onListenUpdate))
        << "reloads reach the panel body";

    controller->onLoginOut();
    EXPECT_FALSE(poller->isListening());

    // Logged in again, then the user quits: the poller goes while the application stands,
    // and the run ends with the client's code.
    ASSERT_NE(controller->loginDialog(), nullptr);
    controller->loginDialog()->setAutoLogin(true);
    controller->loginDialog()->initUserList();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return poller && poller->isListening(); }, testing_support::kHangDeadlineMs));
    EXPECT_EQ(exitTheRun(controller), 2);
    EXPECT_FALSE(poller);
    EXPECT_EQ(controller->qqDialog(), nullptr);
}

// The exit waits for no network peer: the request and picture fetches that a peer never
// answers end with it.
TEST_F(ControllerTest, TheExitEndsFetchesThatAPeerNeverAnswers) {
    SorvanIM* controller = start();
    testing_support::SilentServer silent;
    WebServices::instance()->request(QString::fromStdString(silent.url("/plugin.php?id=quol:never")), nullptr,
                                     eWebTypeOnline, false);
    ASSERT_TRUE(silent.takeRequest());
    ImgServices::instance()->request(90, QString::fromStdString(silent.url("/pictures/avatar/90.png")),
                                     nullptr, eWebTypeBuddyHeadFile, "");
    ASSERT_TRUE(silent.takeRequest());
    EXPECT_EQ(exitTheRun(controller), 2);
    EXPECT_FALSE(WebServices::instance()->isRunning()) << "the exit left the request worker with the peer";
    EXPECT_FALSE(ImgServices::instance()->isRunning()) << "the exit left the picture worker with the peer";
    EXPECT_TRUE(silent.clientsLeft());
}

TEST_F(ControllerTest, ToolsClientShowsThePanelOnlyWhenTheToolsWindowAsks) {
    setConfig("Client", "ToolsVersion", "1");
    saveAccount(Zhang, "zhang123");
    m_controller = std::make_unique<SorvanIM>();
    SorvanIM* controller = m_controller.get();
    const auto restore = qScopeGuard([] { SessionInfo::instance()->setToolsMode(false); });
    QPointer<ToolsDialog> tools = controller->toolsDialog();
    ASSERT_TRUE(tools);
    EXPECT_TRUE(tools->isVisible());
    EXPECT_EQ(controller->loginDialog(), nullptr);

    emit tools->sig_show_login();
    ASSERT_NE(controller->loginDialog(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([] { return chatLoggedIn(); }, testing_support::kHangDeadlineMs));
    ASSERT_NE(controller->qqDialog(), nullptr);
    EXPECT_FALSE(controller->qqDialog()->isVisible());

    emit tools->sig_show_qq_dlg();
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller->qqDialog()->isVisible(); },
                                testing_support::kHangDeadlineMs));

    // The tray leads to the tools window; with that closed by the window manager, a click on
    // the tray has nothing to show, the menu's "显示" the panel.
    QQDialog* panel = controller->qqDialog();
    panel->hide();
    tools->hide();
    TrayIconManager::instance()->clearNotices();
    controller->onTrayActivate(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(tools->isVisible());
    EXPECT_FALSE(panel->isVisible());
    tools->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(tools);
    controller->onTrayActivate(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(panel->isVisible());
    chooseMenuItem(QStringLiteral("显示"));
    controller->onTrayActivate(QSystemTrayIcon::Context);
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, testing_support::kHangDeadlineMs));
}

TEST_F(ControllerTest, FriendRequestOpensTheValidationWindowWhoseAcceptAddsTheFriend) {
    SorvanIM* controller = start();
    ASSERT_TRUE(knowsBuddy(LiUid));
    ASSERT_EQ(BuddyInfoManage::inst()->getInfo(ZhaoUid), nullptr);
    TrayIconManager* tray = TrayIconManager::instance();
    TrayNotice earlier;
    while (tray->noticeCount() > 0)
        tray->takeNotice(earlier);

    peer(ZhaoUid, u"赵六").askFriend(ZhangUid);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray->noticeCount() == 1; }, testing_support::kHangDeadlineMs));
    controller->onTrayActivate(QSystemTrayIcon::Trigger);
    QPointer<AddFriendValidateDialog> validate;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<AddFriendValidateDialog*>(window))
            validate = found;
    ASSERT_TRUE(validate);
    EXPECT_TRUE(validate->isVisible());

    emit validate->sig_accept(ZhaoUid);
    EXPECT_NE(BuddyInfoManage::inst()->getInfo(ZhaoUid), nullptr);
    delete validate.data();
}

// Without a tray (none offscreen), a notice chosen in the panel's list opens what a click on it
// in the tray would; a choice from a list that is out of date opens nothing.
TEST_F(ControllerTest, WithoutATrayANoticeChosenInThePanelOpensAsTheTrayWould) {
    ASSERT_FALSE(TrayIconManager::hasTray());
    SorvanIM* controller = start();
    ASSERT_TRUE(knowsBuddy(LiUid));
    TrayIconManager* tray = TrayIconManager::instance();
    tray->clearNotices();
    peer(LiUid, u"李四").say(ZhangUid, "from the list");
    peer(ZhaoUid, u"赵六").askFriend(ZhangUid);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray->noticeCount() == 2; }, testing_support::kHangDeadlineMs));
    QQDialog* panel = controller->qqDialog();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->noticesButton()->isHidden());
    EXPECT_EQ(panel->noticesText(), "2");
    const QList<TrayNotice> listed = tray->notices();
    ASSERT_EQ(noticeLine(listed[1]), QStringLiteral("赵六 请求加你为好友"));

    panel->runNoticesMenu(2, listed);
    QPointer<AddFriendValidateDialog> validate;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<AddFriendValidateDialog*>(window); found && found->isVisible())
            validate = found;
    ASSERT_TRUE(validate);
    EXPECT_EQ(validate->fid(), ZhaoUid);
    panel->runNoticesMenu(1, listed);
    ChatBaseDialog* chat = BuddyDlgManage::instance()->dialog(LiUid);
    ASSERT_TRUE(chat && chat->isVisible());
    EXPECT_TRUE(received(chat).contains("from the list"));
    EXPECT_EQ(tray->noticeCount(), 0);
    EXPECT_TRUE(panel->noticesButton()->isHidden());

    controller->closeChatDlg(LiUid);
    panel->runNoticesMenu(1, listed); // answered already
    EXPECT_FALSE(BuddyDlgManage::instance()->isDlgVisible(LiUid));
    delete validate.data();
}

// "发送信息" in a member menu and a double click on a room member reach the controller as a
// message of their own, and it opens the one-to-one chat.
TEST_F(ControllerTest, MemberListsOpenTheOneToOneChat) {
    SorvanIM* controller = start();
    ASSERT_TRUE(knowsBuddy(LiUid));
    peer(LiUid, u"李四").enterRoom(101);
    controller->showGroupDlg(1);
    controller->showRoomDlg(101);
    GroupChatDialog* group = GroupDlgMange::instance()->window(1);
    RoomChatDialog* room = RoomDlgManage::instance()->window(101);
    ASSERT_TRUE(group && room);
    ASSERT_TRUE(QTest::qWaitFor([&] { return group->memberList()->contains(LiUid); },
                                testing_support::kHangDeadlineMs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return room->memberName(LiUid) == Li; }, testing_support::kHangDeadlineMs));

    const struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"group member menu",
         [&] {
             chooseMenuItem(QStringLiteral("发送信息"));
             group->onMemberListRightClick(LiUid);
         }},
        {"room member menu",
         [&] {
             chooseMenuItem(QStringLiteral("发送信息"));
             room->onMemberListRightClick(LiUid);
         }},
        {"double click on a room member", [&] { room->onMemberListDbClick(LiUid); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        controller->closeChatDlg(LiUid);
        ASSERT_FALSE(BuddyDlgManage::instance()->isDlgVisible(LiUid));
        c.act();
        EXPECT_TRUE(QTest::qWaitFor([] { return BuddyDlgManage::instance()->isDlgVisible(LiUid); },
                                    testing_support::kHangDeadlineMs));
    }

    // A request that arrives after the log-out opens nothing.
    controller->closeChatDlg(LiUid);
    room->onMemberListDbClick(LiUid);
    controller->onLoginOut();
    // Closes the question a chat without a friend list would ask; for this test's span only,
    // so that no later test's box is taken for it.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    closer.start(10);
    QTest::qWait(100);
    EXPECT_FALSE(BuddyDlgManage::instance()->isDlgVisible(LiUid));
}

// Nothing of an account outlives its log-out, by the panel or by a login elsewhere: its
// notices, the blink, its record windows, its pop-ups, its friend requests and every window
// that acts for it (finding friends and groups, group information, its forum pages) go. A
// click on the tray after the next account has logged in opens nothing of the last one, and
// the next account's own notice for the same peer is not hidden behind an old one.
TEST_F(ControllerTest, NothingOfTheLastAccountOutlivesItsLogOut) {
    const struct {
        const char* what;
        bool elsewhere;
    } roads[] = {{"the panel's log-out", false}, {"a login elsewhere", true}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.what);
        SorvanIM* controller = start();
        ASSERT_TRUE(knowsBuddy(WangUid));
        TrayIconManager* tray = TrayIconManager::instance();
        tray->clearNotices();

        // 王五 writes, 赵六 asks to be a friend; a record window and a pop-up are open.
        Peer& wang = peer(WangUid, u"王五");
        wang.say(ZhangUid, "for zhang only");
        peer(ZhaoUid, u"赵六").askFriend(ZhangUid);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return tray->noticeCount() == 2; }, testing_support::kHangDeadlineMs));
        controller->showChatDlg(LiUid);
        BuddyDlgManage::instance()->dialog(LiUid)->onBtnRecord();
        QPointer<ChatRecordDialog> records = BuddyDlgManage::instance()->dialog(LiUid)->recordDialog();
        ASSERT_TRUE(records && records->isVisible());
        PopBoxManage* poller = PopBoxManage::instance();
        poller->setPopEnable(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return poller->isListening(); }, testing_support::kHangDeadlineMs));
        forum->news().addThread(36, LiUid, "新人报到");
        poller->onTimerListen();
        ASSERT_TRUE(QTest::qWaitFor([&] { return poller->popDialog() != nullptr; },
                                    testing_support::kHangDeadlineMs));
        QPointer<QWidget> popUp = poller->popDialog();
        // The friend request's window, open from an earlier click.
        auto* validate = new AddFriendValidateDialog(nullptr);
        validate->load(ZhaoUid);
        validate->show();
        QPointer<QWidget> request = validate;
        // The account's own windows, each opened as the user opens it: a click in one acts for
        // whoever is logged in at that moment.
        QQDialog* panel = controller->qqDialog();
        QQChildDialog* body = panel->getChildDlg();
        ASSERT_TRUE(QTest::qWaitFor([] { return GroupInfoManage::inst()->getGroup(1) != nullptr; },
                                    testing_support::kHangDeadlineMs));
        const struct {
            const char* what;
            const char* window; // its class
            std::function<void()> open;
        } accountWindows[] = {
            {"查找好友", "FindFriendDialog", [&] { panel->onBtnFindFriend(); }},
            {"查找添加群", "GroupFindDialog",
             [&] {
                 chooseMenuItem(QStringLiteral("查找添加群"));
                 body->onGroupTreeRClick(0, 0);
             }},
            {"查看/修改群资料", "GroupManageDailog",
             [&] {
                 chooseMenuItem(QStringLiteral("查看/修改群资料"));
                 body->onGroupTreeRClick(1, 1);
             }},
            {"站内短信", "PmChatDialog",
             [&] {
                 chooseMenuItem(QStringLiteral("站内短信"));
                 body->onFriendTreeRClick(1, LiUid);
             }},
            {"查看提醒", "PromptPmDialog", [&] { panel->onBtnPrompt(); }},
            {"发表心情", "WriteDoingDialog", [&] { panel->onBtnDoing(); }},
            {"发表主题", "WriteThreadDialog", [&] { panel->onBtnThread(); }},
            {"在线管理", "OnlineViewDialog", [&] { panel->onBtnOnline(); }},
        };
        std::vector<std::pair<const char*, QPointer<QWidget>>> opened;
        for (const auto& w : accountWindows) {
            w.open();
            ASSERT_TRUE(QTest::qWaitFor([&] { return shownWindow(w.window) != nullptr; },
                                        testing_support::kHangDeadlineMs))
                << w.what;
            opened.emplace_back(w.what, shownWindow(w.window));
        }
        // The forum's session cookie of 张三, as his pages got it.
        const QUrl forumPage(QStringLiteral("http://127.0.0.1/home.php"));
        QNetworkCookieJar* cookies = QSkinNetworkAccess::instance()->cookieJar();
        cookies->setCookiesFromUrl({QNetworkCookie("sid", "zhang")}, forumPage);
        ASSERT_EQ(cookies->cookiesForUrl(forumPage).size(), 1);

        if (road.elsewhere) {
            whenModal([](QWidget* box) { QMetaObject::invokeMethod(box, "onBtnOk"); });
            peer(ZhangUid, u"张三");
            ASSERT_TRUE(QTest::qWaitFor([&] { return controller->loginDialog() != nullptr; },
                                        testing_support::kHangDeadlineMs));
        } else {
            emit controller->qqDialog()->sig_loginOut();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(tray->noticeCount(), 0);
        const QString icon = tray->shownPicture();
        EXPECT_TRUE(icon.startsWith("Skins/icon/default")) << "the client's own icon: " << icon.toStdString();
        tray->blink();
        EXPECT_EQ(tray->shownPicture(), icon) << "no blink";
        EXPECT_TRUE(!records || !records->isVisible());
        EXPECT_TRUE(!popUp || !popUp->isVisible());
        EXPECT_TRUE(!request || !request->isVisible());
        for (const auto& [what, window] : opened)
            EXPECT_TRUE(!window || !window->isVisible()) << what << ": 李四 would act in 张三's window";
        EXPECT_TRUE(QSkinNetworkAccess::instance()->cookieJar()->cookiesForUrl(forumPage).isEmpty())
            << "李四's pages must not go out as 张三";

        // 李四 logs in on the same client; a click on the tray opens nothing of 张三's.
        saveAccount(Li, "li4pass");
        ASSERT_NE(controller->loginDialog(), nullptr);
        controller->loginDialog()->setAutoLogin(true);
        controller->loginDialog()->initUserList();
        ASSERT_TRUE(QTest::qWaitFor([] { return chatLoggedIn() && NetService::inst()->loginUid() == LiUid; },
                                    testing_support::kHangDeadlineMs));
        controller->onTrayActivate(QSystemTrayIcon::Trigger);
        EXPECT_EQ(BuddyDlgManage::instance()->dialog(WangUid), nullptr);
        for (QWidget* window : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<AddFriendValidateDialog*>(window) && window->isVisible());

        // 王五 writes to 李四: his own notice, whose click opens his message.
        wang.say(LiUid, "for li");
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return tray->noticeCount() == 1; }, testing_support::kHangDeadlineMs));
        whenModal([](QWidget* box) { // 王五 is no friend of 李四
            if (auto* question = qobject_cast<QMessageBox*>(box))
                question->button(QMessageBox::No)->click();
        });
        controller->onTrayActivate(QSystemTrayIcon::Trigger);
        const QString text = received(BuddyDlgManage::instance()->dialog(WangUid));
        EXPECT_TRUE(text.contains("for li")) << text.toStdString();
        EXPECT_FALSE(text.contains("for zhang only"));

        endRun();
    }
}

// A question or form of the account, open when a login elsewhere ends the account, ends with it
// as refused: its answer would go out for whoever is logged in next (or for nobody), and no
// next login can begin while it holds the client. Each is opened as the user opens it.
TEST_F(ControllerTest, TheAccountsQuestionsEndWithALoginElsewhere) {
    SorvanIM* controller = start();
    const auto body = [controller] { return controller->qqDialog()->getChildDlg(); };
    const auto menu = [](const char* item, std::function<void()> rightClick) {
        return [item, rightClick] {
            chooseMenuItem(QString::fromUtf8(item));
            rightClick();
        };
    };
    const struct {
        const char* what;
        std::function<void()> ask; // returns once the question is answered or gone
    } questions[] = {
        {"修改备注", menu("修改备注", [&] { body()->onFriendTreeRClick(1, LiUid); })},
        {"移动联系人", menu("移动联系人", [&] { body()->onFriendTreeRClick(1, LiUid); })},
        {"删除好友", menu("删除好友", [&] { body()->onFriendTreeRClick(1, LiUid); })},
        {"添加分组", menu("添加分组", [&] { body()->onFriendTreeRClick(0, 0); })},
        {"修改分组", menu("修改分组", [&] { body()->onFriendTreeRClick(2, 0); })},
        {"删除分组", menu("删除分组", [&] { body()->onFriendTreeRClick(2, 0); })},
        {"创建群组", menu("创建群组", [&] { body()->onGroupTreeRClick(0, 0); })},
        {"解散群", menu("解散群", [&] { body()->onGroupTreeRClick(1, 1); })},
        {"退出群", menu("退出群", [&] { body()->onGroupTreeRClick(1, 2); })},
        {"a chat with a member who is no friend", [&] { controller->showChatDlg(ZhaoUid); }},
    };
    for (const auto& q : questions) {
        SCOPED_TRACE(q.what);
        // The panel has its friends, teams and groups.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QSkinTreeFriend* tree = body()->friendTree();
                return tree->getFriend(LiUid) && tree->getTeamType(2) != 0 &&
                       GroupInfoManage::inst()->getGroup(2);
            },
            testing_support::kHangDeadlineMs));
        // Once the question shows, 张三 logs in elsewhere; the client then tells him in a box of
        // its own, above whatever is still open.
        QPointer<QWidget> asked; // gone once its question has ended
        bool showed = false;
        bool outlived = false;
        QTimer notice;
        QObject::connect(&notice, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == asked)
                return;
            notice.stop();
            outlived = asked && asked->isVisible();
            if (outlived)
                asked->close(); // so that the question's wait ends
            QMetaObject::invokeMethod(modal, "onBtnOk");
        });
        whenModal([&](QWidget* window) {
            asked = window;
            showed = true;
            m_peers.push_back(
                std::make_unique<Peer>(m_chatPort, m_filePort, ticketFor(ZhangUid), ZhangUid, u"张三"));
            notice.start(10);
        });
        q.ask();
        EXPECT_TRUE(showed) << "the question showed";
        EXPECT_FALSE(outlived) << "it stayed open after the account had gone";
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->loginDialog() != nullptr; },
                                    testing_support::kHangDeadlineMs));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(BuddyDlgManage::instance()->dialog(ZhaoUid), nullptr)
            << "no chat opens for the account gone";

        // 张三 logs in here again for the next question.
        m_peers.clear();
        controller->loginDialog()->setAutoLogin(true);
        controller->loginDialog()->initUserList();
        ASSERT_TRUE(QTest::qWaitFor([controller] { return chatLoggedIn() && controller->qqDialog(); },
                                    testing_support::kHangDeadlineMs));
    }
}

// What a chat page shows, in order: the received messages' texts, "me: " before the own, and
// "[gap]" for a note of messages left out or missing.
QStringList pageItems(ChatBaseDialog* window) {
    return window->recvView()
        ->page()
        ->mainFrame()
        ->evaluateJavaScript("Array.prototype.map.call(document.querySelectorAll("
                             "  '.triangle-left, .triangle-right, .gap'), function (e) {"
                             "  return e.className == 'gap' ? '[gap]'"
                             "       : (e.className.indexOf('right') >= 0 ? 'me: ' : '') + e.textContent;"
                             "}).join('\\n')")
        .toString()
        .split('\n', Qt::SkipEmptyParts);
}

// The connection drops while the server's frames are on their way to 张三 (the network took
// them, then reset): after the chat login that follows, the chat shows what it lost from the
// records, in order and once, with what came meanwhile behind it. Where the records no longer
// reach back to the chat's last message, a note at the gap says that messages may be missing.
TEST_F(ControllerTest, WhatALostConnectionHeldComesFromTheRecordsInOrderAndOnce) {
    constexpr int Lost = 30; // 2 KB each
    constexpr int After = 5; // sent while 张三 is away
    const struct {
        const char* what;
        EnChatMessType kind;
        bool open;
        std::size_t historyLimit;
        bool known; // the records still hold the chat's last message
    } cases[] = {
        {"an open buddy chat", eChatMessBuddy, true, 10000, true},
        {"an open group chat", eChatMessGroup, true, 10000, true},
        {"a closed chat: what waits unread", eChatMessBuddy, false, 10000, true},
        {"the records no longer reach the last message", eChatMessBuddy, true, Lost / 2, false},
    };
    const auto lost = [](int i) {
        return QStringLiteral("lost-%1-").arg(i, 2, 10, QChar('0')) + QString(1000, 'x');
    };
    const auto after = [](int i) { return QStringLiteral("after-%1").arg(i); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        chatOptions.historyLimit = c.historyLimit;
        ASSERT_TRUE(startChat());
        testing_support::DroppingLink link(m_chatPort);
        ASSERT_NE(link.port(), 0);
        setConfig("Server", "ChatPort", std::to_string(link.port()));
        SorvanIM* controller = start();
        ASSERT_TRUE(knowsBuddy(LiUid));
        Peer& li = peer(LiUid, u"李四");
        const bool group = c.kind == eChatMessGroup;
        const int target = group ? 1 : ZhangUid;
        const int chatId = group ? 1 : LiUid;
        ChatBaseManage* registry = MessageDelivery::registryFor(c.kind);
        if (group)
            controller->showGroupDlg(chatId);
        else if (c.open)
            controller->showChatDlg(chatId);
        PendingMessageCache* cache = PendingMessageCache::instance();

        QStringList expected{"before"};
        li.say(target, "before", c.kind);
        if (c.open) {
            ChatBaseDialog* window = registry->dialog(chatId);
            ASSERT_NE(window, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return pageItems(window).contains("before"); },
                                        testing_support::kHangDeadlineMs));
            window->onJsSend("own"); // in the records too, and shown once
            expected << "me: own";
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return cache->messageCount() == 1; },
                                        testing_support::kHangDeadlineMs));
        }

        link.hold();
        for (int i = 0; i < Lost; ++i)
            li.say(target, lost(i), c.kind);
        ASSERT_TRUE(QTest::qWaitFor([&] { return link.holds(lost(Lost - 1).toStdU16String()); },
                                    testing_support::kHangDeadlineMs));
        const int offlineBefore = li.wentOffline[ZhangUid];
        EXPECT_GT(link.reset(), static_cast<std::size_t>(Lost) * 2000)
            << "the frames went with the connection";
        // Away once the server has let the connection go: until then what it sends goes with
        // the connection too, a loss that only the records show.
        ASSERT_TRUE(QTest::qWaitFor([&] { return li.wentOffline[ZhangUid] > offlineBefore; },
                                    testing_support::kHangDeadlineMs));
        for (int i = 0; i < After; ++i)
            li.say(target, after(i), c.kind);
        if (c.known)
            for (int i = 0; i < Lost; ++i)
                expected << lost(i);
        else
            expected << "[gap]";
        for (int i = 0; i < After; ++i)
            expected << after(i);

        if (!c.open) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return cache->messageCount() == 1 + Lost + After; },
                                        testing_support::kHangDeadlineMs))
                << cache->messageCount();
            controller->showChatDlg(chatId);
        }
        ChatBaseDialog* window = registry->dialog(chatId);
        ASSERT_NE(window, nullptr);
        QStringList shown;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                shown = pageItems(window);
                return shown.contains(after(After - 1)) && !controller->isHandingOver();
            },
            testing_support::kHangDeadlineMs));
        const auto heads = [](const QStringList& items) { // what tells them apart
            QStringList out;
            for (const QString& item : items)
                out << item.left(8);
            return out.join('|').toStdString();
        };
        EXPECT_EQ(heads(shown), heads(expected));
        EXPECT_EQ(shown, expected);

        endRun();
    }
}

// A damaged data.ocx is kept aside under a name that says so, a new one gives the panel its
// modules (the friends tab first), and the user is told what was set aside.
TEST_F(ControllerTest, ADamagedLocalStoreIsSetAsideToldAndThePanelIsWhole) {
    const std::string damaged = std::string(8192, 'n') + "not a database";
    testing_support::writeFile(app.file("data.ocx"), damaged);
    const auto told = std::make_shared<QString>(); // the poller may outlive a failed test
    whenModal([told](QWidget* box) {
        *told = box->findChild<QLabel*>("label")->text();
        QMetaObject::invokeMethod(box, "onBtnOk");
    });
    SorvanIM* controller = start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !told->isEmpty(); }, testing_support::kHangDeadlineMs));
    EXPECT_EQ(*told, QStringLiteral("本地数据文件data.ocx已损坏,已另存为data.ocx.damaged,并新建了数据文件"
                                    "(桌面分组和面板模块恢复为默认)。"));
    EXPECT_EQ(testing_support::readFile(app.file("data.ocx.damaged")), damaged);
    ASSERT_NE(controller->qqDialog(), nullptr);
    QWidget* friends = controller->qqDialog()->getChildDlg()->page(eModuleFriends);
    ASSERT_NE(friends, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([friends] { return friends->isVisible(); }, testing_support::kHangDeadlineMs))
        << "the friends tab shows";
    EXPECT_TRUE(knowsBuddy(LiUid));
}

} // namespace
