#pragma once
// A skinned window holding one forum page in a web view that follows the window's size. Used
// alone (announcements, tools pages) and as the base of three forum windows. Closing it by any
// way emits sig_close (the base's signal; the close button emits it once more, at fade start).
#include "vantor/BaseWindow.h"

class QSkinWebView;
class QCloseEvent;

class QSkinWebViewDialog : public BaseWindow {
    Q_OBJECT
public:
    explicit QSkinWebViewDialog(QWidget* parent = nullptr);

    void setUrl(const QString& url);
    QSkinWebView* webView() const { return m_webView; }

protected:
    void closeEvent(QCloseEvent* event) override;

    QSkinWebView* m_webView;
};
