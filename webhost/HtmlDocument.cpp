/*
 * Implements the editor document over a QWebFrame: Attach binds the editor and frame, LoadHtml
 * filters and loads markup, and the other methods read or change the live document, mostly by
 * running script through editorscript and wrapping the element it finds. Editing commands go
 * through ExecCommand, which maps Windows command ids to WebKit's execCommand names and handles
 * the pixel font size and Save As in C++. cStreamReader holds its own copy of a byte buffer and
 * hands it out in chunks to LoadHtml. Most methods do nothing or return false when no frame is
 * attached.
 */
#include "holbrin/HtmlDocument.h"

#include "EditorScript.h"
#include "HtmlSanitizer.h"

#include <QFile>
#include <QFileDialog>
#include <QWebPage>

#include <cstring>
#include <vector>

namespace {

// Inline tags the pixel font size search climbs past to reach the element whose FONT descendants
// it resizes.
const char* const kInlineFormatting = "<A><B><U><I><EM><STRONG><NOBR>";

// One Windows command id and its execCommand name.
struct CommandName {
    int id;
    const char* name;
};

// Editing commands by their Windows ids, as WebKit names them.
const CommandName kCommands[] = {
    {eCmdFontName, "fontName"},
    {eCmdFontSize, "fontSize"},
    {eCmdRedo, "redo"},
    {eCmdSelectAll, "selectAll"},
    {eCmdUndo, "undo"},
    {eCmdJustifyFull, "justifyFull"},
    {eCmdBackColor, "backColor"},
    {eCmdBold, "bold"},
    {eCmdForeColor, "foreColor"},
    {eCmdItalic, "italic"},
    {eCmdJustifyCenter, "justifyCenter"},
    {eCmdJustifyLeft, "justifyLeft"},
    {eCmdJustifyRight, "justifyRight"},
    {eCmdUnderline, "underline"},
    {eCmdStrikeThrough, "strikeThrough"},
    {eCmdUnlink, "unlink"},
    {eCmdHorizontalLine, "insertHorizontalRule"},
    {eCmdIndent, "indent"},
    {eCmdOutdent, "outdent"},
    {eCmdRemoveFormat, "removeFormat"},
    {eCmdSuperscript, "superscript"},
    {eCmdSubscript, "subscript"},
    {eCmdOrderList, "insertOrderedList"},
    {eCmdUnorderList, "insertUnorderedList"},
};

// A linear search of kCommands; an unlisted id gives null, and ExecCommand then returns false.
const char* commandName(int id) {
    for (const CommandName& c : kCommands)
        if (c.id == id)
            return c.name;
    return nullptr;
}

// An integer colour becomes six hex digits of its low 24 bits, so 0x1ff0000 gives "#ff0000"; other
// integers become decimal text and any other value its string form.
QString commandValue(int id, const QVariant& value) {
    if ((id == eCmdForeColor || id == eCmdBackColor) && value.type() == QVariant::Int)
        return QString::asprintf("#%06x", value.toInt() & 0xffffff);
    return value.type() == QVariant::Int ? QString::number(value.toInt()) : value.toString();
}

} // namespace

void CHtmlEditor::cHtmlDocument::Attach(CHtmlEditor* editor, QWebFrame* frame) {
    m_editor = editor;
    m_frame = frame;
    // m_node follows the frame's root element and is read again after each load.
    m_node = frame ? frame->documentElement() : QWebElement();
}

bool CHtmlEditor::cHtmlDocument::IsDesignMode() const {
    return m_frame && m_frame->page() && m_frame->page()->isContentEditable();
}

void CHtmlEditor::cHtmlDocument::SetDesignMode(bool on) {
    // The page's edit mode, not document.designMode: WebKit resets that on every new document.
    if (m_frame && m_frame->page())
        m_frame->page()->setContentEditable(on);
}

QString CHtmlEditor::cHtmlDocument::filter(const QString& html, bool document) {
    // The sanitizer's owner is the editor when one is attached, otherwise the frame; with neither
    // the result is empty.
    QObject* owner = m_editor ? static_cast<QObject*>(m_editor) : static_cast<QObject*>(m_frame.data());
    if (!owner)
        return QString();
    return htmlfilter::sanitize(owner, html, document, &m_filteredTags);
}

