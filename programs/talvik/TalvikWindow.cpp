#include "TalvikWindow.h"

#include "vantor/QSkinWebView.h"
#include "vantor/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace {

constexpr int kMaxSlot = 15;
// Room left between the mini page and the edges of the screen.
constexpr int kMargin = 10;

QRect availableArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

} // namespace

// The forum's view: the client's error page where the forum is down, no Referer to other hosts
// (the mini page's address carries the credentials), and a link the user opens in a new window
// goes to the browser.
TalvikWindow::TalvikWindow(QWidget* parent) : QWidget(parent), m_view(new QSkinWebView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

QUrl TalvikWindow::addressFor(const QStringList& args, const QByteArray& input) {
    if (args.isEmpty())
        return {};
    QString text;
    if (args.at(0) == QLatin1String("mini")) {
        const int end = input.indexOf('\n');
        text = QString::fromUtf8(end < 0 ? input : input.left(end)).trimmed();
    } else if (args.at(0) == QLatin1String("showqq") && args.size() > 1) {
        text = args.at(1).trimmed();
    } else {
        return {};
    }
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return url;
}

QSize TalvikWindow::sizeFor(const QString& mode) {
    return mode == QLatin1String("mini") ? QSize(400, 300) : QSize(640, 520);
}

int TalvikWindow::slotFor(const QStringList& args) {
    bool number = false;
    const int slot = args.size() > 1 ? args.at(1).toInt(&number) : 0;
    return number && slot >= 0 && slot <= kMaxSlot ? slot : 0;
}

QPoint TalvikWindow::miniPlace(const QSize& frame, const QRect& area, int slot) {
    // Each place holds the frame and a margin right of and below it.
    const QRect room = area.adjusted(kMargin, kMargin, 0, 0);
    const QPoint place = WindowPlacement::cornerPlace(frame + QSize(kMargin, kMargin), room, slot);
    return WindowPlacement::keepInside(place, frame, area);
}

void TalvikWindow::load(const QUrl& url) {
    m_view->load(url);
}

void TalvikWindow::showMini(int slot) {
    m_slot = slot;
    placeMini(size()); // near enough until the frame is known
    winId();
    windowHandle()->installEventFilter(this);
    show();
}

void TalvikWindow::placeMini(const QSize& frame) {
    move(miniPlace(frame, availableArea(), m_slot));
}

bool TalvikWindow::eventFilter(QObject* watched, QEvent* event) {
    // On the first expose the window manager has framed the window and told its frame.
    if (m_slot >= 0 && watched == windowHandle() && event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        const QMargins frame = windowHandle()->frameMargins();
        placeMini(size().grownBy(frame));
        m_slot = -1;
    }
    return QWidget::eventFilter(watched, event);
}
