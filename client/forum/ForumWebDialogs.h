#pragma once
// The small forum windows: viewing a doing, writing or replying to one, writing a thread, a
// short-message conversation, the reminder and message lists, the online view and the mini
// page. Each shows one plug-in page loaded with the user's credentials; each is created with no
// parent, shown, and deletes itself when closed.
#include "forum/QSkinWebViewDialog.h"

#include "vantor/BaseWindow.h"

class QSkinWebView;
class QUrl;

// A BaseWindow with its own web view under the caption (not anchored: the windows keep
// their size).
class ForumPageWindow : public BaseWindow {
    Q_OBJECT
public:
    ForumPageWindow(int width, int height, int viewBottomMargin);
    QSkinWebView* webView() const { return m_webView; }

protected:
    QSkinWebView* m_webView;
};

class DoingViewDialog : public QSkinWebViewDialog {
    Q_OBJECT
public:
    explicit DoingViewDialog(QWidget* parent = nullptr);
    void load(int doid);

public slots:
    void onOpenLink(const QUrl& url, bool& cancel);
};

class WriteDoingDialog : public ForumPageWindow {
    Q_OBJECT
public:
    explicit WriteDoingDialog(QWidget* parent = nullptr);
    void setDoing(int doid, int upid, int grade);
    int doid() const { return m_doid; }
    int upid() const { return m_upid; }
    int grade() const { return m_grade; }

private:
    void reload();
    int m_doid = 0;
    int m_upid = 0;
    int m_grade = 0;
};

class WriteThreadDialog : public QSkinWebViewDialog {
    Q_OBJECT
public:
    explicit WriteThreadDialog(QWidget* parent = nullptr);

public slots:
    // Leaves every new-window link to the view, which opens it in the browser.
    void onOpenLink(const QUrl& url, bool& cancel);
};

class PmChatDialog : public QSkinWebViewDialog {
    Q_OBJECT
public:
    explicit PmChatDialog(QWidget* parent = nullptr);
    void setUid(int uid);
    int uid() const { return m_uid; }

private:
    int m_uid = 0;
};

class PromptPmDialog : public ForumPageWindow {
    Q_OBJECT
public:
    explicit PromptPmDialog(QWidget* parent = nullptr);
    // 0 reminders, 1 short messages; other values change nothing.
    void setMode(int mode);

public slots:
    void onOpenLink(const QUrl& url, bool& cancel);
    void onLoadLink(const QUrl& url, bool& cancel);
};

class OnlineViewDialog : public ForumPageWindow {
    Q_OBJECT
public:
    explicit OnlineViewDialog(QWidget* parent = nullptr);
};

class MiniPageDialog : public ForumPageWindow {
    Q_OBJECT
public:
    explicit MiniPageDialog(QWidget* parent = nullptr);
};
