#pragma once
// The forum page of the main panel: the thread list of one board in a web view, a heading
// with the board's name and a "版块▼" button with a menu of the forum's boards. Threads open
// in the browser.
#include "core/WebTypes.h"

#include "vantor/QResizeHelper.h"

#include <QList>
#include <QWidget>

class QLabel;
class QSkinButton;
class QSkinWebPlace;
class QSkinWebView;
class QUrl;

struct ForumBoard {
    uint fid = 0;
    QString name;
};

class ThreadListDialog : public QWidget, public IWebNotifyDialog {
    Q_OBJECT
public:
    explicit ThreadListDialog(QWidget* parent);
    ~ThreadListDialog() override;

    // The page's view, made now when the page was not yet shown.
    QSkinWebView* getWebView() const;
    // The address the page loads when first shown; empty once it was shown.
    QString pendingUrl() const;
    void showBoard(uint fid);

    void web_data_resp(QString reply, EnWebType type) override;

    const QList<ForumBoard>& boards() const { return m_boards; }
    QLabel* boardLabel() const { return m_boardName; }
    QSkinButton* boardButton() const { return m_btnForum; }

public slots:
    void onBtnForum();
    void onWebThreadOpenUrl(const QUrl& url, bool& cancel);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QResizeHelper m_resize;
    QSkinWebPlace* m_web; // a tab of the panel: made and loaded when first chosen
    QSkinButton* m_btnForum;
    QLabel* m_boardIcon;
    QLabel* m_boardName;
    QList<ForumBoard> m_boards;
};
