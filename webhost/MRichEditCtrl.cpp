/*
 * Wraps a CHtmlEditor behind a WCHAR-based interface, converting between zero-terminated UTF-16
 * buffers and QString at each call. create makes the editor once and destroy deletes it; nearly
 * every other call does nothing, or returns an empty result, when there is no editor. Pasting and
 * loading go through the document's filter. getHtml and getInput serialise the frame into
 * m_result, and the pointer they return points into it, so it holds only until the next such call.
 * Text inserted before the editor is ready is kept as its pending text instead.
 */
#include "holbrin/MRichEditCtrl.h"

#include "holbrin/HtmlDocument.h"

#include <QUrl>
#include <QWebElementCollection>
#include <QWebFrame>

#include <algorithm>

namespace {

// A null pointer gives a null QString, not an empty one.
QString fromWide(const WCHAR* text) {
    return text ? QString::fromUtf16(text) : QString();
}

std::u16string toWide(const QString& text) {
    // Copies exactly size() units without searching for a terminator; c_str() on the result
    // supplies the terminating zero.
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

// toHtmlEscaped leaves single quotes alone, so they are replaced here as well: "a'b" becomes
// "a&#39;b".
QString escapeAttribute(const QString& value) {
    QString out = value.toHtmlEscaped(); // & < > "
    out.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    return out;
}

// Static storage, so the pointer returned when there is nothing to read stays valid.
const WCHAR kEmpty[] = {0};

} // namespace

MRichEditCtrl::MRichEditCtrl() = default;
MRichEditCtrl::~MRichEditCtrl() = default;
MRichEditCtrl::MRichEditCtrl(const MRichEditCtrl&) = default;
MRichEditCtrl& MRichEditCtrl::operator=(const MRichEditCtrl&) = default;

// A second create fails and leaves the existing editor in place; otherwise the result is whatever
// CreateFromPlaceholder reports.
bool MRichEditCtrl::create(HWND placeholder, HWND notify) {
    if (m_editor)
        return false;
    m_editor = new CHtmlEditor;
    return m_editor->CreateFromPlaceholder(placeholder, notify);
}

// Deleting a null editor does nothing, so destroy can run twice or before create.
void MRichEditCtrl::destroy() {
    delete m_editor.data();
    m_editor = nullptr;
}

// Returns 1 only when an editor exists and reports readiness, otherwise 0.
int MRichEditCtrl::isInit() const {
    return m_editor && m_editor->initialised() ? 1 : 0;
}

void MRichEditCtrl::show() {
    if (isInit())
        m_editor->show();
}

// The view, source pane and placeholder all get the same rectangle so they stay stacked over one
// area; before readiness nothing moves.
void MRichEditCtrl::move(int x, int y, int width, int height) {
    if (!isInit())
        return;
    const QRect rect(x, y, width, height);
    m_editor->setGeometry(rect);
    if (m_editor->sourcePane())
        m_editor->sourcePane()->setGeometry(rect);
    if (m_editor->placeholder())
        m_editor->placeholder()->setGeometry(rect);
}

HWND MRichEditCtrl::getHwnd() const {
    return m_editor ? m_editor->editingWindow() : nullptr;
}

// Before readiness the text replaces any earlier pending text rather than adding to it, and a null
// pointer clears it. After readiness the text is filtered and inserted into the body, or dropped
// when there is no body.
void MRichEditCtrl::insertHtml(const WCHAR* html) {
    if (!m_editor)
        return;
    if (!m_editor->initialised()) {
        m_editor->pendingText() = html ? std::u16string(html) : std::u16string();
        return;
    }
    CHtmlEditor::cHtmlDocument& doc = m_editor->document();
    CHtmlEditor::cHtmlElement body = doc.GetBody(false);
    if (body.IsValid())
        body.InsertAdjacentHtml(doc.FilterHtml(fromWide(html)), false, true);
}

void MRichEditCtrl::insertNextLine() {
    if (m_editor)
        m_editor->document().PasteHtml(QStringLiteral("<br>"));
}

// Width 0 leaves the picture at its own size. Otherwise the width is given in pixels, so width 120
// and type 2 give width="120px" type="2". Focus returns to the editor either way, and the result
// is 1 only when the paste succeeded.
int MRichEditCtrl::insertImg(const WCHAR* address, int width, int type) {
    if (!m_editor)
        return 0;
    const QString src = escapeAttribute(fromWide(address));
    const QString tag =
        width == 0
            ? QStringLiteral("<img src=\"%1\" type=\"%2\"/>").arg(src).arg(type)
            : QStringLiteral("<img src=\"%1\" width=\"%2px\" type=\"%3\"/>").arg(src).arg(width).arg(type);
    const bool ok = m_editor->document().PasteHtml(tag);
    m_editor->setFocus();
    return ok ? 1 : 0;
}

void MRichEditCtrl::setHtml(const WCHAR* html) {
    if (m_editor)
        m_editor->document().LoadHtml(fromWide(html));
}

// The returned pointer is valid until the next getHtml or getInput overwrites m_result.
const WCHAR* MRichEditCtrl::getHtml() {
    if (!m_editor || !m_editor->document().frame())
        return kEmpty;
    m_result = toWide(m_editor->document().frame()->toHtml());
    return m_result.c_str();
}

// Tries the case-sensitive "<BODY>\r\n<P>" … "</P></BODY>" form first, so
// "<BODY>\r\n<P>hi</P></BODY>" gives "hi". Otherwise takes whatever lies between <BODY> and
// </BODY>, in any case. A missing start or end gives a null string.
QString MRichEditCtrl::bodyContent(const QString& serialised) {
    static const QString withParagraph = QStringLiteral("<BODY>\r\n<P>");
    int start = serialised.indexOf(withParagraph);
    int end = -1;
    if (start >= 0) {
        start += withParagraph.size();
        end = serialised.indexOf(QLatin1String("</P></BODY>"), start);
    } else {
        start = serialised.indexOf(QLatin1String("<BODY>"), 0, Qt::CaseInsensitive);
        if (start < 0)
            return QString();
        // 6 is the length of "<BODY>".
        start += 6;
        end = serialised.indexOf(QLatin1String("</BODY>"), start, Qt::CaseInsensitive);
    }
    if (end < 0)
        return QString();
    QString content = serialised.mid(start, end - start);
    // A trailing empty paragraph is dropped: "a</P>\r\n<P>&nbsp;" leaves "a".
    static const QString emptyLine = QStringLiteral("</P>\r\n<P>&nbsp;");
    if (content.size() >= emptyLine.size() && content.endsWith(emptyLine, Qt::CaseInsensitive))
        content.chop(emptyLine.size());
    // An empty body becomes an empty, non-null string, so getInput can tell a body with no content
    // from a missing one.
    if (content.isNull())
        content = QLatin1String("");
    return content;
}

// The text is copied into m_result before clearBody runs, so the caller gets the content from
// before the clear. A missing body returns kEmpty and clears nothing.
const WCHAR* MRichEditCtrl::getInput(bool clear) {
    if (!m_editor || !m_editor->document().frame())
        return kEmpty;
    const QString content = bodyContent(m_editor->document().frame()->toHtml());
    if (content.isNull())
        return kEmpty;
    m_result = toWide(content);
    if (clear)
        clearBody();
    return m_result.c_str();
}

// Appends one entry per img in document order, keeping entries already in the vector. The src is
// read through script, so the value is the resolved property, not the raw attribute; an entry is
// empty when the result is not a string.
void MRichEditCtrl::getImages(std::vector<std::u16string>* images) {
    if (!m_editor || !images || !m_editor->document().frame())
        return;
    const QWebElementCollection all = m_editor->document().frame()->findAllElements(QStringLiteral("img"));
    for (QWebElement img : all) {
        const QVariant src = img.evaluateJavaScript(QStringLiteral("this.src"));
        images->push_back(src.type() == QVariant::String ? toWide(src.toString()) : std::u16string());
    }
}

// Changes only the first img whose id matches. Width 0 keeps the current width, and other widths
// are set without a unit.
void MRichEditCtrl::replaceImg(const WCHAR* id, const WCHAR* address, int width) {
    if (!m_editor || !m_editor->document().frame())
        return;
    const QString wanted = fromWide(id);
    const QWebElementCollection all = m_editor->document().frame()->findAllElements(QStringLiteral("img"));
    for (QWebElement img : all) {
        // The hasAttribute test stops an img with no id from matching an empty wanted id.
        if (img.attribute(QStringLiteral("id")) != wanted || !img.hasAttribute(QStringLiteral("id")))
            continue;
        img.setAttribute(QStringLiteral("src"), fromWide(address));
        if (width != 0)
            img.setAttribute(QStringLiteral("width"), QString::number(width));
        return;
    }
}

// Copies the selected picture's src, with %20 turned back into spaces, into the buffer. Returns
// false when the buffer is unusable or the selection is not a single IMG.
bool MRichEditCtrl::isSelImg(WCHAR* buffer, int bufferUnits) {
    if (!m_editor || !buffer || bufferUnits <= 0)
        return false;
    const CHtmlEditor::cHtmlElement selected = m_editor->document().GetSelectedElement(false);
    if (!selected.IsValid() || selected.GetTagName() != QLatin1String("IMG"))
        return false;
    QString src = selected.GetAttribute(QStringLiteral("SRC"));
    src.replace(QLatin1String("%20"), QLatin1String(" "));
    // A local file's address loses its scheme: "file:///C:/x" gives "C:/x" there, and
    // "file:///home/x" gives "/home/x" here.
    if (src.startsWith(QLatin1String("file:///")) && src.size() > 8 && src.at(8) != QLatin1Char('/') &&
        !(src.size() > 9 && src.at(9) == QLatin1Char(':')))
        src = src.mid(7);
    else
        src = src.mid(8);
    // The copy is cut to leave room for the terminator: a 10-unit src with bufferUnits 5 copies 4
    // units, then a zero.
    const int units = std::min(src.size(), bufferUnits - 1);
    std::copy_n(reinterpret_cast<const WCHAR*>(src.utf16()), units, buffer);
    buffer[units] = 0;
    return true;
}

// Empties the body and gives focus back; with no body, nothing happens.
void MRichEditCtrl::clearBody() {
    if (!m_editor)
        return;
    CHtmlEditor::cHtmlElement body = m_editor->document().GetBody(false);
    if (!body.IsValid())
        return;
    body.SetInnerHtml(QString());
    m_editor->setFocus();
}

// Only the low 24 bits of the colour are used, as six hex digits, so 0xff0000 gives "#ff0000".
// Size 14 gives "14px", and the font family is always Arial.
void MRichEditCtrl::setFont(int size, unsigned long colour) {
    if (!m_editor)
        return;
    CHtmlEditor::cHtmlDocument& doc = m_editor->document();
    doc.SetStyleRule(QStringLiteral("BODY"), eFontSize, QString::asprintf("%dpx", size));
    doc.SetStyleRule(QStringLiteral("BODY"), eFontFamily, QStringLiteral("Arial"));
    doc.SetStyleRule(QStringLiteral("BODY"), eColor, QString::asprintf("#%06lx", colour & 0xffffffUL));
}

void MRichEditCtrl::initStyle() {
    if (!m_editor)
        return;
    CHtmlEditor::cHtmlStyleSheet sheet = m_editor->document().GetStyleSheet();
    if (sheet.IsValid())
        sheet.AddRuleText(
            QStringLiteral("BODY"),
            QStringLiteral("MARGIN-TOP: 2px; FONT-FAMILY: Arial; MARGIN-LEFT: 6px; FONT-SIZE: 12px; "
                           "border: 0px; overflow: auto;word-break:break-all;"));
}

// Any nonzero value turns design mode on.
void MRichEditCtrl::setDesignMode(int on) {
    if (m_editor)
        m_editor->document().SetDesignMode(on != 0);
}

// Runs the command with value 0 and prompting allowed; the ids are those of EditorCommand.
void MRichEditCtrl::execSetCommand(int command) {
    if (m_editor)
        m_editor->document().ExecCommand(command, 0, true);
}

void MRichEditCtrl::copy() {
    if (m_editor)
        m_editor->page()->triggerAction(QWebPage::Copy);
}

void MRichEditCtrl::cut() {
    if (m_editor)
        m_editor->page()->triggerAction(QWebPage::Cut);
}

void MRichEditCtrl::paste() {
    if (m_editor)
        m_editor->page()->triggerAction(QWebPage::Paste);
}

void MRichEditCtrl::selectAll() {
    if (m_editor)
        m_editor->page()->triggerAction(QWebPage::SelectAll);
}

// Scrolls the frame down by the body's scrollHeight, read through script; a result that is not a
// number reads as 0. Then repaints the view.
void MRichEditCtrl::scrollToEnd() {
    if (!m_editor || !m_editor->document().frame())
        return;
    QWebFrame* frame = m_editor->document().frame();
    const CHtmlEditor::cHtmlElement body = m_editor->document().GetBody(false);
    if (!body.IsValid())
        return;
    const int height = body.GetElement().evaluateJavaScript(QStringLiteral("this.scrollHeight")).toInt();
    frame->setScrollPosition(QPoint(0, height));
    m_editor->update();
}
