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
#include "chat/GroupEditDailog.h"
#include "chat/GroupFindDialog.h"
#include "chat/GroupManageDailog.h"
#include "chat/QFaceDialog.h"
#include "core/AboutDialog.h"
#include "core/BrowserFailedDialog.h"
#include "core/SessionInfo.h"
#include "core/SkinSettingDialog.h"
#include "drossel/Drossel.h"
#include "forum/AddFriendValidateDialog.h"
#include "forum/ForumWebDialogs.h"
#include "forum/MemberInfoMiniDialog.h"
#include "forum/PluginDialog.h"
#include "forum/PopBoxDialog.h"
#include "forum/PopBoxManage.h"
#include "forum/QSkinWebViewDialog.h"
#include "forum/ToolsDialog.h"
#include "panel/FindFriendDialog.h"
#include "panel/MiniPage.h"
#include "panel/QQChildDialog.h"
#include "panel/QQDialog.h"
#include "panel/QSkinTreeFriend.h"
#include "panel/SysSettingDialog.h"
#include "testing/ChatPageChecks.h"
#include "vantor/QQTab.h"
#include "vantor/QQTree.h"
#include "vantor/QSkinButton.h"
#include "vantor/QSkinComboBox.h"
#include "vantor/QSkinWebView.h"
#include "vantor/SkinTheme.h"

#include "testing/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QWebElement>
#include <QWebFrame>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

QJsonObject failed(const QString& why) {
    return {{"ok", false}, {"error", why}};
}

// What a page shows: its text and the pictures of its messages (not the heads).
QJsonObject pageContent(QWebView* view) {
    QWebFrame* frame = view->page()->mainFrame();
    QJsonArray pictures;
    QJsonArray heads;
    for (const QWebElement& img : frame->findAllElements("img"))
        (img.hasClass("head") ? heads : pictures).append(img.attribute("src"));
    return {{"ok", true}, {"text", frame->toPlainText()}, {"pictures", pictures}, {"heads", heads}};
}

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

void ClientHook::onReadable() {
    char chunk[4096];
    const ssize_t n = ::read(0, chunk, sizeof chunk);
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
        const QJsonObject command = QJsonDocument::fromJson(line).object();
        QJsonObject reply = run(command);
        reply["seq"] = command["seq"]; // which command this answers, for a driver that gave up waiting
        const QByteArray out = "@@ " + QJsonDocument(reply).toJson(QJsonDocument::Compact) + "\n";
        std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
        std::fflush(stdout);
    }
}

