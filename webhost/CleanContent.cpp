/*
 * Strips a loaded editor document down to the markup the editor supports. CleanContent walks the
 * tree from the HTML element through CleanElement, which first decides by tag whether an element
 * goes with its content, then prunes attributes, cleans the children, and finally turns headings
 * and paragraphs into DIV markup or drops tags in none of the lists. The tag lists are strings of
 * bracketed upper-case names searched with contains. Names of removed tags, together with those
 * the load filter wrote into m_filteredTags, collect in one string that is shown to the user at
 * the end.
 */
#include "holbrin/HtmlDocument.h"

#include "HtmlSanitizer.h"

namespace {

// Tags in this list are removed together with everything inside them, and reported.
const QString& removeWithContent() {
    static const QString list = QStringLiteral(
        "<COLGROUP><SCRIPT><NOSCRIPT><FRAMESET><IFRAME><LAYER><SELECT><OBJECT><APPLET><CAPTION><MAP>");
    return list;
}
// These stay unless they are empty once their children have been cleaned.
const QString& dropWhenEmpty() {
    static const QString list =
        QStringLiteral("<A><SPAN><FONT><EM><I><STRONG><B><U><NOBR><THEAD><TFOOT><TR><TITLE>");
    return list;
}
// Tags kept as they stand; a tag in none of the lists is dropped and reported.
const QString& keep() {
    static const QString list =
        QStringLiteral("<HTML><BODY><HEAD><DIV><BR><TABLE><TBODY><TR><TD><OL><UL><LI><HR><IMG><WBR>");
    return list;
}
const QString& headings() {
    static const QString list = QStringLiteral("<H1><H2><H3><H4><H5><H6>");
    return list;
}
// Only these tags keep a Style attribute.
const QString& styleKeeping() {
    static const QString list = QStringLiteral("<FONT><SPAN><TABLE><IMG>");
    return list;
}

// The attributes the editor's content may carry; every other one goes.
bool isSupportedAttribute(const QString& lower) {
    static const char* const names[] = {
        "id",          "src",     "alt",     "title", "width",  "height",  "border", "cellpadding",
        "cellspacing", "colspan", "rowspan", "align", "valign", "bgcolor", "color",  "face",
        "size",        "type",    "dir",     "lang",  "nowrap", "href",    "style"};
    for (const char* n : names)
        if (lower == QLatin1String(n))
            return true;
    return false;
}

// Each tag enters the report once, followed by a space, as in "<SCRIPT> <MAP> "; closing tags are
// never recorded.
void record(const QString& tag, QString& list) {
    if (!list.contains(tag) && !tag.startsWith(QLatin1String("</")))
        list += tag + QLatin1Char(' ');
}

} // namespace

// GetBody(true) runs first so a document without a body gets one before cleaning starts.
void CHtmlEditor::cHtmlDocument::CleanContent() {
    GetBody(true);
    const cHtmlElement html = GetHtmlElement();
    // The filter's names are taken over and the member emptied, so the next clean reports only
    // what it finds then.
    QString removed = m_filteredTags;
    m_filteredTags.clear();
    CleanElement(html, removed);
    if (m_editor)
        m_editor->sendNotify(eEditorContentSet);
    if (!removed.isEmpty())
        messageBox(
            QStringLiteral("The following tags have been removed as the Editor does not support them:\n") +
                removed,
            QStringLiteral("Unsupported Tags"), 48);
}

