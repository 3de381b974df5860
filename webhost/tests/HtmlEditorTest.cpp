// The editor view and the exported control in real WebKit pages: notify codes, readiness,
// keys, clean-up of hostile content, tables and the control's round trip.
#include "holbrin/HtmlDocument.h"
#include "holbrin/MRichEditCtrl.h"
#include "testing/QtTestSupport.h"
#include "testing/TestSupport.h"
#include "win32/Registry.h"
#include "win32/Windows.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMimeData>
#include <QTest>
#include <QWebFrame>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Declares PrintTo in Qt's namespace, where googletest finds it by argument-dependent lookup, so a
// failing comparison of QString values prints both sides as quoted UTF-8 text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

using Doc = CHtmlEditor::cHtmlDocument;

// Each editor writes its preferences into the user's configuration folder: a temporary one here.
class ConfigHome : public ::testing::Environment {
public:
    // Runs once, before any test. The folder is made first because the scoped variable that points
    // XDG_CONFIG_HOME at it needs its path.
    void SetUp() override {
        m_dir = std::make_unique<testing_support::TempDir>();
        m_env = std::make_unique<QtScopedEnv>("XDG_CONFIG_HOME", m_dir->path());
    }
    // Undoes SetUp in reverse order: the variable goes back to its earlier value before the folder
    // it names is removed.
    void TearDown() override {
        m_env.reset();
        m_dir.reset();
    }

private:
    std::unique_ptr<testing_support::TempDir> m_dir;
    std::unique_ptr<QtScopedEnv> m_env;
};
// Registering at static initialisation puts the environment in place before any test runs.
// googletest owns the object from here on; the pointer is kept only so the call runs.
const auto* const kConfigHome = ::testing::AddGlobalTestEnvironment(new ConfigHome);

// A widget with a window handle.
class Registered : public QWidget, public platform::MessageHandler {
public:
    // Registration gives the widget the handle that the control takes as a parent or notify
    // target. The handle stays valid until the destructor unregisters it.
    explicit Registered(QWidget* parent = nullptr) : QWidget(parent) {
        handle = platform::registerWindow(this);
    }
    ~Registered() override { platform::unregisterWindow(handle); }
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Only notify messages with a zero lParam are recorded. eEditorUpdateUI is skipped, so the
        // sequences the tests compare hold only the other codes. onCode runs after the push, so a
        // callback already sees its own code in codes.
        if (message == CHtmlEditor::NotifyMessage && lParam == 0 && wParam != eEditorUpdateUI) {
            codes.push_back(static_cast<int>(wParam));
            if (onCode)
                onCode(static_cast<int>(wParam));
        }
        return 0;
    }
    HWND handle = nullptr;
    // Codes in arrival order. createReady's box hook also pushes negated box styles in here.
    std::vector<int> codes;
    std::function<void(int)> onCode;
};

// The control is created on the placeholder, a 300 by 200 child of the 500 by 400 window at (10,
// 20), and it reports to notify, a separate widget that is never shown. The placeholder is a raw
// pointer owned by the window as its Qt parent.
class EditorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<Registered>();
        window->resize(500, 400);
        placeholder = new Registered(window.get());
        placeholder->setGeometry(10, 20, 300, 200);
        window->show();
    }
    void TearDown() override {
        // The control is destroyed first, while the window that parents its editor still exists;
        // resetting the window then deletes the placeholder along with it.
        ctrl.destroy();
        window.reset();
    }
    // Creates the control and waits for the first completed cycle.
    void createReady() {
        ASSERT_TRUE(ctrl.create(placeholder->handle, notify.handle));
        // Replaces the editor's message box with a recorder. Each box's style is also pushed,
        // negated, into codes, so a box's place among the notify codes can be checked: style 48
        // shows up as -48.
        ctrl.editor()->setMessageBox(
            [this](QWidget* owner, const QString& text, const QString& caption, int style) {
                boxes.push_back({owner, text, caption, style});
                notify.codes.push_back(-style); // orders boxes among the codes
            });
        ASSERT_TRUE(waitCycle());
        ctrl.show();
    }
    // Pumps events until the last recorded code is eEditorCycleDone, and returns false if
    // waitUntil gives up. Because it looks only at the last code, a cycle-done code left over from
    // earlier would satisfy it at once, so callers clear codes before starting a new cycle.
    bool waitCycle() {
        const bool ok = testing_support::waitUntil([this] {
            QApplication::processEvents();
            return !notify.codes.empty() && notify.codes.back() == eEditorCycleDone;
        });
        return ok;
    }
    Doc& doc() { return ctrl.editor()->document(); }
    QWebFrame* frame() { return doc().frame(); }
    QString body() { return frame()->findFirstElement("body").toInnerXml(); }
    // Loads content and waits until its clean-up cycle ends.
    void setHtml(const QString& html) {
        // Clearing codes and boxes first is what makes waitCycle wait for this load's cycle rather
        // than a finished one.
        notify.codes.clear();
        boxes.clear();
        ctrl.setHtml(reinterpret_cast<const WCHAR*>(html.utf16()));
        ASSERT_TRUE(waitCycle());
    }
    void caretIn(const QString& selector, bool selectContents = false) {
        // Runs with `this` bound to the first matching element. It selects the element's contents
        // and collapses the range to its start. When selectContents is true, %1 reselects the
        // contents after the collapse, so the whole contents end up selected instead of a caret.
        frame()->findFirstElement(selector).evaluateJavaScript(
            QStringLiteral(
                "(function(e){var r=document.createRange();r.selectNodeContents(e);r.collapse(true);%1"
                "var s=window.getSelection();s.removeAllRanges();s.addRange(r);})(this)")
                .arg(selectContents ? "r.selectNodeContents(e);" : ""));
    }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        // Sends the key straight to the editor widget through QTest, without going through the X
        // server.
        QTest::keyClick(ctrl.editor(), static_cast<Qt::Key>(k), m);
    }

    struct Box {
        QWidget* owner;
        QString text, caption;
        int style;
    };
    std::unique_ptr<Registered> window;
    Registered* placeholder = nullptr;
    Registered notify;
    MRichEditCtrl ctrl;
    std::vector<Box> boxes;
};

