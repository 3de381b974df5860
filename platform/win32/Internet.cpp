#include "win32/Internet.h"

#include <mutex>

namespace platform {
namespace {

// The share handle that holds the cookies of every easy handle of the process.
class CookieShare {
public:
    CookieShare() {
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
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return CurlHandle(curl_easy_init());
}

void setCurlBasics(CURL* curl, const std::string& url, const CurlLimits& limits) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, limits.maxRedirects);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SHARE, cookieShare().get());
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""); // the cookie engine, on the shared store
}

bool curlStatusIs2xx(CURL* curl) {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code >= 200 && code < 300;
}

void addCookieLine(const std::string& line) {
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
    curl_slist_free_all(list);
    return lines;
}

void clearCookies() {
    const CurlHandle handle = cookieShare().storeHandle();
    if (handle)
        curl_easy_setopt(handle.get(), CURLOPT_COOKIELIST, "ALL");
}

} // namespace platform
