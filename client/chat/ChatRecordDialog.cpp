/*
 * A history window. load registers it with NetNotifyManage and asks for the record count; the
 * count answer sets the page size and count and jumps to the last page; each gotoPage clears the
 * web view and asks for that page, whose records then arrive one ePackChatMess at a time and are
 * added on the left. The window stays registered from load until it closes or is destroyed.
 */
#include "chat/ChatRecordDialog.h"

#include "chat/ChatMessageHtml.h"
#include "chat/ChatPageBridge.h"
#include "chat/ChatPictureStore.h"
#include "chat/ChatWebView.h"
#include "core/AccountWindows.h"
#include "drossel/NetNotifyManage.h"
#include "drossel/NetServiceG.h"
#include "drossel/protocol/Codec.h"
#include "drossel/protocol/Packets.h"
#include "vantor/QSkinButton.h"

#include <QCloseEvent>
#include <QLabel>

namespace {
QSkinButton* pageButton(QWidget* parent, const QRect& geometry, const QString& picture) {
    auto* button = new QSkinButton(parent);
    button->setGeometry(geometry);
    button->setImg(picture);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}
} // namespace

ChatRecordDialog::ChatRecordDialog(QWidget* parent) : BaseWindow(parent, false, QColor(80, 80, 80)) {
    AccountWindows::add(this);
    setObjectName("ChatRecordDialog");
    resize(366, 420);
    showTitle(false);
    BaseWindow::setWindowTitle(QStringLiteral("消息记录"));
    setBgFollowsSkin(true);
    setBg2("Skins/record/MsgLogBrowserBg.png");

    m_webView = new ChatWebView(this);
    m_webView->setObjectName("webView");
    m_webView->setGeometry(1, 50, 364, 341);
    m_webView->setContextMenuPolicy(Qt::NoContextMenu);
    m_webView->loadChatPage(":/res/recv.html");

    m_btnFirst = pageButton(this, QRect(180, 394, 20, 20), "Skins/record/MsgMgrFrame_FirstPage_texture.png");
    m_btnPre = pageButton(this, QRect(210, 394, 20, 20), "Skins/record/MsgMgrFrame_PrevPage_texture.png");
    // "1/1" stands until the first gotoPage writes the real numbers.
    m_pageLabel = new QLabel("1/1", this);
    m_pageLabel->setGeometry(240, 394, 50, 20);
    m_pageLabel->setAlignment(Qt::AlignCenter);
    m_btnNext = pageButton(this, QRect(290, 394, 20, 20), "Skins/record/MsgMgrFrame_NextPage_texture.png");
    m_btnLast = pageButton(this, QRect(320, 394, 20, 20), "Skins/record/MsgMgrFrame_LastPage_texture.png");

    connect(m_btnFirst, &QPushButton::clicked, this, &ChatRecordDialog::onBtnFirst);
    connect(m_btnPre, &QPushButton::clicked, this, &ChatRecordDialog::onBtnPre);
    connect(m_btnNext, &QPushButton::clicked, this, &ChatRecordDialog::onBtnNext);
    connect(m_btnLast, &QPushButton::clicked, this, &ChatRecordDialog::onBtnLast);
}

ChatRecordDialog::~ChatRecordDialog() {
    leave();
}

void ChatRecordDialog::leave() {
    NetNotifyManage::inst()->delDialog(this);
}

// A kind with no record command gives 0, which load and gotoPage take as nothing to ask for.
int ChatRecordDialog::countCommandFor(int kind) {
    switch (kind) {
    case eChatMessBuddy:
        return eCmdBuddyRecordCount;
    case eChatMessRoom:
        return eCmdRoomRecordCount;
    case eChatMessGroup:
        return eCmdGroupRecordCount;
    default:
        return 0;
    }
}

int ChatRecordDialog::pageCommandFor(int kind) {
    switch (kind) {
    case eChatMessBuddy:
        return eCmdBuddyRecordPage;
    case eChatMessRoom:
        return eCmdRoomRecordPage;
    case eChatMessGroup:
        return eCmdGroupRecordPage;
    default:
        return 0;
    }
}

void ChatRecordDialog::load() {
    // Registered before the request goes out, so the count answer has a window to reach;
    // m_countPending keeps gotoPage from re-registering until that answer comes.
    show();
    NetNotifyManage::inst()->addDialog(this);
    if (const int cmd = countCommandFor(m_chatType)) {
        m_countPending = true;
        NetServiceG::inst()->sendGetRecordCount(m_chatId, cmd, this);
    }
}

