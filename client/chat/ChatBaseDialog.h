#pragma once
// The base of the buddy, group and room chat windows: the receive and send panes with their
// pages, the tool strip (emoticons, pictures, screen capture, chat records), the send path,
// the picture viewer and the keyboard and mouse handling of the panes. Derived windows bind
// the window to a peer (setChatId) and show received messages (appendMess).
#include "chat/ChatMessageHtml.h"
#include "chat/ChatRecordDialog.h"
#include "drossel/DrosselTypes.h"
#include "vantor/BaseWindow.h"

#include <QByteArray>
#include <QPointer>
#include <QSet>

class QLabel;
class QProcess;
class QPushButton;
class QSkinButton;
class QFaceDialog;
class ChatWebView;
class ChatPageScript;

class ChatBaseDialog : public BaseWindow {
    Q_OBJECT
public:
    explicit ChatBaseDialog(QWidget* parent = nullptr);
    ~ChatBaseDialog() override;

    virtual void setChatId(int id) = 0;
    virtual void appendMess(int time, int uid, const WCHAR* name, const WCHAR* text) = 0;

    void setChatType(int kind) { m_chatType = kind; }
    int chatType() const { return m_chatType; }
    int chatId() const { return m_chatId; }
    // A picture of `senderUid` has arrived: shown in that sender's messages with that id.
    void updateImg(int senderUid, const WCHAR* imgId, const WCHAR* path);
    // `count` received messages were left out before the next one shown: the page says so there.
    void showSkipped(int count);
    void setOffline(bool offline) { m_offline = offline; }
    bool isOffline() const { return m_offline; }
    // Sends one picture of a message on the file channel and has a copy of it kept with the
    // chat pictures, which the own message shows once it is written; nothing when the file is
    // no picture that can be sent.
    void sendImage(const ChatImgUpload& upload, int kind);
    // Inserts a picture the user chose (picture button, screen capture) into the send pane; it
    // may go with the message.
    void insertPicture(const QString& path);

    // Largest picture sent: what the file channel carries.
    static qint64 maxPictureBytes();
    // The chat server could not keep the message of that number on the connection: the window
    // that sent it marks it as not sent and puts its text back into the send pane. False when
    // no open window sent it.
    static bool showRefused(int number);

    ChatWebView* recvView() const { return m_recvView; }
    ChatWebView* sendView() const { return m_sendView; }
    // The emoticon picker; null until the face button first opens it.
    QFaceDialog* faceDialog() const { return m_faceDlg; }
    ChatRecordDialog* recordDialog() const { return m_recordDlg; }
    // The picture viewer started last, 0 when none runs.
    qint64 viewerPid() const;

public slots:
    void onBtnImg();
    void onBtnFace();
    void onBtnScreen();
    void onBtnRecord();
    void onBtnSend();
    void faceSel(QString path);

public:
    // The calls of the pages, through their ChatPageScript.
    // Sends the send pane's HTML (the page leaves out the empty lines at its end): checked, sent
    // with its pictures, those that may go (the others are dropped), then shown as the own
    // message; the pane empties. Refused with an information box when offline or too big.
    void onJsSend(const QString& html);
    // Markup pasted or dropped into the send pane, as it goes in there (pastedChatHtml).
    QString onJsPaste(const QString& html) const;
    // Whether the local picture file at `path` may go with the message: the user put it in the
    // send pane since the last message (picture button, screen capture, emoticons), or it is
    // one the client keeps (a chat picture, an own emoticon), as a picture copied from the
    // conversation is. Pasted markup names any file it likes; what the pane draws of it is no
    // guide.
    bool mayGoWithMessage(const QString& path) const;
    void onJsCopy(const QString& text);
    // Opens a picture of the pages in the viewer when it lies under the client's own folders.
    void onJsClickImg(const QString& src);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void pasteSelection(const QPoint& at);
    // The information box of the send checks (a standard box, title "提示").
    virtual void showInfo(const QString& text);
    // The capture program's answer: the path of the picture it saved, inserted into the send
    // pane when it is a picture inside the folder the capture was given.
    void insertCapture(const QString& path);
    // Where the screen capture saves its pictures.
    static QString captureFolder();
    // The steps of onJsSend.
    static bool isBlankMessage(const QString& html);
    bool checkSendable(const QString& message, const QList<ChatImgUpload>& uploads);
    // Shows the message as it goes, each picture from the file the user chose; `msgId` names
    // the message should the server refuse it.
    void showOwnMessage(const QString& message, const QList<ChatImgUpload>& uploads, const QString& msgId);
    // The message's number on the connection, 0 when it was not sent.
    int sendMessage(const QString& message, const QList<ChatImgUpload>& uploads, const QString& msgId);
    // Queues the copy of a picture sent to be written; the own message and the open records
    // show it once it is whole. A copy that fails leaves them showing what they showed.
    void keepCopy(const QString& imgId, const QString& ext, const QByteArray& bytes);
    // A picture the viewer may open: an existing local file under the client's own folders.
    static QString viewablePath(const QString& src);
    // The pages' object; a new one when a page's script deleted it (its slots are the page's),
    // which the pages get when they next load.
    ChatPageScript* pageScript();

    int m_chatId = 0;
    QLabel* m_toolStrip = nullptr;
    ChatWebView* m_recvView = nullptr;
    ChatWebView* m_sendView = nullptr;
    QFaceDialog* m_faceDlg = nullptr;
    QPointer<ChatRecordDialog> m_recordDlg;
    QPointer<ChatPageScript> m_pageScript;
    QSkinButton* m_btnFace = nullptr;
    QSkinButton* m_btnImg = nullptr;
    QSkinButton* m_btnScreen = nullptr;
    QSkinButton* m_btnRecord = nullptr;
    QPushButton* m_btnSend = nullptr;
    QPushButton* m_btnClose = nullptr;
    bool m_offline = false;
    int m_chatType = eChatMessGroup;
    QProcess* m_capture = nullptr;
    QProcess* m_viewer = nullptr;
    // The local files of the pictures the user put in the send pane since the last message.
    QSet<QString> m_insertedPictures;
};
