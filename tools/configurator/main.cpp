// Maridel: sets the site keys of config.ocx in the current folder.
#include "MaridelDlg.h"
#include "config/ClientConfig.h"

#include "win32/Process.h"

#include <QApplication>
#include <QDir>

// The application object: runs the one window; the program ends with it.
class CMaridelApp {
public:
    CMaridelApp(int& argc, char** argv) : m_app(argc, argv) {
        QApplication::setApplicationName(QStringLiteral("Maridel"));
    }

    bool InitInstance() {
        CMaridelDlg dialog(clientconfig::pathIn(QDir::currentPath().toStdString()),
                           companion::messageBoxSink(QApplication::applicationName()));
        dialog.exec();
        return false;
    }

private:
    QApplication m_app;
};

int main(int argc, char** argv) {
    platform::leaveOpenGlUnloaded();
    CMaridelApp theApp(argc, argv);
    theApp.InitInstance();
    return 0;
}
