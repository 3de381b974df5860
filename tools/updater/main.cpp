// Zephrun: brings the installation in the current folder up to the forum's file list.
#include "ZephrunDlg.h"

#include "win32/Process.h"

#include <QApplication>

// The application object: runs the one window; the program ends with it.
class CZephrunApp {
public:
    CZephrunApp(int& argc, char** argv) : m_app(argc, argv) {
        QApplication::setApplicationName(QStringLiteral("Zephrun"));
    }

    bool InitInstance() {
        CZephrunDlg dialog(zephrun::UpdateOptions::defaults(),
                           companion::messageBoxSink(QApplication::applicationName()));
        dialog.exec();
        return false;
    }

private:
    QApplication m_app;
};

int main(int argc, char** argv) {
    platform::leaveOpenGlUnloaded();
    CZephrunApp theApp(argc, argv);
    theApp.InitInstance();
    return 0;
}
