/*
 * Builds the one-to-one chat window on top of ChatBaseDialog's panes and tool buttons. It adds a
 * header (head picture, name, signature, two forum-link buttons) and a column of two forum
 * advertisement views, and registers each child with the resize helper. setChatId stores the buddy
 * id and fills the header from BuddyInfoManage. The link URLs, appendMess and closeEvent all read
 * that id, so setChatId has to come first. Incoming messages go to the left side of the receive
 * pane, and closing the window removes it from BuddyDlgManage.
 */
#include "chat/BuddyChatDailog.h"

#include "chat/ChatBaseManage.h"
#include "chat/ChatMessageHtml.h"
#include "chat/ChatPageBridge.h"
#include "chat/ChatWebView.h"
#include "core/SessionInfo.h"
#include "drossel/InfoManage.h"
#include "vantor/QSkinButton.h"
#include "vantor/QSkinWebView.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

namespace {
// The button is parented to the given widget, which owns it; it shows an icon with black text and
// a pointing-hand cursor.
QSkinButton* headerButton(QWidget* parent, const QRect& geometry, const QString& text,
                          const QString& picture) {
    auto* button = new QSkinButton(parent);
    button->setBtnStyle(QSkinButton::IconTextStyle);
    button->setGeometry(geometry);
    button->setText(text);
    button->setImg(picture);
    button->setTextCol(Qt::black);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}
} // namespace

BuddyChatDailog::BuddyChatDailog(QWidget* parent) : ChatBaseDialog(parent) {
    resize(534, 536);
    showTitle(false);
    setChatType(eChatMessBuddy);
    setBg("Skins/bg_buddy_chat.png");

    m_labelHead = new QLabel(this);
    m_labelHead->setGeometry(5, 5, 80, 80);
    m_labelHead->setScaledContents(true);
    // If the default picture cannot be loaded, the label stays empty until setChatId finds a
    // loadable head.
    const QPixmap head("Skins/DefGroupHeadPic.jpg");
    if (!head.isNull())
        m_labelHead->setPixmap(head);
    m_labelName = new QLabel(QStringLiteral("用户名"), this);
    m_labelName->setGeometry(100, 5, 300, 30);
    // Plain text, so a name containing markup is shown as typed.
    m_labelName->setTextFormat(Qt::PlainText);
    QFont font = m_labelName->font();
    font.setPointSize(12);
    m_labelName->setFont(font);
    m_labelName->setStyleSheet("color: black;");
    m_labelSign = new QLabel(this);
    m_labelSign->setGeometry(100, 35, 300, 30);
    m_labelSign->setStyleSheet("color: rgb(100, 100, 100);");
    // Rich text, because setChatId fills it with signature HTML that has passed the message
    // filter.
    m_labelSign->setTextFormat(Qt::RichText);

    m_btnInfo = headerButton(this, QRect(95, 60, 100, 30), QStringLiteral("个人资料"), "Skins/mb_info.png");
    m_btnThread = headerButton(this, QRect(205, 60, 100, 30), QStringLiteral("查看帖子"), "Skins/chat.png");
    connect(m_btnInfo, &QPushButton::clicked, this, &BuddyChatDailog::onBtnInfo);
    connect(m_btnThread, &QPushButton::clicked, this, &BuddyChatDailog::onBtnThread);

    m_ad1 = new QSkinWebView(this);
    m_ad1->setGeometry(395, 93, 139, 300);
    m_ad2 = new QSkinWebView(this);
    m_ad2->setGeometry(395, 393, 139, 125);
    const QString site = SessionInfo::instance()->getSiteUrl();
    // Only an http or https site gets advertisement requests.
    if (site.startsWith("http://") || site.startsWith("https://")) {
        // Asked for once the window is up: the window and its messages come first.
        QTimer::singleShot(0, this, [this, site] {
            m_ad1->setUrl(
                QStringLiteral("%1/plugin.php?id=quol:ad_show&ad_name=%2").arg(site, "buddy_chat_ad1"));
            m_ad2->setUrl(
                QStringLiteral("%1/plugin.php?id=quol:ad_show&ad_name=%2").arg(site, "buddy_chat_ad2"));
        });
    } else {
        m_ad1->hide(); // no forum to ask: the column stays plain
        m_ad2->hide();
    }

    resizeHelper.create(this);
    // The four tool buttons share one set of flags; the receive view is the only control
    // registered with the fourth flag set.
    for (QWidget* w : {static_cast<QWidget*>(m_btnFace), static_cast<QWidget*>(m_btnImg),
                       static_cast<QWidget*>(m_btnScreen), static_cast<QWidget*>(m_btnRecord)})
        resizeHelper.addCtrl(w, false, true, false, false);
    resizeHelper.addCtrl(m_toolStrip, false, true, true, false);
    resizeHelper.addCtrl(m_sendView, false, true, true, false);
    resizeHelper.addCtrl(m_btnSend, true, true, false, false);
    resizeHelper.addCtrl(m_btnClose, true, true, false, false);
    resizeHelper.addCtrl(m_ad1, true, false, false, false);
    resizeHelper.addCtrl(m_ad2, true, false, false, false);
    resizeHelper.addCtrl(m_recvView, false, false, true, true);
}

