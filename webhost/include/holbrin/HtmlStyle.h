#pragma once
// Style sheets and styles of the edited document: the embedded sheet that holds the editor's
// own rules, a rule's style, and an element's inline style, over thirteen CSS properties.
#include "holbrin/HtmlElement.h"

struct CHtmlEditor::IHTMLRuleStyle {};
struct CHtmlEditor::IHTMLStyle {};

// The properties the editor sets, by index.
enum StyleProperty {
    eBackgroundColor,
    eColor,
    eBorder,
    eBorderWidth,
    eBorderStyle,
    eBorderColor,
    eFontSize,
    eFontFamily,
    eWidth,
    eHeight,
    eTextDecoration,
    eMarginLeft,
    eMarginTop,
    eStylePropertyCount
};
// The CSS name of a property; null outside 0..12.
const char* styleCssName(int index);

// The style of one rule of a sheet: the sheet's owner element and the rule's index.
template <> class CHtmlEditor::cHtmlStyle<CHtmlEditor::IHTMLRuleStyle> : public CHtmlEditor::cMisc {
public:
    cHtmlStyle() = default;
    cHtmlStyle(const QWebElement& owner, int rule) : m_owner(owner), m_rule(rule) {}
    virtual bool IsValid() const { return !m_owner.isNull() && m_rule >= 0; }
    bool SetProperty(int index, const QString& value);
    // The rule's declaration of that property, empty when unset.
    QString GetProperty(int index) const;

private:
    QWebElement m_owner;
    int m_rule = -1;
};

// An element's inline style.
template <> class CHtmlEditor::cHtmlStyle<CHtmlEditor::IHTMLStyle> : public CHtmlEditor::cMisc {
public:
    cHtmlStyle() = default;
    explicit cHtmlStyle(const QWebElement& element) : m_element(element) {}
    virtual bool IsValid() const { return !m_element.isNull(); }
    bool SetFontSize(const QString& value);

private:
    QWebElement m_element;
};

// A style sheet, held through the element that owns it (STYLE or LINK).
class CHtmlEditor::cHtmlStyleSheet : public CHtmlEditor::cMisc {
public:
    cHtmlStyleSheet() = default;
    explicit cHtmlStyleSheet(const QWebElement& owner);
    virtual bool IsValid() const { return m_valid; }

    QWebElement GetSheet() const { return m_owner; }
    int RuleCount() const;
    // The first rule whose selector equals `selector` without regard to case.
    cHtmlStyle<IHTMLRuleStyle> GetRuleStyle(const QString& selector) const;
    // Appends "selector { name:value }"; false for an unknown property.
    bool AddRule(const QString& selector, int index, const QString& value);
    // Appends a rule with a whole declaration text.
    bool AddRuleText(const QString& selector, const QString& declarations);
    // Changes the selector's first rule, or adds one.
    bool SetRuleProperty(const QString& selector, int index, const QString& value);

private:
    QWebElement m_owner;
    bool m_valid = false;
};
