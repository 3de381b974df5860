#pragma once
// The test hook of the driven client (built only for the end-to-end test): reads one JSON
// command a line on standard input, does it on the running client's own objects as a user's
// click or typing would, and answers each with one line "@@ {json}" on standard output.
#include "PacedRun.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QVector>
#include <QWidget>

#include <memory>

class ChatBaseDialog;
class Corvane;
class QSocketNotifier;

class ClientHook : public QObject {
    Q_OBJECT
public:
    explicit ClientHook(Corvane* client, QObject* parent = nullptr);

private:
    void onReadable();
    QJsonObject run(const QJsonObject& command);
    QJsonObject runChatCommand(const QString& name, const QJsonObject& command);
    bool startSendMany(ChatBaseDialog* window, int count, int rate, bool swapFirstTwo);
    void sendOne(ChatBaseDialog* window, int n);

    Corvane* m_client;
    QSocketNotifier* m_notifier;
    QByteArray m_buffer;
    // A paced run of messages ("sendMany"), with the time of each and what sending it cost (µs).
    std::unique_ptr<PacedRun> m_sendRun;
    QVector<qint64> m_sendTimes;
    QVector<qint64> m_sendCosts;
    // The forum window opened last ("forumWindow"); it deletes itself when closed.
    QPointer<QWidget> m_forumWindow;
};
