/*
 * Plays the desktop notification server on a bus whose address it is given, so that tests can see
 * what a program showed and answer as the user would. The constructor connects, exports the slots
 * at the standard path and claims the standard service name, and m_serving records whether all of
 * that worked. Notify records each call, with the sender's process id, and shownFor filters those
 * records by pid. Until answerHeld is called, Notify's replies are held back, so a caller waiting
 * for one keeps waiting.
 */
#include "testing/NotificationStandIn.h"

#include <QDBusConnectionInterface>

#include <utility>

namespace testing_support {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

enum CloseReason : uint { eClosedByUser = 2, eClosedByCall = 3 };

} // namespace

NotificationStandIn::NotificationStandIn(const QString& address)
    : m_name(QStringLiteral("sv-notifications-%1").arg(quintptr(this))),
      m_bus(QDBusConnection::connectToBus(address, m_name)) {
    // The && stops at the first step that fails, such as a service name another connection already
    // owns, and leaves m_serving false.
    m_serving = m_bus.isConnected() && m_bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
                m_bus.registerService(kService);
}

NotificationStandIn::~NotificationStandIn() {
    m_bus.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(m_name);
}

QList<NotificationStandIn::Shown> NotificationStandIn::shownFor(qint64 pid) const {
    QList<Shown> found;
    for (const Shown& s : m_shown)
        if (s.pid == pid)
            found << s;
    return found;
}

uint NotificationStandIn::Notify(const QString& appName, uint, const QString& appIcon, const QString& summary,
                                 const QString& body, const QStringList& actions, const QVariantMap& hints,
                                 int, const QDBusMessage& message) {
    Shown s;
    // Ids run 1, 2, 3 in the order of the calls and are never 0; each is its record's index in
    // m_shown plus one.
    s.id = static_cast<uint>(m_shown.size() + 1);
    // The bus is asked for the pid behind the caller's unique name, so this is the process that
    // called, whatever appName says.
    s.pid = m_bus.interface()->servicePid(message.service()).value();
    s.appName = appName;
    s.icon = appIcon;
    s.summary = summary;
    s.body = body;
    s.actions = actions;
    s.hints = hints;
    m_shown << s;
    // The reply is built now with the same id but sent only by answerHeld; with a delayed reply,
    // the value returned below is not sent.
    if (!m_answering) {
        message.setDelayedReply(true);
        m_held << message.createReply(QVariant::fromValue(s.id));
    }
    return s.id;
}

void NotificationStandIn::answerHeld() {
    m_answering = true;
    // exchange empties m_held before sending, and m_answering makes every later Notify reply at
    // once.
    for (const QDBusMessage& reply : std::exchange(m_held, {}))
        m_bus.send(reply);
}

void NotificationStandIn::CloseNotification(uint id) {
    // Only an open notification is closed, so a second close or an unknown id emits nothing.
    for (Shown& s : m_shown)
        if (s.id == id && s.open) {
            s.open = false;
            emitSignal("NotificationClosed", {id, uint(eClosedByCall)});
        }
}

QStringList NotificationStandIn::GetCapabilities() {
    return {"actions", "body"};
}

QString NotificationStandIn::GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
    vendor = "Sorvan tests";
    version = "1";
    specVersion = "1.2";
    return "notification stand-in";
}

// Emits the default action and then a close by the user (reason 2); a closed or unknown id gets
// neither.
void NotificationStandIn::click(uint id) {
    for (Shown& s : m_shown)
        if (s.id == id && s.open) {
            s.open = false;
            emitSignal("ActionInvoked", {id, QStringLiteral("default")});
            emitSignal("NotificationClosed", {id, uint(eClosedByUser)});
        }
}

void NotificationStandIn::emitSignal(const QString& name, const QVariantList& args) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, name);
    signal.setArguments(args);
    m_bus.send(signal);
}

// Emits ActionInvoked for `id` from a separate connection that does not own the service name.
void NotificationStandIn::forgeClick(const QString& address, uint id) {
    const QString name = QStringLiteral("sv-forger");
    {
        QDBusConnection forger = QDBusConnection::connectToBus(address, name);
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, "ActionInvoked");
        signal.setArguments({id, QStringLiteral("default")});
        forger.send(signal);
        forger.interface()->isServiceRegistered(kService); // a round trip: the signal has left
    }
    // The name is released only after the block, once the connection object is gone.
    QDBusConnection::disconnectFromBus(name);
}

} // namespace testing_support
