/*
 * Queues notice-page URLs built by addPage and shows one at a time in a web view, with m_current a
 * 1-based index where 0 means no page yet. The arrow buttons step through the queue without
 * wrapping and refresh the "current/total" label. Link clicks in a page are caught here: known
 * kinds open the client's own windows and cancel the web view's navigation.
 */
#include "forum/PopBoxDialog.h"

#include "core/SessionInfo.h"
#include "core/TextEncodings.h"
#include "forum/ForumLinks.h"
#include "forum/ForumWebDialogs.h"
#include "forum/PopBoxManage.h"

#include "vantor/QSkinButton.h"
#include "vantor/QSkinWebView.h"

#include <QCloseEvent>
#include <QLabel>
#include <QUrl>

PopBoxDialog::PopBoxDialog(QWidget* parent)
    : BaseWindow(parent, false, QColor(80, 80, 80)), m_webView(new QSkinWebView(this)),
      m_btnPre(new QSkinButton(this)), m_pageLabel(new QLabel(QStringLiteral("1/1"), this)),
      m_btnNext(new QSkinButton(this)) {
    setWindowFlags(windowFlags() | Qt::Tool | Qt::WindowStaysOnTopHint);
    showMinBtn(false);
    setWindowTitle(QStringLiteral("最新动态"));
    resize(220, 180);
    const int w = width();
    const int h = height();
    const int caption = getCaptionHeight();
    m_webView->setGeometry(1, caption, w - 2, h - caption - 25);
    m_btnPre->setImg(QStringLiteral("Skins/record/MsgMgrFrame_PrevPage_texture.png"));
    // The pager row sits 23 pixels above the bottom edge and is right-aligned: previous arrow at
    // w-90, label at w-58, next arrow at w-30.
    m_btnPre->setGeometry(w - 90, h - 23, 20, 20);
    m_pageLabel->setGeometry(w - 58, h - 23, 30, 20);
    m_btnNext->setImg(QStringLiteral("Skins/record/MsgMgrFrame_NextPage_texture.png"));
    m_btnNext->setGeometry(w - 30, h - 23, 20, 20);
    connect(m_btnPre, &QSkinButton::clicked, this, &PopBoxDialog::onBtnPre);
    connect(m_btnNext, &QSkinButton::clicked, this, &PopBoxDialog::onBtnNext);
    // The slot reports back through the cancel reference, which reaches the web view only while
    // the slot runs inside the emit.
    connect(m_webView, &QSkinWebView::sig_openLink, this, &PopBoxDialog::onOpenLink, Qt::DirectConnection);
}

void PopBoxDialog::addPage(int sid, int type, int pid) {
    m_pages.append(QStringLiteral("%1/plugin.php?id=quol:pop_box&type=%2&sid=%3&pid=%4")
                       .arg(SessionInfo::instance()->getSiteUrl())
                       .arg(type)
                       .arg(sid)
                       .arg(pid));
    // Only the first page is loaded at once. Later pages just raise the total in the label, so the
    // page being read is not replaced.
    if (m_pages.size() == 1) {
        m_current = 1;
        m_webView->setUrl(m_pages.first());
    }
    updatePageLabel(m_current);
}

bool PopBoxDialog::hasPromptPage() const {
    // A prompt page is recognised only by the type parameter that addPage wrote into its URL.
    const QString prompt = QStringLiteral("type=%1").arg(ePopPagePrompt);
    for (const QString& page : m_pages)
        if (page.contains(prompt))
            return true;
    return false;
}

void PopBoxDialog::updatePageLabel(int current) {
    m_pageLabel->setText(QStringLiteral("%1/%2").arg(current).arg(m_pages.size()));
}

void PopBoxDialog::onBtnPre() {
    if (m_current <= 1)
        return;
    --m_current;
    // m_current is 1-based, so the page shown is at index m_current - 1.
    m_webView->setUrl(m_pages.at(m_current - 1));
    updatePageLabel(m_current);
}

void PopBoxDialog::onBtnNext() {
    if (m_current >= m_pages.size())
        return;
    ++m_current;
    m_webView->setUrl(m_pages.at(m_current - 1));
    updatePageLabel(m_current);
}

void PopBoxDialog::closeEvent(QCloseEvent* event) {
    emit sig_close();
    BaseWindow::closeEvent(event);
}

void PopBoxDialog::onOpenLink(const QUrl& url, bool& cancel) {
    const QString text = url.toString();
    // Checked in order: doid opens the doing viewer, a notice or pm link opens the prompt window
    // in mode 0 or 1, and a tid goes to openForumLink. Anything else returns without setting
    // cancel, so the web view follows it.
    if (text.contains(QLatin1String("doid"))) {
        auto* dlg = new DoingViewDialog;
        dlg->load(getIntParam(text.toUtf8().constData(), "doid"));
        dlg->show();
    } else if (text.contains(QLatin1String("do=notice")) || text.contains(QLatin1String("do=pm"))) {
        auto* dlg = new PromptPmDialog;
        dlg->setMode(text.contains(QLatin1String("do=notice")) ? 0 : 1);
        dlg->show();
    } else if (text.contains(QLatin1String("tid"))) {
        openForumLink(url);
    } else {
        return;
    }
    cancel = true;
}