namespace {

// A forum window as the client opens it, for the screenshots.
QWidget* openForumWindow(const QString& what) {
    SessionInfo* session = SessionInfo::instance();
    const auto webDialog = [](int w, int h, const QString& title, const QString& url) {
        auto* d = new QSkinWebViewDialog(nullptr);
        d->resize(w, h);
        d->setWindowTitle(title);
        d->setUrl(url);
        return d;
    };
    const auto plugin = [](int w, int h, const QString& title, const QString& url) {
        auto* d = new PluginDialog(nullptr);
        d->setPlugin(w, h, 30, title, url, false);
        d->navigate(url);
        return d;
    };
    if (what == "about")
        return new AboutDialog(nullptr);
    if (what == "skin")
        return new SkinSettingDialog(nullptr);
    if (what == "settings")
        return new SysSettingDialog(nullptr);
    if (what == "groupInfo") {
        auto* d = new GroupManageDailog(nullptr);
        d->setGroupId(1);
        return d;
    }
    if (what == "groupCreate")
        return new GroupEditDailog(nullptr);
    if (what == "groupFind")
        return new GroupFindDialog(nullptr);
    if (what == "noBrowser")
        return new BrowserFailedDialog(QStringLiteral("http://127.0.0.1/home.php?mod=space&uid=2"));
    if (what == "writeDoing")
        return new WriteDoingDialog(nullptr);
    if (what == "writeThread")
        return new WriteThreadDialog(nullptr);
    if (what == "doingView") {
        auto* d = new DoingViewDialog(nullptr);
        d->load(1);
        return d;
    }
    if (what == "pmChat") {
        auto* d = new PmChatDialog(nullptr);
        d->setUid(2);
        return d;
    }
    if (what == "prompts" || what == "pms") {
        auto* d = new PromptPmDialog(nullptr);
        d->setMode(what == "pms" ? 1 : 0);
        return d;
    }
    if (what == "online")
        return new OnlineViewDialog(nullptr);
    if (what == "mini")
        return new MiniPageDialog(nullptr);
    if (what == "findFriend")
        return new FindFriendDialog(nullptr);
    if (what == "forumDown") { // the mini page, with the credentials, of a forum that does not answer
        auto* d = new QSkinWebViewDialog(nullptr);
        d->resize(480, 320);
        d->setWindowTitle(QStringLiteral("迷你资讯"));
        QTcpServer closed; // a port that nothing listens on once it closes
        closed.listen(QHostAddress::LocalHost);
        const quint16 port = closed.serverPort();
        closed.close();
        QString url = session->getPluginUrl(QStringLiteral("mini"));
        url.replace(0, session->getSiteUrl().size(), QStringLiteral("http://127.0.0.1:%1").arg(port));
        d->setUrl(url);
        return d;
    }
    if (what == "memberCard") {
        auto* d = new MemberInfoMiniDialog(nullptr);
        d->setUid(2);
        return d;
    }
    if (what == "validate") {
        auto* d = new AddFriendValidateDialog(nullptr);
        d->load(5);
        return d;
    }
    if (what == "feedback")
        return webDialog(580, 500, QStringLiteral("建议反馈"),
                         session->getForwardUrl(QStringLiteral("plugin.php?id=fb_opinion:main&mod=apply")));
    if (what == "signUp")
        return webDialog(340, 295, QStringLiteral("注册新用户"),
                         session->getSiteUrl() + QStringLiteral("/plugin.php?id=quol:register&action=index"));
    if (what == "plugin")
        return plugin(
            420, 320, QStringLiteral("投票"),
            session->getForwardUrl(QStringLiteral(" source/plugin/quol/module/normal/1/vote/index.php")));
    if (what == "tools") { // clear of the pop-up notices in the corner
        auto* d = new ToolsDialog(nullptr);
        d->resize(760, 500);
        return d;
    }
    if (what == "tool")
        return plugin(360, 200, QStringLiteral("计算器"),
                      session->getSiteUrl() +
                          QStringLiteral("/source/plugin/quol_tools/tools/2/calc/index.php"));
    return nullptr;
}

// Where a window lies and how it stands, with its X window id for the window manager's view.
QJsonObject windowState(QWidget* window) {
    if (!window)
        return failed("no such window");
    const QRect r = window->frameGeometry();
    return {{"ok", true},
            {"visible", window->isVisible()},
            {"minimized", window->isMinimized()},
            {"tool", window->windowFlags().testFlag(Qt::Tool)},
            {"title", window->windowTitle()},
            {"wid", QString::number(window->winId())},
            {"x", r.x()},
            {"y", r.y()},
            {"w", r.width()},
            {"h", r.height()}};
}

// What a click's pop-up menu offered, read while the click runs it.
struct MenuRead {
    QStringList items;
    bool seen = false;
    bool done = false; // the click has returned: a later menu is not this one
};

// The items of the next pop-up menu; then the item numbered `choose` (from 1) is clicked, or
// with 0 the menu is closed without a choice.
void readNextMenu(const std::shared_ptr<MenuRead>& read, int choose = 0) {
    QTimer::singleShot(10, [read, choose] {
        if (read->done)
            return;
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            readNextMenu(read, choose);
            return;
        }
        const QList<QAction*> actions = menu->actions();
        for (QAction* action : actions)
            read->items.append(action->text());
        read->seen = true;
        if (choose >= 1 && choose <= actions.size())
            QTest::mouseClick(menu, Qt::LeftButton, {},
                              menu->actionGeometry(actions.at(choose - 1)).center());
        else
            menu->close();
    });
}

