#pragma once
// The web view a plug-in window shows its page in, whichever view that is.
#include <QString>

class IPluginWeb {
public:
    virtual ~IPluginWeb() = default;
    virtual void setGeometry(int x, int y, int w, int h) = 0;
    virtual void navigate(const QString& url, bool showScroll) = 0;
    virtual QString getUrl() = 0;
    virtual void close() = 0;
};
