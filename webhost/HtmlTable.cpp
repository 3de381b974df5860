/*
 * Edits tables in the editing page. cHtmlTableCell, cHtmlTableRow and cHtmlTable wrap a cell, its
 * enclosing TR and its enclosing TABLE. The document commands find the cell under the cursor and
 * add rows and columns around it. Column positions come from adding colspans, so a cell spanning
 * two columns pushes the next cell two columns on. Rows and cells are made by DOM insertRow and
 * insertCell scripts that turn a bad index into a null element.
 */
#include "holbrin/HtmlDocument.h"

#include "EditorScript.h"

namespace {

bool isCellTag(const QString& tag) {
    return tag == QLatin1String("TD") || tag == QLatin1String("TH");
}

// Returns the element itself or its nearest ancestor with that upper-case tag, or a null element.
QWebElement within(const QWebElement& element, const QString& tag) {
    for (QWebElement e = element; !e.isNull(); e = e.parent())
        if (e.tagName() == tag)
            return e;
    return {};
}

} // namespace

// Cell

CHtmlEditor::cHtmlTableCell::cHtmlTableCell(const QWebElement& element)
    : cHtmlElement(element), m_cell(!element.isNull() && isCellTag(element.tagName())) {}

// A non-cell, or a zero or unreadable colSpan, counts as spanning one column.
int CHtmlEditor::cHtmlTableCell::GetColSpan() const {
    if (!m_cell)
        return 1;
    const int span =
        const_cast<QWebElement&>(m_element).evaluateJavaScript(QStringLiteral("this.colSpan")).toInt();
    return span > 0 ? span : 1;
}

bool CHtmlEditor::cHtmlTableCell::SetColSpan(int span) {
    if (!m_cell)
        return false;
    m_element.setAttribute(QStringLiteral("colspan"), QString::number(span));
    return true;
}

int CHtmlEditor::cHtmlTableCell::GetColumnIndex() const {
    int column = 0;
    // Adds the spans of the cells before this one: after cells spanning 2 and 1, the column is 3.
    // Counting stops at the first preceding sibling that is not a TD or TH.
    for (cHtmlElement e = GetPreviousElement(); e.IsValid(); e = e.GetPreviousElement()) {
        cHtmlTableCell cell(e.GetElement());
        if (!cell.IsValid())
            break;
        column += cell.GetColSpan();
    }
    return column;
}

bool CHtmlEditor::cHtmlTableCell::SetContent(const QString& text) {
    // Wrapping in a DIV matches the cells InsertTable makes.
    return m_cell && SetInnerHtml(QStringLiteral("<DIV>") + text + QStringLiteral("</DIV>"));
}

// Row

CHtmlEditor::cHtmlTableRow::cHtmlTableRow(const QWebElement& element) : cHtmlElement(within(element, "TR")) {
    // Valid when the element is a TR or lies inside one.
    m_row = !m_element.isNull();
}

int CHtmlEditor::cHtmlTableRow::GetRowIndex() const {
    if (!m_row)
        return -1;
    // rowIndex counts rows across the whole table, the same order cHtmlTable::GetRow uses.
    return const_cast<QWebElement&>(m_element).evaluateJavaScript(QStringLiteral("this.rowIndex")).toInt();
}

CHtmlEditor::cHtmlTableCell CHtmlEditor::cHtmlTableRow::GetCell(int index) const {
    if (!m_row || index < 0)
        return cHtmlTableCell();
    // Only TD and TH children count; the post-decrement returns the cell met when index reaches
    // zero.
    for (QWebElement c = m_element.firstChild(); !c.isNull(); c = c.nextSibling())
        if (isCellTag(c.tagName()) && index-- == 0)
            return cHtmlTableCell(c);
    return cHtmlTableCell();
}

CHtmlEditor::cHtmlTableCell CHtmlEditor::cHtmlTableRow::InsertCell(int index) {
    if (!m_row)
        return cHtmlTableCell();
    cHtmlTableCell cell(editorscript::element(
        m_element, QStringLiteral("(function(r){try{return r.insertCell(%1);}catch(x){return null;}})(this)")
                       .arg(index)));
    if (cell.IsValid())
        cell.SetContent(QStringLiteral("&nbsp;"));
    return cell;
}

CHtmlEditor::cHtmlTableCell CHtmlEditor::cHtmlTableRow::InsertCellAtColumn(int column) {
    int c = 0;
    // c is the column where cell i starts. With spans 1, 2, 1: column 3 starts at the third cell,
    // so a cell is inserted before it. Column 2 falls inside the second cell, which widens to span
    // 3 instead. Column 5 runs past the last cell and is appended at index 3.
    for (int i = 0;; ++i) {
        cHtmlTableCell cell = GetCell(i);
        if (!cell.IsValid())
            return InsertCell(i);
        const int s = cell.GetColSpan();
        if (c == column)
            return InsertCell(i);
        if (c < column && column < c + s) {
            cell.SetColSpan(s + 1);
            return cell;
        }
        c += s;
    }
}

