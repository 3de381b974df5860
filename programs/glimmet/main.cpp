// Glimmet: the screen capture. Arguments: the folder to save into, and a mode word ("0").
// The saved picture's path goes to standard output; exit code 0 when one was saved.
#include "GlimmetWindow.h"

#include "win32/Process.h"

#include <QApplication>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv) {
    platform::leaveOpenGlUnloaded();
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 2)
        return 2;
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage shot = screen ? screen->grabWindow(0).toImage() : QImage();
    if (shot.isNull())
        return 1;
    GlimmetWindow window(shot, args.at(1));
    QObject::connect(&window, &GlimmetWindow::finished, &app, [&](bool saved) {
        if (saved) {
            std::fputs(window.answer().toLocal8Bit().constData(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        }
        app.exit(saved ? 0 : 1);
    });
    if (screen)
        window.setGeometry(screen->geometry());
    window.showFullScreen();
    window.activateWindow();
    return app.exec();
}