QString ChatRecordDialog::pageLabelText() const {
    return m_pageLabel->text();
}

void ChatRecordDialog::gotoPage(int page) {
    // The pane is cleared before asking, so only the new page's records show; the label reads back
    // the page MyPage holds rather than the argument.
    jsClear(m_webView);
    m_page.setCurPageNum(page);
    m_pageLabel->setText(QStringLiteral("%1/%2").arg(m_page.getCurPageNum()).arg(m_page.getPageCount()));
    const int cmd = pageCommandFor(m_chatType);
    if (!cmd)
        return;
    // Records carry no page: those of a page asked for earlier would land on this one. A new
    // registration gives the window a new handle, and answers to the old one are dropped (unless
    // the count is still to come, which must not be lost).
    if (!m_countPending && NetNotifyManage::inst()->handleOf(this)) {
        // Only a window that is already registered re-registers: when handleOf gives 0, as before
        // load, gotoPage registers nothing.
        NetNotifyManage::inst()->delDialog(this);
        NetNotifyManage::inst()->addDialog(this);
    }
    NetServiceG::inst()->sendGetChatMessRecord(m_chatId, 0, m_page.getCurPageNum(), cmd, this);
}

void ChatRecordDialog::onBtnFirst() {
    gotoPage(1);
}

void ChatRecordDialog::onBtnPre() {
    // Previous and next pass the neighbouring number as is; whatever bound applies is MyPage's.
    gotoPage(m_page.getCurPageNum() - 1);
}

void ChatRecordDialog::onBtnNext() {
    gotoPage(m_page.getCurPageNum() + 1);
}

void ChatRecordDialog::onBtnLast() {
    gotoPage(m_page.getPageCount());
}

void ChatRecordDialog::updateImg(int senderUid, const WCHAR* imgId, const WCHAR* path) {
    // A null id or path is dropped rather than turned into an empty string.
    if (imgId && path)
        jsUpdateImg(m_webView, senderUid, QString::fromUtf16(imgId), QString::fromUtf16(path));
}

// The pictures of a record that are on disk already show at once; the others keep the
// placeholder until their file arrives.
void ChatRecordDialog::showSavedPictures(int senderUid, const QString& html) {
    // Each id costs a scan of the sender's folder, once per distinct id in the record.
    for (const QString& imgId : chatPictureIds(html)) {
        const QString path = savedChatPicture(senderUid, imgId);
        if (!path.isEmpty())
            jsUpdateImg(m_webView, senderUid, imgId, path);
    }
}

void ChatRecordDialog::net_notify_resp(NetData* packet) {
    if (!packet)
        return;
    switch (packet->type) {
    case drossel::ePackGroupRecordCount:
    case drossel::ePackBuddyRecordCount:
    case drossel::ePackRoomRecordCount: {
        const auto* p = packet->as<drossel::PackRecordCount>();
        if (!p)
            return;
        // Cleared before gotoPage, so that this first page request re-registers the window and
        // drops record answers to the old handle.
        m_countPending = false;
        // A page size that cannot be one keeps the size in use, so the pages asked for are
        // the server's pages.
        if (p->pageSize >= 1)
            m_page.setPageSize(p->pageSize);
        // A negative count is taken as 0 records.
        m_page.setRecordCount(std::max(p->count, 0));
        gotoPage(m_page.getPageCount());
        return;
    }
    case drossel::ePackChatMess: {
        const auto* p = packet->as<drossel::PackChatMess>();
        if (!p)
            return;
        const QString name = QString::fromStdU16String(std::u16string(drossel::textOf(p->senderName)));
        // The HTML goes through fromChatMessageHtml first; chatPictureIds reads that rewritten
        // form, where ids are UUIDs.
        const QString html =
            fromChatMessageHtml(QString::fromStdU16String(std::u16string(drossel::textOf(p->html))));
        jsAddMsgLeft(m_webView, p->senderUid, chatSenderName(p->senderUid, name), chatHeadPath(p->senderUid),
                     html, static_cast<uint32_t>(p->time));
        // Runs after the message is added, so the pictures it fills in are already in the page.
        showSavedPictures(p->senderUid, html);
        return;
    }
    default:
        return;
    }
}

void ChatRecordDialog::closeEvent(QCloseEvent* event) {
    // Unregistering on close stops answers reaching a hidden window; the destructor does it again
    // for a window destroyed without closing.
    leave();
    BaseWindow::closeEvent(event);
}
