/*
 * Runs a test hook inside the chat client that reads newline-separated JSON commands from standard
 * input and writes one JSON reply per command to standard output. A socket notifier on descriptor
 * 0 wakes onReadable, which buffers partial input, splits it into whole lines and passes each
 * parsed object to run. run dispatches on "cmd". It reaches the login window, main panel and chat
 * windows through the client's controller and managers, and presses their buttons or runs script
 * in their web pages. When input ends, the client is closed, so the driver's own exit also ends
 * the client. The sendMany and sendTimes commands share m_sendLeft and m_sendTimes across calls.
 */
#include "ClientHook.h"

#include "app/Corvane.h"
#include "app/LoginDialog.h"
#include "app/SorvanIM.h"
#include "chat/ChatBaseDialog.h"
#include "chat/ChatBaseManage.h"
#include "chat/ChatMessageHtml.h"
#include "chat/ChatPageBridge.h"
#include "chat/ChatRecordDialog.h"
#include "chat/ChatWebView.h"
#include "chat/GroupDlgMange.h"
#include "core/SessionInfo.h"
#include "drossel/Drossel.h"
#include "forum/PopBoxDialog.h"
#include "forum/PopBoxManage.h"
#include "panel/QQChildDialog.h"
#include "panel/QQDialog.h"
#include "panel/QSkinTreeFriend.h"
#include "vantor/QQTab.h"
#include "vantor/QQTree.h"
#include "vantor/QSkinButton.h"
#include "vantor/QSkinComboBox.h"
#include "vantor/QSkinWebView.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <QWebElement>
#include <QWebFrame>

#include <unistd.h>

#include <cstdio>

namespace {

// Builds the common failure reply: "ok" is false and "error" carries the reason.
QJsonObject failed(const QString& why) {
    return {{"ok", false}, {"error", why}};
}

// What a page shows: its text and the pictures of its messages (not the heads).
QJsonObject pageContent(QWebView* view) {
    // Sorts every img element by class, so avatars (class "head") land in "heads" and all other
    // images, such as emoticons and sent pictures, in "pictures"; both keep the raw src attribute.
    QWebFrame* frame = view->page()->mainFrame();
    QJsonArray pictures;
    QJsonArray heads;
    for (const QWebElement& img : frame->findAllElements("img"))
        (img.hasClass("head") ? heads : pictures).append(img.attribute("src"));
    return {{"ok", true}, {"text", frame->toPlainText()}, {"pictures", pictures}, {"heads", heads}};
}

// The "kind" value "group" selects the group dialog manager; any other kind, or none, is looked up
// as a buddy. A missing "id" reads as 0.
ChatBaseDialog* chatWindow(const QJsonObject& command) {
    const int id = command["id"].toInt();
    if (command["kind"].toString() == "group")
        return GroupDlgMange::instance()->dialog(id);
    return BuddyDlgManage::instance()->dialog(id);
}

} // namespace

ClientHook::ClientHook(Corvane* client, QObject* parent)
    : QObject(parent), m_client(client), m_notifier(new QSocketNotifier(0, QSocketNotifier::Read, this)) {
    connect(m_notifier, &QSocketNotifier::activated, this, &ClientHook::onReadable);
}

// Bytes arrive in arbitrary pieces, so they accumulate in m_buffer until a newline completes a
// command. For example, a chunk holding one full line plus the start of a second yields one reply
// now, and the rest waits for the next read.
void ClientHook::onReadable() {
    char chunk[4096];
    const ssize_t n = ::read(0, chunk, sizeof chunk);
    // Zero means end of file and a negative value an error. In both cases the notifier is disabled
    // first, since a descriptor at end of file stays readable and would otherwise fire again on
    // every event-loop pass.
    if (n <= 0) {
        // The driver has gone: nobody is left to close this client.
        m_notifier->setEnabled(false);
        if (SorvanIM* controller = m_client->controller())
            controller->onExitApp();
        return;
    }
    m_buffer.append(chunk, static_cast<int>(n));
    int end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        // A line that is not valid JSON parses to an empty object, so it still gets exactly one
        // reply, a failure with an empty command name.
        const QJsonObject reply = run(QJsonDocument::fromJson(line).object());
        // The "@@ " prefix lets the driver skip any other text the client prints to stdout. The
        // flush sends the reply at once rather than when the stdio buffer fills.
        const QByteArray out = "@@ " + QJsonDocument(reply).toJson(QJsonDocument::Compact) + "\n";
        std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
        std::fflush(stdout);
    }
}