bool CHtmlEditor::cHtmlDocument::LoadHtml(const QString& text) {
    // The text reaches the page as ASCII with character references, read through a stream
    // as the document loader reads it; a zero unit ends it.
    std::vector<char> ascii(static_cast<size_t>(text.size()) * 8 + 1);
    const int bytes = ToEscapedAscii(reinterpret_cast<const char16_t*>(text.utf16()), text.size(),
                                     ascii.data(), static_cast<int>(ascii.size()));
    QByteArray loaded;
    {
        cStreamReader stream(ascii.data(), static_cast<unsigned long>(bytes));
        char chunk[4096];
        unsigned long got = 0;
        // Chunks of up to 4096 bytes are appended until Read stops returning S_OK_ at the end of
        // the data.
        while (stream.Read(chunk, sizeof chunk, &got) == cStreamReader::S_OK_)
            loaded.append(chunk, static_cast<int>(got));
    }
    bool ok = false;
    if (m_frame) {
        // The ASCII bytes are read back as Latin-1 and filtered as a whole document, which also
        // fills m_filteredTags for a later CleanContent.
        const QString clean = filter(QString::fromLatin1(loaded), true);
        if (m_editor)
            m_editor->setBusy(true);
        // A file base lets pictures on this machine show in the page being edited.
        m_frame->setHtml(clean, QUrl(QStringLiteral("file:///")));
        m_node = m_frame->documentElement();
        ok = true;
    }
    // The editor is told a cleanup is due and its ready timer is started even when no frame took
    // the HTML; ok reports only whether it did.
    if (m_editor) {
        m_editor->setCleanupPending(true);
        m_editor->startReadyTimer();
    }
    return ok;
}

// The first element found by the tag name HTML.
CHtmlEditor::cHtmlElement CHtmlEditor::cHtmlDocument::GetHtmlElement() const {
    cHtmlElementList list;
    list.FromTagName(*this, QStringLiteral("HTML"));
    return list.GetItem(0);
}

CHtmlEditor::cHtmlElement CHtmlEditor::cHtmlDocument::GetHeadElement() const {
    cHtmlElementList list;
    list.FromTagName(*this, QStringLiteral("HEAD"));
    return list.GetItem(0);
}

// With create, a missing BODY is appended to the HTML element; a body that IsEmpty reports as
// empty but still has inner HTML is cleared so the two agree.
CHtmlEditor::cHtmlElement CHtmlEditor::cHtmlDocument::GetBody(bool create) {
    cHtmlElementList list;
    list.FromTagName(*this, QStringLiteral("BODY"));
    cHtmlElement body = list.GetItem(0);
    if (!body.IsValid() && create) {
        cHtmlElement html = GetHtmlElement();
        if (html.IsValid())
            body = html.AppendNewElement(QStringLiteral("BODY"));
    }
    if (body.IsValid() && body.IsEmpty() && !body.GetInnerHtml().isEmpty())
        body.SetInnerHtml(QString());
    return body;
}

// A selection of exactly one IMG yields that image; otherwise, unless acceptEmpty is set, a
// selection with no text yields nothing, and else the nearest element holding the whole range,
// such as the B around a caret in a bold word.
CHtmlEditor::cHtmlElement CHtmlEditor::cHtmlDocument::GetSelectedElement(bool acceptEmpty) const {
    return cHtmlElement(editorscript::element(
        m_frame,
        QStringLiteral("(function(){var s=window.getSelection();if(!s||s.rangeCount===0)return null;"
                       "var r=s.getRangeAt(0);"
                       "if(r.startContainer===r.endContainer&&r.startContainer.nodeType===1&&"
                       "r.endOffset-r.startOffset===1){var c=r.startContainer.childNodes[r.startOffset];"
                       "if(c&&c.nodeType===1&&c.tagName==='IMG')return c;}"
                       "if(!%1&&s.toString()==='')return null;"
                       "var n=r.commonAncestorContainer;while(n&&n.nodeType!==1)n=n.parentNode;return n;})()")
            .arg(acceptEmpty ? QLatin1String("true") : QLatin1String("false"))));
}

// The HTML is filtered as a fragment and passed as one string literal to insertHTML; any script
// failure comes back as false.
bool CHtmlEditor::cHtmlDocument::PasteHtml(const QString& html) {
    if (!m_frame)
        return false;
    const QString clean = filter(html, false);
    // A page that never had the focus has no selection; the text then goes at the end of the
    // body, where a caret would first stand for the user.
    return editorscript::run(m_frame,
                             QStringLiteral("(function(h){var s=window.getSelection();if(!s)return false;"
                                            "if(s.rangeCount===0){var b=document.body;if(!b)return false;"
                                            "var r=document.createRange();r.selectNodeContents(b);"
                                            "r.collapse(false);s.addRange(r);}"
                                            "try{return document.execCommand('insertHTML',false,h);}"
                                            "catch(x){return false;}})(%1)")
                                 .arg(editorscript::literal(clean)))
        .toBool();
}

bool CHtmlEditor::cHtmlDocument::ExecCommand(int id, const QVariant& value, bool prompt) {
    // The pixel size needs an integer and goes to SetFontSizePx, which calls back here with
    // eCmdFontSize.
    if (id == PixelFontSizeCommand)
        return value.type() == QVariant::Int && SetFontSizePx(static_cast<unsigned>(value.toInt()));
    if (!m_frame)
        return false;
    if (id == eCmdSaveAs) {
        QString path = value.toString();
        // With prompt, value is only the suggested path; cancelling the dialog returns false.
        if (prompt) {
            path = QFileDialog::getSaveFileName(m_editor ? m_editor->editorParent() : nullptr, QString(),
                                                path, QStringLiteral("HTML (*.htm *.html)"));
            if (path.isEmpty())
                return false;
        }
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // The frame's current HTML is written as UTF-8; true only when every byte was written and
        // flushed.
        const QByteArray bytes = m_frame->toHtml().toUtf8();
        return file.write(bytes) == bytes.size() && file.flush();
    }
    const char* name = commandName(id);
    if (!name)
        return false;
    // The value always goes in as a quoted literal, so fontSize 3 is passed as "3".
    return editorscript::run(m_frame,
                             QStringLiteral("(function(){try{return document.execCommand('%1',false,%2);}"
                                            "catch(x){return false;}})()")
                                 .arg(QLatin1String(name), editorscript::literal(commandValue(id, value))))
        .toBool();
}

