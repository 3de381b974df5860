/*
 * Builds the small forum windows, each pointing its web view at an address from
 * SessionInfo::getPluginUrl. Link handlers are connected directly so that they can set cancel
 * before the view acts. They match the clicked address by substring. A handler either lets the
 * view go on or cancels the load and opens another parentless window: a doing viewer, a doing
 * writer or a message chat. Otherwise it passes the link to openForumLink. Ids are read from the
 * link's query text.
 */
#include "forum/ForumWebDialogs.h"

#include "core/AccountWindows.h"
#include "core/SessionInfo.h"
#include "core/TextEncodings.h"
#include "forum/ForumLinks.h"

#include "drossel/InfoManage.h"
#include "vantor/QSkinWebView.h"

#include <QIcon>
#include <QUrl>

namespace {

QString pluginUrl(const QString& action) {
    return SessionInfo::instance()->getPluginUrl(action);
}

int intParam(const QString& url, const char* name) {
    // Parses the UTF-8 bytes of the whole address, not only its query part.
    return getIntParam(url.toUtf8().constData(), name);
}

} // namespace

ForumPageWindow::ForumPageWindow(int width, int height, int viewBottomMargin)
    : BaseWindow(nullptr, false, QColor(80, 80, 80)), m_webView(new QSkinWebView(this)) {
    AccountWindows::add(this);
    resize(width, height);
    // The view starts under the caption, and its height is the window height less the margin: for
    // WriteDoingDialog, 224 - 36 = 188.
    m_webView->setGeometry(1, getCaptionHeight(), width - 2, height - viewBottomMargin);
}

// ---- DoingViewDialog ----

DoingViewDialog::DoingViewDialog(QWidget* parent) : QSkinWebViewDialog(parent) {
    AccountWindows::add(this);
    resize(320, 250);
    setWindowTitle(QStringLiteral("查看心情"));
    connect(m_webView, &QSkinWebView::sig_openLink, this, &DoingViewDialog::onOpenLink, Qt::DirectConnection);
}

void DoingViewDialog::load(int doid) {
    setUrl(pluginUrl(QStringLiteral("plugin&action=page&plid=doing_list&type=tab&doid=%1").arg(doid)));
}

void DoingViewDialog::onOpenLink(const QUrl& url, bool& cancel) {
    const QString text = url.toString();
    // Only replyMain and replySub links are taken over; any other link returns with cancel unset
    // and the view handles it.
    const bool main = text.contains(QLatin1String("other=replyMain"));
    if (!main && !text.contains(QLatin1String("other=replySub")))
        return;
    auto* dlg = new WriteDoingDialog;
    // A sub-reply always gets grade 0; only a main reply passes the grade from the link.
    dlg->setDoing(intParam(text, "doid"), intParam(text, "upid"), main ? intParam(text, "grade") : 0);
    dlg->show();
    cancel = true;
}

// ---- WriteDoingDialog ----

WriteDoingDialog::WriteDoingDialog(QWidget*) : ForumPageWindow(340, 224, 36) {
    setWindowTitle(QStringLiteral("发表心情"));
    // The first load has all three ids at 0. setDoing loads the page again with real ids;
    // setDoing(5, 0, 0) requests add_doing_view&doid=5&upid=0&grade=0.
    reload();
}

void WriteDoingDialog::setDoing(int doid, int upid, int grade) {
    // A doid of 0 leaves the current title unchanged.
    if (doid != 0)
        setWindowTitle(QStringLiteral("回复心情"));
    m_doid = doid;
    m_upid = upid;
    m_grade = grade;
    reload();
}

void WriteDoingDialog::reload() {
    m_webView->setUrl(pluginUrl(
        QStringLiteral("add_doing_view&doid=%1&upid=%2&grade=%3").arg(m_doid).arg(m_upid).arg(m_grade)));
}

// ---- WriteThreadDialog ----

