/*
 * Mirrors the tray's waiting notices as desktop notifications through the freedesktop
 * Notifications service on D-Bus. show() sends Notify without blocking; when the service answers
 * with its number, onShown records it in m_shown with the notice's id and kind, unless the notice
 * has stopped waiting meanwhile. A click on the action emits sig_open and forgets the entry, and
 * the service's own close forgets it too. Every change of the tray's notice list makes
 * withdrawGone close the notifications whose notice is gone.
 */
#include "core/DesktopNotifier.h"

#include "core/SessionInfo.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// A notice waits only while the tray still holds one with the same id and the same kind.
bool isWaiting(int id, TrayNoticeKind kind) {
    for (const TrayNotice& n : TrayIconManager::instance()->notices())
        if (n.id == id && n.kind == kind)
            return true;
    return false;
}

bool isMessage(TrayNoticeKind kind) {
    return kind == eTrayNoticeBuddyMess || kind == eTrayNoticeRoomMess || kind == eTrayNoticeGroupMess;
}

} // namespace

DesktopNotifier::DesktopNotifier(QObject* parent, const QString& busName)
    : QObject(parent), m_busName(busName.isEmpty() ? QDBusConnection::sessionBus().name() : busName) {
    QDBusConnection bus(m_busName);
    // Naming the service makes the bus deliver only what its owner sends.
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(onClosed(uint, uint)));
    connect(TrayIconManager::instance(), &TrayIconManager::sig_notices_changed, this,
            &DesktopNotifier::withdrawGone);
}

// close only sends a call and leaves m_shown as it is, so the loop's iterators stay valid.
DesktopNotifier::~DesktopNotifier() {
    // A notification of a client that has gone would open nothing.
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it)
        close(it.key());
}

void DesktopNotifier::show(const TrayNotice& notice) {
    QDBusConnection bus(m_busName);
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    const QFileInfo picture(notice.iconPath);
    QVariantMap hints;
    if (isMessage(notice.kind))
        hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    // Notify's arguments in order: application name, 0 to ask for a new notification, the icon's
    // absolute path or empty when it is not a file, summary, empty body, the "default" action with
    // its label, hints, and -1 for the server's own timeout.
    call << SessionInfo::instance()->getSoftName() << 0u
         << (picture.isFile() ? picture.absoluteFilePath() : QString()) << noticeLine(notice) << QString()
         << QStringList{QStringLiteral("default"), QStringLiteral("打开")} << hints << -1;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    // The notice is captured by value, since the caller's may be gone when the answer comes.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, notice](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isValid())
            onShown(reply.value(), notice);
        w->deleteLater();
    });
}

void DesktopNotifier::onShown(uint notification, const TrayNotice& notice) {
    // Opened or dropped while the service was still answering.
    if (!isWaiting(notice.id, notice.kind)) {
        close(notification);
        return;
    }
    m_shown.insert(notification, Shown{notice.id, notice.kind});
}

void DesktopNotifier::onActionInvoked(uint notification, const QString&) {
    const auto it = m_shown.constFind(notification);
    if (it == m_shown.cend())
        return; // another program's, or one that has gone
    const Shown shown = *it;
    m_shown.erase(it);
    emit sig_open(shown.id, shown.kind);
}

void DesktopNotifier::onClosed(uint notification, uint) {
    m_shown.remove(notification);
}

void DesktopNotifier::withdrawGone() {
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        if (isWaiting(it->id, it->kind)) {
            ++it;
            continue;
        }
        close(it.key());
        it = m_shown.erase(it);
    }
}

void DesktopNotifier::close(uint notification) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    call << notification;
    QDBusConnection(m_busName).send(call);
}
