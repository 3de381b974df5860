#pragma once
// The desktop's notification service (org.freedesktop.Notifications) played on a test's own
// bus: it notes every notification that a program asks for, with the asking process, and
// clicks one as a user would. GUI thread; its calls are served while the test's event loop
// runs.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace testing_support {

class NotificationStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        uint id = 0;
        qint64 pid = 0; // of the program that asked
        QString appName;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        bool open = true; // not closed by the program or a click
    };

    // Connects to the bus at `address` and takes the service's name there; isServing() tells
    // whether it did.
    explicit NotificationStandIn(const QString& address);
    ~NotificationStandIn() override;

    bool isServing() const { return m_serving; }
    // Calls to Notify go unanswered from now on, as a stuck service's do.
    void stopAnswering() { m_answering = false; }
    // Sends the answers held since then; later calls are answered at once.
    void answerHeld();
    const QList<Shown>& shown() const { return m_shown; }
    // The notifications shown for one process.
    QList<Shown> shownFor(qint64 pid) const;
    // A click on the notification: the service tells of its default action and closes it.
    void click(uint id);
    // A signal that names the service's interface, sent by another connection of the bus:
    // nobody may take it for the service's.
    static void forgeClick(const QString& address, uint id);

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout,
                const QDBusMessage& message);
    void CloseNotification(uint id);
    QStringList GetCapabilities();
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

private:
    void emitSignal(const QString& name, const QVariantList& args);

    QString m_name;
    QDBusConnection m_bus;
    bool m_serving = false;
    bool m_answering = true;
    QList<QDBusMessage> m_held; // answers not sent yet
    QList<Shown> m_shown;
};

} // namespace testing_support
