/*
 * Reads and changes CSS for the editor. A rule cHtmlStyle reaches one entry of a style element's
 * sheet by its index, an inline cHtmlStyle sets an element's own style, and cHtmlStyleSheet finds,
 * adds and updates rules by selector. Properties are named by an index into a fixed table of CSS
 * names. Sheet work runs as scripts on the owning element, so a missing sheet reads as false, zero
 * or an empty string.
 */
#include "holbrin/HtmlStyle.h"

#include "EditorScript.h"

namespace {

// The order must match the property indices: index 1 gives "color" and index 6 "font-size".
const char* const kCssNames[eStylePropertyCount] = {
    "background-color", "color", "border", "border-width",    "border-style", "border-color", "font-size",
    "font-family",      "width", "height", "text-decoration", "margin-left",  "margin-top"};

// The body runs with the owner's sheet as s and returns null at once when there is no sheet.
QVariant onSheet(const QWebElement& owner, const QString& body) {
    return const_cast<QWebElement&>(owner).evaluateJavaScript(
        QStringLiteral("(function(s){if(!s)return null;%1})(this.sheet)").arg(body));
}

} // namespace

const char* styleCssName(int index) {
    return index >= 0 && index < eStylePropertyCount ? kCssNames[index] : nullptr;
}

// Rule style

bool CHtmlEditor::cHtmlStyle<CHtmlEditor::IHTMLRuleStyle>::SetProperty(int index, const QString& value) {
    const char* name = styleCssName(index);
    if (!name || !IsValid())
        return false;
    // The first arg fills %1 with the rule index, and the second then fills the remaining %2 and
    // %3 with the name and the quoted value. The name comes from the fixed table, so it goes in
    // unquoted. A rule index that no longer exists gives false.
    return onSheet(m_owner, QStringLiteral("var r=s.cssRules[%1];if(!r||!r.style)return false;"
                                           "r.style.setProperty('%2',%3,'');return true;")
                                .arg(m_rule)
                                .arg(QLatin1String(name), editorscript::literal(value)))
        .toBool();
}

QString CHtmlEditor::cHtmlStyle<CHtmlEditor::IHTMLRuleStyle>::GetProperty(int index) const {
    const char* name = styleCssName(index);
    if (!name || !IsValid())
        return QString();
    return onSheet(m_owner,
                   QStringLiteral("var r=s.cssRules[%1];return r&&r.style?r.style.getPropertyValue('%2'):'';")
                       .arg(m_rule)
                       .arg(QLatin1String(name)))
        .toString();
}

// Inline style

bool CHtmlEditor::cHtmlStyle<CHtmlEditor::IHTMLStyle>::SetFontSize(const QString& value) {
    if (!IsValid())
        return false;
    m_element.setStyleProperty(QStringLiteral("font-size"), value);
    return true;
}

// Sheet

CHtmlEditor::cHtmlStyleSheet::cHtmlStyleSheet(const QWebElement& owner) : m_owner(owner) {
    // The sheet is usable only when the owner exists and its sheet has a cssRules list.
    m_valid = !m_owner.isNull() && onSheet(m_owner, QStringLiteral("return !!s.cssRules;")).toBool();
}

int CHtmlEditor::cHtmlStyleSheet::RuleCount() const {
    return m_valid ? onSheet(m_owner, QStringLiteral("return s.cssRules.length;")).toInt() : 0;
}

CHtmlEditor::cHtmlStyle<CHtmlEditor::IHTMLRuleStyle>
CHtmlEditor::cHtmlStyleSheet::GetRuleStyle(const QString& selector) const {
    if (!m_valid)
        return {};
    // The first rule whose selector text equals `selector`, ignoring case, wins. Rules without
    // selector text, such as at-rules, are passed over.
    const QVariant index = onSheet(
        m_owner, QStringLiteral("var w=%1.toLowerCase();for(var i=0;i<s.cssRules.length;++i){"
                                "var t=s.cssRules[i].selectorText;if(t&&t.toLowerCase()===w)return i;}"
                                "return -1;")
                     .arg(editorscript::literal(selector)));
    // A failed script gives an invalid variant, which counts as not found.
    const int i = index.isValid() ? index.toInt() : -1;
    return i >= 0 ? cHtmlStyle<IHTMLRuleStyle>(m_owner, i) : cHtmlStyle<IHTMLRuleStyle>();
}

bool CHtmlEditor::cHtmlStyleSheet::AddRule(const QString& selector, int index, const QString& value) {
    const char* name = styleCssName(index);
    if (!name)
        return false;
    // For example, the color index with "red" becomes the declaration "color:red".
    return AddRuleText(selector, QLatin1String(name) + QLatin1Char(':') + value);
}

// Succeeds only when the sheet grows by exactly one rule, so a selector or declaration the engine
// rejects gives false instead of an exception.
bool CHtmlEditor::cHtmlStyleSheet::AddRuleText(const QString& selector, const QString& declarations) {
    if (!m_valid)
        return false;
    // insertRule at the end: WebKit's addRule adds nothing at the position -1.
    return onSheet(m_owner, QStringLiteral("var n=s.cssRules.length;try{s.insertRule(%1+'{'+%2+'}',n);}"
                                           "catch(x){return false;}return s.cssRules.length===n+1;")
                                .arg(editorscript::literal(selector), editorscript::literal(declarations)))
        .toBool();
}

bool CHtmlEditor::cHtmlStyleSheet::SetRuleProperty(const QString& selector, int index, const QString& value) {
    // The first matching rule is updated in place. When none matches, a rule holding just this
    // property is appended, for example "p{color:red}".
    cHtmlStyle<IHTMLRuleStyle> style = GetRuleStyle(selector);
    if (style.IsValid())
        return style.SetProperty(index, value);
    return AddRule(selector, index, value);
}