// `click` run with the menu it opens read (and chosen from) meanwhile. A window that the window
// manager activates late (one a notice just opened) closes a menu as it comes up, before it
// could be read; a person would click again.
QStringList clickForMenu(const std::function<void()>& click, int choose = 0) {
    for (int tries = 0; tries < 5; ++tries) {
        auto read = std::make_shared<MenuRead>();
        readNextMenu(read, choose);
        click(); // the menu runs inside the click
        read->done = true;
        if (read->seen)
            return read->items;
    }
    return {};
}

// The panel's waiting notices as its button shows them, and its menu of them; "open": n clicks
// the n-th.
QJsonObject panelNotices(QQDialog* panel, int open) {
    QSkinButton* button = panel->noticesButton();
    QJsonObject reply{{"ok", true}, {"shown", button->isVisible()}, {"count", panel->noticesText()}};
    if (!button->isVisible())
        return reply;
    const QStringList items = clickForMenu([button] { QTest::mouseClick(button, Qt::LeftButton); }, open);
    reply["items"] = QJsonArray::fromStringList(items);
    return reply;
}

// What a panel page or card shows: its one web view, where it lies and what its page says.
QJsonObject webPlace(QWidget* place) {
    const QList<QWebView*> views = place->findChildren<QWebView*>();
    QJsonObject reply{{"ok", true}, {"views", views.size()}, {"visible", place->isVisible()}};
    if (views.size() != 1)
        return reply;
    QWebView* view = views.first();
    reply["shown"] = view->isVisible();
    reply["fills"] = view->geometry() == view->parentWidget()->rect();
    reply["text"] = view->page()->mainFrame()->toPlainText();
    reply["url"] = view->url().toString();
    return reply;
}

// The pointer goes down the rows' heads as a hand would, until it rests on a head.
int hoverHead(QSkinTreeFriend* tree) {
    for (int y = 0; y < tree->height(); y += 4) {
        QCursor::setPos(tree->mapToGlobal(QPoint(30, y)));
        QTest::qWait(10);
        if (const int uid = tree->getUidMouseInHead())
            return uid;
    }
    return 0;
}

// The group list scrolled to its end: the room left below the last group, and the menu that a
// right click there opens.
QJsonObject groupListEnd(QQChildDialog* body) {
    QQTree* tree = body->groupTree();
    for (int tab = 0; tab < 16 && !tree->getScroll()->isVisibleTo(body); ++tab)
        body->tabStrip()->selectItem(tab);
    // The tab strip's slide ends (its animations go when they stop).
    [[maybe_unused]] const bool ended = QTest::qWaitFor(
        [strip = body->tabStrip()] { return strip->findChildren<QPropertyAnimation*>().isEmpty(); },
        testing_support::kHangDeadlineMs);
    tree->ajustSize();
    QScrollBar* bar = tree->getScroll()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    int rows = 0;
    int lastBottom = 0;
    std::vector<QQTreeTeam*> teams;
    tree->getTeams(&teams);
    for (QQTreeTeam* team : teams)
        for (QQTreeItem* row : team->items()) {
            ++rows;
            lastBottom = std::max(lastBottom, row->rect().bottom());
        }
    const QRect seen = tree->visibleRegion().boundingRect();
    const int blank = seen.bottom() - lastBottom;
    QJsonObject result{{"ok", true}, {"rows", rows}, {"blank", blank}, {"scrolls", bar->maximum() > 0}};
    if (blank < 4)
        return result;
    const QPoint below(tree->width() / 2, lastBottom + blank / 2);
    const QStringList items =
        clickForMenu([tree, below] { QTest::mouseClick(tree, Qt::RightButton, Qt::NoModifier, below); });
    result["menu"] = QJsonArray::fromStringList(items);
    return result;
}

