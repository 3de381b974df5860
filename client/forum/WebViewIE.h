#pragma once
// The plug-in page in the hosted view of Holbrin (the view that shares the QQ login's
// session), placed in a registered frame inside the host window.
#include "forum/IPluginWeb.h"

#include <memory>

class CHtmlViewExport;
class QWidget;
class HostedViewFrame;

class WebViewIE : public IPluginWeb {
public:
    explicit WebViewIE(QWidget* host);
    ~WebViewIE() override;
    WebViewIE(const WebViewIE&) = delete;
    WebViewIE& operator=(const WebViewIE&) = delete;

    void setGeometry(int x, int y, int w, int h) override;
    void navigate(const QString& url, bool showScroll) override;
    QString getUrl() override;
    void close() override {}

private:
    HostedViewFrame* m_frame;
    std::unique_ptr<CHtmlViewExport> m_view;
};
