#pragma once
// The HTML editor's view: a WebKit page in edit mode that takes the place of a placeholder
// widget, watches with a timer until its document is ready, cleans pasted and loaded content,
// and tells a notify window about its state with message 867 (codes below). Its document
// wrappers are nested here; their definitions are in HtmlElement.h, HtmlStyle.h,
// HtmlDocument.h and HtmlTable.h. GUI thread only.
#include "win32/WinTypes.h"

#include <QPointer>
#include <QString>
#include <QTextEdit>
#include <QTimer>
#include <QWebView>

#include <functional>
#include <memory>
#include <string>

// Codes of the editor notify message, in its first parameter.
enum EditorNotifyCode {
    eEditorReady = 5000,      // sent once, at the first readiness
    eEditorUpdateUI = 5001,   // posted when the selection or the content changes
    eEditorKillFocus = 5002,  // sent when the editing window loses the focus
    eEditorContentSet = 5003, // sent after readiness and after each clean-up
    eEditorCycleDone = 5004,  // posted at the end of every readiness check
};

class CHtmlEditor : public QWebView {
public:
    static constexpr UINT NotifyMessage = 867;
    static constexpr int ReadyTimerId = 5006;
    static constexpr int ReadyTimerMs = 100;
    static constexpr int SourcePaneId = 55553;
    static constexpr int ViewId = 55554;

    // Tag types that pick the two kinds of style wrapper (a sheet rule's, an element's own).
    struct IHTMLRuleStyle;
    struct IHTMLStyle;

    class cMisc;
    class cHtmlDomNode;
    class cHtmlElement;
    class cHtmlElementList;
    class cHtmlStyleSheet;
    template <class T> class cHtmlStyle;
    class cHtmlDocument;
    class cStreamReader;
    class cHtmlTableCell;
    class cHtmlTableRow;
    class cHtmlTable;
    class CMsieWnd;
    class CUniRichEdit;

    // Shows a message box owned by `owner`; style as a Windows box (16 stop, 48 exclamation).
    using MessageBoxFn =
        std::function<void(QWidget* owner, const QString& text, const QString& caption, int style)>;

    CHtmlEditor();
    ~CHtmlEditor() override;
    CHtmlEditor(const CHtmlEditor&) = delete;
    CHtmlEditor& operator=(const CHtmlEditor&) = delete;

    // Places the editor over the placeholder (hidden from now on) in the placeholder's top-level
    // window; both handles come from the window registry. False when a window cannot be created.
    bool CreateFromPlaceholder(HWND placeholder, HWND notify);
    // Writes the five browser preferences (registry stand-in); see cMisc::RegWrite*.
    static void WriteBrowserPreferences();

    cHtmlDocument& document() { return *m_document; }
    bool initialised() const { return m_initialised; }
    void setInitialised(bool on) { m_initialised = on; }
    std::u16string& pendingText() { return m_pendingText; }
    void setCleanupPending(bool on) { m_cleanupPending = on; }
    bool cleanupPending() const { return m_cleanupPending; }
    // Starts (or restarts) the readiness timer.
    void startReadyTimer();
    // Marks the document as loading until the frame reports the load finished.
    void setBusy(bool busy) { m_busy = busy; }
    bool busy() const { return m_busy; }

    // The window that owns this editor's message boxes: the placeholder's top-level window.
    QWidget* editorParent() const { return m_parent; }
    QWidget* placeholder() const { return m_placeholder; }
    QTextEdit* sourcePane() const;
    HWND notifyWindow() const { return m_notify; }
    HWND editingWindow() const;
    void sendNotify(EditorNotifyCode code);
    void postNotify(EditorNotifyCode code);
    void messageBox(const QString& text, const QString& caption, int style);
    // Tests replace the modal box; an empty function restores it.
    void setMessageBox(MessageBoxFn fn) { m_messageBox = std::move(fn); }

    // Pastes the clipboard's content through the clean-up filter, then arms the clean-up.
    void pasteClipboard();
    // Key handling of the editing window (CMsieWnd calls these).
    bool handleShortcut(int key, Qt::KeyboardModifiers modifiers);
    void afterKeyUp(int key);

private:
    void onLoadFinished();
    void onReadyTimer();

    std::unique_ptr<cHtmlDocument> m_document;
    CMsieWnd* m_editingWindow = nullptr;
    QPointer<QTextEdit> m_sourcePane; // a child of the parent window, which may go first
    HWND m_notify = nullptr;
    QWidget* m_placeholder = nullptr;
    QWidget* m_parent = nullptr;
    bool m_initialised = false;
    bool m_cleanupPending = false;
    bool m_setupDone = false;
    bool m_enterRewriteDone = false;
    bool m_busy = false;
    std::u16string m_pendingText;
    QTimer m_readyTimer;
    MessageBoxFn m_messageBox;
    // DIVs made by the last Enter rewrite, whose empty FONTs go at the next key-up.
    std::unique_ptr<cHtmlElementList> m_rewritten;
};
