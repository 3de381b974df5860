/*
 * Hosts a QWebPage-based HTML editor in place of a placeholder widget, reporting to a notify
 * window through numbered messages. CreateFromPlaceholder hides the placeholder, builds a hidden
 * source pane in the same top-level window and loads about:blank. When that load finishes, the
 * document is attached, design mode is turned on and the initial document is loaded. A CMsieWnd
 * event filter then watches focus, keys and the context menu. A ready timer polls until the page
 * is idle and has a body, then inserts any pending text and sends the ready notices. Pastes go
 * through pasteClipboard, and Enter presses rewrite paragraphs into DIVs.
 */
#include "holbrin/CHtmlEditor.h"

#include "HtmlSanitizer.h"
#include "holbrin/HtmlDocument.h"
#include "win32/Paths.h"
#include "win32/Windows.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QTextEdit>
#include <QWebFrame>
#include <QWebPage>

namespace {

// %1 is filled with "yes" in onLoadFinished.
const char* const kInitialDocument =
    "<HTML><HEAD><META http-equiv=MSThemeCompatible content=%1></HEAD><BODY><DIV></DIV></BODY></HTML>";

// The editing page: the browser's own paste goes through the editor's filter.
class EditorPage : public QWebPage {
public:
    // The page is a child of the editor and is deleted with it.
    EditorPage(CHtmlEditor* editor) : QWebPage(editor), m_editor(editor) {}

    // Paste goes to the editor's filtered paste only while the page is editable; every other
    // action keeps the default behaviour.
    void triggerAction(WebAction action, bool checked) override {
        if (action == Paste && isContentEditable()) {
            m_editor->pasteClipboard();
            return;
        }
        QWebPage::triggerAction(action, checked);
    }

private:
    CHtmlEditor* m_editor;
};

} // namespace

// The editing window: watches the view's focus, keys and context menu. Its handle is what
// MRichEditCtrl::getHwnd gives out.
class CHtmlEditor::CMsieWnd : public QObject, public platform::MessageHandler {
public:
    // Registers a window handle for this object and filters the owner's events. The owner's
    // destructor deletes it explicitly.
    explicit CMsieWnd(CHtmlEditor* owner) : QObject(owner), m_owner(owner) {
        m_handle = platform::registerWindow(this, u"Internet Explorer_Server");
        owner->installEventFilter(this);
    }
    ~CMsieWnd() override { platform::unregisterWindow(m_handle); }
    HWND handle() const { return m_handle; }

    // Messages sent to the handle are answered with 0 and have no effect.
    LRESULT handleMessage(UINT, WPARAM, LPARAM) override { return 0; }

protected:
    // Only the owner's events are handled; returning true stops an event.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_owner)
            return false;
        switch (event->type()) {
        case QEvent::ContextMenu:
            // In design mode the context menu is swallowed.
            return m_owner->document().IsDesignMode();
        case QEvent::FocusOut: {
            // The handler may destroy the editor: the event then goes no further.
            const QPointer<CHtmlEditor> alive(m_owner);
            m_owner->sendNotify(eEditorKillFocus);
            return !alive;
        }
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->matches(QKeySequence::Paste) && m_owner->document().IsDesignMode()) {
                m_owner->pasteClipboard();
                return true;
            }
            // Whatever handleShortcut does not claim goes on to the view.
            return m_owner->handleShortcut(key->key(), key->modifiers());
        }
        case QEvent::KeyRelease:
            // Auto-repeat releases are skipped, so afterKeyUp runs once for each physical key
            // release.
            if (!static_cast<QKeyEvent*>(event)->isAutoRepeat())
                m_owner->afterKeyUp(static_cast<QKeyEvent*>(event)->key());
            return false;
        default:
            return false;
        }
    }

private:
    CHtmlEditor* m_owner;
    HWND m_handle = nullptr;
};

// The hidden source pane: a plain text pane that follows the editor and is never shown.
class CHtmlEditor::CUniRichEdit : public QTextEdit, public CHtmlEditor::cMisc {
public:
    CUniRichEdit(CHtmlEditor* owner, QWidget* parent) : QTextEdit(parent), m_owner(owner) {
        setObjectName(QStringLiteral("SourcePane%1").arg(SourcePaneId));
        setLineWrapMode(NoWrap);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // 300 twips between tab stops.
        setTabStopDistance(300.0 / 1440.0 * logicalDpiX());
        hide();
    }

private:
    CHtmlEditor* m_owner;
};

