#pragma once
// A D-Bus session bus of the caller's own (dbus-daemon with a configuration that starts no
// services), stopped with the object: what a test's clients and its stand-ins of desktop
// services talk over, away from the user's own session.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testing_support {

class SessionBus {
public:
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // The bus's address (for DBUS_SESSION_BUS_ADDRESS); empty when dbus-daemon is not
    // installed or told no address within ten seconds.
    const QString& address() const { return m_address; }

private:
    QTemporaryDir m_dir; // its configuration and its socket
    QProcess m_daemon;
    QString m_address;
};

} // namespace testing_support
