/*
 * A common base for the group and room chat windows, built on ChatBaseDialog. The constructor
 * makes the head, name, introduction and notice labels. finishFrame then adds the tabs, the memo
 * title, the online line and the resize rules around the subclass's member area. showRecord fills
 * the texts from a TGroupInfo. appendMess puts incoming messages into the receive view.
 * runMemberMenu offers the actions for one member and returns the choice.
 */
#include "chat/MemberChatDialog.h"

#include "chat/ChatPageBridge.h"
#include "chat/ChatWebView.h"
#include "chat/QSkinTab.h"
#include "core/SessionInfo.h"
#include "drossel/MessageManage.h"
#include "vantor/QSkinButton.h"
#include "vantor/QSkinMenu.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {
const char* kBoxStyle =
    "background:rgb(255,255,255);border-width:1px;border-style:solid;border-color:rgb(220,220,220)";

// Every label made here is plain text, so names and notices from the server never render as
// markup.
QLabel* plainLabel(QWidget* parent, const QString& text, const QRect& geometry) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setGeometry(geometry);
    return label;
}
} // namespace

// Keeps an object name that is already set and otherwise uses a default.
MemberChatDialog::MemberChatDialog(QWidget* parent) : ChatBaseDialog(parent) {
    if (objectName().isEmpty())
        setObjectName("GroupChatDialog");
    resize(596, 530);
    setMinimumSize(400, 400);
    QFont font = this->font();
    // A list of families, so a CJK-capable face can be found on systems where the first one is
    // missing.
    font.setFamilies(
        {"Microsoft YaHei", "微软雅黑", "Noto Sans CJK SC", "WenQuanYi Micro Hei", "sans-serif"});
    setFont(font);

    m_labelNounce = plainLabel(this, QStringLiteral("暂无公告"), QRect(395, 68, 201, 193));
    m_labelNounce->setFrameShape(QFrame::NoFrame);
    m_labelNounce->setFrameShadow(QFrame::Plain);
    m_labelNounce->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_labelNounce->setWordWrap(true);
    m_labelNounce->setMargin(10);
    m_labelHead = plainLabel(this, QStringLiteral("头像"), QRect(10, 10, 40, 40));
    m_labelHead->setFrameShape(QFrame::NoFrame);
    m_labelHead->setAutoFillBackground(false);
    m_labelHead->setScaledContents(false);
    m_labelName = plainLabel(this, QStringLiteral("我的群组"), QRect(70, 10, 351, 16));
    m_labelIntroduction = plainLabel(this, QStringLiteral("(1000人群) 系统默认分类"), QRect(70, 34, 301, 16));

    showTitle(false);
    const QPixmap head("Skins/DefGroupHeadPic.jpg");
    // Scaled to 40x40 with the aspect kept, because the label's own scaling is off.
    if (!head.isNull())
        m_labelHead->setPixmap(head.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Must run after the base views and buttons exist: it copies m_recvView's geometry for the
// introduction page and registers the toolbar, send view and buttons for resizing. The tab bar
// switches between the receive view and the introduction page, which share one rectangle.
void MemberChatDialog::finishFrame(QWidget* memberArea, const QString& chatTab, const QString& introTab,
                                   const QString& memoTitleStyle) {
    m_tabBar = new QSkinTab(this);
    m_tabBar->setGeometry(10, 63, 300, 30);
    m_labelIntroPage = plainLabel(this, QString(), m_recvView->geometry());
    m_labelIntroPage->setStyleSheet("background-color:#ffffff;");
    m_labelIntroPage->setMargin(10);
    m_labelIntroPage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_labelIntroPage->setWordWrap(false);
    m_labelMemoTitle = new QLabel(this);
    m_labelMemoTitle->setScaledContents(true);
    m_labelMemoTitle->setGeometry(395, 260, 201, 33);
    m_labelOnline = plainLabel(this, QString(), QRect(400, 260, 121, 33));
    m_tabBar->addTab(m_recvView, chatTab, "Skins/chat.png");
    m_tabBar->addTab(m_labelIntroPage, introTab, "Skins/introduction.png");
    const QPixmap memo("Skins/MemoTitleBg.png");
    if (!memo.isNull())
        m_labelMemoTitle->setPixmap(memo);

    // create is called on this window before any control is registered with resizeHelper.
    resizeHelper.create(this);
    resizeHelper.addCtrl(m_toolStrip, false, true, true, false);
    resizeHelper.addCtrl(m_labelIntroPage, false, false, true, true);
    resizeHelper.addCtrl(m_btnSend, true, true, false, false);
    resizeHelper.addCtrl(m_btnClose, true, true, false, false);
    resizeHelper.addCtrl(memberArea, true, false, false, true);
    resizeHelper.addCtrl(m_labelMemoTitle, true, false, false, false);
    resizeHelper.addCtrl(m_labelOnline, true, false, false, false);
    resizeHelper.addCtrl(m_labelNounce, true, false, false, false);
    for (QWidget* w : {static_cast<QWidget*>(m_btnFace), static_cast<QWidget*>(m_btnImg),
                       static_cast<QWidget*>(m_btnScreen), static_cast<QWidget*>(m_btnRecord)})
        resizeHelper.addCtrl(w, false, true, false, false);
    resizeHelper.addCtrl(m_sendView, false, true, true, false);
    resizeHelper.addCtrl(m_recvView, false, false, true, true);

    m_labelNounce->setStyleSheet(kBoxStyle);
    memberArea->setStyleSheet(kBoxStyle);
    m_labelMemoTitle->setStyleSheet(memoTitleStyle);
    // Raised above the memo title picture, whose rectangle (395,260) overlaps the online line
    // (400,260).
    m_labelOnline->raise();
}

// A null record leaves everything unchanged. The group's name becomes both the window title and
// the name label.
void MemberChatDialog::showRecord(const TGroupInfo* record) {
    if (!record)
        return;
    const QString name = QString::fromStdU16String(record->name);
    BaseWindow::setWindowTitle(name);
    m_labelName->setText(name);
    m_labelIntroPage->setText(QString::fromStdU16String(record->intro));
    m_labelNounce->setText(QString::fromStdU16String(record->notice));
}

// With 3 of 12 members online it reads "群成员在线： 3/12".
void MemberChatDialog::updateOnlineCount() {
    m_labelOnline->setText(QStringLiteral("群成员在线： %1/%2").arg(memberOnlineCount()).arg(memberCount()));
}

// The head path comes from the member table, or from chatHeadPath when that has none. Backslashes
// become slashes for the web view, and the time is passed on as uint32_t.
void MemberChatDialog::appendMess(int time, int uid, const WCHAR* name, const WCHAR* text) {
    const QString html = fromChatMessageHtml(text);
    QString head = memberHeadPath(uid);
    if (head.isEmpty())
        head = chatHeadPath(uid);
    head.replace('\\', '/');
    // The member table's name where there is one: a sender cannot pose as another member.
    QString shown = memberName(uid);
    if (shown.isEmpty())
        shown = chatSenderName(uid, name ? QString::fromUtf16(name) : QString());
    else if (uid == SessionInfo::instance()->getUid())
        shown = chatSenderName(uid, shown);
    jsAddMsgLeft(m_recvView, uid, shown, head, html, static_cast<uint32_t>(time));
}

// The site URL plus the space page: for uid 7 this is <site>/home.php?mod=space&uid=7.
QString MemberChatDialog::profileUrl(int uid) const {
    return QStringLiteral("%1/home.php?mod=space&uid=%2").arg(SessionInfo::instance()->getSiteUrl()).arg(uid);
}

// Shows each item under its own id at 0,0 and returns what menu.pop returns.
int MemberChatDialog::popMenu(const QList<QPair<int, QString>>& items) {
    QSkinMenu menu(this);
    for (const auto& item : items)
        menu.addItem(item.first, item.second, QString());
    return menu.pop(0, 0);
}

// Posts kMsgAskChat through MessageManage with the uid as WPARAM and 1 as the last argument.
void MemberChatDialog::askChat(int uid) {
    MessageManage::inst()->send(kMsgAskChat, static_cast<WPARAM>(uid), 1);
}

// Uid 0 gives 0 and no menu. The user's own uid gets only the profile item; other uids also get
// the message item, and the remove item when withRemove is set. Remove is not carried out here;
// the caller gets the choice back.
int MemberChatDialog::runMemberMenu(int uid, bool withRemove) {
    if (uid == 0)
        return 0;
    const bool own = uid == SessionInfo::instance()->getUid();
    QList<QPair<int, QString>> items{{eMenuProfile, QStringLiteral("查看资料")}};
    if (!own)
        items.append({eMenuMessage, QStringLiteral("发送信息")});
    if (withRemove && !own)
        items.append({eMenuRemove, QStringLiteral("从本群中删除")});
    // The QPointer becomes null if this window is destroyed while popMenu runs.
    const QPointer<MemberChatDialog> alive(this);
    const int chosen = popMenu(items);
    // Packets may have closed the window while the menu ran.
    if (!alive)
        return 0;
    if (chosen == eMenuProfile)
        SessionInfo::openUrl(profileUrl(uid));
    else if (chosen == eMenuMessage)
        askChat(uid);
    return chosen;
}