std::u16string w(const QString& s) {
    // Copies exactly size() UTF-16 units from the QString, so the result does not depend on a
    // terminator.
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size());
}

TEST_F(EditorFixture, CreationReportsReadyThenCleanUpThenCycleAndSetHtmlOneCycle) {
    ASSERT_TRUE(ctrl.create(placeholder->handle, notify.handle));
    // Right after create the control is not yet initialised, and a move before readiness leaves
    // the placeholder where it was.
    EXPECT_EQ(ctrl.isInit(), 0);
    ctrl.move(0, 0, 50, 50); // not yet: nothing moves
    EXPECT_EQ(placeholder->geometry(), QRect(10, 20, 300, 200));
    ASSERT_TRUE(waitCycle());
    // A creation cycle reports readiness, then content set twice, then the end of the cycle. After
    // it the editor has taken the placeholder's parent and geometry, the placeholder is hidden,
    // and the editor stays hidden until show.
    EXPECT_EQ(notify.codes,
              (std::vector<int>{eEditorReady, eEditorContentSet, eEditorContentSet, eEditorCycleDone}));
    EXPECT_EQ(ctrl.isInit(), 1);
    EXPECT_TRUE(placeholder->isHidden());
    EXPECT_EQ(ctrl.editor()->parentWidget(), window.get());
    EXPECT_EQ(ctrl.editor()->geometry(), QRect(10, 20, 300, 200));
    EXPECT_TRUE(ctrl.editor()->isHidden());
    ctrl.show();
    EXPECT_TRUE(ctrl.editor()->isVisible());
    // Once the control is ready, one move resizes the editor, the placeholder and the source pane
    // together.
    ctrl.move(5, 6, 200, 100);
    EXPECT_EQ(ctrl.editor()->geometry(), QRect(5, 6, 200, 100));
    EXPECT_EQ(placeholder->geometry(), QRect(5, 6, 200, 100));
    EXPECT_EQ(ctrl.editor()->sourcePane()->geometry(), QRect(5, 6, 200, 100));
    EXPECT_TRUE(ctrl.editor()->sourcePane()->isHidden());
    EXPECT_NE(ctrl.getHwnd(), nullptr);
    EXPECT_TRUE(doc().IsDesignMode());

    notify.codes.clear();
    ctrl.setHtml(u"<div>x</div>");
    ASSERT_TRUE(waitCycle());
    // A setHtml after readiness gives exactly one content-set code and one cycle end.
    EXPECT_EQ(notify.codes, (std::vector<int>{eEditorContentSet, eEditorCycleDone}));
}

TEST_F(EditorFixture, TextGivenBeforeReadinessKeepsOnlyTheLastAndComesBeforeReady) {
    ASSERT_TRUE(ctrl.create(placeholder->handle, notify.handle));
    // Both inserts arrive before readiness. Only the second is kept, and the onCode hook reads the
    // body at eEditorReady to show that the text is already in place when that code arrives.
    ctrl.insertHtml(u"<b>first</b>");
    ctrl.insertHtml(u"<i>second</i>");
    QString bodyAtReady;
    notify.onCode = [&](int code) {
        if (code == eEditorReady)
            bodyAtReady = body();
    };
    ASSERT_TRUE(waitCycle());
    EXPECT_TRUE(bodyAtReady.contains("<i>second</i>"));
    EXPECT_FALSE(body().contains("first"));
    // After readiness an insert lands at once, with no cycle to wait for, at the end of the body.
    ctrl.insertHtml(u"<b>third</b>");
    EXPECT_TRUE(body().endsWith("<b>third</b>"));
}

