#include "HtmlSanitizer.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

namespace htmlfilter {

namespace {

const char* const kInertPageName = "holbrinInertPage";

// Every request fails at once: nothing the filtered content names is fetched.
class NoNetwork : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest&, QIODevice*) override {
        return QNetworkAccessManager::createRequest(op, QNetworkRequest(QUrl()), nullptr);
    }
};

class InertPage : public QWebPage {
public:
    explicit InertPage(QObject* parent) : QWebPage(parent) {
        setObjectName(QLatin1String(kInertPageName));
        setNetworkAccessManager(new NoNetwork(this));
        QWebSettings* s = settings();
        s->setAttribute(QWebSettings::JavascriptEnabled, false);
        s->setAttribute(QWebSettings::AutoLoadImages, false);
        s->setAttribute(QWebSettings::PluginsEnabled, false);
        s->setAttribute(QWebSettings::JavaEnabled, false);
    }
    void loadInert(const QString& html) {
        m_allowLoad = true;
        mainFrame()->setHtml(html, QUrl(QStringLiteral("about:blank")));
        m_allowLoad = false;
    }

protected:
    bool acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest&, NavigationType) override {
        return m_allowLoad && frame == mainFrame();
    }

private:
    bool m_allowLoad = false;
};

InertPage* inertPage(QObject* owner) {
    auto* page = owner->findChild<InertPage*>(QLatin1String(kInertPageName), Qt::FindDirectChildrenOnly);
    return page ? page : new InertPage(owner);
}

void record(const QString& tag, QString* removed) {
    if (!removed || tag.startsWith(QLatin1Char('/')))
        return;
    const QString bracketed = QLatin1Char('<') + tag + QLatin1Char('>');
    if (!removed->contains(bracketed))
        *removed += bracketed + QLatin1Char(' ');
}

bool isRefreshMeta(const QWebElement& e) {
    return e.tagName().compare(QLatin1String("META"), Qt::CaseInsensitive) == 0 &&
           e.attribute(QStringLiteral("http-equiv"))
                   .trimmed()
                   .compare(QLatin1String("refresh"), Qt::CaseInsensitive) == 0;
}

// The index just past the ">" of the tag that starts at `at`, quoted attribute values passed
// over; the end of the text when there is none.
int tagEnd(const QString& markup, int at) {
    bool quoted = false;
    for (int i = at + 1; i < markup.size(); ++i) {
        if (markup[i] == QLatin1Char('"'))
            quoted = !quoted;
        else if (markup[i] == QLatin1Char('>') && !quoted)
            return i + 1;
    }
    return markup.size();
}

// Markup as WebKit writes it, its comments left out. There text has every "<" escaped, and
// attribute values are in double quotes, so a "<!--" begins a comment unless it stands in a
// tag or in a style's text, the one element whose text is written raw that the filter keeps.
QString withoutComments(const QString& markup) {
    static const QRegularExpression styleStart(QStringLiteral("^<style[\\s>/]"),
                                               QRegularExpression::CaseInsensitiveOption);
    QString out;
    out.reserve(markup.size());
    int i = 0;
    while (i < markup.size()) {
        const int lt = markup.indexOf(QLatin1Char('<'), i);
        out += markup.midRef(i, (lt < 0 ? markup.size() : lt) - i);
        if (lt < 0)
            break;
        if (markup.midRef(lt, 4) == QLatin1String("<!--")) {
            const int end = markup.indexOf(QLatin1String("-->"), lt + 4);
            i = end < 0 ? markup.size() : end + 3;
            continue;
        }
        i = tagEnd(markup, lt);
        out += markup.midRef(lt, i - lt);
        if (styleStart.match(markup.midRef(lt, 7)).hasMatch()) {
            const int end = markup.indexOf(QLatin1String("</style"), i, Qt::CaseInsensitive);
            const int stop = end < 0 ? markup.size() : end;
            out += markup.midRef(i, stop - i);
            i = stop;
        }
    }
    return out;
}

