#pragma once
// The filter that content passes before it enters the editing page: loaded documents, pasted
// HTML and the clipboard are parsed in an inert page (no script, no pictures, no network), lose
// script, event attributes, script addresses, frames, objects and forms, and come back as text.
// The clean-up of the document itself then keeps only what the editor supports.
// The chat windows filter a peer's message differently (client/chat/ChatMessageHtml.h): an
// allow-list of the few forms a chat message uses. A document in the editor may carry any
// formatting, so here only what can run or reach out is removed.
#include <QString>
#include <QWebElement>

class QObject;

namespace htmlfilter {

// Removes what can run or reach out from a fragment, or from a whole document when `document`
// is true, and drops comments. Each removed tag is added to `removed` once, as "<TAG> ", in the order met
// walking each element's children from the last to the first. `owner` keeps the inert page.
QString sanitize(QObject* owner, const QString& html, bool document, QString* removed);

// True for tags that go with their content wherever they appear ("SCRIPT", "IFRAME", ...).
bool isDangerousTag(const QString& upperTag);
// True for the attributes that hold an address ("href", "src", "action", ...); `lower` is the
// name in lower case.
bool isAddressAttribute(const QString& lower);
// True for an attribute that can run script or leave the document: on* handlers, and address
// attributes whose value is a script, vbscript or non-picture data address.
bool isDangerousAttribute(const QString& name, const QString& value);
// Removes the dangerous attributes of one element.
void stripDangerousAttributes(QWebElement& element);

} // namespace htmlfilter
