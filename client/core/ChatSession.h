#pragma once
// The chat connection of the logged-in user: started after the forum login, checked against
// the chat server's version, logged in with the forum's ticket, tried again after a loss
// (eleven attempts in a row at most), and kept known to the forum by a call every minute.
// Owned by the controller, which feeds it the connection's notifications; GUI thread only.
#include "drossel/DrosselTypes.h"

#include <QObject>

class QTimer;

// Why the chat connection was lost.
enum EnNetworkError {
    eNetworkErrorClientClose = 0,
    eNetworkErrorServerClose = 1,
    eNetworkErrorHeartTimeout = 6,
    eNetworkErrorSocket = 7,
};

class ChatSession : public QObject {
    Q_OBJECT
public:
    explicit ChatSession(QObject* parent = nullptr);

    // After the forum login: connects, and starts the forum's online call.
    void start();
    // At log-out or exit: stops the online call, the reconnects and every channel.
    void stop();

    void onConnected(bool connected);
    void onDisconnected(EnNetworkError reason);
    // The server's version answer: a client too new is told so, one too old updates, else the
    // chat login goes out.
    void onServerVersion(const NetData* packet);
    // A successful chat login gives every channel the site's number.
    void onLogin(const NetData* packet);

    int reconnectCount() const { return m_reconnectCount; }
    bool isReconnectPending() const;
    bool isOnlineTimerActive() const;
    // The wait before a reconnect attempt (3000 ms); tests shorten it.
    void setReconnectDelay(int ms) { m_reconnectDelay = ms; }

    void reConnect();
    void closeReConnect();
    void onTimerReConnect();
    void onTimerSubmitOnline();

signals:
    // The connection came up (before the version check) or went down; the session record's
    // online flag is already set.
    void sig_online(bool online);

private:
    QTimer* m_reconnectTimer = nullptr;
    QTimer* m_onlineTimer = nullptr;
    int m_reconnectCount = 0;
    int m_reconnectDelay = 3000;
};
