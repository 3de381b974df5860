/*
 * Starts a private dbus-daemon for tests, with its configuration written into a temporary folder
 * of its own, and takes the bus address from the first line the daemon prints. The constructor
 * returns early, with no address read, if dbus-daemon is not found, the folder is not valid, the
 * configuration cannot be written, or the daemon does not start within the deadline. The
 * destructor terminates the daemon and kills it if it has not finished within the deadline.
 */
#include "testing/SessionBus.h"
#include "testing/TestSupport.h"

#include <QFile>
#include <QStandardPaths>

namespace testing_support {
namespace {

// Everybody may own any name and talk to anybody; no service is started on demand.
const char kConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

SessionBus::SessionBus() {
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon.isEmpty() || !m_dir.isValid())
        return;
    const QString configPath = m_dir.filePath("session.conf");
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(QString::fromLatin1(kConfig).arg(m_dir.path()).toUtf8()) <= 0)
        return;
    config.close();
    m_daemon.setReadChannel(QProcess::StandardOutput);
    m_daemon.start(daemon, {"--nofork", "--nopidfile", "--print-address", "--config-file=" + configPath});
    if (!m_daemon.waitForStarted(kHangDeadlineMs))
        return;
    // This reads until a whole line is there or a wait fails; after a failure, readLine gives
    // whatever came so far, which may be empty.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(kHangDeadlineMs)) {
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

SessionBus::~SessionBus() {
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(kHangDeadlineMs)) {
            m_daemon.kill();
            m_daemon.waitForFinished(kHangDeadlineMs);
        }
    }
}

} // namespace testing_support