// Attaching with no page means the document exists before any load; onLoadFinished attaches it to
// the real frame.
CHtmlEditor::CHtmlEditor() : m_document(std::make_unique<cHtmlDocument>()) {
    m_document->Attach(nullptr, nullptr);
    m_readyTimer.setInterval(ReadyTimerMs);
    QObject::connect(&m_readyTimer, &QTimer::timeout, this, [this] { onReadyTimer(); });
}

CHtmlEditor::~CHtmlEditor() {
    // QWidget's destructor takes the focus away: the editor, half destroyed by then, reports
    // no loss of it (its owner may end the editor on one).
    delete m_editingWindow;
    m_editingWindow = nullptr;
    m_initialised = false;
    m_readyTimer.stop();
    // The source pane belongs to m_parent, so it is deleted here rather than with the editor's
    // children.
    delete m_sourcePane; // a child of the parent window, not of the view
}

QTextEdit* CHtmlEditor::sourcePane() const {
    return m_sourcePane;
}

HWND CHtmlEditor::editingWindow() const {
    // Null until the first finished load has created the editing window.
    return m_editingWindow ? m_editingWindow->handle() : nullptr;
}

void CHtmlEditor::WriteBrowserPreferences() {
    cMisc::RegWriteDword(QStringLiteral("Software\\Microsoft\\Internet Explorer\\Styles"),
                         QStringLiteral("Use My Stylesheet"), 0);
    cMisc::RegWriteDword(QStringLiteral("Software\\Microsoft\\Internet Explorer\\Settings"),
                         QStringLiteral("Always Use My Colors"), 0);
    cMisc::RegWriteDword(QStringLiteral("Software\\Microsoft\\Internet Explorer\\Settings"),
                         QStringLiteral("Always Use My Font Face"), 0);
    cMisc::RegWriteDword(QStringLiteral("Software\\Microsoft\\Internet Explorer\\Settings"),
                         QStringLiteral("Always Use My Font Size"), 0);
    cMisc::RegWriteString(QStringLiteral("Software\\Microsoft\\Internet Explorer\\Main"),
                          QStringLiteral("Display Inline Images"), QStringLiteral("yes"));
}

// Clears the setup flags, then returns false when the handle does not belong to a QWidget. In that
// case nothing is built.
bool CHtmlEditor::CreateFromPlaceholder(HWND placeholder, HWND notify) {
    m_notify = notify;
    m_initialised = false;
    m_cleanupPending = false;
    m_setupDone = false;
    m_placeholder = dynamic_cast<QWidget*>(platform::windowHandler(placeholder));
    if (!m_placeholder)
        return false;
    // Each editor keeps its own parent: the placeholder's top-level window.
    m_parent = m_placeholder->window();
    // The rectangle is mapped into the top-level window, because the editor and the source pane
    // are both children of it.
    const QRect rect(m_placeholder->mapTo(m_parent, QPoint(0, 0)), m_placeholder->size());
    m_placeholder->hide();

    m_sourcePane = new CUniRichEdit(this, m_parent);
    m_sourcePane->setGeometry(rect);
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    m_sourcePane->setFont(font);

    WriteBrowserPreferences();

    setParent(m_parent);
    setObjectName(QStringLiteral("DHtmlEditor"));
    setGeometry(rect);
    hide();
    auto* page = new EditorPage(this);
    QWebSettings* s = page->settings();
    s->setAttribute(QWebSettings::JavascriptEnabled, true); // the editor's own document script
    s->setAttribute(QWebSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebSettings::PluginsEnabled, false);
    s->setAttribute(QWebSettings::JavaEnabled, false);
    s->setAttribute(QWebSettings::AutoLoadImages, true);
    setPage(page);
    // A started load marks the editor busy, so the ready timer does nothing until the load
    // finishes.
    QObject::connect(page, &QWebPage::loadStarted, this, [this] { m_busy = true; });
    QObject::connect(page, &QWebPage::loadFinished, this, [this] { onLoadFinished(); });
    // Selection and content changes are posted, not sent, so the notify window handles them later,
    // outside the page's signal.
    QObject::connect(page, &QWebPage::selectionChanged, this, [this] { postNotify(eEditorUpdateUI); });
    QObject::connect(page, &QWebPage::contentsChanged, this, [this] { postNotify(eEditorUpdateUI); });
    load(QUrl(QStringLiteral("about:blank")));
    return true;
}

