#include "TalvikWindow.h"

#include "vantor/QSkinNetworkAccess.h"

#include <QVBoxLayout>
#include <QWebView>

TalvikWindow::TalvikWindow(QWidget* parent) : QWidget(parent), m_view(new QWebView(this)) {
    // Pages of the forum carry credentials in their address: no Referer to other hosts.
    m_view->page()->setNetworkAccessManager(QSkinNetworkAccess::instance());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

QUrl TalvikWindow::addressFor(const QStringList& args, const QByteArray& input) {
    if (args.isEmpty())
        return {};
    QString text;
    if (args.at(0) == QLatin1String("mini")) {
        const int end = input.indexOf('\n');
        text = QString::fromUtf8(end < 0 ? input : input.left(end)).trimmed();
    } else if (args.at(0) == QLatin1String("showqq") && args.size() > 1) {
        text = args.at(1).trimmed();
    } else {
        return {};
    }
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return url;
}

QSize TalvikWindow::sizeFor(const QString& mode) {
    return mode == QLatin1String("mini") ? QSize(400, 300) : QSize(640, 520);
}

void TalvikWindow::load(const QUrl& url) {
    m_view->load(url);
}
