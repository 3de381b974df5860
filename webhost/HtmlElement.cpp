/*
 * Wraps WebKit DOM elements for the editor. cHtmlDomNode and cHtmlElement read and change one
 * element, either through QWebElement calls or through small scripts run on it. cHtmlElementList
 * gathers elements from a parent's children or by tag name. cMisc turns variants into text,
 * escapes UTF-16 text to ASCII and writes values under HKEY_CURRENT_USER. Wrappers around a null
 * QWebElement mean "no element", and most methods return an empty value or false for them.
 */
#include "holbrin/HtmlDocument.h"

#include "EditorScript.h"
#include "win32/Registry.h"

#include <QWebFrame>

#include <cstdio>

namespace {

bool isBlank(QChar c) {
    return c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char(' ') ||
           c == QLatin1Char('\t');
}

} // namespace

// cMisc

QString CHtmlEditor::cMisc::VariantToText(const QVariant& value) {
    // Only int, bool and string variants become text; any other type, including the invalid
    // variant a failed script gives, becomes an empty string.
    switch (static_cast<int>(value.type())) {
    case QMetaType::Int:
        return QString::asprintf("%d", value.toInt());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QString:
        return value.toString();
    default:
        return QString();
    }
}

// Units up to 126 are copied as they are and every other unit becomes an eight-character escape,
// for example 0xE9 as "&#x00E9;". Copying stops at a zero unit, after `units` units, or when the
// next piece would not fit. The return value counts the characters written, without the
// terminator.
int CHtmlEditor::cMisc::ToEscapedAscii(const char16_t* text, int units, char* buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    int written = 0;
    for (int i = 0; text && i < units && text[i] != 0; ++i) {
        const char16_t u = text[i];
        if (u <= 126) {
            if (written + 1 >= size)
                break;
            buffer[written++] = static_cast<char>(u);
        } else {
            // Keeping one byte free after the eight escape characters lets snprintf's limit of 9
            // fit, and leaves room for the terminator written below.
            if (written + 8 >= size)
                break;
            std::snprintf(buffer + written, 9, "&#x%04X;", static_cast<unsigned>(u));
            written += 8;
        }
    }
    buffer[written] = 0;
    return written;
}

// The number is stored as its decimal text under HKEY_CURRENT_USER\keyPath.
void CHtmlEditor::cMisc::RegWriteDword(const QString& keyPath, const QString& name, DWORD value) {
    platform::registrySet(QStringLiteral("HKEY_CURRENT_USER\\%1").arg(keyPath).toStdString(),
                          name.toStdString(), std::to_string(value));
}

void CHtmlEditor::cMisc::RegWriteString(const QString& keyPath, const QString& name, const QString& text) {
    platform::registrySet(QStringLiteral("HKEY_CURRENT_USER\\%1").arg(keyPath).toStdString(),
                          name.toStdString(), text.toStdString());
}

// cHtmlDomNode

bool CHtmlEditor::cHtmlDomNode::RemoveNode(bool deep) {
    // A node with no parent element stays where it is and counts as not removed.
    if (m_node.isNull() || m_node.parent().isNull())
        return false;
    // Deep removal drops the node with its whole subtree. The shallow script instead moves each
    // child to just before the node and then removes the node alone, so its content keeps its
    // place.
    if (deep) {
        m_node.removeFromDocument();
        return true;
    }
    return m_node
        .evaluateJavaScript(QStringLiteral("(function(n){var p=n.parentNode;if(!p)return false;"
                                           "while(n.firstChild)p.insertBefore(n.firstChild,n);"
                                           "p.removeChild(n);return true;})(this)"))
        .toBool();
}

CHtmlEditor::cHtmlElement CHtmlEditor::cHtmlDomNode::AppendChild(const cHtmlDomNode& child) {
    if (m_node.isNull() || child.m_node.isNull())
        return cHtmlElement();
    QWebElement c = child.m_node;
    // The returned element wraps the same node as the child, now this node's last child.
    m_node.appendInside(c);
    return cHtmlElement(c);
}

CHtmlEditor::cHtmlElement CHtmlEditor::cHtmlDomNode::GetPreviousElement() const {
    return cHtmlElement(m_node.previousSibling());
}

// cHtmlElement

QString CHtmlEditor::cHtmlElement::GetTagName() const {
    return m_element.tagName();
}

CHtmlEditor::cHtmlStyle<CHtmlEditor::IHTMLStyle> CHtmlEditor::cHtmlElement::GetStyle() const {
    return cHtmlStyle<IHTMLStyle>(m_element);
}

QString CHtmlEditor::cHtmlElement::GetAttribute(const QString& name) const {
    if (m_element.isNull())
        return QString();
    const QString lower = name.toLower();
    // For src and href the DOM property is read, so a relative address comes back resolved against
    // the page. The attribute must exist first, so a missing one gives an empty string.
    if ((lower == QLatin1String("src") || lower == QLatin1String("href")) && m_element.hasAttribute(lower))
        return VariantToText(
            const_cast<QWebElement&>(m_element).evaluateJavaScript(QStringLiteral("this.") + lower));
    // "className" in any case reads the class attribute; other names are used unchanged.
    if (lower == QLatin1String("classname"))
        return m_element.attribute(QStringLiteral("class"));
    return m_element.attribute(name);
}