void CHtmlEditor::onLoadFinished() {
    m_busy = false;
    m_document->Attach(this, page()->mainFrame());
    // Setup runs on the first finished load only; later loads just attach the document again and
    // restart the timer.
    if (!m_setupDone) {
        m_setupDone = true;
        m_document->SetDesignMode(true);
        m_document->LoadHtml(QString::fromLatin1(kInitialDocument).arg(QLatin1String("yes")));
        m_document->ExecCommand(eCmdKeepSelection, true, true);
        m_document->ExecCommand(eCmdAutoUrlDetect, true, true);
        m_editingWindow = new CMsieWnd(this);
    }
    startReadyTimer();
}

void CHtmlEditor::startReadyTimer() {
    m_readyTimer.start();
}

// Polls until the page is idle and has a body, then stops itself. The first such tick inserts any
// pending text through FilterHtml and sends ready and content-set notices; after each send, the
// method returns if the editor was destroyed.
void CHtmlEditor::onReadyTimer() {
    if (m_busy)
        return;
    cHtmlElement body = m_document->GetBody(false);
    if (!body.IsValid())
        return;
    m_readyTimer.stop();
    QPointer<CHtmlEditor> alive(this); // a notify handler may destroy the editor
    if (!m_initialised) {
        m_initialised = true;
        if (!m_pendingText.empty()) {
            const QString text =
                QString::fromUtf16(m_pendingText.data(), static_cast<int>(m_pendingText.size()));
            m_pendingText.clear();
            body.InsertAdjacentHtml(m_document->FilterHtml(text), false, true);
        }
        sendNotify(eEditorReady);
        if (!alive)
            return;
        sendNotify(eEditorContentSet);
        if (!alive)
            return;
    }
    // Set by pasteClipboard, so pasted content is cleaned once on the next ready tick.
    if (m_cleanupPending) {
        m_cleanupPending = false;
        m_document->CleanContent();
        if (!alive)
            return;
    }
    // Posted rather than sent, so it arrives after this tick has fully returned.
    postNotify(eEditorCycleDone);
}

// Sent synchronously, so the handler may destroy the editor before this returns; callers check for
// that. Does nothing when there is no notify window.
void CHtmlEditor::sendNotify(EditorNotifyCode code) {
    if (m_notify)
        platform::sendMessage(m_notify, NotifyMessage, static_cast<WPARAM>(code), 0);
}

void CHtmlEditor::postNotify(EditorNotifyCode code) {
    if (m_notify)
        platform::postMessage(m_notify, NotifyMessage, static_cast<WPARAM>(code), 0);
}

// Uses the installed message-box hook if there is one. Otherwise style 16 shows a critical box, 48
// a warning and any other value an information box.
void CHtmlEditor::messageBox(const QString& text, const QString& caption, int style) {
    if (m_messageBox) {
        m_messageBox(m_parent, text, caption, style);
        return;
    }
    const QMessageBox::Icon icon = style == 16   ? QMessageBox::Critical
                                   : style == 48 ? QMessageBox::Warning
                                                 : QMessageBox::Information;
    QMessageBox box(icon, caption, text, QMessageBox::Ok, m_parent);
    box.exec();
}

// HTML on the clipboard is pasted as it is. Plain text is escaped and its line ends turned into
// <br>.
void CHtmlEditor::pasteClipboard() {
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (!mime)
        return;
    QString html;
    if (mime->hasHtml()) {
        html = mime->html();
    } else if (mime->hasText()) {
        html = mime->text().toHtmlEscaped();
        // CRLF is replaced before a lone LF, so "a\r\nb" becomes "a<br>b" with no stray CR left
        // over.
        html.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
        html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    }
    // Nothing usable on the clipboard means no paste and no cleanup.
    if (html.isEmpty())
        return;
    m_document->PasteHtml(html);
    m_cleanupPending = true;
    startReadyTimer();
}

