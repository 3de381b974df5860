/*
 * Provides libcurl handles that share one process-wide cookie store and apply common transfer
 * limits, and runs transfers so another thread can stop them. newCurl does curl's global setup
 * once before any easy handle is made. setCurlBasics attaches each handle to the shared store.
 * When a TransferStop is bound to the calling thread, perform runs the handle in its own multi
 * handle and registers it with the stop, so stop() can wake that wait. The cookie functions read
 * and change the shared store through a short-lived handle that only carries the share.
 */
#include "win32/Internet.h"

#include <algorithm>
#include <mutex>

namespace platform {
namespace {

// The share handle that holds the cookies of every easy handle of the process.
class CookieShare {
public:
    CookieShare() {
        // curl_share_init must come after curl_global_init, and newCurl runs that once; the easy
        // handle it returns is not kept.
        newCurl(); // global init first
        m_share = curl_share_init();
        curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &CookieShare::lock);
        curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &CookieShare::unlock);
        curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    CookieShare(const CookieShare&) = delete;
    CookieShare& operator=(const CookieShare&) = delete;

    CURLSH* get() const { return m_share; }

    // A handle on the store alone, for reading and writing it outside a transfer.
    CurlHandle storeHandle() const {
        CurlHandle handle = newCurl();
        if (handle) {
            curl_easy_setopt(handle.get(), CURLOPT_SHARE, m_share);
            // An empty cookie file name turns on the cookie engine without reading any file, so
            // COOKIELIST calls act on the shared store.
            curl_easy_setopt(handle.get(), CURLOPT_COOKIEFILE, "");
        }
        return handle;
    }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<CookieShare*>(user)->mutexOf(data).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<CookieShare*>(user)->mutexOf(data).unlock();
    }
    std::mutex& mutexOf(curl_lock_data data) {
        // Cookie data gets its own mutex, and every other kind of data curl locks on this share
        // uses the second one.
        return data == CURL_LOCK_DATA_COOKIE ? m_cookieLock : m_otherLock;
    }

    CURLSH* m_share = nullptr;
    std::mutex m_cookieLock;
    std::mutex m_otherLock;
};

// Never destroyed: handles of other threads may still use it while the process ends.
CookieShare& cookieShare() {
    static CookieShare* share = new CookieShare;
    return *share;
}

} // namespace

CurlHandle newCurl() {
    static std::once_flag once;
    // call_once makes the global init run exactly once, even when the first calls come from
    // several threads at the same time.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return CurlHandle(curl_easy_init());
}

void setCurlBasics(CURL* curl, const std::string& url, const CurlLimits& limits) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Only http and https are allowed, both for the first request and for any redirect target.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, limits.maxRedirects);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    // A transfer is aborted when it moves fewer than lowSpeedBytes bytes per second for
    // stallSeconds seconds in a row.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    // With NOSIGNAL set, curl does not use signals for its timeouts, which matters when transfers
    // run on several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SHARE, cookieShare().get());
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""); // the cookie engine, on the shared store
}

namespace {
thread_local TransferStop* t_transferStop = nullptr;

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Runs `curl` in `multi` until it ends or `stop` is stopped (a stop wakes the wait at once).
CURLcode performUnless(CURLM* multi, CURL* curl, TransferStop& stop) {
    if (curl_multi_add_handle(multi, curl) != CURLM_OK)
        return CURLE_FAILED_INIT;
    // A stop or a poll failure leaves this value, so the caller sees the transfer as aborted.
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        if (CURLMsg* message = curl_multi_info_read(multi, &queued);
            message && message->msg == CURLMSG_DONE) {
            result = message->data.result;
            break;
        }
        // Checking stopped before the poll catches a stop made between rounds. During the poll,
        // stop's wakeup returns it at once, and otherwise it waits at most 1000 ms.
        if (stop.stopped() || curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK)
            break;
    }
    // The easy handle is removed before perform cleans up the multi handle, so it can be used
    // again.
    curl_multi_remove_handle(multi, curl);
    return result;
}

} // namespace

// Bindings nest: each one saves the previous stop and puts it back when destroyed, so on a thread
// they must end in reverse order.
TransferStop::Binding::Binding(TransferStop& stop) : m_previous(t_transferStop) {
    t_transferStop = &stop;
}

TransferStop::Binding::~Binding() {
    t_transferStop = m_previous;
}

void TransferStop::stop() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_stopped = true;
    // Waking happens under the same lock that leave takes, and perform destroys its multi handle
    // only after leave, so a wakeup never reaches a cleaned-up handle.
    for (CURLM* transfer : m_transfers)
        curl_multi_wakeup(transfer);
}

void TransferStop::allow() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_stopped = false;
}

bool TransferStop::stopped() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_stopped;
}

bool TransferStop::enter(CURLM* transfer) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_stopped)
        return false;
    m_transfers.push_back(transfer);
    return true;
}

void TransferStop::leave(CURLM* transfer) {
    std::lock_guard<std::mutex> lock(m_lock);
    // perform calls leave only after enter returned true, so the handle is in the list.
    m_transfers.erase(std::find(m_transfers.begin(), m_transfers.end(), transfer));
}

CURLcode perform(CURL* curl) {
    TransferStop* stop = t_transferStop;
    if (!stop)
        return curl_easy_perform(curl);
    const std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi)
        return CURLE_FAILED_INIT;
    // enter checks the flag and registers under one lock, so a stop either finds this multi handle
    // to wake or makes enter refuse.
    if (!stop->enter(multi.get()))
        return CURLE_ABORTED_BY_CALLBACK;
    const CURLcode result = performUnless(multi.get(), curl, *stop);
    stop->leave(multi.get());
    return result;
}

bool curlStatusIs2xx(CURL* curl) {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    // The code stays 0 when no response arrived, which gives false. With redirects followed, this
    // is the final response: 204 gives true, 404 false.
    return code >= 200 && code < 300;
}

void addCookieLine(const std::string& line) {
    // Empty lines and lines holding a CR or LF are dropped, so one call adds at most one cookie
    // line.
    if (line.empty() || line.find_first_of("\r\n") != std::string::npos)
        return;
    const CurlHandle handle = cookieShare().storeHandle();
    if (handle)
        curl_easy_setopt(handle.get(), CURLOPT_COOKIELIST, line.c_str());
}

std::vector<std::string> cookieLines() {
    std::vector<std::string> lines;
    const CurlHandle handle = cookieShare().storeHandle();
    curl_slist* list = nullptr;
    if (!handle || curl_easy_getinfo(handle.get(), CURLINFO_COOKIELIST, &list) != CURLE_OK)
        return lines;
    for (curl_slist* item = list; item; item = item->next)
        lines.emplace_back(item->data);
    // curl gives the caller ownership of the list, so it is freed once its lines are copied.
    curl_slist_free_all(list);
    return lines;
}

void clearCookies() {
    const CurlHandle handle = cookieShare().storeHandle();
    if (handle)
        curl_easy_setopt(handle.get(), CURLOPT_COOKIELIST, "ALL");
}

} // namespace platform
