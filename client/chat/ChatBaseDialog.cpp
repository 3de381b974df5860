/*
 * Base of the chat windows. It holds a receive page and a send page; both pages reach the window
 * only through the ChatPageScript object registered as qt_win_obj. Sending starts in the send page
 * and comes back through onJsSend. That path checks the user is online, drops pictures that may
 * not go with the message, converts the HTML and checks its limits. It then sends the packet and
 * the pictures, shows the own message, and records it by connection number so that showRefused can
 * mark it unsent and put its text back. That record is one static map shared by all windows.
 * Screen capture and picture viewing run as sibling programs, one QProcess of each per window.
 */
#include "chat/ChatBaseDialog.h"

#include "chat/ChatPageBridge.h"
#include "chat/ChatPageScript.h"
#include "chat/ChatPictureStore.h"
#include "chat/ChatRecordDialog.h"
#include "chat/ChatWebView.h"
#include "chat/QFaceDialog.h"
#include "core/MemoryRelease.h"
#include "core/PlatformQt.h"
#include "core/QSkinMessageBox.h"
#include "core/SessionInfo.h"
#include "drossel/InfoManage.h"
#include "drossel/NetFile.h"
#include "drossel/NetServiceG.h"
#include "drossel/protocol/Packets.h"
#include "vantor/QSkinButton.h"
#include "vantor/QSkinMenu.h"
#include "win32/Paths.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QUndoStack>
#include <QUuid>
#include <QWebFrame>

#include <map>

namespace {

// The own messages sent on the chat connection, by their number on it, until the server could
// be refusing them no more (GUI thread). A new connection numbers from 1 again.
struct SentMessage {
    // Becomes null when the window is destroyed, so showRefused then does nothing for this entry.
    QPointer<ChatBaseDialog> window;
    QString msgId;
    QString shown; // the send pane's HTML, to put back
};
constexpr std::size_t kSentRemembered = 256;

std::map<int, SentMessage>& sentMessages() {
    static std::map<int, SentMessage> sent;
    return sent;
}

// Number 0 is not remembered. Number 1 starts a new connection and clears the entries left from
// the old one. Above 256 entries the lowest numbers go first: storing 257 drops 1.
void rememberSent(int number, SentMessage message) {
    auto& sent = sentMessages();
    if (number == 0)
        return;
    if (number == 1)
        sent.clear(); // numbers of an earlier connection
    sent[number] = std::move(message);
    while (sent.size() > kSentRemembered)
        sent.erase(sent.begin());
}

// Counted in UTF-16 units of the converted message text.
constexpr int kMaxMessageUnits = 8182;
constexpr int kMaxPictures = 4;

QSkinButton* toolButton(QWidget* parent, const QRect& geometry, const QString& picture) {
    auto* button = new QSkinButton(parent);
    button->setGeometry(geometry);
    button->setImg(picture);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The program with this base name, in its platform form, in the chat application folder.
QString siblingProgram(const char* base) {
    return chatAppFolder() + "/" + QString::fromStdString(platform::executableName(base));
}

// Only a picture goes on the picture channel, under the extension it travels and is kept with:
// its name's when that is a picture extension, else its format's (a picture named without
// one). Empty for anything else: a key, a device that never ends, a desktop entry.
QString sentPictureExtension(const QString& path) {
    const QFileInfo info(path);
    QImageReader reader(path);
    // Anything that is not a regular file, or that the image reader cannot read, yields no
    // extension.
    if (!info.isFile() || !reader.canRead())
        return {};
    const QString named = '.' + info.suffix();
    // "a.png" gives ".png" from its name. "shot" with PNG content has the name extension "." and
    // falls through to the reader's format.
    if (isChatPictureExtension(named))
        return named;
    const QString format = '.' + QString::fromLatin1(reader.format());
    return isChatPictureExtension(format) ? format : QString();
}

// Where the picture dialog opens: the user's picture folder, else the home folder. A folder
// that is not there would land in the dialog's file-name box as a name.
QString pictureFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
}

} // namespace

