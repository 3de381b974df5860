#pragma once
// One file at a time over HTTP into a local file: a HEAD for the length, then a GET streamed
// into the file chunk by chunk. GUI thread only; nothing blocks.
#include <QObject>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

class HttpDownload : public QObject {
    Q_OBJECT
public:
    explicit HttpDownload(QObject* parent = nullptr);
    ~HttpDownload() override;

    // Starts a download; dropped while one runs.
    void download(const QString& localPath, const QString& url);
    // Abandons the transfer in progress, if any; no signal follows for it.
    void reset();
    bool isBusy() const { return m_busy; }
    // Whether the last download that ended with sig_finish brought its whole body with a
    // success status. A failed download leaves no file behind.
    bool succeeded() const { return m_succeeded; }

    // A stalled transfer ends after this long without data.
    static constexpr int TransferTimeoutMs = 30000;

signals:
    void sig_finish();
    void sig_process(int total, int received);

private slots:
    void on_httpReadyRead();
    void on_finish(QNetworkReply* reply);
    void on_getFileSize();

private:
    void finish(bool succeeded);

    QNetworkAccessManager* m_manager = nullptr;
    QNetworkRequest* m_request = nullptr;
    QNetworkReply* m_reply = nullptr;
    QFile* m_file = nullptr;
    qint64 m_received = 0;
    qint64 m_total = 0;
    bool m_busy = false;
    bool m_succeeded = false;
};
