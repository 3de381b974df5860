// Pictaro: shows the one picture named by its argument.
#include "PictaroWindow.h"

#include "win32/Process.h"

#include <QApplication>

int main(int argc, char** argv) {
    platform::leaveOpenGlUnloaded();
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 2)
        return 2;
    PictaroWindow window(args.at(1));
    window.show();
    return app.exec();
}
