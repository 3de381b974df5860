#pragma once
// Writes the copies a sender keeps of its own chat pictures (ChatPictureStore) on a worker
// thread of its own: a copy is written whole and synced with its folder, milliseconds of the
// disk's a picture, which a send does not wait for.
// Process-wide (instance(), made on the GUI thread): started and stopped by the controller;
// windows queue copies on the GUI thread, and its worker alone writes them. A copy's file is
// named when it is queued, so a log-out meanwhile never moves it into the next account's
// folder. Whether a copy was written reaches its owner on the GUI thread, only while the owner
// lives, with no lock held. Copies still queued when the writer goes are written before it
// goes: each is the sender's record of a picture it sent.
#include "core/ServiceThread.h"

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QString>

#include <functional>

class ChatPictureWriter : public ServiceThread {
    Q_OBJECT

public:
    static ChatPictureWriter* instance();

    ChatPictureWriter() = default;
    ~ChatPictureWriter() override;

    // Called on the GUI thread once the copy is whole in its file, or could not be written.
    using Done = std::function<void(bool written)>;
    // GUI thread. Queues the copy of `bytes` into `file` (chatPictureFile); `done` runs once it
    // is written or has failed, unless `owner` has gone by then.
    void write(const QString& file, const QByteArray& bytes, QObject* owner, Done done);
    // GUI thread. Copies queued whose owners have not been told yet.
    int pending() const { return m_owners.size(); }

    // GUI thread.
    void start();
    // GUI thread. Queued copies stay; they are written after the next start, or as the writer goes.
    void stop();
    // GUI thread. Stops the worker and forgets the queued copies, as a new process finds it (the
    // process reset of the tests).
    void reset();

    static constexpr unsigned long StopWaitMs = 2000;

private:
    struct Job {
        quint64 ticket = 0;
        QString file;
        QByteArray bytes; // shared with the upload's bytes, never changed
    };
    struct Owner {
        QPointer<QObject> owner;
        Done done;
    };

    void serveOne() override;
    void wakeWorker() override;
    static bool writeJob(const Job& job);
    // GUI thread: the worker's result for that ticket.
    void report(quint64 ticket, bool written);

    JobQueue<Job> m_queue;
    QHash<quint64, Owner> m_owners; // GUI thread only
    quint64 m_nextTicket = 1;       // GUI thread only
};
