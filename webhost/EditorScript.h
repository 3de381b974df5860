#pragma once
// Script helpers for the editor's document: WebKit hands DOM nodes back from script as plain
// maps, so a node is returned as its path of element indices and found again from the root.
#include <QString>
#include <QWebElement>

class QWebFrame;

namespace editorscript {

// `text` as a JavaScript string literal, quotes included.
QString literal(const QString& text);
// Runs `expression` with `this` bound to `context`; the element it yields, or an empty one.
QWebElement element(const QWebElement& context, const QString& expression);
// The same at the document's root element.
QWebElement element(QWebFrame* frame, const QString& expression);
// Runs a script on the root element; false when the frame or its document is missing.
QVariant run(QWebFrame* frame, const QString& script);

} // namespace editorscript
