#pragma once
// The sibling program's window: one web view showing the page it was given, the forum's mini
// page or a QQ web chat. Only http and https addresses are shown; a link the user opens in a new
// window goes to the user's browser.
#include <QUrl>
#include <QWidget>

class QSkinWebView;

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
    // The client's slot on the display, the second argument of "mini"; 0 when absent or wrong.
    static int slotFor(const QStringList& args);
    // Where the mini page's window goes, its frame `frame` large: in the lower right corner of
    // `area`, clear of its edges, each client's slot a place of its own.
    static QPoint miniPlace(const QSize& frame, const QRect& area, int slot);

    void load(const QUrl& url);
    // Shows the window as the mini page of the client of `slot`; once the window manager has
    // framed it, it is placed again by its whole frame, so that all of it stays on the screen.
    void showMini(int slot);
    QSkinWebView* view() const { return m_view; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeMini(const QSize& frame);

    QSkinWebView* m_view;
    int m_slot = -1; // the mini page's slot until it has been placed by its frame
};