// The name of the friend tree's team that holds the friend's row; empty when none does.
QString teamOf(QSkinTreeFriend* tree, int uid) {
    std::vector<QSkinTreeFriendTeam*> teams;
    tree->getTeams(&teams);
    for (QSkinTreeFriendTeam* team : teams)
        for (const QSkinTreeItem* row : team->items)
            if (row->getId() == uid)
                return team->getName();
    return QString();
}

// A right click on the friend's row, or (uid 0) on the blank below the last row, as the hand
// makes it, and the item numbered `choose` of the menu it opens. From the next turn on: the
// dialog the item opens runs modally, and this answer goes before it.
QJsonObject friendTreeMenu(QSkinTreeFriend* tree, int uid, int choose) {
    tree->ajustSize();
    QPoint at;
    if (uid != 0) {
        const QSkinTreeFriendItem* row = tree->getFriend(uid);
        if (!row)
            return failed("no such friend");
        at = row->rect().center();
    } else {
        int bottom = 0;
        std::vector<QSkinTreeFriendTeam*> teams;
        tree->getTeams(&teams);
        for (const QSkinTreeFriendTeam* team : teams) {
            bottom = std::max(bottom, team->rect().bottom());
            for (const QSkinTreeItem* row : team->items)
                bottom = std::max(bottom, row->rect().bottom());
        }
        at = QPoint(tree->width() / 2, bottom + 12);
        if (!tree->visibleRegion().contains(at))
            return failed("no blank below the rows");
    }
    QPointer<QSkinTreeFriend> target(tree);
    QTimer::singleShot(0, tree, [target, at, choose] {
        clickForMenu([target, at] { QTest::mouseClick(target, Qt::RightButton, Qt::NoModifier, at); },
                     choose);
    });
    return {{"ok", true}};
}

// The visible find-friend or friend-request window's page: its text; with "script", what the
// script gave; with "click", a click on the first element the selector names, from the next
// turn on (what the link opens may run modally).
QJsonObject friendPage(const QJsonObject& command) {
    QWebView* view = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        if (command["what"].toString() == "findFriend" && qobject_cast<FindFriendDialog*>(window))
            view = window->findChild<QWebView*>();
        if (auto* validate = qobject_cast<AddFriendValidateDialog*>(window);
            validate && command["what"] == "validate")
            view = validate->webView();
    }
    if (!view)
        return failed("no such window");
    QWebFrame* frame = view->page()->mainFrame();
    QJsonObject reply{{"ok", true}, {"text", frame->toPlainText()}};
    if (command.contains("script"))
        reply["result"] = frame->evaluateJavaScript(command["script"].toString()).toString();
    if (command.contains("click")) {
        const QWebElement element = frame->findFirstElement(command["click"].toString());
        if (element.isNull() || frame->evaluateJavaScript("document.readyState").toString() != "complete")
            return failed("no such element yet");
        const QPoint at = element.geometry().center() - frame->scrollPosition();
        reply["link"] = frame->hitTestContent(at).linkUrl().toString(); // what the click lands on
        reply["at"] = QString("%1,%2 of %3x%4 zoom %5")
                          .arg(at.x())
                          .arg(at.y())
                          .arg(view->width())
                          .arg(view->height())
                          .arg(view->zoomFactor());
        QPointer<QWebView> target(view);
        QTimer::singleShot(0, view, [target, at] {
            if (target)
                QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
        });
    }
    return reply;
}

