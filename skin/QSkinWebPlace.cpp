#include "vantor/QSkinWebPlace.h"

#include "vantor/QSkinWebView.h"

#include <utility>

QSkinWebPlace::QSkinWebPlace(QWidget* parent) : QWidget(parent) {}

QSkinWebView* QSkinWebPlace::view() {
    if (m_view)
        return m_view;
    m_view = new QSkinWebView(this);
    m_view->setGeometry(rect());
    m_view->show();
    emit sig_view_made(m_view);
    return m_view;
}

void QSkinWebPlace::setUrl(const QString& url) {
    if (!isVisible()) {
        m_pendingUrl = url;
        return;
    }
    m_pendingUrl.clear();
    view()->setUrl(url);
}

// A page that could not be loaded is asked for again each time the place comes into view:
// the server may be back.
void QSkinWebPlace::showEvent(QShowEvent*) {
    QSkinWebView* shown = view();
    if (!m_pendingUrl.isEmpty())
        shown->setUrl(std::exchange(m_pendingUrl, QString()));
    else if (shown->showsLoadError())
        shown->reload();
}

void QSkinWebPlace::resizeEvent(QResizeEvent*) {
    if (m_view)
        m_view->setGeometry(rect());
}