ChatBaseDialog::ChatBaseDialog(QWidget* parent) : BaseWindow(parent, true, QColor(80, 80, 80)) {
    resizeEnable(true);
    setBgFollowsSkin(true); // the header the background draws

    m_btnSend = new QPushButton(QStringLiteral("发送"), this);
    m_btnSend->setObjectName("btnNormal");
    m_btnSend->setGeometry(310, 500, 64, 25);
    m_btnSend->setFocusPolicy(Qt::NoFocus);
    m_btnClose = new QPushButton(QStringLiteral("关闭"), this);
    m_btnClose->setObjectName("btnNormal");
    m_btnClose->setGeometry(240, 500, 64, 25);

    m_recvView = new ChatWebView(this);
    m_recvView->setGeometry(0, 93, 395, 265);
    m_recvView->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_toolStrip = new QLabel(this);
    m_toolStrip->setGeometry(0, 358, 395, 32);
    m_toolStrip->setScaledContents(true);
    m_sendView = new ChatWebView(this);
    m_sendView->setGeometry(0, 390, 395, 102);
    // The filters catch Ctrl+Enter in the send pane and the right-click menu in the receive pane.
    m_recvView->installEventFilter(this);
    m_sendView->installEventFilter(this);

    // The pages see only the page object, registered again whenever a page clears its window
    // object.
    for (ChatWebView* view : {m_recvView, m_sendView}) {
        QWebFrame* frame = view->page()->mainFrame();
        connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this,
                [this, frame] { frame->addToJavaScriptWindowObject("qt_win_obj", pageScript()); });
    }
    m_recvView->loadChatPage(":/res/recv.html");
    m_sendView->loadChatPage(":/res/send.html");

    m_btnFace = toolButton(this, QRect(10, 364, 22, 22), "Skins/aio_quickbar_face.png");
    m_btnImg = toolButton(this, QRect(40, 364, 22, 22), "Skins/aio_quickbar_sendpic.png");
    m_btnScreen = toolButton(this, QRect(70, 364, 22, 22), "Skins/aio_quickbar_cut.png");
    m_btnRecord = toolButton(this, QRect(100, 364, 22, 22), "Skins/record.png");
    m_btnFace->setToolTip(QStringLiteral("表情"));
    m_btnImg->setToolTip(QStringLiteral("发送图片"));
    m_btnScreen->setToolTip(QStringLiteral("屏幕截图"));
    m_btnRecord->setToolTip(QStringLiteral("消息记录"));
    const QPixmap strip("Skins/mid_tool_bg.png");
    if (!strip.isNull())
        m_toolStrip->setPixmap(strip);

    connect(m_btnImg, &QPushButton::clicked, this, &ChatBaseDialog::onBtnImg);
    connect(m_btnFace, &QPushButton::clicked, this, &ChatBaseDialog::onBtnFace);
    connect(m_btnScreen, &QPushButton::clicked, this, &ChatBaseDialog::onBtnScreen);
    connect(m_btnRecord, &QPushButton::clicked, this, &ChatBaseDialog::onBtnRecord);
    connect(m_btnSend, &QPushButton::clicked, this, &ChatBaseDialog::onBtnSend);
    connect(m_btnClose, &QPushButton::clicked, this, &BaseWindow::onCloseWin);

    // Starts with an empty send pane and the caret placed in it.
    jsClear(m_sendView);
    sendLeftClick(m_sendView);
}

ChatBaseDialog::~ChatBaseDialog() {
    releaseMemorySoon(); // four pages went with the window
}

// Made on first use with this window as parent; every later call returns the same object.
ChatPageScript* ChatBaseDialog::pageScript() {
    if (!m_pageScript)
        m_pageScript = new ChatPageScript(this);
    return m_pageScript;
}

qint64 ChatBaseDialog::maxPictureBytes() {
    return drossel::kMaxPictureBytes;
}

// A null id or path is ignored.
void ChatBaseDialog::updateImg(int senderUid, const WCHAR* imgId, const WCHAR* path) {
    if (!imgId || !path)
        return;
    jsUpdateImg(m_recvView, senderUid, QString::fromUtf16(imgId), QString::fromUtf16(path));
    // A visible record window shows the same picture update.
    if (m_recordDlg && m_recordDlg->isVisible())
        m_recordDlg->updateImg(senderUid, imgId, path);
}

void ChatBaseDialog::showSkipped(int count) {
    jsAddGap(m_recvView, count);
}

void ChatBaseDialog::showInfo(const QString& text) {
    QSkinMessageBox::showModal(text, eMessageBoxNotice);
}

