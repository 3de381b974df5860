#pragma once
// A plug-in or tool that is a page of the forum: a skinned window of the size the forum asks
// for, titled with the entry's name, the page below the caption. The page is shown in the
// hosted view after a QQ login (it shares that session), in the WebKit view otherwise.
#include "vantor/BaseWindow.h"

#include <memory>

class IPluginWeb;

class PluginDialog : public BaseWindow {
    Q_OBJECT
public:
    explicit PluginDialog(QWidget* parent = nullptr);
    ~PluginDialog() override;

    void setPlugin(int width, int height, int captionHeight, const QString& title, const QString& url,
                   bool scroll);
    void navigate(const QString& url);
    QString getUrl();
    int captionHeight() const { return m_captionHeight; }

    // Whether the Flash player is installed (its registry value "Version" is not empty).
    static bool hasFlashPlugin();
    // Whether the page's web view runs browser plug-ins such as Flash.
    bool viewRunsPlugins() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<IPluginWeb> m_web;
    int m_width = 0;
    int m_height = 0;
    int m_captionHeight = 30;
    QString m_title;
};
