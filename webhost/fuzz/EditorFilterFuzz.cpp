#include "EditorFilterFuzz.h"

#include "HtmlSanitizer.h"

#include <QCoreApplication>
#include <QObject>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

#include <cstdio>
#include <cstdlib>

namespace editor_fuzz {
namespace {

void check(bool ok, const char* what, const QString& html, const QString& out) {
    if (!ok) {
        std::fprintf(stderr, "editor filter fuzz: %s\ninput: %s\noutput: %s\n", what,
                     html.toUtf8().constData(), out.toUtf8().constData());
        std::abort();
    }
}

// A page of its own in which the result is parsed again, scripts off.
QWebPage& checkPage() {
    static QWebPage* page = [] {
        auto* p = new QWebPage(QCoreApplication::instance()); // gone with the application
        p->settings()->setAttribute(QWebSettings::JavascriptEnabled, false);
        p->settings()->setAttribute(QWebSettings::AutoLoadImages, false);
        return p;
    }();
    return *page;
}

QWebElement parsed(const QString& out, bool document) {
    QWebFrame* frame = checkPage().mainFrame();
    if (document) {
        frame->setHtml(out, QUrl(QStringLiteral("about:blank")));
        return frame->documentElement();
    }
    frame->setHtml(QStringLiteral("<html><head></head><body></body></html>"),
                   QUrl(QStringLiteral("about:blank")));
    QWebElement body = frame->findFirstElement(QStringLiteral("body"));
    body.setInnerXml(out);
    return body;
}

// What an address's scheme may read as in some browser: its letters before the first ":",
// whatever blank, control or format characters stand among them.
QString schemeOf(const QString& value) {
    QString scheme;
    for (const QChar c : value) {
        if (c == QLatin1Char(':'))
            return scheme;
        if (c.isLetter())
            scheme += c.toLower();
        else if (!c.isSpace() && c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
            return QString();
    }
    return QString();
}

void checkElement(const QWebElement& e, const QString& html, const QString& out) {
    check(!htmlfilter::isDangerousTag(e.tagName().toUpper()), "a dangerous element", html, out);
    for (const QString& name : e.attributeNames()) {
        check(!name.startsWith(QLatin1String("on"), Qt::CaseInsensitive), "an on* attribute", html, out);
        if (!htmlfilter::isAddressAttribute(name.toLower()))
            continue;
        const QString scheme = schemeOf(e.attribute(name));
        check(scheme != QLatin1String("javascript") && scheme != QLatin1String("vbscript") &&
                  scheme != QLatin1String("livescript"),
              "a script address", html, out);
    }
}

} // namespace

void filterOne(const std::uint8_t* data, std::size_t size) {
    static QObject* owner = new QObject(QCoreApplication::instance()); // keeps the filter's page
    const bool document = size > 0 && (data[0] & 1) != 0;
    const QString html =
        size > 0 ? QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1))
                 : QString();
    QString removed;
    const QString out = htmlfilter::sanitize(owner, html, document, &removed);
    check(htmlfilter::sanitize(owner, out, document, &removed) == out, "a second pass changed the result",
          html, out);
    const QWebElement root = parsed(out, document);
    checkElement(root, html, out);
    for (const QWebElement& e : root.findAll(QStringLiteral("*")))
        checkElement(e, html, out);
    // The event loop runs between two pastes, and WebKit lets go of a document with pictures
    // only from it: without a turn of it every such input's documents stay.
    QCoreApplication::processEvents();
}

} // namespace editor_fuzz
