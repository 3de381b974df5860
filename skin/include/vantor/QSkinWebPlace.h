#pragma once
// The place of a web view that is made only when the place is first shown or its view is first
// asked for: a hidden tab page or card costs no WebKit page until then. The first page of a
// process starts WebKit, which costs it some 16 MB. A view that shows the error page of an
// address it could not load asks for it again when the place is shown again.
#include <QString>
#include <QWidget>

class QSkinWebView;

class QSkinWebPlace : public QWidget {
    Q_OBJECT
public:
    explicit QSkinWebPlace(QWidget* parent);

    // The view, filling the place; made now when it was not yet.
    QSkinWebView* view();
    bool hasView() const { return m_view != nullptr; }
    // Loads the address now when the place is visible, else when it is first shown.
    void setUrl(const QString& url);
    // The address waiting for the place to show; empty when none waits.
    QString pendingUrl() const { return m_pendingUrl; }

signals:
    // The view was just made: its owner sets it up and connects to it here.
    void sig_view_made(QSkinWebView* view);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QSkinWebView* m_view = nullptr;
    QString m_pendingUrl;
};