void CHtmlEditor::cHtmlDocument::CleanElement(const cHtmlElement& element, QString& removedTagList) {
    if (!element.IsValid())
        return;
    cHtmlElement e = element;
    const QString name = e.GetTagName().toUpper();
    if (name.isEmpty())
        return;
    // Brackets make contains match whole names: "<B>" does not match inside "<BODY>".
    const QString tag = QLatin1Char('<') + name + QLatin1Char('>');

    if (removeWithContent().contains(tag) || htmlfilter::isDangerousTag(name)) {
        e.RemoveNode(true);
        record(tag, removedTagList);
        return;
    }
    // STYLE goes with its content but is not reported.
    if (tag == QLatin1String("<STYLE>")) {
        e.RemoveNode(true);
        return;
    }
    // A META goes only when "REFRESH" appears in its markup; other META elements stay, and neither
    // case is reported.
    if (tag == QLatin1String("<META>")) {
        if (e.GetOuterHtml().toUpper().indexOf(QLatin1String("REFRESH")) > 0)
            e.RemoveNode(true);
        return;
    }
    // A TH takes its whole row with it when its parent is a valid table row; the tag is reported
    // either way.
    if (tag == QLatin1String("<TH>")) {
        cHtmlTableRow row(e.GetParent().GetElement());
        if (row.IsValid() && row.GetElement() == e.GetParent().GetElement())
            row.RemoveNode(true);
        record(tag, removedTagList);
        return;
    }

    if (!styleKeeping().contains(tag))
        e.RemoveAttribute(QStringLiteral("Style"));
    e.RemoveAttribute(QStringLiteral("className"));
    QWebElement raw = e.GetElement();
    // An attribute goes when it is not on the supported list or htmlfilter::isDangerousAttribute
    // flags it for its value.
    for (const QString& attribute : raw.attributeNames()) {
        const QString lower = attribute.toLower();
        if (!isSupportedAttribute(lower) || htmlfilter::isDangerousAttribute(lower, raw.attribute(attribute)))
            raw.removeAttribute(attribute);
    }

    cHtmlElementList children;
    // Children are cleaned last to first and before this element is converted or dropped, so a
    // heading or paragraph is rebuilt from inner HTML that is already clean.
    for (int i = children.FromChildren(e) - 1; i >= 0; --i)
        CleanElement(children.GetItem(i), removedTagList);

    if (headings().contains(tag)) {
        ConvertHeading(tag, e);
        return;
    }
    if (tag == QLatin1String("<P>")) {
        ConvertParagraph(e);
        return;
    }
    // A SPAN whose only child was a removed SCRIPT, for example, is removed here.
    if (dropWhenEmpty().contains(tag)) {
        if (e.IsEmpty())
            e.RemoveNode(true);
        return;
    }
    if (keep().contains(tag))
        return;
    // Unlike the removals above, this call passes false to RemoveNode, and the tag is reported.
    e.RemoveNode(false);
    record(tag, removedTagList);
}

// The size is 7 minus the heading's level: "<H1>" has "1" at index 2, giving size 6, and H6 gives
// size 1.
bool CHtmlEditor::cHtmlDocument::ConvertHeading(const QString& tag, const cHtmlElement& element) {
    const int size = 7 - (tag.mid(2, 1).toInt());
    if (size < 1 || size > 6)
        return false;
    cHtmlElement e = element;
    const QString markup =
        QStringLiteral("<DIV><FONT size=%1><B>%2</B></FONT></DIV>").arg(size).arg(e.GetInnerHtml());
    // The new markup goes in before the old element is removed, so a failed insert leaves the
    // heading as it was.
    if (!e.InsertAdjacentHtml(markup, false, false))
        return false;
    return e.RemoveNode(true);
}

bool CHtmlEditor::cHtmlDocument::ConvertParagraph(const cHtmlElement& element) {
    cHtmlElement e = element;
    // A paragraph becomes an empty line above a DIV holding its content, plus an empty line below
    // when its markup has a closing tag.
    QString markup = QStringLiteral("<DIV>&nbsp;</DIV><DIV>") + e.GetInnerHtml() + QStringLiteral("</DIV>");
    // WebKit writes closing tags in lower case.
    if (e.GetOuterHtml().indexOf(QLatin1String("</P>"), 0, Qt::CaseInsensitive) > 0)
        markup += QStringLiteral("<DIV>&nbsp;</DIV>");
    if (!e.InsertAdjacentHtml(markup, false, false))
        return false;
    return e.RemoveNode(true);
}
