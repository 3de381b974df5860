/*
 * Builds the script calls a chat window makes in its send and receive pages, and the values those
 * calls carry. Values are placed by scriptCall, which escapes a value with jsStringContents only
 * where it sits inside single quotes; names and times are HTML-escaped before that. When the view
 * is a ChatWebView, messages go out through its feed's signals instead of a script, and unsent
 * marks and gaps only ever go that way. Every other call goes through jsRun, which does nothing
 * without a view, page or main frame. The last helpers pick a sender's name and head picture from
 * the session and the buddy table.
 */
#include "chat/ChatPageBridge.h"

#include "chat/ChatMessageHtml.h"
#include "chat/ChatWebView.h"
#include "core/SessionInfo.h"
#include "drossel/InfoManage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

// Each character is checked once; a NUL becomes "\0". For example, a'b"c becomes a\'b\"c, which is
// safe inside either kind of quote.
QString jsStringContents(const QString& value) {
    QString out;
    out.reserve(value.size() + 8);
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += "\\\\";
            break;
        case '\'':
            out += "\\'";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case 0x2028:
            out += "\\u2028";
            break;
        case 0x2029:
            out += "\\u2029";
            break;
        case 0:
            out += "\\0";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Only the script's own characters toggle `quoted`, because values are appended without being
// scanned. So "f('%1',%2)" with {"it's","3"} gives f('it\'s',3): the first value is escaped and
// the second goes in raw. A multi-digit place such as %12 is read whole. A place outside
// 1..values.size(), such as %0, stays as written.
QString scriptCall(const QString& script, const QStringList& values) {
    QString out;
    bool quoted = false;
    for (int i = 0; i < script.size(); ++i) {
        const QChar c = script[i];
        if (c == '\'')
            quoted = !quoted;
        if (c == '%' && i + 1 < script.size() && script[i + 1].isDigit()) {
            int j = i + 1;
            int n = 0;
            while (j < script.size() && script[j].isDigit())
                n = n * 10 + (script[j++].unicode() - '0');
            if (n >= 1 && n <= values.size()) {
                out += quoted ? jsStringContents(values[n - 1]) : values[n - 1];
                i = j - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString chatTimeText(uint32_t time) {
    const QDateTime when = QDateTime::fromSecsSinceEpoch(time).toLocalTime();
    // The two dates are compared as "dd.MM.yyyy" text in local time, so a time from yesterday at
    // 23:59 gets the full date form.
    if (when.toString("dd.MM.yyyy") == QDateTime::currentDateTime().toString("dd.MM.yyyy"))
        return when.toString("hh:mm:ss");
    return when.toString("yyyy-MM-dd hh:mm:ss");
}

// Returns 220 only when the header gives a valid size wider than kChatPictureWidth; an unreadable
// file or a narrower picture gives 0.
int chatPictureWidth(const QString& path) {
    // The header is enough to know the width; the picture is not decoded.
    QImageReader reader(path);
    const QSize size = reader.size();
    return size.isValid() && size.width() > kChatPictureWidth ? kChatPictureWidth : 0;
}

void jsRun(QWebView* view, const QString& script) {
    if (view && view->page() && view->page()->mainFrame())
        view->page()->mainFrame()->evaluateJavaScript(script);
}

void jsClear(QWebView* view) {
    jsRun(view, "clear()");
}

void jsSetFocus(QWebView* view) {
    if (!view)
        return;
    view->setFocus();
    jsRun(view, "mysetFocus()");
}

// A press and then a release at (1,1) are delivered synchronously, so the events can live on the
// stack.
void sendLeftClick(QObject* target) {
    if (!target)
        return;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

void jsInsertImg(QWebView* view, const QString& path) {
    jsSetFocus(view);
    const int width = chatPictureWidth(path);
    // Every character a URL path cannot hold is encoded here (blanks become %20); the page
    // puts "file:///" in front and the outgoing rewrite decodes it again.
    const QString encoded = chatFileUrl(path).mid(8);
    // The 1 is the picture type, as opposed to 0 for an emoticon.
    jsRun(view, scriptCall("insertImg('%1',1,%2)", {encoded, QString::number(width)}));
}

void jsUpdateImg(QWebView* view, int senderUid, const QString& imgId, const QString& path) {
    // Backslashes become slashes before the width is read and the path is sent. The path itself
    // stays unencoded and is escaped only as string contents.
    QString local = path;
    local.replace('\\', '/');
    const int width = chatPictureWidth(local);
    jsRun(view, scriptCall("updateImg('%1','%2',%3,%4)",
                           {imgId, local, QString::number(width), QString::number(senderUid)}));
}

void jsAddMsgLeft(QWebView* view, int uid, const QString& name, const QString& headPath, const QString& html,
                  uint32_t time) {
    // Only the name and the time are HTML-escaped; the message html goes in as given, both to the
    // feed and to the script.
    const QString shownName = name.toHtmlEscaped();
    const QString shownTime = chatTimeText(time).toHtmlEscaped();
    if (auto* chatView = qobject_cast<ChatWebView*>(view)) {
        emit chatView->feed()->msgLeft(uid, shownName, headPath, html, shownTime);
        return;
    }
    jsRun(view, scriptCall("addMsgLeft(%1,'%2','%3','%4','%5')",
                           {QString::number(uid), shownName, headPath, html, shownTime}));
}

void jsAddMsgRight(QWebView* view, const QString& html, const QString& headPath, const QString& id) {
    if (auto* chatView = qobject_cast<ChatWebView*>(view)) {
        emit chatView->feed()->msgRight(html, headPath, id);
        return;
    }
    jsRun(view, scriptCall("addMsgRight('%1','%2','%3')", {html, headPath, id}));
}

void jsMarkUnsent(ChatWebView* view, const QString& id) {
    if (view)
        emit view->feed()->unsent(id);
}

void jsPutBack(QWebView* sendView, const QString& html) {
    jsRun(sendView, scriptCall("putBack('%1')", {html}));
}

void jsAddGap(ChatWebView* view, int count) {
    if (view && count >= 0)
        emit view->feed()->skipped(count);
}

void jsCopySelect(QWebView* view) {
    jsRun(view, "copySelect()");
}

QString chatSenderName(int uid, const QString& delivered) {
    const SessionInfo* session = SessionInfo::instance();
    // A uid of 0 never counts as the own one, and an empty session name falls through to the buddy
    // table.
    if (uid != 0 && uid == session->getUid() && !session->getUsername().isEmpty())
        return session->getUsername();
    if (const BUDDY_INFO* buddy = BuddyInfoManage::inst()->getInfo(uid)) {
        if (!buddy->username.empty())
            return QString::fromStdU16String(buddy->username);
    }
    return delivered;
}

QString chatDefaultHeadPath() {
    QString path = chatAppFolder() + "/Skins/DefBuddyHeadPic.png";
    return path.replace('\\', '/');
}

QString chatHeadPath(int uid) {
    QString head;
    if (const BUDDY_INFO* buddy = BuddyInfoManage::inst()->getInfo(uid))
        head = QString::fromStdU16String(buddy->headpath);
    // For example, "Skins\X.png" becomes <app>/Skins/X.png. A buddy that is not found, or a head
    // that is empty or not a file on disk, gives the default.
    head.replace('\\', '/');
    // The page has no base address: a head named from the application folder
    // ("Skins/DefBuddyHeadPic.png") is made whole, and one not on disk shows the default.
    if (!head.isEmpty() && QFileInfo(head).isRelative())
        head = chatAppFolder() + '/' + head;
    if (head.isEmpty() || !QFileInfo(head).isFile())
        head = chatDefaultHeadPath();
    return head;
}
