// Talvik: shows the forum's mini page ("mini", its address on standard input) or a QQ web
// chat ("showqq" and the chat address) in a window of its own.
#include "TalvikWindow.h"

#include "win32/Process.h"

#include <QApplication>
#include <QFile>

#include <csignal>
#include <sys/prctl.h>

int main(int argc, char** argv) {
    // A window of the client that started it: it goes when the client goes, even one that was
    // killed and could not end it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    platform::leaveOpenGlUnloaded();
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments().mid(1);
    QByteArray input;
    if (!args.isEmpty() && args.at(0) == QLatin1String("mini")) {
        QFile in;
        if (in.open(stdin, QIODevice::ReadOnly))
            input = in.read(8192);
    }
    const QUrl url = TalvikWindow::addressFor(args, input);
    if (!url.isValid())
        return 2;
    TalvikWindow window;
    window.resize(TalvikWindow::sizeFor(args.at(0)));
    const bool mini = args.at(0) == QLatin1String("mini");
    window.setWindowTitle(mini ? QStringLiteral("迷你资讯") : QStringLiteral("QQ聊天"));
    window.load(url);
    if (mini)
        window.showMini(TalvikWindow::slotFor(args)); // at the lower right, above the task bar
    else
        window.show();
    return app.exec();
}
