#pragma once
// The tray's notices on a desktop without a tray: each notice shows as a notification of the
// desktop's notification service (org.freedesktop.Notifications on the session bus) that
// names who it comes from, and a click on that notification asks for the notice to be opened.
// A notification goes when its notice no longer waits. The service is never waited for: a
// missing or stuck one only means no notification, and the notice still waits in the panel's
// list. Owned by the controller; GUI thread only.
#include "core/TrayIconManager.h"

#include <QHash>
#include <QObject>
#include <QString>

class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    // On the bus connection of that name (QDBusConnection's), the session bus when empty.
    explicit DesktopNotifier(QObject* parent = nullptr, const QString& busName = QString());
    ~DesktopNotifier() override;

    void show(const TrayNotice& notice);
    // The notifications that the service showed and that have not gone yet.
    int shownCount() const { return m_shown.size(); }

signals:
    // The user clicked the notification of the notice of that id and kind.
    void sig_open(int id, TrayNoticeKind kind);

private slots:
    void onActionInvoked(uint notification, const QString& action);
    void onClosed(uint notification, uint reason);

private:
    struct Shown {
        int id;
        TrayNoticeKind kind;
    };

    void onShown(uint notification, const TrayNotice& notice);
    // Closes the notifications of notices that wait no more.
    void withdrawGone();
    void close(uint notification);

    QString m_busName;
    QHash<uint, Shown> m_shown; // by the service's number of the notification
};