// The modal dialog that is open: its title and texts; "text" typed into its field, "choice"
// chosen in its list, then with "save" its 保存 button clicked.
QJsonObject modalDialog(const QJsonObject& command) {
    QWidget* box = QApplication::activeModalWidget();
    if (!box)
        return failed("no modal box");
    QStringList labels;
    for (const QLabel* label : box->findChildren<QLabel*>())
        labels << label->text();
    QJsonObject reply = windowState(box);
    reply["labels"] = QJsonArray::fromStringList(labels);
    if (command.contains("text")) {
        auto* field = box->findChild<QLineEdit*>();
        if (!field)
            return failed("no field");
        field->setText(command["text"].toString());
    }
    if (command.contains("choice")) {
        auto* list = box->findChild<QComboBox*>();
        const int index = list ? list->findText(command["choice"].toString()) : -1;
        if (index < 0)
            return failed("no such choice");
        list->setCurrentIndex(index);
    }
    if (command["save"].toBool()) {
        for (QPushButton* button : box->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("保存")) {
                QTest::mouseClick(button, Qt::LeftButton);
                return reply;
            }
        return failed("no 保存 button");
    }
    return reply;
}

} // namespace

namespace {

// Notes the wall-clock time at which each "fig-<n>-x" message is added to the page, from the
// page's own report of each added message (not a scan of the whole page), and counts the
// arrivals that do not follow the one before (n not one more than the last n).
const char kObserveArrivals[] = R"js(
window.svArrivals = [];
window.svArrivalCount = 0;
window.svOutOfOrder = 0;
window.svLastN = -1;
new MutationObserver(function (records) {
    var now = Date.now();
    for (var r = 0; r < records.length; ++r)
        for (var i = 0; i < records[r].addedNodes.length; ++i) {
            var m = (records[r].addedNodes[i].textContent || '').match(/fig-(\d+)-x/);
            var n = m ? Number(m[1]) : -1;
            if (n >= 0 && window.svArrivals[n] === undefined) {
                window.svArrivals[n] = now;
                ++window.svArrivalCount;
                if (n != window.svLastN + 1) ++window.svOutOfOrder;
                window.svLastN = n;
            }
        }
}).observe(document.body, {childList: true});
)js";

QVariant evaluate(QWebView* view, const QString& script) {
    return view->page()->mainFrame()->evaluateJavaScript(script);
}

} // namespace

// The commands of message runs and of what a chat page shows; an empty object for any other.
QJsonObject ClientHook::runChatCommand(const QString& name, const QJsonObject& command) {
    ChatBaseDialog* window = chatWindow(command);
    if (name == "observe" || name == "arrivals" || name == "sendMany" || name == "close" ||
        name == "bubbles") {
        if (!window)
            return failed("no chat window");
    }
    if (name == "observe") {
        evaluate(window->recvView(), QString::fromUtf8(kObserveArrivals));
        return {{"ok", true}};
    }
    if (name == "arrivals") { // the count; with "all", the time of each by its number (null: none)
        QJsonObject reply{{"ok", true},
                          {"count", evaluate(window->recvView(), "window.svArrivalCount").toInt()},
                          {"outOfOrder", evaluate(window->recvView(), "window.svOutOfOrder").toInt()}};
        if (command["all"].toBool()) {
            const QString json =
                evaluate(window->recvView(), "JSON.stringify(window.svArrivals || [])").toString();
            reply["arrivals"] = QJsonDocument::fromJson(json.toUtf8()).array();
        }
        return reply;
    }
    if (name == "sendMany") {
        if (!startSendMany(window, command["count"].toInt(), command["rate"].toInt(),
                           command["swapFirstTwo"].toBool()))
            return failed("a run of messages is still going");
        return {{"ok", true}};
    }
    if (name == "sendTimes") { // when each was sent, and what sending it cost the sender (µs)
        QJsonArray times;
        QJsonArray costs;
        for (qint64 t : m_sendTimes)
            times.append(static_cast<double>(t));
        for (qint64 c : m_sendCosts)
            costs.append(static_cast<double>(c));
        return {{"ok", true},
                {"done", !m_sendRun || !m_sendRun->isRunning()},
                {"times", times},
                {"costs", costs}};
    }
    if (name == "close") {
        window->close();
        return {{"ok", true}};
    }
    if (name == "bubbles") { // what of each message lies outside its bubble, here or in the records
        QWebView* view = window->recvView();
        if (command["records"].toBool())
            view = window->recordDialog() ? window->recordDialog()->recordView() : nullptr;
        if (!view)
            return failed("no records window");
        QWebFrame* frame = view->page()->mainFrame();
        return {{"ok", true},
                {"bubbles", testing_support::bubbleCount(frame)},
                {"pictures", evaluate(view, "Array.prototype.filter.call(document.images, function (i) {"
                                            "  return i.getAttribute('ntype') == '1' && i.complete &&"
                                            "         i.src.indexOf('NotReach') < 0; }).length")
                                 .toInt()},
                {"outside", QJsonArray::fromStringList(testing_support::piecesOutsideBubbles(frame))}};
    }
    return {};
}

