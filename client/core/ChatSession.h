#pragma once
// The chat connection of the logged-in user: started after the forum login, checked against
// the chat server's version, logged in with a ticket from the forum, tried again after a loss
// or a refused login (eleven attempts in a row at most), and kept known to the forum by a call
// every minute. The forum's tickets are short-lived: the login's own ticket serves the first
// chat login only, and every later one (a reconnect) asks the forum for a new ticket first.
// The user counts as online only while the chat server has accepted the login.
// Owned by the controller, which feeds it the connection's notifications; GUI thread only.
#include "core/WebTypes.h"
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

class ChatSession : public QObject, public IWebNotifyDialog {
    Q_OBJECT
public:
    explicit ChatSession(QObject* parent = nullptr);
    ~ChatSession() override;

    // After the forum login, whose ticket the first chat login carries: connects, and starts
    // the forum's online call.
    void start();
    // At log-out or exit: stops the online call, the reconnects and every channel.
    void stop();

    void onConnected(bool connected);
    void onDisconnected(EnNetworkError reason);
    // The server's version answer: a client too new is told so, one too old is offered the
    // update (once a run), else the chat login goes out (once the forum has given a ticket).
    void onServerVersion(const NetData* packet);
    // An accepted chat login gives every channel the site's number and puts the user online;
    // a refused one closes the connection and tries again with a new ticket.
    void onLogin(const NetData* packet);
    // The forum's answer to the ticket request.
    void web_data_resp(QString text, EnWebType type) override;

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
    // The chat server accepted the login, or the connection that it accepted went; the
    // session record's online flag is already set.
    void sig_online(bool online);

private:
    void askForTicket();
    void sendChatLogin();
    // Ends this connection; the next attempt follows once its end has been reported.
    void retryLater();
    void setOnline(bool online);

    QTimer* m_reconnectTimer = nullptr;
    QTimer* m_onlineTimer = nullptr;
    int m_reconnectCount = 0;
    int m_reconnectDelay = 3000;
    // The session's ticket came with the forum login and no chat login has carried it yet.
    bool m_ticketFresh = false;
    // A ticket request for the standing connection is out.
    bool m_awaitingTicket = false;
    // The connection is being closed on this side to be tried again.
    bool m_retryOnClose = false;
    // The server asked for a newer client and the update was offered (once a run).
    bool m_updateOffered = false;
};