TEST_F(EditorFixture, PreferencesAreWrittenAtEveryCreation) {
    const std::string styles = "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Styles";
    const std::string settings = "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Settings";
    // Setting this value to 1 before creation shows that creation overwrites an existing value
    // with 0, not just fills a missing one.
    platform::registrySet(settings, "Always Use My Colors", "1");
    createReady();
    EXPECT_EQ(platform::registryGet(styles, "Use My Stylesheet"), "0");
    EXPECT_EQ(platform::registryGet(settings, "Always Use My Colors"), "0");
    EXPECT_EQ(platform::registryGet(settings, "Always Use My Font Face"), "0");
    EXPECT_EQ(platform::registryGet(settings, "Always Use My Font Size"), "0");
    EXPECT_EQ(platform::registryGet("HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main",
                                    "Display Inline Images"),
              "yes");
}

TEST_F(EditorFixture, HostileContentLosesScriptHandlersFramesObjectsAndForms) {
    createReady();
    struct Case {
        const char* html;
        const char* mustNotContain;
    };
    const Case cases[] = {
        {"<img src=x onerror=\"document.title='owned'\">", "onerror"},
        {"<IMG SRC=x OnErRoR=\"document.title='owned'\">", "onerror"},
        {"<div onmouseover=\"document.title='owned'\" onfocus=x>t</div>", "onmouseover"},
        {"<img src=\"JaVaScRiPt:document.title='owned'\">", "javascript"},
        {"<img src=\"java&#x09;script:document.title='owned'\">", "script:"},
        {"<a href=\"vbscript:x\">link</a>", "vbscript"},
        {"<iframe src=\"javascript:parent.document.title='owned'\"></iframe>", "iframe"},
        {"<object data=x></object><embed src=x>", "object"},
        {"<form action=x><input name=a><button>b</button></form>", "form"},
        {"<svg><script>document.title='owned'</script></svg>", "script"},
        {"<scRipt>document.title='owned'</scRipt>", "owned"},
        {"<meta http-equiv=refresh content=\"0;url=http://127.0.0.1:1/\">", "refresh"},
        {"<img src=\"data:text/html,<script>x</script>\">", "data:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        // The title is reset for every case, so an "owned" title can only come from that case's
        // content.
        frame()->evaluateJavaScript("document.title='clean'");
        // Loaded content.
        setHtml(QString::fromLatin1("<html><head></head><body>%1</body></html>").arg(c.html));
        EXPECT_FALSE(frame()->toHtml().contains(c.mustNotContain, Qt::CaseInsensitive))
            << qPrintable(frame()->toHtml());
        EXPECT_NE(frame()->title(), "owned");
        // Pasted content.
        notify.codes.clear();
        caretIn("body");
        // Meta content may make PasteHtml return false, which the || allows. Setting the clean-up
        // flag and starting the ready timer by hand makes a cycle run over the pasted markup, and
        // waitCycle then waits for its end.
        EXPECT_TRUE(doc().PasteHtml(c.html) || QString(c.html).contains("meta"));
        ctrl.editor()->setCleanupPending(true);
        ctrl.editor()->startReadyTimer();
        ASSERT_TRUE(waitCycle());
        EXPECT_FALSE(frame()->toHtml().contains(c.mustNotContain, Qt::CaseInsensitive))
            << qPrintable(frame()->toHtml());
        QTest::qWait(20); // a handler that slipped through would have fired by now
        EXPECT_NE(frame()->title(), "owned");
    }
    // The frame still shows a file URL after every case, so no content, such as the refresh meta,
    // navigated it.
    EXPECT_EQ(frame()->url().scheme(), "file"); // never navigated away
}

TEST_F(EditorFixture, CleanUpFiltersReportsAndRewrites) {
    createReady();
    setHtml("<html><head><style>b{color:red}</style><meta http-equiv=REFRESH content=5>"
            "<meta name=keep content=x></head><body>"
            "<script>1</script><iframe></iframe><iframe></iframe>"
            "<center>mid</center><b> </b><font>&nbsp;</font><span>\n</span>"
            "<h2>Title</h2><p>para</p>"
            "<table><tr><th>h</th></tr><tr><td class=k style='color:red' onclick=x>c</td></tr></table>"
            "<span class=k style='color:blue'>s</span><x-tag>unknown</x-tag>"
            "</body></html>");
    // 5003 reaches the notify window before the box.
    ASSERT_EQ(notify.codes, (std::vector<int>{eEditorContentSet, -48, eEditorCycleDone}));
    // One box lists each removed tag once, even though two IFRAMEs were loaded, in the order the
    // string shows, with a trailing space. Its style, 48, is what appears as -48 in codes.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, window.get());
    EXPECT_EQ(boxes[0].caption, "Unsupported Tags");
    EXPECT_EQ(boxes[0].text, "The following tags have been removed as the Editor does not support them:\n"
                             "<IFRAME> <SCRIPT> <X-TAG> <TH> <CENTER> ");
    // The STYLE element and the refresh meta are dropped from the head, and the other meta stays.
    const QString html = frame()->toHtml();
    EXPECT_FALSE(html.contains("<style", Qt::CaseInsensitive));
    EXPECT_FALSE(html.contains("refresh", Qt::CaseInsensitive));
    EXPECT_TRUE(html.contains("name=\"keep\""));
    // CENTER loses its tag but keeps its text. B and SPAN holding only whitespace go, while FONT
    // holding &nbsp; stays. H2 becomes a DIV with FONT size 5 and B, and P becomes a DIV framed by
    // &nbsp; DIVs.
    const QString b = body();
    EXPECT_TRUE(b.contains("mid"));
    EXPECT_FALSE(b.contains("<center", Qt::CaseInsensitive));
    EXPECT_FALSE(b.contains("<b> </b>"));
    EXPECT_TRUE(b.contains("<font>&nbsp;</font>"));
    EXPECT_FALSE(b.contains("<span>\n</span>"));
    EXPECT_TRUE(b.contains("<div><font size=\"5\"><b>Title</b></font></div>"));
    EXPECT_TRUE(b.contains("<div>&nbsp;</div><div>para</div><div>&nbsp;</div>"));
    // TH is removed. TD loses its class, style and onclick, SPAN loses its class but keeps its
    // style in either serialisation, and the unknown tag's text survives.
    EXPECT_FALSE(b.contains("<th"));
    EXPECT_TRUE(b.contains("<td>c</td>"));
    EXPECT_TRUE(b.contains("<span style=\"color:blue\">s</span>") ||
                b.contains("<span style=\"color: blue;\">s</span>"))
        << qPrintable(b);
    EXPECT_TRUE(b.contains("unknown"));

    // Nothing removed: 5003 all the same, and no box.
    setHtml("<div>plain</div>");
    // Content with nothing to remove still reports content set and a cycle end, just with no box
    // between them.
    EXPECT_EQ(notify.codes, (std::vector<int>{eEditorContentSet, eEditorCycleDone}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(EditorFixture, ClipboardPasteIsFilteredAndCleanedInOneCycle) {
    createReady();
    setHtml("<div id=t>x</div>");
    // setMimeData gives the clipboard ownership of the QMimeData, so it is not deleted here.
    auto* mime = new QMimeData;
    mime->setHtml("<h1>Big</h1><img src=x onerror=\"document.title='owned'\"><script>1</script>");
    QApplication::clipboard()->setMimeData(mime);
    notify.codes.clear();
    caretIn("#t");
    ctrl.editor()->setFocus();
    key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitCycle());
    // A Ctrl+V paste of HTML runs one cycle with its box. H1 becomes FONT size 6 with B, as with
    // loaded content.
    EXPECT_EQ(notify.codes, (std::vector<int>{eEditorContentSet, -48, eEditorCycleDone}));
    EXPECT_TRUE(body().contains("<font size=\"6\"><b>Big</b></font>")) << qPrintable(body());
    EXPECT_FALSE(body().contains("onerror"));
    EXPECT_NE(frame()->title(), "owned");

    QApplication::clipboard()->setText("a<b>&\nz");
    notify.codes.clear();
    ctrl.paste(); // the browser's paste command takes the same road
    ASSERT_TRUE(waitCycle());
    // Plain text arrives escaped; its line break splits the line.
    EXPECT_TRUE(body().contains("a&lt;b&gt;&amp;")) << qPrintable(body());
    // The caret sits at the start of #t, so the text after the line break, "z", lands directly
    // before the existing "x".
    EXPECT_TRUE(body().contains(">zx<")) << qPrintable(body());
    EXPECT_FALSE(body().contains("<b>&amp;"));
}

TEST_F(EditorFixture, ShortcutsInsertTablesRowsAndColumns) {
    createReady();
    setHtml("<div id=t>x</div>");
    caretIn("#t");
    // Ctrl+Shift+T, Ctrl+Alt+S and a plain T insert no table; only Ctrl+T alone does.
    key(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    key(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    key(Qt::Key_T);
    EXPECT_EQ(frame()->findAllElements("table").count(), 0);
    key(Qt::Key_T, Qt::ControlModifier);
    ASSERT_EQ(frame()->findAllElements("table").count(), 1);
    const QWebElement table = frame()->findFirstElement("table");
    EXPECT_EQ(table.attribute("border"), "1");
    EXPECT_EQ(table.attribute("cellpadding"), "3");
    // The new table is 2 by 2, and every cell holds a DIV with &nbsp;.
    EXPECT_EQ(frame()->findAllElements("tr").count(), 2);
    EXPECT_EQ(frame()->findAllElements("td").count(), 4);
    for (const QWebElement& td : frame()->findAllElements("td"))
        EXPECT_EQ(td.toInnerXml(), "<div>&nbsp;</div>");

    // Column after the first cell: every row gets a cell at index 1.
    frame()->findAllElements("tr").at(0).findFirst("td").setInnerXml("<div>A</div>");
    caretIn("tr:first-child td:first-child div");
    // Ctrl+O adds a column after the caret's cell. Cell A stays first, so the new cells go in at
    // index 1 of every row.
    key(Qt::Key_O, Qt::ControlModifier);
    for (const QWebElement& tr : frame()->findAllElements("tr"))
        EXPECT_EQ(tr.findAll("td").count(), 3);
    EXPECT_EQ(frame()->findFirstElement("tr td").toInnerXml(), "<div>A</div>");
    // Row below the last: as many cells as row 0 has columns.
    caretIn("tr:last-child td");
    // Ctrl+R adds a row below the caret's row, with as many cells as the table has columns: 3
    // here.
    key(Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(frame()->findAllElements("tr").count(), 3);
    EXPECT_EQ(frame()->findAllElements("tr").at(2).findAll("td").count(), 3);
    EXPECT_TRUE(boxes.empty());

    // Outside a table, and across cells: a box, nothing inserted.
    caretIn("#t");
    // Ctrl+R with the caret outside any table gives the first box. The range that follows spans
    // cell 0 to cell 2 of the first row, so the next Ctrl+O gives the error box with style 16.
    key(Qt::Key_R, Qt::ControlModifier);
    caretIn("tr", true);
    frame()->findFirstElement("tr").evaluateJavaScript(
        "var r=document.createRange();r.setStart(this.cells[0],0);r.setEnd(this.cells[2],0);"
        "var s=window.getSelection();s.removeAllRanges();s.addRange(r);");
    key(Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Please set the cursor into a table cell!");
    EXPECT_EQ(boxes[1].text, "A selection spanning over multiple cells is not allowed.");
    EXPECT_EQ(boxes[1].caption, "Error");
    EXPECT_EQ(boxes[1].style, 16);
    // Both refused commands leave the 3 by 3 table as it was: 9 cells.
    EXPECT_EQ(frame()->findAllElements("td").count(), 9);

    key(Qt::Key_H, Qt::ControlModifier);
    // Ctrl+H inserts a horizontal rule.
    EXPECT_EQ(frame()->findAllElements("hr").count(), 1);
}

TEST_F(EditorFixture, ColumnsFollowSpansAndShortRows) {
    createReady();
    setHtml("<table id=t><tr><td colspan=2>ab</td><td>c</td></tr><tr><td>a</td><td>b</td><td>c</td></tr>"
            "<tr><td>a</td></tr></table>");
    CHtmlEditor::cHtmlTable table(frame()->findFirstElement("#t"));
    ASSERT_TRUE(table.IsValid());
    // Row 0 has a cell spanning two columns plus one more, so the column count is 3. Its second
    // cell therefore sits at column index 2, and it has no third cell.
    EXPECT_EQ(table.GetColumnCount(), 3);
    EXPECT_EQ(table.GetRow(1).GetCell(2).GetColumnIndex(), 2);
    EXPECT_EQ(table.GetRow(0).GetCell(1).GetColumnIndex(), 2);
    EXPECT_FALSE(table.GetRow(3).IsValid());
    EXPECT_FALSE(table.GetRow(0).GetCell(2).IsValid());
    // Inserting at column 1 widens row 0's spanning cell to colspan 3 instead of adding a cell to
    // that row. Row 1 gets a new cell at index 1, and row 2, which has only one cell, gets one
    // appended.
    EXPECT_TRUE(table.InsertColumn(1));
    const QWebElementCollection rows = frame()->findAllElements("tr");
    EXPECT_EQ(rows.at(0).findAll("td").count(), 2);
    EXPECT_EQ(rows.at(0).findFirst("td").attribute("colspan"), "3");
    EXPECT_EQ(rows.at(1).findAll("td").count(), 4);
    EXPECT_EQ(rows.at(1).findAll("td").at(1).toInnerXml(), "<div>&nbsp;</div>");
    EXPECT_EQ(rows.at(2).findAll("td").count(), 2); // appended at its end
    EXPECT_EQ(rows.at(2).findAll("td").at(1).toInnerXml(), "<div>&nbsp;</div>");
    // A row inserted at the end takes row 0's column count.
    EXPECT_EQ(table.InsertRow(3).GetRowIndex(), 3);
    EXPECT_EQ(frame()->findAllElements("tr").at(3).findAll("td").count(), 4);
    EXPECT_FALSE(table.InsertRow(9).IsValid());
    EXPECT_TRUE(doc().InsertTable(0));
}

TEST_F(EditorFixture, EnterRewritesOnlyTheSplitParagraphsThenDropsEmptyFonts) {
    createReady();
    setHtml("<div>x</div>");
    // Paragraphs made by hand (the clean-up rewrites loaded ones).
    frame()->findFirstElement("body").setInnerXml("<p id=far>far</p><p id=a>ab<font> </font></p>");
    caretIn("#a");
    // Puts the caret after the "a" of #a, so Enter splits that paragraph between "a" and "b".
    frame()->evaluateJavaScript(
        "var s=window.getSelection();s.collapse(document.getElementById('a').firstChild,1);");
    ctrl.editor()->setFocus();
    key(Qt::Key_Return);
    const QString after = body();
    EXPECT_TRUE(after.contains("<p id=\"far\">far</p>")) << qPrintable(after); // untouched
    // Only #far is still a P: both halves of the split paragraph were rewritten, the first as
    // <div>a</div>. The empty FONT stays until the next key-up.
    EXPECT_EQ(frame()->findAllElements("p").count(), 1);
    EXPECT_TRUE(after.contains("<div>a</div>")) << qPrintable(after);
    EXPECT_EQ(frame()->findAllElements("font").count(), 1);
    key(Qt::Key_Left); // the next key-up takes the empty FONT out
    EXPECT_EQ(frame()->findAllElements("font").count(), 0);
    // A key-up other than Enter with no rewrite before changes nothing.
    const QString before = body();
    key(Qt::Key_Left);
    // With no rewrite pending, a further key-up leaves the body exactly as it was.
    EXPECT_EQ(body(), before);
}

TEST_F(EditorFixture, ContextMenuOnlyOutsideDesignModeAndFocusLossReported) {
    createReady();
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5));
    // In design mode the editor accepts the context-menu event.
    EXPECT_TRUE(QApplication::sendEvent(ctrl.editor(), &menu) && menu.isAccepted());
    EXPECT_TRUE(doc().IsDesignMode());
    ctrl.setDesignMode(0);
    EXPECT_FALSE(doc().IsDesignMode());
    ctrl.setDesignMode(1);

    notify.codes.clear();
    QFocusEvent out(QEvent::FocusOut);
    // A FocusOut sent straight to the editor yields exactly one eEditorKillFocus.
    QApplication::sendEvent(ctrl.editor(), &out);
    EXPECT_EQ(notify.codes, (std::vector<int>{eEditorKillFocus}));
}

TEST_F(EditorFixture, PicturesRoundTripWithChineseText) {
    createReady();
    setHtml("<div id=t>中文 text</div>");
    caretIn("#t");
    // Width 0 sets no width attribute, while 120 gives "120px". The last argument becomes the type
    // attribute.
    EXPECT_EQ(ctrl.insertImg(u"/pics/a.png", 0, 3), 1);
    EXPECT_EQ(ctrl.insertImg(u"/pics/b\" onerror=\"document.title='owned'.png", 120, 4), 1);
    const QWebElementCollection imgs = frame()->findAllElements("img");
    ASSERT_EQ(imgs.count(), 2);
    EXPECT_EQ(imgs.at(0).attribute("type"), "3");
    EXPECT_FALSE(imgs.at(0).hasAttribute("width"));
    EXPECT_EQ(imgs.at(1).attribute("width"), "120px");
    // A quote in the path stays inside the src value, so no onerror attribute comes into being.
    EXPECT_EQ(imgs.at(1).attribute("src"), "/pics/b\" onerror=\"document.title='owned'.png");
    EXPECT_FALSE(imgs.at(1).hasAttribute("onerror"));

    std::vector<std::u16string> list{u"kept"};
    ctrl.getImages(&list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], u"kept");
    EXPECT_EQ(list[1], u"file:///pics/a.png");

    frame()->findAllElements("img").at(0).setAttribute("id", "p1");
    ctrl.replaceImg(u"p1", u"/pics/c.png", 120);
    EXPECT_EQ(frame()->findFirstElement("#p1").attribute("src"), "/pics/c.png");
    // replaceImg writes the width as a bare number, without the "px" that insertImg uses.
    EXPECT_EQ(frame()->findFirstElement("#p1").attribute("width"), "120");
    ctrl.replaceImg(u"nope", u"/x.png", 0);

    const QString html = QString::fromUtf16(ctrl.getHtml());
    EXPECT_TRUE(html.contains("中文 text"));
    const WCHAR* first = ctrl.getInput(false);
    EXPECT_TRUE(QString::fromUtf16(first).contains("中文 text"));
    // The second picture's type, 4, appears in the text getInput returns.
    EXPECT_TRUE(QString::fromUtf16(first).contains("type=\"4\""));

    // The control hands the same text back after loading it.
    const std::u16string again = w(QString::fromUtf16(first));
    setHtml(QString::fromStdU16String(u"<html><body>" + again + u"</body></html>"));
    // Loading the returned text and asking again with true gives the same text back and leaves the
    // body empty.
    EXPECT_EQ(QString::fromUtf16(ctrl.getInput(true)), QString::fromStdU16String(again));
    EXPECT_EQ(body(), "");
}

TEST_F(EditorFixture, CharactersBeyondSixteenBitsSurviveLoading) {
    createReady();
    // A pair of surrogates is one character; alone, a surrogate stays what it was.
    setHtml(QString::fromStdU16String(u"<div id=t>a\U0001F600b\u4E2D\U00020000</div>"));
    // Each pair, U+1F600 and U+20000, must come back as one character, next to the BMP character
    // U+4E2D.
    EXPECT_EQ(frame()->findFirstElement("#t").toPlainText(),
              QString::fromStdU16String(u"a\U0001F600b\u4E2D\U00020000"));
}

TEST_F(EditorFixture, SelectedPictureGivesItsLocalPathCutToTheBuffer) {
    createReady();
    setHtml("<div><img id=i src=\"file:///home/me/My%20Pictures/a.png\"><a id=l href=\"x\">link</a></div>");
    frame()->findFirstElement("#i").evaluateJavaScript(
        "var r=document.createRange();r.selectNode(this);var s=window.getSelection();s.removeAllRanges();"
        "s.addRange(r);");
    WCHAR buffer[64];
    // The selected picture's file URL comes back as a local path, with %20 decoded to a space.
    ASSERT_TRUE(ctrl.isSelImg(buffer, 64));
    EXPECT_EQ(QString::fromUtf16(buffer), "/home/me/My Pictures/a.png");
    WCHAR small[7] = {'z', 'z', 'z', 'z', 'z', 'z', 'z'};
    // With a size of 6 the buffer gets five characters and a terminator, "/home", and small[6]
    // stays 'z', so nothing is written past the given size.
    ASSERT_TRUE(ctrl.isSelImg(small, 6));
    EXPECT_EQ(QString::fromUtf16(small), "/home");
    EXPECT_EQ(small[6], u'z');
    // A bare caret or another element: false, buffer untouched.
    caretIn("div");
    // With a bare caret the call returns false and leaves the buffer as it was, so 'q' survives.
    buffer[0] = u'q';
    EXPECT_FALSE(ctrl.isSelImg(buffer, 64));
    EXPECT_EQ(buffer[0], u'q');
}

TEST(BodyContentTest, MarkersPickTheBodyContent) {
    struct Case {
        const char* serialised;
        const char* content; // null: markers missing
    };
    // Worked cases: "<BODY>abc</P>\r\n<P>&nbsp;</BODY>" gives "abc", with its trailing empty
    // paragraph cut, while the same text with "&nbsp" and no semicolon is returned whole. A second
    // paragraph before </BODY> gives null, as does a document with no BODY.
    const Case cases[] = {
        {"<HTML><BODY>\r\n<P>abc</P></BODY></HTML>", "abc"},
        {"<HTML><BODY>\r\n<P>abc</P>\r\n<P>def</BODY></HTML>", nullptr},
        {"<HTML><BODY>x</BODY></HTML>", "x"},
        {"<html><head></head><body><div>y</div></body></html>", "<div>y</div>"},
        {"<HTML><BODY>abc</P>\r\n<P>&nbsp;</BODY>", "abc"},
        {"<HTML><BODY></P>\r\n<P>&nbsp</BODY>", "</P>\r\n<P>&nbsp"},
        {"<HTML><BODY></BODY>", ""},
        {"<HTML><HEAD></HEAD></HTML>", nullptr},
    };
    for (const Case& c : cases) {
        const QString got = MRichEditCtrl::bodyContent(QString::fromLatin1(c.serialised));
        if (!c.content)
            EXPECT_TRUE(got.isNull()) << c.serialised;
        else
            EXPECT_EQ(got, QString::fromLatin1(c.content)) << c.serialised;
    }
}

TEST_F(EditorFixture, StylesFontsAndPixelSizes) {
    createReady();
    ctrl.initStyle();
    // A second initStyle adds no rules: the sheet still holds 2 afterwards.
    ctrl.initStyle();
    CHtmlEditor::cHtmlStyleSheet sheet = doc().GetStyleSheet();
    ASSERT_TRUE(sheet.IsValid());
    EXPECT_EQ(sheet.RuleCount(), 2);
    // With 12 and 0xFF the BODY rule gets 12px, Arial and rgb(0, 0, 255). The rule count stays at
    // 2, so the existing rule is updated rather than a new one added.
    ctrl.setFont(12, 0xFF);
    const auto rule = sheet.GetRuleStyle("BODY");
    EXPECT_EQ(rule.GetProperty(eFontSize), "12px");
    EXPECT_EQ(rule.GetProperty(eFontFamily), "Arial");
    EXPECT_EQ(rule.GetProperty(eColor), "rgb(0, 0, 255)");
    EXPECT_EQ(sheet.RuleCount(), 2);

    setHtml("<div id=t>some words</div>");
    frame()->findFirstElement("#t").evaluateJavaScript(
        "var r=document.createRange();r.selectNodeContents(this);var s=window.getSelection();"
        "s.removeAllRanges();s.addRange(r);");
    // The pixel-size command refuses a string argument and takes an integer. It produces a FONT
    // with an inline 18px font-size and no size attribute. Unknown command 9999 returns false.
    EXPECT_FALSE(doc().ExecCommand(PixelFontSizeCommand, QStringLiteral("18"), true));
    EXPECT_TRUE(doc().ExecCommand(PixelFontSizeCommand, 18, true));
    const QWebElement font = frame()->findFirstElement("font");
    ASSERT_FALSE(font.isNull()) << qPrintable(body());
    EXPECT_FALSE(font.hasAttribute("size"));
    EXPECT_EQ(font.styleProperty("font-size", QWebElement::InlineStyle), "18px");
    EXPECT_FALSE(doc().ExecCommand(9999, 0, true));
}

TEST_F(EditorFixture, CommandsLineBreaksAndClearing) {
    createReady();
    setHtml("<div id=t>word</div>");
    frame()->findFirstElement("#t").evaluateJavaScript(
        "var r=document.createRange();r.selectNodeContents(this);var s=window.getSelection();"
        "s.removeAllRanges();s.addRange(r);");
    ctrl.execSetCommand(eCmdBold);
    EXPECT_EQ(frame()->findFirstElement("b").toPlainText(), "word");
    caretIn("#t");
    // With the caret in #t, insertNextLine adds exactly one BR.
    ctrl.insertNextLine();
    EXPECT_EQ(frame()->findAllElements("br").count(), 1);
    ctrl.scrollToEnd();
    ctrl.selectAll();
    ctrl.copy();
    // clearBody empties the body, and getInput(false) then returns an empty string.
    ctrl.clearBody();
    EXPECT_EQ(body(), "");
    EXPECT_EQ(QString::fromUtf16(ctrl.getInput(false)), "");
}

TEST_F(EditorFixture, GoneWithItsWindowTheControlAnswersNotInitialised) {
    createReady();
    window.reset(); // closes the editor's parent, which takes the editor along
    // Once the editor has gone with its parent, the control reports itself not initialised with a
    // null handle, and show and destroy are still called on it afterwards.
    EXPECT_EQ(ctrl.isInit(), 0);
    EXPECT_EQ(ctrl.getHwnd(), nullptr);
    ctrl.show();
    ctrl.destroy();
}

TEST_F(EditorFixture, OwnerMayDestroyTheEditorWhenTheContentIsSet) {
    createReady();
    notify.codes.clear();
    boxes.clear();
    // Destroys the control from inside the content-set notification. The CENTER would otherwise
    // cause a box and a cycle end.
    notify.onCode = [this](int code) {
        if (code == eEditorContentSet)
            ctrl.destroy();
    };
    ctrl.setHtml(u"<div>a</div><center>b</center>");
    ASSERT_TRUE(testing_support::waitUntil([this] {
        QApplication::processEvents();
        return !ctrl.editor();
    }));
    // Let a posted code or a late box show up, if any.
    QTest::qWait(2 * CHtmlEditor::ReadyTimerMs);
    notify.onCode = nullptr;
    EXPECT_EQ(notify.codes, (std::vector<int>{eEditorContentSet})) << "no box, no cycle for a gone editor";
    EXPECT_TRUE(boxes.empty());
}

TEST_F(EditorFixture, OwnerMayDestroyTheEditorWhenItLosesTheFocus) {
    createReady();
    auto* other = new QWidget(window.get());
    other->setFocusPolicy(Qt::StrongFocus);
    other->show();
    window->activateWindow();
    ctrl.editor()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([this] { return ctrl.editor()->hasFocus(); }));
    // The control is destroyed from inside the kill-focus notification raised when focus moves to
    // other. Afterwards the editor is gone and the focus still reaches other.
    notify.onCode = [this](int code) {
        if (code == eEditorKillFocus)
            ctrl.destroy();
    };
    other->setFocus();
    notify.onCode = nullptr;
    EXPECT_EQ(ctrl.editor(), nullptr);
    EXPECT_TRUE(other->hasFocus());
}

// An editor destroyed while it has the focus reports nothing more, not even the focus it
// loses on the way: an owner that ends the editor when it loses the focus would end it twice.
TEST_F(EditorFixture, AFocusedEditorDestroyedReportsNoLossOfFocus) {
    createReady();
    window->activateWindow();
    ctrl.editor()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([this] { return ctrl.editor()->hasFocus(); }));
    notify.codes.clear();
    // If a kill-focus code came during destroy, this hook would destroy the control a second time;
    // the empty codes show none came.
    notify.onCode = [this](int code) {
        if (code == eEditorKillFocus)
            ctrl.destroy();
    };
    ctrl.destroy();
    notify.onCode = nullptr;
    EXPECT_EQ(ctrl.editor(), nullptr);
    EXPECT_EQ(notify.codes, std::vector<int>{});
}

TEST_F(EditorFixture, EachEditorKeepsItsOwnParentForItsBoxes) {
    createReady();
    Registered other;
    // `place` belongs to `other` as its Qt parent. The second control is destroyed before `other`
    // goes out of scope.
    auto* place = new Registered(&other);
    Registered notify2;
    MRichEditCtrl second;
    ASSERT_TRUE(second.create(place->handle, notify2.handle));
    // Each editor's parent is its own placeholder's parent, so the two controls do not share one.
    EXPECT_EQ(second.editor()->editorParent(), &other);
    EXPECT_EQ(ctrl.editor()->editorParent(), window.get());
    second.destroy();
}

} // namespace