// Only state and the login commands work while the panel is absent; every later branch needs the
// panel and its child dialog. Replies only report what is true right now, and callers poll to wait
// for effects such as a finished login.
QJsonObject ClientHook::run(const QJsonObject& command) {
    SorvanIM* controller = m_client->controller();
    const QString name = command["cmd"].toString();
    if (!controller)
        return failed("no controller");
    LoginDialog* login = controller->loginDialog();
    QQDialog* panel = controller->qqDialog();

    if (name == "state") {
        // "online" needs both the session flag and a nonzero login uid. "panelOnline" is the
        // panel's own view, which can differ from the session's during reconnects.
        return {{"ok", true},
                {"login", login != nullptr && login->isVisible()},
                {"panel", panel != nullptr && panel->isVisible()},
                {"online", SessionInfo::instance()->isOnline() && NetService::inst()->loginUid() != 0},
                {"panelOnline", panel != nullptr && panel->isOnline()},
                {"uid", NetService::inst()->loginUid()}};
    }
    if (name == "login") {
        if (!login || !login->isVisible())
            return failed("no login window");
        login->accountBox()->setEditText(command["name"].toString());
        login->passwordEdit()->setText(command["password"].toString());
        // The synthetic click goes through the real button, so the dialog's normal login path
        // runs. The reply means only that the click was made, not that the login succeeded.
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        return {{"ok", true}};
    }
    if (name == "loginFrame" && login && login->isVisible()) {
        login->raise();
        const QRect r = login->frameGeometry();
        return {{"ok", true}, {"x", r.x()}, {"y", r.y()}, {"w", r.width()}, {"h", r.height()}};
    }
    if (name == "loginStatus")
        return {{"ok", true}, {"text", login ? login->statusLabel()->text() : QString()}};
    if (!panel)
        return failed("not logged in");
    QQChildDialog* body = panel->getChildDlg();

    if (name == "friend") {
        QSkinTreeFriendItem* row = body->friendTree()->getFriend(command["uid"].toInt());
        if (!row)
            return {{"ok", true}, {"shown", false}};
        // Only state 0 counts as online. A friend who is absent from the tree is reported as not
        // shown rather than as an error.
        return {{"ok", true}, {"shown", true}, {"name", row->shownName()}, {"online", row->state == 0}};
    }
    if (name == "friendCount")
        return {{"ok", true}, {"rows", body->friendTree()->itemCount()}};
    if (name == "group")
        return {{"ok", true}, {"shown", body->groupTree()->getItem(command["id"].toInt()) != nullptr}};
    if (name == "open") {
        const int id = command["id"].toInt();
        if (command["kind"].toString() == "group")
            controller->showGroupDlg(id);
        else
            controller->showChatDlg(id);
        // The lookup after showing means "ok" confirms the window really exists and is visible,
        // not just that the show call returned.
        ChatBaseDialog* window = chatWindow(command);
        return {{"ok", window != nullptr && window->isVisible()}};
    }
    if (name == "ready") { // the window's send and receive pages have loaded their scripts
        ChatBaseDialog* window = chatWindow(command);
        // Uses the script's own typeof test. The pages count as ready only once their scripts
        // define these functions, and sending before that could lose the message.
        const auto has = [](QWebView* view, const char* function) {
            return view->page()
                       ->mainFrame()
                       ->evaluateJavaScript(QString("typeof %1").arg(function))
                       .toString() == "function";
        };
        return {{"ok", true},
                {"ready",
                 window && has(window->sendView(), "insertImg") && has(window->recvView(), "addMsgLeft")}};
    }
    if (name == "send") {
        ChatBaseDialog* window = chatWindow(command);
        if (!window)
            return failed("no chat window");
        QWebView* edit = window->sendView();
        // The text is inserted with execCommand after focusing, so the editor page handles it like
        // typed input. The face and picture are then appended after the text, in that order,
        // before the send button is pressed.
        jsSetFocus(edit);
        jsRun(edit,
              scriptCall("document.execCommand('insertText', false, '%1')", {command["text"].toString()}));
        if (command.contains("face"))
            window->faceSel(chatAppFolder() + "/Face/" + command["face"].toString());
        if (command.contains("picture"))
            jsInsertImg(edit, command["picture"].toString());
        window->onBtnSend();
        return {{"ok", true}};
    }
    if (name == "shown") {
        ChatBaseDialog* window = chatWindow(command);
        if (!window)
            return failed("no chat window");
        QJsonObject content = pageContent(window->recvView());
        content["visible"] = window->isVisible();
        return content;
    }
    if (name == "records") { // what the records show; "turn": open, first, pre, next, last
        ChatBaseDialog* window = chatWindow(command);
        if (!window)
            return failed("no chat window");
        const QString turn = command["turn"].toString();
        // Only "open" creates the records window. Every other turn needs one already open, and an
        // absent or unknown turn just reads the current page without moving.
        if (turn == "open")
            window->onBtnRecord();
        ChatRecordDialog* records = window->recordDialog();
        if (!records)
            return failed("no records window");
        if (turn == "first")
            records->onBtnFirst();
        else if (turn == "pre")
            records->onBtnPre();
        else if (turn == "next")
            records->onBtnNext();
        else if (turn == "last")
            records->onBtnLast();
        QJsonObject content = pageContent(records->recordView());
        content["page"] = records->pageLabelText();
        return content;
    }
    if (name == "observe") { // notes when each "fig-<n>-x" message appears, by the wall clock
        ChatBaseDialog* window = chatWindow(command);
        if (!window)
            return failed("no chat window");
        // Each call resets window.svArrivals. The observer then records, in epoch milliseconds,
        // the first moment each distinct token appears anywhere in the body; later repeats of a
        // token keep their first time.
        window->recvView()->page()->mainFrame()->evaluateJavaScript(
            "window.svArrivals = {};"
            "new MutationObserver(function() {"
            "  var found = document.body.textContent.match(/fig-\\d+-x/g) || [];"
            "  var now = Date.now();"
            "  for (var i = 0; i < found.length; ++i)"
            "    if (!(found[i] in window.svArrivals)) window.svArrivals[found[i]] = now;"
            "}).observe(document.body, {childList: true, subtree: true});");
        return {{"ok", true}};
    }
    if (name == "arrivals") {
        ChatBaseDialog* window = chatWindow(command);
        if (!window)
            return failed("no chat window");
        // The "|| {}" keeps the result valid JSON when observe was never run, so the reply then
        // carries an empty object.
        const QString json = window->recvView()
                                 ->page()
                                 ->mainFrame()
                                 ->evaluateJavaScript("JSON.stringify(window.svArrivals || {})")
                                 .toString();
        return {{"ok", true}, {"arrivals", QJsonDocument::fromJson(json.toUtf8()).object()}};
    }
    if (name == "sendMany") { // "fig-<n>-x" for n below count, one an event-loop turn
        ChatBaseDialog* window = chatWindow(command);
        if (!window)
            return failed("no chat window");
        const int count = command["count"].toInt();
        m_sendTimes.clear();
        m_sendLeft = count;
        // The QPointer goes null if the window is destroyed, letting the timer stop instead of
        // touching a deleted dialog.
        QPointer<ChatBaseDialog> target(window);
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, timer, target, count] {
            if (!target || m_sendLeft <= 0) {
                timer->deleteLater();
                return;
            }
            // Counts up from zero: with count 3, m_sendLeft goes 3, 2, 1, so n goes 0, 1, 2. On
            // the fourth tick m_sendLeft is 0 and the timer deletes itself.
            const int n = count - m_sendLeft--;
            jsSetFocus(target->sendView());
            jsRun(target->sendView(), scriptCall("document.execCommand('insertText', false, '%1')",
                                                 {QString("fig-%1-x").arg(n)}));
            // Each time is taken just before the send button press, so comparing it with the
            // receiver's arrivals measures delivery delay.
            m_sendTimes.append(QDateTime::currentMSecsSinceEpoch());
            target->onBtnSend();
        });
        // A zero-interval timer fires once per event-loop pass, so each message is sent in its own
        // turn. The command returns before any message is sent, and callers poll sendTimes for
        // "done".
        timer->start(0);
        return {{"ok", true}};
    }
    if (name == "sendTimes") {
        QJsonArray times;
        for (qint64 t : m_sendTimes)
            times.append(static_cast<double>(t));
        return {{"ok", true}, {"done", m_sendLeft == 0}, {"times", times}};
    }
    if (name == "module") { // the body's page of that module, as its tab would select it
        body->tabStrip()->selectItem(command["id"].toInt());
        return {{"ok", true}};
    }
    if (name == "frame") { // raises a window and tells where it lies on the screen
        QWidget* window = nullptr;
        const QString what = command["what"].toString();
        // "records" needs the chat window named by kind and id. Any other value, or none, falls
        // back to that chat window itself.
        if (what == "panel")
            window = panel;
        else if (what == "popup")
            window = PopBoxManage::instance()->popDialog();
        else if (what == "records" && chatWindow(command))
            window = chatWindow(command)->recordDialog();
        else
            window = chatWindow(command);
        if (!window || !window->isVisible())
            return failed("not shown");
        // Raising first keeps the window on top, so a caller that inspects the screen at these
        // coordinates sees this window and not another.
        window->raise();
        const QRect r = window->frameGeometry();
        return {{"ok", true}, {"x", r.x()}, {"y", r.y()}, {"w", r.width()}, {"h", r.height()}};
    }
    if (name == "pollEvery") { // the forum's poll, as often as a test needs
        // Sets the interval before startListen, so the poll uses the new interval from the start.
        PopBoxManage::instance()->setListenInterval(command["seconds"].toInt());
        PopBoxManage::instance()->startListen();
        return {{"ok", true}};
    }
    if (name == "popup") {
        PopBoxDialog* pop = PopBoxManage::instance()->popDialog();
        if (!pop || !pop->isVisible())
            return {{"ok", true}, {"shown", false}};
        return {{"ok", true},
                {"shown", true},
                {"text", pop->webView()->page()->mainFrame()->toPlainText()},
                {"pages", pop->pages().size()}};
    }
    if (name == "logout") {
        // Emits the panel's own logout signal, so the client takes the same path as a logout made
        // from the panel.
        emit panel->sig_loginOut();
        return {{"ok", true}};
    }
    return failed("unknown command " + name);
}
