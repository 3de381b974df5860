// Maridel: sets the site keys of config.ocx in the current folder.
#include "ClientConfig.h"
#include "MaridelDlg.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Maridel"));
    CMaridelDlg dialog(clientconfig::pathIn(QDir::currentPath().toStdString()),
                       companion::messageBoxSink(QStringLiteral("Maridel")));
    dialog.exec();
    return 0;
}