void ChatBaseDialog::onBtnSend() {
    jsRun(m_sendView, "send()"); // the own message takes the receive pane to its end
    // The caret goes back into the send pane; a message sent left it there already.
    if (focusWidget() != m_sendView)
        sendLeftClick(m_sendView);
}

void ChatBaseDialog::onJsSend(const QString& html) {
    // Offline: only a notice is shown, and the typed message stays in the send pane.
    if (!SessionInfo::instance()->isOnline()) {
        showInfo(QStringLiteral("您已处于离线状态，无法发送消息，请上线后再尝试"));
        return;
    }
    // Picture paths that mayGoWithMessage rejects are dropped from the HTML that is sent, shown
    // and kept.
    const QString kept =
        withPicturesThatMayGo(html, [this](const QString& path) { return mayGoWithMessage(path); });
    QList<ChatImgUpload> uploads;
    const QString message = toChatMessageHtml(kept, uploads);
    // Blankness is judged on the edited HTML, the limits on the converted wire text and its
    // uploads; either failure leaves the pane untouched.
    if (isBlankMessage(kept) || !checkSendable(message, uploads))
        return;
    // One id ties together the packet, its pictures, the shown bubble and a later refusal.
    const QString msgId = QUuid::createUuid().toString();
    QHash<QString, QString> keptCopies;
    const int number = sendMessage(message, uploads, msgId, keptCopies);
    // keptCopies maps each sent picture's path to the copy saved for the records.
    showOwnMessage(kept, keptCopies, msgId);
    // The edited HTML is what a refusal puts back into the send pane.
    rememberSent(number, SentMessage{this, msgId, kept});
    jsClear(m_sendView);
    // The allow-list of inserted pictures starts empty for the next message.
    m_insertedPictures.clear();
    // What was typed is gone with the message: its editing steps would only pile up.
    m_sendView->page()->undoStack()->clear();
    jsSetFocus(m_sendView);
}

bool ChatBaseDialog::isBlankMessage(const QString& html) {
    // "  <br> " trims to "<br>" and counts as blank; "&nbsp;&nbsp;" does not.
    const QString blank = html.trimmed();
    return blank.isEmpty() || blank == "&nbsp;" || blank == "<br>";
}

bool ChatBaseDialog::checkSendable(const QString& message, const QList<ChatImgUpload>& uploads) {
    // The room of the message is checked on the text as it is sent.
    if (message.length() > kMaxMessageUnits) {
        showInfo(QStringLiteral("你输入的消息过长,请分段发送!"));
        return false;
    }
    if (uploads.size() > kMaxPictures) {
        showInfo(QStringLiteral("自定义图片每次最多发送%1张").arg(kMaxPictures));
        return false;
    }
    for (const auto& upload : uploads) {
        if (QFileInfo(upload.path).size() > maxPictureBytes()) {
            // The size is shown in whole megabytes (maxPictureBytes / 1048576, integer division).
            showInfo(QStringLiteral("图片过大,每张图片最多%1MB: %2")
                         .arg(maxPictureBytes() / (1024 * 1024))
                         .arg(QFileInfo(upload.path).fileName()));
            return false;
        }
    }
    return true;
}

QString ChatBaseDialog::onJsPaste(const QString& html) const {
    // Pasted HTML goes through the same picture rule as sending.
    return pastedChatHtml(html, [this](const QString& path) { return mayGoWithMessage(path); });
}

bool ChatBaseDialog::mayGoWithMessage(const QString& path) const {
    // A picture may go if it was inserted into this message, is a kept chat picture, or lies in
    // the application's Face folder.
    return m_insertedPictures.contains(path) || isKeptChatPicture(path) ||
           liesInside(path, chatAppFolder() + "/Face");
}

void ChatBaseDialog::showOwnMessage(const QString& html, const QHash<QString, QString>& keptCopies,
                                    const QString& msgId) {
    jsAddMsgRight(m_recvView, ownChatMessageHtml(html, keptCopies),
                  chatHeadPath(SessionInfo::instance()->getUid()), msgId);
}

