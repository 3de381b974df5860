/*
 * Builds and runs script in the editor's WebKit frame. literal quotes text for use inside a
 * script; element wraps an expression in pathScript, whose result is the node's list of element
 * indices from the document element down, and follow walks that list from the root to find the
 * node again. run evaluates a script at the root element and returns its value unchanged.
 */
#include "EditorScript.h"

#include <QVariantList>
#include <QWebFrame>

namespace editorscript {

QString literal(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '"' || u == '\\') {
            out += QLatin1Char('\\');
            out += c;
        } else if (u < 0x20 || u > 0x7e) {
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

namespace {

// The path of element indices from the root to the node the expression yields, or null.
QString pathScript(const QString& expression) {
    // A non-element, a detached node or one outside the document element yields null; the path
    // [1,0] means the root's second child element, then that one's first.
    return QStringLiteral(
               "(function(n){if(!n||n.nodeType!==1)return null;var r=n.ownerDocument.documentElement;"
               "var p=[];while(n!==r){var q=n.parentNode;if(!q||q.nodeType!==1)return null;"
               "var i=0,c=n;while((c=c.previousElementSibling))++i;p.unshift(i);n=q;}return p;})"
               ".call(this,(function(){return %1;}).call(this))")
        .arg(expression);
}

QWebElement follow(QWebElement root, const QVariant& path) {
    // A null or non-list result gives an empty element.
    if (path.type() != QVariant::List || root.isNull())
        return {};
    QWebElement e = root;
    for (const QVariant& step : path.toList()) {
        int index = step.toInt();
        // firstChild and nextSibling step over elements only, matching the previousElementSibling
        // count the script made.
        e = e.firstChild();
        while (!e.isNull() && index-- > 0)
            e = e.nextSibling();
        if (e.isNull())
            return {};
    }
    return e;
}

} // namespace

QWebElement element(const QWebElement& context, const QString& expression) {
    if (context.isNull() || !context.webFrame())
        return {};
    // evaluateJavaScript is not const, hence the cast; `this` inside the expression is the context
    // element.
    const QVariant path = const_cast<QWebElement&>(context).evaluateJavaScript(pathScript(expression));
    return follow(context.webFrame()->documentElement(), path);
}

QWebElement element(QWebFrame* frame, const QString& expression) {
    if (!frame)
        return {};
    return element(frame->documentElement(), expression);
}

QVariant run(QWebFrame* frame, const QString& script) {
    if (!frame)
        return {};
    QWebElement root = frame->documentElement();
    if (root.isNull())
        return {};
    return root.evaluateJavaScript(script);
}

} // namespace editorscript