// "fig-<n>-x" for n below count: one an event-loop turn, or at `rate` a second (each turn
// sends what is due by then, as an even stream of messages would come). One run at a time.
// With `swapFirstTwo` "fig-1-x" goes before "fig-0-x", for a run that must see it.
bool ClientHook::startSendMany(ChatBaseDialog* window, int count, int rate, bool swapFirstTwo) {
    if (m_sendRun && m_sendRun->isRunning())
        return false;
    m_sendTimes.clear();
    m_sendCosts.clear();
    jsSetFocus(window->sendView()); // the window's send path keeps it there after each message
    QPointer<ChatBaseDialog> target(window);
    m_sendRun = std::make_unique<PacedRun>(count, rate, [this, target, swapFirstTwo](int n) {
        if (!target)
            return false;
        sendOne(target, swapFirstTwo && n < 2 ? 1 - n : n);
        return true;
    });
    m_sendRun->start();
    return true;
}

// Types "fig-<n>-x" into the send pane and sends it, noting when and at what cost.
void ClientHook::sendOne(ChatBaseDialog* window, int n) {
    QElapsedTimer cost;
    cost.start();
    jsRun(window->sendView(),
          scriptCall("document.execCommand('insertText', false, '%1')", {QString("fig-%1-x").arg(n)}));
    m_sendTimes.append(QDateTime::currentMSecsSinceEpoch());
    window->onBtnSend();
    m_sendCosts.append(cost.nsecsElapsed() / 1000);
}