void walk(QWebElement element, QString* removed) {
    const QString tag = element.tagName().toUpper();
    if (isDangerousTag(tag)) {
        element.removeFromDocument();
        record(tag, removed);
        return;
    }
    if (isRefreshMeta(element)) {
        element.removeFromDocument();
        return;
    }
    stripDangerousAttributes(element);
    for (QWebElement child = element.lastChild(); !child.isNull();) {
        QWebElement previous = child.previousSibling();
        walk(child, removed);
        child = previous;
    }
}

} // namespace

bool isDangerousTag(const QString& upperTag) {
    static const QString list =
        QStringLiteral("<SCRIPT><NOSCRIPT><IFRAME><FRAME><FRAMESET><OBJECT><EMBED><APPLET>"
                       "<PARAM><FORM><INPUT><BUTTON><SELECT><TEXTAREA><LINK><BASE><SVG>"
                       "<MATH><LAYER><ILAYER><PORTAL><XMP><PLAINTEXT><NOEMBED><NOFRAMES>");
    return list.contains(QLatin1Char('<') + upperTag + QLatin1Char('>'));
}

bool isAddressAttribute(const QString& lower) {
    static const char* const names[] = {"href",   "src",    "action",   "formaction", "background",
                                        "lowsrc", "dynsrc", "poster",   "cite",       "longdesc",
                                        "usemap", "data",   "codebase", "classid",    "xlink:href"};
    for (const char* n : names)
        if (lower == QLatin1String(n))
            return true;
    return false;
}

bool isDangerousAttribute(const QString& name, const QString& value) {
    const QString lower = name.toLower();
    if (lower.startsWith(QLatin1String("on")))
        return true;
    if (!isAddressAttribute(lower))
        return false;
    // Browsers skip blanks and control characters inside a scheme ("java\tscript:"); any kind of
    // blank, control or format character is passed over here ("\u2028javascript:").
    QString scheme;
    for (const QChar c : value) {
        if (c.unicode() <= 0x20 || c.isSpace() || c.category() == QChar::Other_Control ||
            c.category() == QChar::Other_Format)
            continue;
        if (c == QLatin1Char(':'))
            break;
        scheme += c.toLower();
        if (scheme.size() > 16)
            return false;
    }
    if (scheme == QLatin1String("javascript") || scheme == QLatin1String("vbscript") ||
        scheme == QLatin1String("livescript"))
        return true;
    if (scheme == QLatin1String("data"))
        return !(lower == QLatin1String("src") &&
                 value.trimmed().startsWith(QLatin1String("data:image/"), Qt::CaseInsensitive) &&
                 !value.contains(QLatin1String("svg"), Qt::CaseInsensitive));
    return false;
}

void stripDangerousAttributes(QWebElement& element) {
    for (const QString& name : element.attributeNames())
        if (isDangerousAttribute(name, element.attribute(name)))
            element.removeAttribute(name);
}

namespace {

QString sanitizeOnce(InertPage* page, const QString& html, bool document, QString* removed) {
    if (document) {
        page->loadInert(html);
        QWebElement root = page->mainFrame()->documentElement();
        if (root.isNull())
            return QString();
        walk(root, removed);
        return withoutComments(root.toOuterXml());
    }
    page->loadInert(QStringLiteral("<html><head></head><body></body></html>"));
    QWebElement body = page->mainFrame()->findFirstElement(QStringLiteral("body"));
    if (body.isNull())
        return QString();
    body.setInnerXml(html);
    walk(body, removed);
    return withoutComments(body.toInnerXml());
}

} // namespace

QString sanitize(QObject* owner, const QString& html, bool document, QString* removed) {
    // Written markup can parse into another tree than the one it came from (a table or a
    // paragraph inside a paragraph): the result is markup that a further pass leaves as it is,
    // so that it parses into the tree that was checked. Failing that, its text alone.
    constexpr int MaxPasses = 4;
    InertPage* page = inertPage(owner);
    QString out = sanitizeOnce(page, html, document, removed);
    for (int pass = 1; pass < MaxPasses; ++pass) {
        const QString again = sanitizeOnce(page, out, document, removed);
        if (again == out)
            return out;
        out = again;
    }
    const QString text = page->mainFrame()->toPlainText().toHtmlEscaped();
    return document ? QStringLiteral("<html><head></head><body>%1</body></html>").arg(text) : text;
}

} // namespace htmlfilter
