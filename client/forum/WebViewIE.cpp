/*
 * Shows the plug-in page in the exported HTML view, created on the handle of a registered frame
 * widget that fills the host, so the frame must outlive the view.
 */
#include "forum/WebViewIE.h"

#include "core/PlatformQt.h"
#include "holbrin/CHtmlViewExport.h"
#include "win32/Windows.h"

#include <QWidget>

// The hosted view finds its owner through the window registry; the frame is that owner.
// No notify message is set, so it receives nothing.
class HostedViewFrame : public QWidget, public platform::MessageHandler {
public:
    explicit HostedViewFrame(QWidget* host) : QWidget(host), m_handle(platform::registerWindow(this)) {}
    ~HostedViewFrame() override { platform::unregisterWindow(m_handle); }
    HWND handle() const { return m_handle; }
    LRESULT handleMessage(UINT, WPARAM, LPARAM) override { return 0; }

private:
    HWND m_handle;
};

WebViewIE::WebViewIE(QWidget* host) : m_frame(new HostedViewFrame(host)), m_view(new CHtmlViewExport) {
    m_frame->setGeometry(0, 0, host->width(), host->height());
    m_frame->show();
    const RECT rectangle{0, 0, host->width(), host->height()};
    m_view->create(m_frame->handle(), &rectangle);
    m_view->showScroll(false);
}

// The view goes first, because it was created on the frame's registered handle, which the frame's
// destructor unregisters.
WebViewIE::~WebViewIE() {
    m_view.reset();
    delete m_frame;
}

void WebViewIE::setGeometry(int x, int y, int w, int h) {
    m_frame->setGeometry(x, y, w, h);
    // The view sits at the frame's origin, so only the frame moves and the view just takes the new
    // size.
    m_view->move(RECT{0, 0, w, h});
}

void WebViewIE::navigate(const QString& url, bool showScroll) {
    m_view->navigate(wide(url));
    m_view->showScroll(showScroll);
}

QString WebViewIE::getUrl() {
    WCHAR buffer[CHtmlViewExport::UrlBufferUnits] = {};
    m_view->getUrl(buffer);
    return QString::fromUtf16(buffer);
}