bool CHtmlEditor::cHtmlElement::RemoveAttribute(const QString& name) {
    if (m_element.isNull())
        return false;
    const QString real =
        name.compare(QLatin1String("className"), Qt::CaseInsensitive) == 0 ? QStringLiteral("class") : name;
    if (!m_element.hasAttribute(real))
        return false;
    m_element.removeAttribute(real);
    // True only when the attribute was there before the call and is gone after it.
    return !m_element.hasAttribute(real);
}

QString CHtmlEditor::cHtmlElement::GetInnerHtml() const {
    return m_element.toInnerXml();
}

bool CHtmlEditor::cHtmlElement::SetInnerHtml(const QString& html) {
    if (m_element.isNull())
        return false;
    m_element.setInnerXml(html);
    return true;
}

QString CHtmlEditor::cHtmlElement::GetOuterHtml() const {
    return m_element.toOuterXml();
}

bool CHtmlEditor::cHtmlElement::IsEmpty() const {
    // Inner markup made only of CR, LF, space and tab counts as empty; any tag or entity, even
    // "&nbsp;", makes the element non-empty.
    const QString inner = GetInnerHtml();
    for (const QChar c : inner)
        if (!isBlank(c))
            return false;
    return true;
}

CHtmlEditor::cHtmlElement CHtmlEditor::cHtmlElement::GetParent() const {
    return cHtmlElement(m_element.parent());
}

CHtmlEditor::cHtmlElement CHtmlEditor::cHtmlElement::FindParent(const QString& tag) const {
    // The search starts at the element itself and compares tags exactly, so callers pass
    // upper-case names such as "TD".
    for (QWebElement e = m_element; !e.isNull(); e = e.parent())
        if (e.tagName() == tag)
            return cHtmlElement(e);
    return cHtmlElement();
}

// `tags` is a run of bracketed names such as "<B><I>". The result is the element itself or its
// nearest ancestor not in that run, or a null element when every one up to the root is listed.
CHtmlEditor::cHtmlElement CHtmlEditor::cHtmlElement::FindParentNotIn(const QString& tags) const {
    for (QWebElement e = m_element; !e.isNull(); e = e.parent())
        if (!tags.contains(QLatin1Char('<') + e.tagName() + QLatin1Char('>')))
            return cHtmlElement(e);
    return cHtmlElement();
}

bool CHtmlEditor::cHtmlElement::InsertAdjacentHtml(const QString& html, bool before, bool inside) {
    if (m_element.isNull())
        return false;
    // inside+before puts the markup before the first child, inside alone after the last child,
    // before alone just ahead of the element, and neither just after it. A script exception gives
    // false.
    const char* where =
        inside ? (before ? "afterBegin" : "beforeEnd") : (before ? "beforeBegin" : "afterEnd");
    return m_element
        .evaluateJavaScript(QStringLiteral("(function(e){try{e.insertAdjacentHTML('%1',%2);return true;}"
                                           "catch(x){return false;}})(this)")
                                .arg(QLatin1String(where), editorscript::literal(html)))
        .toBool();
}

CHtmlEditor::cHtmlElement CHtmlEditor::cHtmlElement::AppendNewElement(const QString& tag) {
    if (m_element.isNull())
        return cHtmlElement();
    // The new element comes from the element's own document and is appended as its last child.
    return cHtmlElement(editorscript::element(
        m_element, QStringLiteral("this.appendChild(this.ownerDocument.createElement(%1))")
                       .arg(editorscript::literal(tag))));
}

// cHtmlElementList

int CHtmlEditor::cHtmlElementList::FromChildren(const cHtmlElement& element) {
    // Earlier contents are dropped first, and only element children are listed, so text between
    // them is skipped.
    m_list.clear();
    for (QWebElement c = element.GetElement().firstChild(); !c.isNull(); c = c.nextSibling())
        m_list.append(c);
    return m_list.size();
}

int CHtmlEditor::cHtmlElementList::FromTagName(const cHtmlDocument& document, const QString& tag) {
    m_list.clear();
    if (!document.frame())
        return 0;
    // The search covers the root's descendants; the root itself is checked here.
    const QWebElement root = document.frame()->documentElement();
    if (!root.isNull() && root.tagName().compare(tag, Qt::CaseInsensitive) == 0)
        m_list.append(root);
    m_list += document.frame()->findAllElements(tag).toList();
    return m_list.size();
}

CHtmlEditor::cHtmlElement CHtmlEditor::cHtmlElementList::GetItem(int index) const {
    // An index outside the list gives a null element.
    if (index < 0 || index >= m_list.size())
        return cHtmlElement();
    return cHtmlElement(m_list.at(index));
}