bool ChatBaseDialog::showRefused(int number) {
    // Static: the refusal carries only the connection number, so any window's message can be
    // found. The entry is erased, so a second refusal with the same number returns false.
    const auto sent = sentMessages().find(number);
    if (sent == sentMessages().end() || !sent->second.window)
        return false;
    ChatBaseDialog* window = sent->second.window;
    jsMarkUnsent(window->m_recvView, sent->second.msgId);
    jsPutBack(window->m_sendView, sent->second.shown);
    sentMessages().erase(sent);
    return true;
}

int ChatBaseDialog::sendMessage(const QString& message, const QList<ChatImgUpload>& uploads,
                                const QString& msgId, QHash<QString, QString>& keptCopies) {
    const SessionInfo* session = SessionInfo::instance();
    NetParamChatMess param;
    param.ownUid = session->getUid();
    param.ownName = session->getUsername().toStdU16String();
    param.peerId = m_chatId;
    param.message = message.toStdU16String();
    // Seconds since the epoch.
    param.time = QDateTime::currentSecsSinceEpoch();
    // The count is of the files that follow: the server hands a message's pictures on only when
    // all it announced have come, so one that cannot be read would hold back the others.
    QList<ChatImgUpload> files;
    for (const auto& upload : uploads)
        if (!sentPictureExtension(upload.path).isEmpty())
            files << upload;
    // E.g. three uploads with one unreadable: picCount 2, and only those two are sent below.
    param.picCount = files.size();
    param.msgId = msgId.toStdU16String();
    param.kind = m_chatType;
    // The packet goes before its pictures; the number returned is what rememberSent keys on.
    const int number = NetServiceG::inst()->sendPackChatMess(&param);

    // Taken by value so the copy can carry the message id.
    for (ChatImgUpload upload : files) {
        upload.msgUuid = msgId;
        const QString copy = sendImage(upload, m_chatType);
        if (!copy.isEmpty())
            keptCopies.insert(upload.path, copy);
    }
    return number;
}

QString ChatBaseDialog::sendImage(const ChatImgUpload& upload, int kind) {
    const QString ext = sentPictureExtension(upload.path);
    if (ext.isEmpty())
        return {};
    QFile file(upload.path);
    // The size is checked before the file is opened, so an oversized file is never read.
    if (file.size() > maxPictureBytes() || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return {};
    const SessionInfo* session = SessionInfo::instance();
    // Kept like a received one, so that the sender's records show it too.
    const QString copy =
        saveChatPicture(session->getUid(), upload.imgId, ext, bytes.constData(), bytes.size());
    // The bytes are copied into a raw buffer handed to qt_sendPackImg; this function keeps no
    // pointer to it and does not free it.
    char* buffer = new char[static_cast<std::size_t>(bytes.size())];
    std::copy(bytes.begin(), bytes.end(), buffer);
    NetFileSendG::inst()->qt_sendPackImg(wide(upload.imgId), wide(upload.msgUuid), 0, wide(ext),
                                         wide(upload.path), session->getUid(), m_chatId, buffer, bytes.size(),
                                         kind);
    return copy;
}

void ChatBaseDialog::onBtnImg() {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("选择图片"), pictureFolder(),
                                     QStringLiteral("图片文件 (*.jpg *.jpeg *.png *.gif);;所有文件 (*)"));
    // A cancelled dialog returns an empty path and nothing is inserted.
    if (!path.isEmpty())
        insertPicture(path);
}

void ChatBaseDialog::insertPicture(const QString& path) {
    // Recording the path is what lets mayGoWithMessage accept it when the message is sent.
    m_insertedPictures.insert(path);
    jsInsertImg(m_sendView, path);
}

void ChatBaseDialog::onBtnFace() {
    if (!m_faceDlg) { // made when first asked for: most chats never open it
        m_faceDlg = new QFaceDialog(this);
        connect(m_faceDlg, &QFaceDialog::faceClicked, this, &ChatBaseDialog::faceSel);
    }
    // A second click hides the open face window.
    if (m_faceDlg->isVisible()) {
        m_faceDlg->hide();
        return;
    }
    const QPoint at = m_btnFace->mapToGlobal(QPoint(0, 0));
    // Placed above the face button and 20 pixels left of it: top = button top - window height.
    m_faceDlg->move(at.x() - 20, at.y() - m_faceDlg->height());
    m_faceDlg->show();
    m_faceDlg->activateWindow();
}