// Applies size 7 through fontSize first, then, from the nearest selected element outside the
// inline tags, rewrites each FONT with a Size attribute beneath it as a pixel style: 14 gives
// "14px".
bool CHtmlEditor::cHtmlDocument::SetFontSizePx(unsigned size) {
    if (!ExecCommand(eCmdFontSize, QStringLiteral("7"), true))
        return false;
    cHtmlElement found = GetSelectedElement(true).FindParentNotIn(QLatin1String(kInlineFormatting));
    if (!found.IsValid())
        return false;
    ApplyFontSizePx(found, QString::asprintf("%upx", size));
    return true;
}

void CHtmlEditor::cHtmlDocument::ApplyFontSizePx(const cHtmlElement& element, const QString& size) {
    cHtmlElement e = element;
    // Only FONT elements with a Size attribute change, but all descendants are visited either way.
    if (e.GetTagName() == QLatin1String("FONT") && !e.GetAttribute(QStringLiteral("Size")).isEmpty()) {
        e.RemoveAttribute(QStringLiteral("Size"));
        e.GetStyle().SetFontSize(size);
    }
    cHtmlElementList children;
    const int n = children.FromChildren(e);
    for (int i = 0; i < n; ++i)
        ApplyFontSizePx(children.GetItem(i), size);
}

// A first failed search appends a STYLE to HEAD and searches again; if that fails too, a second
// STYLE is appended and an invalid sheet returned.
CHtmlEditor::cHtmlStyleSheet CHtmlEditor::cHtmlDocument::GetStyleSheet() {
    // Embedded sheets are those of STYLE elements (WebKit leaves document.styleSheets
    // stale while a linked sheet is still loading).
    const auto search = [this] {
        return cHtmlStyleSheet(editorscript::element(
            m_frame,
            QStringLiteral("(function(){var l=document.querySelectorAll('style');for(var i=0;i<l.length;++i)"
                           "if(l[i].sheet)return l[i];return null;})()")));
    };
    cHtmlStyleSheet sheet = search();
    if (sheet.IsValid())
        return sheet;
    cHtmlElement head = GetHeadElement();
    if (!head.IsValid())
        return cHtmlStyleSheet();
    head.AppendNewElement(QStringLiteral("STYLE"));
    sheet = search();
    if (sheet.IsValid())
        return sheet;
    head.AppendNewElement(QStringLiteral("STYLE"));
    return cHtmlStyleSheet();
}

// False when no sheet could be found or made, or when setting the rule fails.
bool CHtmlEditor::cHtmlDocument::SetStyleRule(const QString& selector, int index, const QString& value) {
    cHtmlStyleSheet sheet = GetStyleSheet();
    return sheet.IsValid() && sheet.SetRuleProperty(selector, index, value);
}

void CHtmlEditor::cHtmlDocument::messageBox(const QString& text, const QString& caption, int style) {
    if (m_editor)
        m_editor->messageBox(text, caption, style);
}

// cStreamReader

CHtmlEditor::cStreamReader::cStreamReader(const char* data, unsigned long size)
    : m_buffer(new char[size ? size : 1]), m_size(size) {
    // At least one byte is allocated, so m_buffer is never null, even for size 0.
    if (size)
        std::memcpy(m_buffer, data, size);
}

CHtmlEditor::cStreamReader::~cStreamReader() {
    delete[] m_buffer;
}

// Copies up to requested bytes from the current position and advances it; a requested count of
// zero or less rewinds to the start, and at the end S_FALSE_ comes back with *read 0, so 10000
// bytes read in 4096-byte chunks give 4096, 4096, 1808, then S_FALSE_.
long CHtmlEditor::cStreamReader::Read(void* buffer, long requested, unsigned long* read) {
    if (read)
        *read = 0;
    if (!buffer)
        return E_POINTER_;
    // The first byte of buffer is set to zero before any other check, even on a rewind.
    static_cast<char*>(buffer)[0] = 0;
    if (requested <= 0) {
        m_position = 0;
        return S_FALSE_;
    }
    if (m_position >= m_size)
        return S_FALSE_;
    const unsigned long n =
        std::min<unsigned long>(static_cast<unsigned long>(requested), m_size - m_position);
    std::memcpy(buffer, m_buffer + m_position, n);
    m_position += n;
    if (read)
        *read = n;
    return S_OK_;
}
