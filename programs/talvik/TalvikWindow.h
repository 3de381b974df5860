#pragma once
// The sibling program's window: one web view showing the page it was given, the forum's mini
// page or a QQ web chat. Only http and https addresses are shown.
#include <QUrl>
#include <QWidget>

class QWebView;

class TalvikWindow : public QWidget {
    Q_OBJECT
public:
    explicit TalvikWindow(QWidget* parent = nullptr);

    // The address to show for the program's arguments (after the program name) and, for
    // "mini", the first line of its standard input, where the address travels because it
    // carries the account's credentials. Invalid when the mode or the address is refused.
    static QUrl addressFor(const QStringList& args, const QByteArray& input);
    // Window size of a mode: the mini page is a small news window, a chat a larger one.
    static QSize sizeFor(const QString& mode);

    void load(const QUrl& url);
    QWebView* view() const { return m_view; }

private:
    QWebView* m_view;
};
