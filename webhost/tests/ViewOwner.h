#pragma once
// The owner window of a hosted view in the tests: it records the events the view sends and may
// cancel a navigation or a new window.
#include "holbrin/CHtmlViewExport.h"
#include "win32/Windows.h"

#include <QString>
#include <QWebPage>
#include <QWebView>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

inline constexpr int kNotify = 1025;

// An owner window that records the events it receives and may cancel one navigation.
class Owner : public QWidget, public platform::MessageHandler {
public:
    Owner() {
        resize(400, 300);
        handle = platform::registerWindow(this);
    }
    ~Owner() override { platform::unregisterWindow(handle); }

    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != kNotify)
            return 0;
        ++messages;
        EXPECT_EQ(lParam, 0);
        const auto* e = reinterpret_cast<const WebViewEvent*>(wParam);
        const QString url = QString::fromUtf16(e->url.data(), static_cast<int>(e->url.size()));
        events.push_back({e->kind, url, QString::fromUtf16(e->text.data(), static_cast<int>(e->text.size())),
                          QString::fromUtf16(e->extra.data(), static_cast<int>(e->extra.size()))});
        if ((e->kind == 0 || e->kind == 1) != (e->cancel != nullptr))
            ADD_FAILURE() << "cancel flag of kind " << e->kind;
        if (e->kind == 0 && !cancelContaining.isEmpty() && url.contains(cancelContaining))
            *e->cancel = 1;
        if (e->kind == 1 && !allowNewWindows)
            *e->cancel = 1; // no browser window from the tests
        return 0;
    }

    struct Seen {
        int kind;
        QString url, text, extra;
    };
    bool saw(int kind, const QString& urlPart) const {
        for (const Seen& s : events)
            if (s.kind == kind && s.url.contains(urlPart))
                return true;
        return false;
    }

    HWND handle = nullptr;
    int messages = 0;
    std::vector<Seen> events;
    QString cancelContaining;
    bool allowNewWindows = false;
};

inline QWebPage* pageOf(const CHtmlViewExport& view) {
    return dynamic_cast<QWebView*>(platform::windowHandler(view.getHwnd()))->page();
}