QJsonObject ClientHook::run(const QJsonObject& command) {
    SorvanIM* controller = m_client->controller();
    const QString name = command["cmd"].toString();
    if (!controller)
        return failed("no controller");
    LoginDialog* login = controller->loginDialog();
    QQDialog* panel = controller->qqDialog();

    if (name == "state") {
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
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        return {{"ok", true}};
    }
    if (name == "loginFrame" && login && login->isVisible()) {
        login->raise();
        const QRect r = login->frameGeometry();
        return {{"ok", true}, {"x", r.x()}, {"y", r.y()}, {"w", r.width()}, {"h", r.height()}};
    }
    if (name == "window" || name == "key" || name == "minimise" || name == "restore") {
        // The panel or the login window, as a user's key, minimise button or task bar acts.
        QWidget* window = command["what"].toString() == "login" ? static_cast<QWidget*>(login)
                                                                : static_cast<QWidget*>(panel);
        if (!window)
            return failed("no such window");
        if (name == "key")
            QTest::keyClick(window, static_cast<Qt::Key>(command["key"].toInt()));
        if (name == "minimise")
            QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btnMin")), Qt::LeftButton);
        if (name == "restore") {
            window->showNormal();
            window->raise();
            window->activateWindow();
        }
        return windowState(window);
    }
    if (name == "skin") { // a skin chosen in the skin window (the panel's), or the saved one
        QSkinButton choice;
        choice.setId(command["id"].toInt());
        if (panel)
            panel->onSkinChange(&choice);
        else
            SkinTheme::setSkin(choice.getId());
        return {{"ok", true}};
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
        return {{"ok", true},
                {"shown", true},
                {"name", row->shownName()},
                {"online", row->state == 0},
                {"team", teamOf(body->friendTree(), command["uid"].toInt())}};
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
        ChatBaseDialog* window = chatWindow(command);
        return {{"ok", window != nullptr && window->isVisible()}};
    }
    if (name == "ready") { // the window's send and receive pages have run their scripts and parsed
        ChatBaseDialog* window = chatWindow(command);
        const auto has = [](QWebView* view, const char* function) {
            return view->page()
                ->mainFrame()
                ->evaluateJavaScript(
                    QString("typeof %1 == 'function' && document.readyState != 'loading'").arg(function))
                .toBool();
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
        const QString html = command["html"].toString(); // lines and blocks as the editor makes them
        // Its pictures chosen first, as the picture button does, then placed in the lines as the
        // user would cut and paste them: only pictures the user put in go.
        static const QRegularExpression source(QStringLiteral("src=\"([^\"]+)\""));
        auto pictures = source.globalMatch(html);
        if (pictures.hasNext()) {
            while (pictures.hasNext())
                window->insertPicture(chatLocalPathOf(pictures.next().captured(1)));
            jsClear(edit);
        }
        jsSetFocus(edit);
        jsRun(edit,
              scriptCall("document.execCommand('insertText', false, '%1')", {command["text"].toString()}));
        if (!html.isEmpty()) {
            jsRun(edit, scriptCall("document.execCommand('insertHTML', false, '%1')", {html}));
            // A person sends what they see: its pictures have come up in the pane.
            const bool loaded = QTest::qWaitFor(
                [&] {
                    return edit->page()
                        ->mainFrame()
                        ->evaluateJavaScript(
                            "Array.prototype.every.call(document.images, function(i){return i.complete})")
                        .toBool();
                },
                testing_support::kHangDeadlineMs);
            if (!loaded)
                return failed("pictures not loaded");
        }
        if (command.contains("face"))
            window->faceSel(chatAppFolder() + "/Face/" + command["face"].toString());
        if (command.contains("picture"))
            window->insertPicture(command["picture"].toString()); // as the picture button does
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
    const QJsonObject chat = runChatCommand(name, command);
    if (!chat.isEmpty())
        return chat;
    if (name == "groupListEnd")
        return groupListEnd(body);
    if (name == "mini") { // what the panel's timer does 15 s after a login
        panel->timerShowMini();
        return {{"ok", true}, {"running", MiniPage::isRunning()}};
    }
    if (name == "module") { // the body's page of that module, as its tab would select it
        body->tabStrip()->selectItem(command["id"].toInt());
        return {{"ok", true}};
    }
    if (name == "frame") { // raises a window and tells where it lies on the screen
        QWidget* window = nullptr;
        const QString what = command["what"].toString();
        if (what == "panel")
            window = panel;
        else if (what == "popup")
            window = PopBoxManage::instance()->popDialog();
        else if (what == "records" && chatWindow(command))
            window = chatWindow(command)->recordDialog();
        else if (what == "faces" && chatWindow(command)) {
            if (!chatWindow(command)->faceDialog() || !chatWindow(command)->faceDialog()->isVisible())
                chatWindow(command)->onBtnFace();
            window = chatWindow(command)->faceDialog();
        } else
            window = chatWindow(command);
        if (!window || !window->isVisible())
            return failed("not shown");
        window->raise();
        const QRect r = window->frameGeometry();
        return {{"ok", true}, {"x", r.x()}, {"y", r.y()}, {"w", r.width()}, {"h", r.height()}};
    }
    if (name == "pollEvery") { // the forum's poll, as often as a test needs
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
    if (name == "forumWindow") { // opens one (with "open"), else tells where it is once its page shows
        if (command["open"].toBool()) {
            if (m_forumWindow)
                m_forumWindow->close();
            m_forumWindow = openForumWindow(command["what"].toString());
            if (!m_forumWindow)
                return failed("no such window");
            m_forumWindow->move(60, 60);
            m_forumWindow->show();
            return {{"ok", true}};
        }
        auto* view = m_forumWindow ? m_forumWindow->findChild<QWebView*>() : nullptr;
        if (m_forumWindow && !view && m_forumWindow->isVisible()) { // a window without a page
            m_forumWindow->raise();
            const QRect r = m_forumWindow->frameGeometry();
            return {{"ok", true}, {"x", r.x()}, {"y", r.y()}, {"w", r.width()}, {"h", r.height()}};
        }
        if (!view || view->page()->mainFrame()->toPlainText().isEmpty())
            return failed("no page yet");
        if (command.contains("script")) { // what the user types and clicks before the picture
            view->page()->mainFrame()->evaluateJavaScript(command["script"].toString());
            return {{"ok", true}};
        }
        m_forumWindow->raise();
        const QRect r = m_forumWindow->frameGeometry();
        return {{"ok", true}, {"x", r.x()}, {"y", r.y()}, {"w", r.width()}, {"h", r.height()}};
    }
    if (name == "panelPage") // the page of a module (by its id), or with "card" the member card
        return webPlace(command["card"].toBool() ? static_cast<QWidget*>(body->memberCard())
                                                 : body->page(command["id"].toInt()));
    if (name == "sendTooLong") { // from the next turn on, so that this answer goes before the box
        QPointer<ChatBaseDialog> window = chatWindow(command);
        QTimer::singleShot(0, window, [window] { window->onJsSend(QString(9000, QLatin1Char('x'))); });
        return {{"ok", window != nullptr}};
    }
    if (name == "choosePicture") { // the chat's picture button, from the next turn on
        QPointer<ChatBaseDialog> window = chatWindow(command);
        QTimer::singleShot(0, window, [window] { window->onBtnImg(); });
        return {{"ok", window != nullptr}};
    }
    if (name == "modal") { // the modal box that is open, as modalDialog; with "close", it goes
        QJsonObject state = modalDialog(command);
        if (state["ok"].toBool() && command["close"].toBool())
            QApplication::activeModalWidget()->close();
        return state;
    }
    if (name == "friendMenu")
        return friendTreeMenu(body->friendTree(), command["uid"].toInt(), command["choose"].toInt());
    if (name == "friendPage")
        return friendPage(command);
    if (name == "notices")
        return panelNotices(panel, command["open"].toInt());
    if (name == "addFriend") { // as the find-friend page's link asks
        NetServiceG::inst()->sendAddFriend(NetService::inst()->loginUid(), command["uid"].toInt());
        return {{"ok", true}};
    }
    if (name == "validate") { // the friend-request window that is shown, and whose request it is
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* validate = qobject_cast<AddFriendValidateDialog*>(window);
                validate && validate->isVisible())
                return {{"ok", true}, {"shown", true}, {"fid", validate->fid()}};
        return {{"ok", true}, {"shown", false}};
    }
    if (name == "findFriend") { // the panel's 查找好友 button; where the window opens
        panel->onBtnFindFriend();
        for (QWidget* window : QApplication::topLevelWidgets())
            if (qobject_cast<FindFriendDialog*>(window) && window->isVisible())
                return windowState(window);
        return failed("no find-friend window");
    }
    if (name == "hoverHead")
        return {{"ok", true}, {"uid", hoverHead(body->friendTree())}};
    if (name == "logout") {
        emit panel->sig_loginOut();
        return {{"ok", true}};
    }
    return failed("unknown command " + name);
}
