#pragma once
// Table wrappers: a cell, a row and a table of the edited document. Columns count the column
// spans of the cells before a cell in its row; row spans are not taken into account.
#include "holbrin/HtmlElement.h"

class CHtmlEditor::cHtmlTableCell : public CHtmlEditor::cHtmlElement {
public:
    cHtmlTableCell() = default;
    explicit cHtmlTableCell(const QWebElement& element);
    bool IsValid() const override { return m_cell; }

    int GetColumnIndex() const;
    // The cell's column span, 1 when it cannot be read.
    int GetColSpan() const;
    bool SetColSpan(int span);
    // Inner HTML "<DIV>" + text + "</DIV>".
    bool SetContent(const QString& text);

private:
    bool m_cell = false;
};

class CHtmlEditor::cHtmlTableRow : public CHtmlEditor::cHtmlElement {
public:
    cHtmlTableRow() = default;
    // From the row itself or any element inside it.
    explicit cHtmlTableRow(const QWebElement& element);
    bool IsValid() const override { return m_row; }

    int GetRowIndex() const;
    cHtmlTableCell GetCell(int index) const;
    cHtmlTableCell InsertCell(int index);
    cHtmlTableCell InsertCellAtColumn(int column);

private:
    bool m_row = false;
};

class CHtmlEditor::cHtmlTable : public CHtmlEditor::cHtmlElement {
public:
    cHtmlTable() = default;
    // From the table itself or any element inside it.
    explicit cHtmlTable(const QWebElement& element);
    bool IsValid() const override { return m_table; }

    cHtmlTableRow GetRow(int index) const;
    int GetColumnCount() const;
    cHtmlTableRow InsertRow(int index);
    bool InsertColumn(int column);

private:
    bool m_table = false;
};