bool CHtmlEditor::handleShortcut(int key, Qt::KeyboardModifiers modifiers) {
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    // Only Ctrl held alone counts, and only in design mode; Ctrl+Shift+S, for example, falls
    // through to the view.
    if (held != Qt::ControlModifier || !m_document->IsDesignMode())
        return false;
    switch (key) {
    case Qt::Key_H:
        m_document->ExecCommand(eCmdHorizontalLine, 0, true);
        return true;
    case Qt::Key_N:
        // Ctrl+N is swallowed and does nothing.
        return true;
    case Qt::Key_O:
        m_document->InsertTableColumn();
        return true;
    case Qt::Key_R:
        m_document->InsertTableRow();
        return true;
    case Qt::Key_S: {
        // The save dialog starts at DhtmlEdit.htm in the documents folder; cancelling saves nothing.
        const QString path = QFileDialog::getSaveFileName(m_parent, QString(),
                                                          QString::fromStdString(platform::documentsDir()) +
                                                              QStringLiteral("/DhtmlEdit.htm"),
                                                          QStringLiteral("HTML (*.htm *.html)"));
        // An empty path means the dialog was cancelled; only a failed save shows the error box.
        if (!path.isEmpty() && !m_document->ExecCommand(eCmdSaveAs, path, false))
            messageBox(QStringLiteral("Error saving the file"), QStringLiteral("Error"), 16);
        return true;
    }
    case Qt::Key_T:
        m_document->InsertTable(2);
        return true;
    default:
        return false;
    }
}

void CHtmlEditor::afterKeyUp(int key) {
    // On Enter, the caret's paragraph and a P just before it are each replaced by a DIV with the
    // same inner HTML. An empty paragraph gets &nbsp; so its DIV is not empty.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Only the paragraphs the key press made: the one that holds the caret and the one
        // it was split from.
        const cHtmlElement caretParagraph =
            m_document->GetSelectedElement(true).FindParent(QStringLiteral("P"));
        if (caretParagraph.IsValid()) {
            cHtmlElementList paragraphs;
            const cHtmlElement before = caretParagraph.GetPreviousElement();
            if (before.IsValid() && before.GetTagName() == QLatin1String("P"))
                paragraphs.Append(before.GetElement());
            paragraphs.Append(caretParagraph.GetElement());
            m_rewritten = std::make_unique<cHtmlElementList>();
            QWebElement caretDiv;
            // Runs from the last index down, so index Count-1 is always the caret's paragraph,
            // whose DIV then receives the caret.
            for (int i = paragraphs.Count() - 1; i >= 0; --i) {
                cHtmlElement p = paragraphs.GetItem(i);
                QString inner = p.GetInnerHtml();
                if (inner.isEmpty())
                    inner = QStringLiteral("&nbsp;");
                if (!p.InsertAdjacentHtml(QStringLiteral("<DIV>") + inner + QStringLiteral("</DIV>"), true,
                                          false))
                    continue;
                // The DIV was inserted just before the paragraph, so it is the paragraph's
                // previous sibling.
                const QWebElement div = p.GetElement().previousSibling();
                m_rewritten->Append(div);
                if (i == paragraphs.Count() - 1)
                    caretDiv = div;
                p.RemoveNode(true);
            }
            // Puts a collapsed selection at the start of the caret's DIV.
            if (!caretDiv.isNull())
                caretDiv.evaluateJavaScript(QStringLiteral(
                    "(function(d){var r=document.createRange();r.setStart(d,0);r.collapse(true);"
                    "var s=window.getSelection();s.removeAllRanges();s.addRange(r);})(this)"));
            // The rewrite returns here; the cleanup below runs on the next key release.
            m_enterRewriteDone = true;
            return;
        }
    }
    if (!m_enterRewriteDone)
        return;
    m_enterRewriteDone = false;
    if (!m_rewritten)
        return;
    // Empty font elements inside each rewritten DIV are removed, working from the last one back,
    // and the list is then dropped.
    for (int d = m_rewritten->Count() - 1; d >= 0; --d) {
        const QWebElementCollection fonts =
            m_rewritten->GetItem(d).GetElement().findAll(QStringLiteral("font"));
        for (int i = fonts.count() - 1; i >= 0; --i) {
            cHtmlElement font(fonts.at(i));
            if (font.IsEmpty())
                font.RemoveNode(true);
        }
    }
    m_rewritten.reset();
}
