#pragma once
// The thread list page of the main panel (least form: the board's thread list in a web view).
#include <QWidget>

class QSkinWebView;

class ThreadListDialog : public QWidget {
    Q_OBJECT
public:
    explicit ThreadListDialog(QWidget* parent);
    QSkinWebView* getWebView() const { return m_web; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QSkinWebView* m_web = nullptr;
};
