// Zephrun: brings the installation in the current folder up to the forum's file list.
#include "ZephrunDlg.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zephrun"));
    CZephrunDlg dialog(zephrun::UpdateOptions::defaults(),
                       companion::messageBoxSink(QStringLiteral("Zephrun")));
    dialog.exec();
    return 0;
}
