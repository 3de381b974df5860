/*
 * Builds a skinned window holding one web view that fills its body and resizes with it.
 */
#include "forum/QSkinWebViewDialog.h"

#include "vantor/QSkinWebView.h"

#include <QCloseEvent>

QSkinWebViewDialog::QSkinWebViewDialog(QWidget* parent)
    : BaseWindow(parent, false, QColor(80, 80, 80)), m_webView(new QSkinWebView(this)) {
    resize(400, 300);
    const int caption = getCaptionHeight();
    // The view is inset one pixel on each side and at the bottom, below the caption, so the
    // window's border stays visible.
    m_webView->setGeometry(1, caption, width() - 2, height() - caption - 2);
    resizeHelper.addCtrl(m_webView, false, false, true, true, false, 1.0f);
}

void QSkinWebViewDialog::setUrl(const QString& url) {
    m_webView->setUrl(url);
}

void QSkinWebViewDialog::closeEvent(QCloseEvent* event) {
    // The signal goes out before the base class handles the close.
    emit sig_close();
    BaseWindow::closeEvent(event);
}
