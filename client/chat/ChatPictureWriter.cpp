#include "chat/ChatPictureWriter.h"

#include "chat/ChatPictureStore.h"

ChatPictureWriter* ChatPictureWriter::instance() {
    static ChatPictureWriter writer;
    return &writer;
}

ChatPictureWriter::~ChatPictureWriter() {
    endLoop();
    // Nobody is told any more; the copies are written all the same.
    for (const Job& job : m_queue.takeAll())
        writeJob(job);
}

void ChatPictureWriter::write(const QString& file, const QByteArray& bytes, QObject* owner, Done done) {
    const quint64 ticket = m_nextTicket++;
    m_owners.insert(ticket, Owner{owner, std::move(done)});
    m_queue.push(Job{ticket, file, bytes});
}

void ChatPictureWriter::start() {
    startLoop();
}

void ChatPictureWriter::stop() {
    stopLoop(StopWaitMs);
}

void ChatPictureWriter::reset() {
    stop();
    m_queue.takeAll();
    m_owners.clear(); // a copy being written still reports, and finds nobody
}

void ChatPictureWriter::wakeWorker() {
    m_queue.wake();
}

bool ChatPictureWriter::writeJob(const Job& job) {
    return writeChatPicture(job.file, job.bytes.constData(), job.bytes.size());
}

void ChatPictureWriter::serveOne() {
    Job job;
    if (!m_queue.waitPop(job, pollInterval(), [this] { return stopping(); }))
        return;
    const bool written = writeJob(job);
    // The writer lives on the GUI thread and outlives its worker, which it joins as it goes.
    QMetaObject::invokeMethod(
        this, [this, ticket = job.ticket, written] { report(ticket, written); }, Qt::QueuedConnection);
}

void ChatPictureWriter::report(quint64 ticket, bool written) {
    const Owner owner = m_owners.take(ticket);
    if (owner.owner && owner.done)
        owner.done(written);
}
