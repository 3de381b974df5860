#include "app/Corvane.h"

#include "app/SorvanIM.h"
#include "vantor/WindowPlacement.h"
#include "win32/Process.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QLibraryInfo>
#include <QOpenGLContext>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTranslator>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The client's font when the installation brings none of its own.
constexpr char kDefaultFamily[] = "WenQuanYi Micro Hei";

int gSignalPipe[2] = {-1, -1};

void onEndSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
}

// The end of the desktop session (SIGTERM, SIGHUP) or Ctrl+C runs the client's own exit, so
// that the tray icon goes and the services stop as when the user quits. The signals are caught
// from before the controller exists; one that comes early waits in the pipe.
bool catchEndSignals() {
    if (gSignalPipe[0] < 0 && ::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(sig, &action, nullptr);
    return true;
}

void exitOnEndSignals(SorvanIM* controller) {
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, controller);
    QObject::connect(notifier, &QSocketNotifier::activated, controller, [controller] {
        char buffer[16];
        while (::read(gSignalPipe[0], buffer, sizeof buffer) > 0) {
        }
        controller->onExitApp();
    });
}

// The clients on one display take one slot each, so that their windows get places of their own.
int takeDisplaySlot() {
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY", qEnvironmentVariable("DISPLAY"));
    for (QChar& c : display)
        if (!c.isLetterOrNumber() && c != QLatin1Char('.'))
            c = QLatin1Char('_');
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return 0;
    const QString prefix = folder + QStringLiteral("/sorvan-display%1-slot").arg(display);
    return std::max(0, platform::holdFreeSlot(QFile::encodeName(prefix).toStdString(), 16));
}

// Qt's own dialogs (file dialogs, standard buttons) in the client's language.
void loadQtTranslations() {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral("qt_zh_CN"), QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace

bool createHostApplication(void*) {
    if (QCoreApplication::instance())
        return false;
    // Qt keeps a reference to the count for the application's whole life.
    static int argc = 0;
    static char* argv[] = {nullptr};
    new QApplication(argc, argv);
    // Qt reads its OpenGL choice once, when first asked: asked now, it takes the host's (see
    // platform::leaveOpenGlUnloaded), and the programs the client starts inherit the user's own.
    QOpenGLContext::supportsThreadedOpenGL();
    platform::restoreOpenGlEnvironment();
    QFont font = QApplication::font();
    font.setPointSize(9);
    font.setFamily(QLatin1String(kDefaultFamily));
    QApplication::setFont(font);
    return true;
}

Corvane::~Corvane() {
    delete m_controller;
}

void Corvane::craete() {
    // Every relative path of the client (config.ocx, data.ocx, Skins, sounds, fonts) is the
    // installation's, whatever folder the host was started from.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    QCoreApplication::addLibraryPath(QDir::current().absoluteFilePath(QStringLiteral("plugins")));
    // Text codecs: conversions to and from the system code page name GBK where they happen,
    // so the locale's codec (file names) stays the system's.

    const int fontId = QFontDatabase::addApplicationFont(QStringLiteral("font/wryh.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(fontId);
    if (fontId >= 0 && !families.isEmpty())
        QApplication::setFont(QFont(families.first(), 9));
    QApplication::setWindowIcon(QIcon(QStringLiteral("Skins/icon/default.png")));
    QApplication::setQuitOnLastWindowClosed(false);
    loadQtTranslations();
    WindowPlacement::setClientSlot(takeDisplaySlot());

    const bool signalsCaught = catchEndSignals();
    m_controller = new SorvanIM(nullptr, Qt::WindowFlags());
    if (signalsCaught)
        exitOnEndSignals(m_controller);
}
