#pragma once
// A forum view that counts the windows WebKit asks it for: WebKit asks once it lets a link to a
// new window through (or a script's window.open), so what the view's owner never saw shows here.
#include "vantor/QSkinWebView.h"

class CountingWebView : public QSkinWebView {
public:
    using QSkinWebView::QSkinWebView;
    int windowsAsked = 0;

protected:
    QWebView* createWindow(QWebPage::WebWindowType) override {
        ++windowsAsked;
        return nullptr;
    }
};
