/*
 * Hosts a forum page in a skinned window: the constructor picks the view for the login kind,
 * setPlugin stores the caption height, navigates and sizes the window, and every resize places the
 * view below the caption.
 */
#include "forum/PluginDialog.h"

#include "core/ClientSettings.h"
#include "core/QSkinMessageBox.h"
#include "core/SessionInfo.h"
#include "forum/WebViewIE.h"
#include "forum/WebViewWebkit.h"
#include "vantor/QSkinWebView.h"
#include "vantor/WindowPlacement.h"
#include "win32/Registry.h"

#include <QCloseEvent>
#include <QResizeEvent>
#include <QWebSettings>

namespace {

// Used when the list gives a caption height below 1.
constexpr int kDefaultCaptionHeight = 30;
constexpr int kMinSide = 100;

} // namespace

PluginDialog::PluginDialog(QWidget* parent) : BaseWindow(parent, false, QColor(80, 80, 80, 255)) {
    resize(300, 300);
    if (SessionInfo::instance()->isQQLogin()) {
        m_web = std::make_unique<WebViewIE>(this);
        // The hosted view skips the Flash check altogether.
        return;
    }
    m_web = std::make_unique<WebViewWebkit>(this);
    // Flash matters only to a view that runs plug-ins; ours run none, so the user could do
    // nothing with the question.
    if (viewRunsPlugins() && !hasFlashPlugin()) {
        QSkinMessageBox::showModal(QStringLiteral("当前系统未安装Flash插件,部分功能将无法显示,确定进入下载!"),
                                   eMessageBoxNotice);
        SessionInfo::openUrl(ClientSettings::instance()->getFlashUrl());
    }
}

PluginDialog::~PluginDialog() = default;

void PluginDialog::setPlugin(int width, int height, int captionHeight, const QString& title,
                             const QString& url, bool scroll) {
    m_width = width;
    m_height = height;
    m_title = title;
    // Set before the resize below, so the resizeEvent it causes places the view under the new
    // caption; 0 becomes 30.
    m_captionHeight = captionHeight < 1 ? kDefaultCaptionHeight : captionHeight;
    m_web->navigate(url, scroll);
    setWindowTitle(title);
    // The size comes from the forum's list: keep the window on the screen.
    resize(WindowPlacement::sizeInside(QSize(width, height), kMinSide));
}

void PluginDialog::navigate(const QString& url) {
    m_web->navigate(url, false);
}

QString PluginDialog::getUrl() {
    return m_web->getUrl();
}

bool PluginDialog::hasFlashPlugin() {
    // Any non-empty Version value counts as installed; the value itself is not compared.
    return !platform::registryGet("HKEY_LOCAL_MACHINE\\SOFTWARE\\Macromedia\\FlashPlayerPlugin", "Version")
                .empty();
}

bool PluginDialog::viewRunsPlugins() const {
    // The first QSkinWebView child; with none the answer is false.
    const auto* view = findChild<QSkinWebView*>();
    return view && view->page()->settings()->testAttribute(QWebSettings::PluginsEnabled);
}

void PluginDialog::resizeEvent(QResizeEvent* event) {
    BaseWindow::resizeEvent(event);
    // m_web is still empty while the constructor resizes the window.
    if (m_web)
        m_web->setGeometry(0, m_captionHeight, width(), height() - m_captionHeight);
}

void PluginDialog::closeEvent(QCloseEvent* event) {
    // The view is closed before the window handles its close.
    m_web->close();
    BaseWindow::closeEvent(event);
}