// Table

CHtmlEditor::cHtmlTable::cHtmlTable(const QWebElement& element) : cHtmlElement(within(element, "TABLE")) {
    m_table = !m_element.isNull();
}

CHtmlEditor::cHtmlTableRow CHtmlEditor::cHtmlTable::GetRow(int index) const {
    if (!m_table || index < 0)
        return cHtmlTableRow();
    // rows covers every row of the table, in the order GetRowIndex counts; a missing row gives a
    // null row.
    const QWebElement row =
        editorscript::element(m_element, QStringLiteral("this.rows[%1]||null").arg(index));
    return row.isNull() ? cHtmlTableRow() : cHtmlTableRow(row);
}

int CHtmlEditor::cHtmlTable::GetColumnCount() const {
    // The width comes from the first row alone, as the sum of its spans, or 0 for a table without
    // rows.
    cHtmlTableRow row = GetRow(0);
    if (!row.IsValid())
        return 0;
    int count = 0;
    for (int i = 0;; ++i) {
        cHtmlTableCell cell = row.GetCell(i);
        if (!cell.IsValid())
            return count;
        count += cell.GetColSpan();
    }
}

CHtmlEditor::cHtmlTableRow CHtmlEditor::cHtmlTable::InsertRow(int index) {
    if (!m_table)
        return cHtmlTableRow();
    // Counted before the insert, so the new row gets one single-span cell for each column of the
    // first row.
    const int n = GetColumnCount();
    const QWebElement made = editorscript::element(
        m_element,
        QStringLiteral("(function(t){try{return t.insertRow(%1);}catch(x){return null;}})(this)").arg(index));
    if (made.isNull())
        return cHtmlTableRow();
    cHtmlTableRow row(made);
    for (int i = 0; i < n; ++i)
        row.InsertCell(0);
    return row;
}

bool CHtmlEditor::cHtmlTable::InsertColumn(int column) {
    bool ok = true;
    // Every row gets the column even when another row fails; the result is false if any row
    // failed.
    for (int i = 0;; ++i) {
        cHtmlTableRow row = GetRow(i);
        if (!row.IsValid())
            return ok;
        if (!row.InsertCellAtColumn(column).IsValid())
            ok = false;
    }
}

// Document commands

bool CHtmlEditor::cHtmlDocument::InsertTable(int rows) {
    // Each row gets two cells, and zero or fewer rows give an empty table.
    QString html = QStringLiteral("<TABLE border=1 cellpadding=3>");
    for (int i = 0; i < rows; ++i)
        html += QStringLiteral("<TR><TD><DIV>&nbsp;</DIV></TD><TD><DIV>&nbsp;</DIV></TD></TR>");
    html += QStringLiteral("</TABLE>");
    return PasteHtml(html);
}

CHtmlEditor::cHtmlTableCell CHtmlEditor::cHtmlDocument::GetSelectedCell() {
    const cHtmlElement selected = GetSelectedElement(true);
    if (selected.IsValid()) {
        const QString tag = selected.GetTagName();
        // A selection that resolves to a row, body or table covers more than one cell and is
        // refused.
        if (tag == QLatin1String("TR") || tag == QLatin1String("TBODY") || tag == QLatin1String("TABLE")) {
            messageBox(QStringLiteral("A selection spanning over multiple cells is not allowed."),
                       QStringLiteral("Error"), 16);
            return cHtmlTableCell();
        }
        // Only a TD is looked for, so a cursor in a TH cell is reported as outside a cell.
        const cHtmlElement td = selected.FindParent(QStringLiteral("TD"));
        if (td.IsValid())
            return cHtmlTableCell(td.GetElement());
    }
    messageBox(QStringLiteral("Please set the cursor into a table cell!"), QStringLiteral("Error"), 16);
    return cHtmlTableCell();
}

void CHtmlEditor::cHtmlDocument::InsertTableRow() {
    const cHtmlTableCell cell = GetSelectedCell();
    if (!cell.IsValid())
        return;
    cHtmlTable table(cell.GetElement());
    const cHtmlTableRow row(cell.GetElement());
    // Row index plus one puts the new row right below the current one.
    table.InsertRow(row.GetRowIndex() + 1);
}

void CHtmlEditor::cHtmlDocument::InsertTableColumn() {
    const cHtmlTableCell cell = GetSelectedCell();
    if (!cell.IsValid())
        return;
    cHtmlTable table(cell.GetElement());
    // The new column goes just after the cell's last column: a cell at column 1 spanning 2 puts it
    // at column 3.
    table.InsertColumn(cell.GetColumnIndex() + cell.GetColSpan());
}
