// Vantor gallery: every registered page and a window of each kind of the window base and its
// controls, tiled on the screen, for looking at the skin. With --screenshot <file.png> it grabs
// the screen after about 1.5 s with a menu open, then <file>-combo.png with the combo box's
// rows open, and quits.
#include "Gallery.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <utility>
#include <vector>

// WindowGallery.cpp
std::vector<QWidget*> makeWindowGallery();
void popGalleryMenu(QWidget* over);
void openGalleryCombo(QWidget* in);

namespace {

std::vector<std::pair<const char*, GalleryFactory>>& pages() {
    static std::vector<std::pair<const char*, GalleryFactory>> list;
    return list;
}

// Left to right, then a new row, within the screen's available area.
void tile(const std::vector<QWidget*>& windows) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int gap = 24;
    int x = area.left() + gap, y = area.top() + gap, rowHeight = 0;
    for (QWidget* w : windows) {
        if (x + w->width() > area.right() && x > area.left() + gap) {
            x = area.left() + gap;
            y += rowHeight + gap;
            rowHeight = 0;
        }
        w->move(x, y);
        w->show();
        x += w->width() + gap;
        rowHeight = qMax(rowHeight, w->height());
    }
}

} // namespace

bool registerGalleryPage(const char* name, GalleryFactory make) {
    pages().emplace_back(name, make);
    return true;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString screenshot;
    const QStringList args = app.arguments();
    const int at = args.indexOf("--screenshot");
    if (at >= 0 && at + 1 < args.size())
        screenshot = args.at(at + 1);

    // Skins/ and the shadow pictures are files beside the application; use the source assets
    // unless started from an application folder.
    if (!QDir("Skins").exists())
        QDir::setCurrent(QStringLiteral(VANTOR_ASSETS_DIR));
    app.setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 9));

    std::vector<QWidget*> windows = makeWindowGallery();
    for (const auto& [name, make] : pages()) {
        QWidget* page = make();
        if (page->windowTitle().isEmpty())
            page->setWindowTitle(QString::fromLatin1(name));
        windows.push_back(page);
    }
    tile(windows);
    QTimer::singleShot(500, [&windows] { popGalleryMenu(windows.front()); });

    if (!screenshot.isEmpty()) {
        QTimer::singleShot(1500, [screenshot, &windows] {
            QGuiApplication::primaryScreen()->grabWindow(0).save(screenshot);
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            QTimer::singleShot(300, [&windows] { openGalleryCombo(windows.front()); });
            QTimer::singleShot(800, [screenshot] {
                QString second = screenshot;
                second.insert(second.lastIndexOf('.') < 0 ? second.size() : second.lastIndexOf('.'),
                              "-combo");
                QGuiApplication::primaryScreen()->grabWindow(0).save(second);
                QApplication::quit();
            });
        });
    }
    // Skinned windows delete themselves when closed; delete only what is left.
    std::vector<QPointer<QWidget>> left(windows.begin(), windows.end());
    const int rc = app.exec();
    for (const QPointer<QWidget>& w : left)
        delete w.data();
    return rc;
}