void BuddyChatDailog::setChatId(int uid) {
    // Stored before the lookup, so the URLs and closeEvent use this id even when no buddy
    // information exists and the header keeps its defaults.
    m_chatId = uid;
    const BUDDY_INFO* buddy = BuddyInfoManage::inst()->getInfo(uid);
    if (!buddy)
        return;
    // Backslashes in the stored path become forward slashes, e.g. "Head\7.jpg" becomes
    // "Head/7.jpg".
    const QString head = QString::fromStdU16String(buddy->headpath).replace('\\', '/');
    const QString name = QString::fromStdU16String(buddy->username);
    setWindowIcon(QIcon(head));
    BaseWindow::setWindowTitle(name);
    m_labelName->setText(name);
    // The signature is a peer's HTML: it passes the same allow-list as a message.
    m_labelSign->setText(fromChatMessageHtml(QString::fromStdU16String(buddy->sightml)));
    // The default head stays in place unless this picture loads.
    const QPixmap picture(head);
    if (!picture.isNull())
        m_labelHead->setPixmap(picture);
}

void BuddyChatDailog::appendMess(int time, int uid, const WCHAR* name, const WCHAR* text) {
    // The head is always the buddy's (m_chatId), whatever uid sent the message.
    const QString html = fromChatMessageHtml(text);
    const QString head = chatHeadPath(m_chatId);
    // A null name becomes an empty string; chatSenderName then chooses the shown name from the uid
    // and this string.
    const QString delivered = name ? QString::fromUtf16(name) : QString();
    jsAddMsgLeft(m_recvView, uid, chatSenderName(uid, delivered), head, html, static_cast<uint32_t>(time));
}

QString BuddyChatDailog::profileUrl() const {
    return QStringLiteral("%1/home.php?mod=space&uid=%2&do=profile")
        .arg(SessionInfo::instance()->getSiteUrl())
        .arg(m_chatId);
}

QString BuddyChatDailog::threadsUrl() const {
    return QStringLiteral("%1/home.php?mod=space&uid=%2&do=thread&view=me&from=space")
        .arg(SessionInfo::instance()->getSiteUrl())
        .arg(m_chatId);
}

void BuddyChatDailog::onBtnInfo() {
    SessionInfo::openUrl(profileUrl());
}

void BuddyChatDailog::onBtnThread() {
    SessionInfo::openUrl(threadsUrl());
}

void BuddyChatDailog::closeEvent(QCloseEvent* event) {
    // The window leaves the manager's list before the base close handling runs.
    BuddyDlgManage::instance()->removeDlg(m_chatId, this);
    ChatBaseDialog::closeEvent(event);
}
