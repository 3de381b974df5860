#pragma once
// The forum request service: requests are queued by the GUI thread, fetched one after another
// in queue order on one worker thread, and their replies handed back on the GUI thread to
// requesters that are still registered. Addresses carry credentials and are never logged.
// Process-wide (instance()): started and stopped by the controller; every window queues on it
// from the GUI thread; only its worker thread fetches.
#include "core/ServiceThread.h"
#include "core/WebTypes.h"

#include <QString>

#include <atomic>
#include <cstdint>

class WebServicesTempDialog;

// One queued request.
struct SubmitData {
    IWebNotifyDialog* requester = nullptr; // null: the reply is dropped
    int type = 0;
    QString url;
    std::uint64_t token = 0; // the requester's registration when queued
    std::uint64_t epoch = 0; // the service's stop count when queued
};

class WebServices : public ServiceThread {
    Q_OBJECT

public:
    // Created on the first call, which is made on the GUI thread.
    static WebServices* instance();

    // A service of its own (the process-wide one is instance()); build it on the GUI thread.
    WebServices();
    ~WebServices() override;

    // The text in front of every request queued with useBase.
    void setBaseUrl(const QString& prefix);

    // Queues one request and returns at once. A non-null requester is registered first.
    void request(const QString& pathOrUrl, IWebNotifyDialog* requester, EnWebType type, bool useBase);
    // The requester's queued and running requests are still fetched; their replies are dropped.
    void removeNotify(IWebNotifyDialog* requester);

    // GUI thread, at delivery: still registered under that token, and no stop since queued.
    bool shouldDeliver(IWebNotifyDialog* requester, std::uint64_t token, std::uint64_t epoch);

    static constexpr unsigned long StopWaitMs = 3000;

signals:
    void sig_web_data(IWebNotifyDialog* requester, QString text, int type, quint64 token, quint64 epoch);

public slots:
    void start();
    // Ends the running fetch, empties the queue, drops every reply not yet delivered, and
    // waits up to StopWaitMs for the worker.
    void stop();
    void setVCGet(bool workerFetch);

private:
    void serveOne() override;
    void wakeWorker() override;

    JobQueue<SubmitData> m_queue;
    RequesterRegistry<IWebNotifyDialog> m_registry;
    std::atomic<std::uint64_t> m_epoch{0};
    QString m_baseUrl;
    bool m_workerFetch = false;
    WebServicesTempDialog* m_relay;
};
