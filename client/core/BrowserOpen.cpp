#include "core/BrowserOpen.h"

#include "core/BrowserFailedDialog.h"
#include "win32/Process.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int PageLifetimeMs = 60000;

// The form the browser is given; empty when the address is refused.
std::string browserAddressOf(const QString& url) {
    return platform::browserAddress(url.toStdString());
}

// The pages this process wrote; those still there are removed when the process exits (plain
// file calls: this runs after the toolkit has gone).
class WrittenPages {
public:
    static WrittenPages& instance() {
        static WrittenPages pages;
        return pages;
    }
    void add(const QString& path) { m_paths.push_back(QFile::encodeName(path).toStdString()); }
    ~WrittenPages() {
        for (const std::string& path : m_paths)
            ::unlink(path.c_str());
    }

private:
    std::vector<std::string> m_paths;
};

QString pageFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/Sorvan/open";
}

// Pages of earlier calls whose browser has long read them.
void removeOldPages(const QString& folder) {
    const QDateTime limit = QDateTime::currentDateTime().addMSecs(-PageLifetimeMs);
    for (const QFileInfo& info : QDir(folder).entryInfoList({"*.html"}, QDir::Files))
        if (info.lastModified() < limit)
            QFile::remove(info.absoluteFilePath());
}

constexpr int kOpenerPollMs = 100;

// Openers whose outcome is not known yet (GUI thread only).
int g_openersWatched = 0;

void tellBrowserFailed(const QString& shownAddress) {
    (new BrowserFailedDialog(shownAddress))->show();
}

// Waits for the opener `pid` (-1: none started) on the GUI thread, and tells the user when it
// failed. Gives whether an opener was started.
bool watchOpener(int pid, const QString& shownAddress) {
    if (pid <= 0) {
        tellBrowserFailed(shownAddress);
        return false;
    }
    auto* timer = new QTimer(QCoreApplication::instance());
    ++g_openersWatched;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, pid, shownAddress] {
        const platform::ChildState state = platform::childState(pid);
        if (state == platform::ChildState::Running && clock->elapsed() < kOpenerPatienceMs)
            return;
        timer->stop();
        timer->deleteLater();
        if (state == platform::ChildState::Running)
            platform::releaseChild(pid); // it found a browser and waits for it
        else if (state == platform::ChildState::Failed)
            tellBrowserFailed(shownAddress);
        --g_openersWatched;
    });
    timer->start(kOpenerPollMs);
    return true;
}

} // namespace

int openersWatched() {
    return g_openersWatched;
}

bool openInBrowser(const QString& url) {
    const std::string address = browserAddressOf(url);
    if (address.empty())
        return false;
    return watchOpener(platform::openUrlWatched(address), url);
}

QString writeForwardPage(const QString& folder, const QString& url) {
    if (browserAddressOf(url).empty() || !QDir().mkpath(folder))
        return {};
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The writer's pid leads the name, so that another running client leaves the page alone.
    const QString path = folder + QStringLiteral("/%1-%2.html")
                                      .arg(QCoreApplication::applicationPid())
                                      .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QFile page(path);
    if (!page.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return {};
    page.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString target = url.toHtmlEscaped();
    const QString html = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                                        "<meta name=\"referrer\" content=\"no-referrer\">"
                                        "<meta http-equiv=\"refresh\" content=\"0;url=%1\"></head>"
                                        "<body><a rel=\"noreferrer\" href=\"%1\">&#8594;</a></body></html>")
                             .arg(target);
    const QByteArray bytes = html.toUtf8();
    if (page.write(bytes) != bytes.size()) {
        page.remove();
        return {};
    }
    WrittenPages::instance().add(path);
    return path;
}

namespace {

// Whether the process that wrote the page (its pid leads the name) has gone.
bool writerGone(const QFileInfo& page) {
    bool ok = false;
    const qint64 pid = page.fileName().section('-', 0, 0).toLongLong(&ok);
    return !ok || pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
}

void removeLeftPages() {
    removeLeftForwardPages(pageFolder());
}
Q_COREAPP_STARTUP_FUNCTION(removeLeftPages)

} // namespace

void removeLeftForwardPages(const QString& folder) {
    for (const QFileInfo& info : QDir(folder).entryInfoList({"*.html"}, QDir::Files))
        if (writerGone(info))
            QFile::remove(info.absoluteFilePath());
}

bool openCredentialUrl(const QString& url, const QString& shownAddress) {
    const QString folder = pageFolder();
    removeOldPages(folder);
    const QString path = writeForwardPage(folder, url);
    if (path.isEmpty())
        return false;
    QTimer::singleShot(PageLifetimeMs, [path] { QFile::remove(path); });
    return watchOpener(platform::openDocumentWatched(path.toStdString()), shownAddress);
}
