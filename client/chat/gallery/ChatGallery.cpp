// Shows a buddy chat with a dozen messages, the emoticon picker open and a record window.
//   chat_gallery <picture for the conversation> [picker]
#include "chat/BuddyChatDailog.h"
#include "chat/ChatMessageHtml.h"
#include "chat/ChatPageBridge.h"
#include "chat/ChatRecordDialog.h"
#include "chat/ChatWebView.h"
#include "chat/QFaceDialog.h"
#include "core/PlatformQt.h"
#include "core/SessionInfo.h"
#include "drossel/InfoManage.h"
#include "drossel/protocol/Codec.h"
#include "drossel/protocol/Packets.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QTimer>

namespace {

// Builds an emoticon tag (ntype 0) for a file in the app folder's Face directory, with the same
// double-click handler that the page's own tags carry.
QString face(const QString& name) {
    return QString("<img src=\"%1\" ntype=\"0\" ondblclick=\"onclickImg(this)\">")
        .arg(chatFileUrl(chatAppFolder() + "/Face/" + name));
}

// Feeds a record dialog one chat message the way the network would: a packet whose payload is laid
// out as PackChatMess, handed straight to net_notify_resp.
void recordPacket(ChatRecordDialog* dlg, int uid, const std::u16string& name, const QString& html,
                  qint64 time) {
    // The packet is sized to exactly one PackChatMess, so the cast below covers its whole buffer.
    NetData packet(drossel::ePackChatMess, sizeof(drossel::PackChatMess));
    auto* p = reinterpret_cast<drossel::PackChatMess*>(packet.data);
    p->senderUid = uid;
    drossel::putText(p->senderName, name);
    drossel::putText(p->html, html.toStdU16String());
    p->time = time;
    dlg->net_notify_resp(&packet);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Both the working directory and the chat app folder point at the assets, so relative skin
    // paths and the Face URLs built by face() resolve to the same files.
    QDir::setCurrent(CHAT_ASSETS_DIR);
    setChatAppFolder(CHAT_ASSETS_DIR);
    // The optional picture replaces the placeholder of the peer's photo message; without it the
    // placeholder stays on screen. fromLocal8Bit reads the path in the system's own encoding.
    const QString picture = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const bool picker = argc > 2 && QString(argv[2]) == "picker";

    SessionInfo* session = SessionInfo::instance();
    // Uid 1 is the own account: the right-hand messages and the alice records below use it.
    session->setUid(1);
    session->setUsername("alice");
    session->setOnline(true);
    const QString head = QString(CHAT_ASSETS_DIR) + "/Skins/DefBuddyHeadPic.png";
    // Buddy 2 is the partner whose chat is opened below; its signature carries markup, so the
    // window shows how such text is drawn.
    BuddyInfoManage::inst()->addBuddy(2, u"小鲍 Bob", 1, u"", u"今天也要<b>好好</b>学习", 0, wide(head), u"",
                                      u"");

    auto* chat = new BuddyChatDailog();
    chat->setChatId(2);
    chat->move(40, 30);
    chat->resize(534, 760);
    chat->show();

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Runs 600 ms after app.exec() starts the event loop, when the window is already shown, so the
    // messages go into a live page.
    QTimer::singleShot(600, [=] {
        auto left = [&](const QString& html, int ago) {
            // Peer messages from uid 2, dated ago seconds before now; 600, for example, puts the
            // first one ten minutes back.
            chat->appendMess(static_cast<int>(now - ago), 2, u"bob", wide(html));
        };
        auto right = [&](const QString& html) {
            // Own messages pass through ownChatMessageHtml and go straight onto the right side of
            // the receive page.
            jsAddMsgRight(chat->recvView(), 1, ownChatMessageHtml(html), head);
        };
        left("Hi Alice! 周末有空吗？" + face("01_smile.png"), 600);
        right("有空呀 " + face("02_laugh.png") + " 去哪儿？");
        left("去西湖走走，顺便拍照 📷", 560);
        right("好主意！Let's meet at 9 at the station.");
        left(face("04_love.png") + face("04_love.png") + " 太好了", 500);
        left("<b>记得带伞</b>，天气预报说下午<i>可能有雨</i>。", 300);
        right("OK 👍 我带两把。");
        left("<font color=\"#d03030\">别迟到哦</font> " + face("06_tongue.png"), 120);
        right("保证准时 " + face("17_rose.png"));
        const QString id = "{0f8fad5b-d9cb-469f-a165-70867728950e}";
        // A picture message as it arrives from a peer: a placeholder image with an id that
        // updateImg can later swap for the real file.
        left(QString("上次拍的照片：<br><img src=\"file:////x/Skins//NotReach.gif\" ntype=\"1\" id=\"%1\" "
                     "ondblclick=\"onclickImg(this)\">")
                 .arg(id),
             450);
        if (!picture.isEmpty())
            chat->updateImg(2, wide(id), wide(picture));
        // Forty W's in a row make one unbroken word that the bubble has to hold.
        right("拍得真好看 " + face("05_cool.png") + "<div>第二行</div><div>第三行：" + QString(40, 'W') +
              "</div>");
        if (!picture.isEmpty())
            right(QString("<img src=\"%1\" ntype=\"1\">").arg(chatFileUrl(picture)));
        left("See you tomorrow! 明天见 " + face("03_wink.png"), 30);
        // Scrolls the conversation to its end and types into the send pane, so both panes show
        // content.
        jsRun(chat->recvView(), "window.scrollTo(0,document.body.scrollHeight)");
        jsRun(chat->sendView(), "document.execCommand('insertText', false, '正在输入… typing')");
        if (picker)
            chat->onBtnFace();

        auto* records = new ChatRecordDialog();
        records->setChatType(eChatMessBuddy);
        records->setChatId(2);
        records->move(700, 60);
        records->show();
        // Announces 23 records at 10 per page before any record arrives.
        NetData count(drossel::ePackBuddyRecordCount, sizeof(drossel::PackRecordCount));
        auto* c = reinterpret_cast<drossel::PackRecordCount*>(count.data);
        c->count = 23;
        c->pageSize = 10;
        records->net_notify_resp(&count);
        const char* texts[] = {"周末有空吗？", "有空呀，去哪儿？", "去西湖走走", "Let's meet at 9."};
        // Three record packets alternate bob (i = 0 and 2) and alice (i = 1), dated one day and
        // ten minutes back plus a minute each: now-87000, now-86940 and now-86880.
        for (int i = 0; i < 3; ++i)
            recordPacket(records, i % 2 ? 1 : 2, i % 2 ? u"alice" : u"bob",
                         QString::fromUtf8(texts[i]) + (i == 0 ? face("01_smile.png") : QString()),
                         now - 86400 - 600 + i * 60);
    });
    return app.exec();
}
