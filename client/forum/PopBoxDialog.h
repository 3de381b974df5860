#pragma once
// The "最新动态" pop-up: a queue of the forum's notice pages, one shown at a time, paged with
// two arrow buttons. New-window links of a page open the client's forum windows or the browser.
#include "vantor/BaseWindow.h"

#include <QStringList>

class QLabel;
class QSkinButton;
class QSkinWebView;
class QUrl;

class PopBoxDialog : public BaseWindow {
    Q_OBJECT
public:
    explicit PopBoxDialog(QWidget* parent = nullptr);

    // Queues the notice page of `type` (PopBoxPageType) about `sid` / `pid`; the first page
    // queued is shown at once.
    void addPage(int sid, int type, int pid);
    bool hasPromptPage() const;
    void updatePageLabel(int current);

    int currentPage() const { return m_current; }
    const QStringList& pages() const { return m_pages; }
    QSkinWebView* webView() const { return m_webView; }
    QLabel* pageLabel() const { return m_pageLabel; }

public slots:
    void onOpenLink(const QUrl& url, bool& cancel);
    void onBtnPre();
    void onBtnNext();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QSkinWebView* m_webView;
    QSkinButton* m_btnPre;
    QLabel* m_pageLabel;
    QSkinButton* m_btnNext;
    int m_current = 0;
    QStringList m_pages;
};