WriteThreadDialog::WriteThreadDialog(QWidget* parent) : QSkinWebViewDialog(parent) {
    AccountWindows::add(this);
    resize(520, 420);
    setWindowTitle(QStringLiteral("发表主题"));
    connect(m_webView, &QSkinWebView::sig_openLink, this, &WriteThreadDialog::onOpenLink,
            Qt::DirectConnection);
    setUrl(pluginUrl(QStringLiteral("add_thread_view")));
}

void WriteThreadDialog::onOpenLink(const QUrl&, bool&) {}

// ---- PmChatDialog ----

PmChatDialog::PmChatDialog(QWidget* parent) : QSkinWebViewDialog(parent) {
    AccountWindows::add(this);
    resize(460, 580);
    setWindowTitle(QStringLiteral("短消息"));
}

void PmChatDialog::setUid(int uid) {
    m_uid = uid;
    setUrl(pluginUrl(QStringLiteral("add_pm&type=show&uidto=%1").arg(uid)));
    // Icon and title come from the buddy record only when one exists; otherwise the "短消息" title
    // stays.
    if (const BUDDY_INFO* info = BuddyInfoManage::inst()->getInfo(uid)) {
        setWindowIcon(QIcon(QString::fromStdU16String(info->headpath)));
        setWindowTitle(QString::fromStdU16String(info->username));
    }
}

// ---- PromptPmDialog ----

PromptPmDialog::PromptPmDialog(QWidget*) : ForumPageWindow(480, 400, 36) {
    setWindowTitle(QStringLiteral("消息查看"));
    connect(m_webView, &QSkinWebView::sig_openLink, this, &PromptPmDialog::onOpenLink, Qt::DirectConnection);
    connect(m_webView, &QSkinWebView::sig_loadLink, this, &PromptPmDialog::onLoadLink, Qt::DirectConnection);
}

void PromptPmDialog::setMode(int mode) {
    if (mode == 0) {
        setWindowTitle(QStringLiteral("查看提醒"));
        m_webView->setUrl(pluginUrl(QStringLiteral("prompt_view")));
    } else if (mode == 1) {
        setWindowTitle(QStringLiteral("查看消息"));
        m_webView->setUrl(pluginUrl(QStringLiteral("pm_view")));
    }
}

void PromptPmDialog::onOpenLink(const QUrl& url, bool& cancel) {
    // Every new-window link is cancelled here, so non-web links open nowhere.
    cancel = true;
    openForumLink(url);
}

void PromptPmDialog::onLoadLink(const QUrl& url, bool& cancel) {
    const QString text = url.toString();
    // The window's own two list pages load in place; every other navigation is cancelled.
    if (text.contains(QLatin1String("prompt_view")) || text.contains(QLatin1String("pm_view")))
        return;
    cancel = true;
    if (text.contains(QLatin1String("do=doing"))) {
        auto* dlg = new DoingViewDialog;
        dlg->load(intParam(text, "doid"));
        dlg->show();
    } else if (text.contains(QLatin1String("do=pm"))) {
        const int touid = intParam(text, "touid");
        // With no touid nothing opens, and the load stays cancelled.
        if (touid == 0)
            return;
        auto* dlg = new PmChatDialog;
        dlg->setUid(touid);
        dlg->show();
    } else {
        // Forum links go through forwarding; other web links go to the browser.
        openForumLink(url);
    }
}

// ---- OnlineViewDialog, MiniPageDialog ----

OnlineViewDialog::OnlineViewDialog(QWidget*) : ForumPageWindow(780, 600, 36) {
    setWindowTitle(QStringLiteral("在线管理"));
    m_webView->setUrl(pluginUrl(QStringLiteral("online_manage&pageIndex=1&order=1")));
}

MiniPageDialog::MiniPageDialog(QWidget*) : ForumPageWindow(600, 500, 34) {
    // No title is set here.
    m_webView->setUrl(pluginUrl(QStringLiteral("mini")));
}
