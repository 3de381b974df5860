/*
 * Downloads one URL into one local file: download opens the file and sends a HEAD, on_getFileSize
 * reads the announced length and sends a GET with the same request, on_httpReadyRead writes each
 * chunk at the running offset, and on_finish judges the result and hands it to finish, which
 * closes the file, deletes it on failure and emits sig_finish. m_busy guards the whole chain, and
 * reset tears it down without a signal.
 */
#include "forum/HttpDownload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

int httpStatus(const QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool isSuccessStatus(int status) {
    return status >= 200 && status < 300;
}

} // namespace

HttpDownload::HttpDownload(QObject* parent) : QObject(parent) {}

// Aborts any transfer still running, so no slot of this object fires once it is gone.
HttpDownload::~HttpDownload() {
    reset();
}

void HttpDownload::download(const QString& localPath, const QString& url) {
    if (m_busy)
        return;
    reset();
    m_busy = true;
    if (!localPath.isEmpty())
        QDir().mkpath(QFileInfo(localPath).absolutePath());
    m_file = new QFile(localPath);
    // Truncated: an older, longer file must not keep its tail.
    if (!m_file->open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        delete m_file;
        m_file = nullptr;
        m_busy = false;
        return;
    }
    m_manager = new QNetworkAccessManager;
    m_request = new QNetworkRequest(QUrl(url));
    m_request->setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                            QNetworkRequest::NoLessSafeRedirectPolicy);
    m_request->setTransferTimeout(TransferTimeoutMs);
    m_reply = m_manager->head(*m_request);
    connect(m_reply, &QNetworkReply::finished, this, &HttpDownload::on_getFileSize);
}

void HttpDownload::on_getFileSize() {
    QNetworkReply* head = m_reply;
    m_reply = nullptr;
    if (!head)
        return;
    head->deleteLater();
    const int status = httpStatus(head);
    if (status == 0) { // no answer from the server at all
        finish(false);
        return;
    }
    // A server that announces no length (or refuses HEAD) still gets its GET; the length of
    // an error answer is not the file's.
    m_total = isSuccessStatus(status) ? head->header(QNetworkRequest::ContentLengthHeader).toLongLong() : 0;
    m_reply = m_manager->get(*m_request);
    // on_finish gets every reply of this manager and keeps only the one that is still m_reply.
    connect(m_manager, &QNetworkAccessManager::finished, this, &HttpDownload::on_finish);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpDownload::on_httpReadyRead);
}

void HttpDownload::on_httpReadyRead() {
    if (!m_file || !m_reply)
        return;
    const QByteArray bytes = m_reply->readAll();
    if (bytes.isEmpty())
        return;
    // Seeking to m_received keeps the chunks contiguous from offset 0 of the truncated file.
    m_file->seek(m_received);
    m_file->write(bytes);
    m_received += bytes.size();
    emit sig_process(static_cast<int>(m_total), static_cast<int>(m_received));
}

void HttpDownload::on_finish(QNetworkReply* reply) {
    if (reply != m_reply)
        return;
    // Drains bytes that arrived after the last readyRead before the count is checked.
    on_httpReadyRead();
    // A length of 0 (none announced, or the HEAD was not a success) accepts any size; otherwise a
    // HEAD that announced 1000 bytes needs exactly 1000 received.
    const bool complete = m_total <= 0 || m_received == m_total;
    const bool ok =
        reply->error() == QNetworkReply::NoError && isSuccessStatus(httpStatus(reply)) && complete;
    reply->deleteLater();
    m_reply = nullptr;
    finish(ok);
}

void HttpDownload::finish(bool succeeded) {
    m_succeeded = succeeded;
    m_received = 0;
    m_busy = false;
    if (m_file) {
        m_file->flush();
        m_file->close();
        if (!succeeded)
            m_file->remove();
        delete m_file;
        m_file = nullptr;
    }
    emit sig_finish();
}

void HttpDownload::reset() {
    // Late deletion and cut connections: reset may run inside a signal of these objects.
    if (m_reply) {
        // Disconnected before the abort, so the finished signal that abort raises reaches none of
        // this object's slots and no sig_finish follows.
        m_reply->disconnect(this);
        if (m_manager)
            m_manager->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    delete m_request;
    m_request = nullptr;
    if (m_manager) {
        m_manager->disconnect(this);
        m_manager->deleteLater();
        m_manager = nullptr;
    }
    // Only closed: unlike finish, reset leaves a partly written file on disk.
    if (m_file) {
        m_file->close();
        delete m_file;
        m_file = nullptr;
    }
    m_busy = false;
    m_total = 0;
    m_received = 0;
}
