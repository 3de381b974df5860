/*
 * Runs the forum request service on one ServiceThread worker. request() on the GUI thread stamps
 * each job with the requester's registry token and the current epoch, then queues it. serveOne()
 * on the worker pops one job, fetches its address and emits sig_web_data. The relay on the GUI
 * thread then asks shouldDeliver() again before calling the requester. stop() raises the epoch, so
 * replies already queued or in flight fail that check.
 */
#include "core/WebServices.h"

#include "core/PlatformQt.h"
#include "core/TextEncodings.h"
#include "core/WebServicesTempDialog.h"

#include "tessaly/Tessaly.h"

namespace {

// The body is read as ANSI text; a QByteArray built from c_str() ends at the first zero byte.
QString fetch(const QString& url) {
    MString body = Tessaly::getHttpString(wide(url));
    return fromAnsi(QByteArray(body.c_str()));
}

} // namespace

WebServices* WebServices::instance() {
    static WebServices service;
    return &service;
}

// The relay gets only this closure, so the check it makes at delivery time reads the epoch and
// registry as they are then.
WebServices::WebServices()
    : m_relay(new WebServicesTempDialog(WebServicesTempDialog::WebCheck(
          [this](IWebNotifyDialog* requester, std::uint64_t token, std::uint64_t epoch) {
              return shouldDeliver(requester, token, epoch);
          }))) {
    // Needed so that IWebNotifyDialog* can travel as an argument of the queued signal.
    qRegisterMetaType<IWebNotifyDialog*>();
}

WebServices::~WebServices() {
    endLoop();
    delete m_relay;
}

void WebServices::setBaseUrl(const QString& prefix) {
    m_baseUrl = prefix;
}

// Disconnecting first keeps exactly one queued connection when this is called more than once. The
// constructor makes no connection, so replies reach the relay only after this call.
void WebServices::setVCGet(bool workerFetch) {
    m_workerFetch = workerFetch;
    disconnect(this, &WebServices::sig_web_data, m_relay, &WebServicesTempDialog::on_web_resp);
    connect(this, &WebServices::sig_web_data, m_relay, &WebServicesTempDialog::on_web_resp,
            Qt::QueuedConnection);
}

void WebServices::request(const QString& pathOrUrl, IWebNotifyDialog* requester, EnWebType type,
                          bool useBase) {
    SubmitData job;
    job.requester = requester;
    job.type = type;
    job.url = useBase ? m_baseUrl + pathOrUrl : pathOrUrl;
    // A null requester gets token 0, and serveOne drops its reply after the fetch.
    job.token = requester ? m_registry.enter(requester) : 0;
    job.epoch = m_epoch.load();
    m_queue.push(std::move(job));
}

void WebServices::removeNotify(IWebNotifyDialog* requester) {
    m_registry.remove(requester);
}

bool WebServices::shouldDeliver(IWebNotifyDialog* requester, std::uint64_t token, std::uint64_t epoch) {
    return epoch == m_epoch.load() && m_registry.isCurrent(requester, token);
}

void WebServices::start() {
    startLoop();
}

void WebServices::stop() {
    // The epoch is raised before the queue is emptied, so a reply emitted in between still fails
    // shouldDeliver on the GUI thread.
    ++m_epoch;
    stopLoop(0);
    m_queue.takeAll();
    wait(StopWaitMs);
}

void WebServices::wakeWorker() {
    m_queue.wake();
}

void WebServices::serveOne() {
    SubmitData job;
    if (!m_queue.waitPop(job, pollInterval(), [this] { return stopping(); }))
        return;
    const QString text = fetch(job.url);
    // Checked after the fetch because a fetch can take long and the service may be stopping by
    // then.
    if (!job.requester || stopping())
        return;
    // This early check only spares the emit; the relay checks again on the GUI thread, because
    // removeNotify or stop can come between.
    if (shouldDeliver(job.requester, job.token, job.epoch))
        emit sig_web_data(job.requester, text, job.type, job.token, job.epoch);
}