void ChatBaseDialog::faceSel(QString path) {
    // Focus returns to the send pane and its frame before the face picture is inserted at the
    // caret.
    jsSetFocus(m_sendView);
    activateWindow();
    m_sendView->page()->mainFrame()->setFocus();
    m_insertedPictures.insert(path);
    jsRun(m_sendView, scriptCall("insertImg('%1',0,0)", {chatFileUrl(path).mid(8)}));
}

QString ChatBaseDialog::captureFolder() {
    return SessionInfo::getImPath() + "/capture";
}

void ChatBaseDialog::onBtnScreen() {
    // The process and its finished handler are created once and reused for later captures.
    if (m_capture && m_capture->state() != QProcess::NotRunning)
        return; // one capture at a time
    const QString folder = captureFolder();
    QDir().mkpath(folder);
    if (!m_capture) {
        m_capture = new QProcess(this);
        m_capture->setProcessChannelMode(QProcess::SeparateChannels);
        connect(m_capture, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                [this](int code, QProcess::ExitStatus status) {
                    // Only the first line of standard output is used, and only after a normal exit
                    // with code 0.
                    const QString answer = QString::fromLocal8Bit(m_capture->readAllStandardOutput());
                    if (status == QProcess::NormalExit && code == 0)
                        insertCapture(answer.section('\n', 0, 0).trimmed());
                });
    }
    // The answer comes from this child alone, on its standard output.
    m_capture->start(siblingProgram("Glimmet"), {folder, "0"});
}

void ChatBaseDialog::insertCapture(const QString& path) {
    QString local = path;
    // E.g. "C:\im\capture\a.png" becomes "C:/im/capture/a.png" before the folder check.
    local.replace('\\', '/');
    // Only a regular, readable picture file inside the capture folder is inserted.
    if (local.isEmpty() || !liesInside(local, captureFolder()) || !QFileInfo(local).isFile() ||
        !QImageReader(local).canRead())
        return;
    insertPicture(local);
}

QString ChatBaseDialog::viewablePath(const QString& src) {
    const QString path = src.contains("file:///") ? chatLocalPathOf(src) : src;
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return QString();
    // Only files under the application folder or the IM folder are opened; the canonical path is
    // returned.
    for (const QString& root : {chatAppFolder(), SessionInfo::getImPath()})
        if (liesInside(path, root))
            return QFileInfo(path).canonicalFilePath();
    return QString();
}

void ChatBaseDialog::onJsClickImg(const QString& src) {
    const QString path = viewablePath(src);
    if (path.isEmpty())
        return;
    // One viewer at a time: a running one is terminated and given up to a second to end.
    if (m_viewer && m_viewer->state() != QProcess::NotRunning) {
        m_viewer->terminate();
        m_viewer->waitForFinished(1000);
    }
    if (!m_viewer)
        m_viewer = new QProcess(this);
    m_viewer->start(siblingProgram("Pictaro"), {path}); // one argument, no shell
}

qint64 ChatBaseDialog::viewerPid() const {
    // 0 when no viewer is running.
    return m_viewer && m_viewer->state() != QProcess::NotRunning ? m_viewer->processId() : 0;
}

void ChatBaseDialog::onJsCopy(const QString& text) {
    QApplication::clipboard()->setText(text);
}

void ChatBaseDialog::onBtnRecord() {
    // Each click makes a new record window with no parent; m_recordDlg then points at the newest,
    // which is the one updateImg reaches.
    m_recordDlg = new ChatRecordDialog();
    m_recordDlg->setChatType(m_chatType);
    m_recordDlg->setChatId(m_chatId);
    m_recordDlg->load();
}

bool ChatBaseDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_sendView && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Ctrl with Enter or keypad Enter sends and swallows the key; Enter without Ctrl reaches
        // the page.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & Qt::ControlModifier)) {
            onBtnSend();
            return true;
        }
    }
    if (watched == m_recvView && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Only a press with the right button alone opens the menu; item 1 copies the selection.
        if (mouse->buttons() == Qt::RightButton) {
            QSkinMenu menu(this);
            menu.addItem(1, QStringLiteral("复制"));
            if (menu.pop(0, 0) == 1)
                jsCopySelect(m_recvView);
        }
    }
    // Events not swallowed above, including the right-button press, go on to BaseWindow.
    return BaseWindow::eventFilter(watched, event);
}
