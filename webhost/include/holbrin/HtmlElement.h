#pragma once
// The editor's element wrappers: value handles on WebKit's document (QWebElement is already a
// counted handle). Failures come back as false, empty text or an empty wrapper, never thrown.
#include "holbrin/CHtmlEditor.h"

#include <QList>
#include <QVariant>
#include <QWebElement>

class CHtmlEditor::cMisc {
public:
    // An integer as decimal, a boolean as "true"/"false", a string as itself; else empty.
    static QString VariantToText(const QVariant& value);
    // UTF-16 units 1..126 as bytes, the others as "&#x%04X;"; a zero unit ends the text.
    // Writes at most `size` bytes with the terminating zero; returns the bytes written before it.
    static int ToEscapedAscii(const char16_t* text, int units, char* buffer, int size);
    // Editor preferences in the registry stand-in (under HKEY_CURRENT_USER); failures are ignored.
    static void RegWriteDword(const QString& keyPath, const QString& name, DWORD value);
    static void RegWriteString(const QString& keyPath, const QString& name, const QString& text);
};

class CHtmlEditor::cHtmlDomNode : public CHtmlEditor::cMisc {
public:
    cHtmlDomNode() = default;
    explicit cHtmlDomNode(const QWebElement& node) : m_node(node) {}
    virtual bool IsValid() const { return !m_node.isNull(); }

    // Deep: the node and all inside it; shallow: only the node, its children take its place.
    bool RemoveNode(bool deep);
    cHtmlElement AppendChild(const cHtmlDomNode& child);
    // The nearest previous sibling element (text nodes skipped); empty when none.
    cHtmlElement GetPreviousElement() const;

    const QWebElement& node() const { return m_node; }

protected:
    QWebElement m_node;
};

class CHtmlEditor::cHtmlElement : public CHtmlEditor::cHtmlDomNode {
public:
    cHtmlElement() = default;
    explicit cHtmlElement(const QWebElement& element) : cHtmlDomNode(element), m_element(element) {}
    bool IsValid() const override { return !m_element.isNull(); }

    QWebElement GetElement() const { return m_element; }
    // Upper case for HTML elements ("TD").
    QString GetTagName() const;
    cHtmlStyle<IHTMLStyle> GetStyle() const;
    // The value as text; "src" and "href" as the browser resolved them; empty when absent.
    QString GetAttribute(const QString& name) const;
    // True only when the attribute was there and is gone. "className" names the class attribute.
    bool RemoveAttribute(const QString& name);
    QString GetInnerHtml() const;
    bool SetInnerHtml(const QString& html);
    QString GetOuterHtml() const;
    // Inner HTML empty after trimming CR, LF, blanks and tabs.
    bool IsEmpty() const;
    cHtmlElement GetParent() const;
    // This element or its nearest ancestor with exactly that tag name.
    cHtmlElement FindParent(const QString& tag) const;
    // This element or its nearest ancestor whose "<TAG>" is not in `tags`.
    cHtmlElement FindParentNotIn(const QString& tags) const;
    // inside+before afterBegin, inside beforeEnd, before beforeBegin, else afterEnd.
    bool InsertAdjacentHtml(const QString& html, bool before, bool inside);
    cHtmlElement AppendNewElement(const QString& tag);

protected:
    QWebElement m_element;
};

class CHtmlEditor::cHtmlElementList {
public:
    // Replaces the list by the element's child elements; returns the count.
    int FromChildren(const cHtmlElement& element);
    // Replaces the list by the document's elements of that tag; returns the count.
    int FromTagName(const cHtmlDocument& document, const QString& tag);
    // Empty when the index is out of range.
    cHtmlElement GetItem(int index) const;
    int Count() const { return m_list.size(); }
    void Append(const QWebElement& element) { m_list.append(element); }
    void Clear() { m_list.clear(); }

private:
    QList<QWebElement> m_list;
};
