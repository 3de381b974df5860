#pragma once
// The plug-in page in the skinned WebKit view, a child of the host window.
#include "forum/IPluginWeb.h"

class QSkinWebView;
class QWidget;

class WebViewWebkit : public IPluginWeb {
public:
    explicit WebViewWebkit(QWidget* host);
    ~WebViewWebkit() override;
    WebViewWebkit(const WebViewWebkit&) = delete;
    WebViewWebkit& operator=(const WebViewWebkit&) = delete;

    void setGeometry(int x, int y, int w, int h) override;
    void navigate(const QString& url, bool showScroll) override;
    QString getUrl() override;
    void close() override {}

private:
    QSkinWebView* m_view;
};
