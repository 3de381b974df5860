#pragma once
// The edited document: loading, HTML/HEAD/BODY, the selection, pasting, editing commands with
// the private pixel font-size command, the embedded style sheet, the table commands and the
// content clean-up.
#include "holbrin/HtmlStyle.h"
#include "holbrin/HtmlTable.h"

#include <QPointer>
#include <QWebFrame>

// Editing command ids of the editor's callers (the numbers of the Windows editing commands).
enum EditorCommand {
    eCmdFontName = 18,
    eCmdFontSize = 19,
    eCmdRedo = 29,
    eCmdSelectAll = 31,
    eCmdUndo = 43,
    eCmdJustifyFull = 50,
    eCmdBackColor = 51,
    eCmdBold = 52,
    eCmdForeColor = 55,
    eCmdItalic = 56,
    eCmdJustifyCenter = 57,
    eCmdJustifyLeft = 59,
    eCmdJustifyRight = 60,
    eCmdUnderline = 63,
    eCmdSaveAs = 71,
    eCmdStrikeThrough = 91,
    eCmdUnlink = 2125,
    eCmdHorizontalLine = 2150,
    eCmdIndent = 2186,
    eCmdOutdent = 2187,
    eCmdRemoveFormat = 2230,
    eCmdSuperscript = 2247,
    eCmdSubscript = 2248,
    eCmdOrderList = 2395,
    eCmdUnorderList = 2396,
    eCmdAutoUrlDetect = 2400,
    eCmdKeepSelection = 2410,
    PixelFontSizeCommand = 5005,
};

class CHtmlEditor::cHtmlDocument : public CHtmlEditor::cHtmlDomNode {
public:
    cHtmlDocument() = default;
    bool IsValid() const override { return m_frame != nullptr; }

    void Attach(CHtmlEditor* editor, QWebFrame* frame);
    QWebFrame* frame() const { return m_frame; }
    CHtmlEditor* editor() const { return m_editor; }

    bool IsDesignMode() const;
    void SetDesignMode(bool on);
    // Replaces the whole content (through the clean-up filter) and arms the clean-up.
    bool LoadHtml(const QString& text);
    cHtmlElement GetHtmlElement() const;
    cHtmlElement GetHeadElement() const;
    cHtmlElement GetBody(bool create);
    // The element of the selection: a picture selected alone, else the element around the
    // range; with acceptEmpty false a bare caret gives none.
    cHtmlElement GetSelectedElement(bool acceptEmpty) const;
    // Pastes at the selection (replacing it), after the clean-up filter.
    bool PasteHtml(const QString& html);
    bool ExecCommand(int id, const QVariant& value, bool prompt);
    bool SetFontSizePx(unsigned size);
    void ApplyFontSizePx(const cHtmlElement& element, const QString& size);
    cHtmlStyleSheet GetStyleSheet();
    bool SetStyleRule(const QString& selector, int index, const QString& value);

    // Tables.
    bool InsertTable(int rows);
    cHtmlTableCell GetSelectedCell();
    void InsertTableRow();
    void InsertTableColumn();

    // Clean-up.
    void CleanContent();
    void CleanElement(const cHtmlElement& element, QString& removedTagList);
    bool ConvertHeading(const QString& tag, const cHtmlElement& element);
    bool ConvertParagraph(const cHtmlElement& element);

    // Content on its way in loses script, handlers, frames, objects and forms; the tags it
    // took out join the next clean-up's report.
    QString FilterHtml(const QString& html) { return filter(html, false); }

private:
    void messageBox(const QString& text, const QString& caption, int style);

    QString filter(const QString& html, bool document);

    CHtmlEditor* m_editor = nullptr;
    QPointer<QWebFrame> m_frame;
    QString m_filteredTags;
};

// A read-only byte stream over a buffer it owns, read as a Windows stream is read.
class CHtmlEditor::cStreamReader : public CHtmlEditor::cMisc {
public:
    static constexpr long S_OK_ = 0;
    static constexpr long S_FALSE_ = 1;
    static constexpr long E_NOTIMPL_ = static_cast<long>(0x80004001u);
    static constexpr long E_POINTER_ = static_cast<long>(0x80004003u);

    cStreamReader(const char* data, unsigned long size);
    ~cStreamReader();
    cStreamReader(const cStreamReader&) = delete;
    cStreamReader& operator=(const cStreamReader&) = delete;

    long Read(void* buffer, long requested, unsigned long* read);
    long Write(const void*, unsigned long, unsigned long*) { return E_NOTIMPL_; }
    long Seek(long long, int, unsigned long long*) { return E_NOTIMPL_; }

private:
    char* m_buffer;
    unsigned long m_size;
    unsigned long m_position = 0;
};
