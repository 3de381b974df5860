#pragma once
// libcurl in place of WinINet: the set-up every HTTP request of this system shares.
#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct CurlLimits {
    long connectTimeoutMs;
    // A transfer slower than lowSpeedBytes per second for stallSeconds is aborted.
    long lowSpeedBytes;
    long stallSeconds;
    long maxRedirects;
};

// A new easy handle, null when libcurl cannot make one. The first call of any thread runs
// curl_global_init, which is not thread-safe, once.
CurlHandle newCurl();

// http and https only (redirects too), certificates checked, the connect and stall time-outs
// and the redirect bound of `limits`, no signals (requests run on worker threads). The handle
// sends and keeps cookies in the process's one cookie store (below).
void setCurlBasics(CURL* curl, const std::string& url, const CurlLimits& limits);

// Ends transfers at once from another thread: those that perform() runs on a thread bound to
// it (Binding) while it is stopped fail without waiting for the peer or a time-out.
class TransferStop {
public:
    // Binds the calling thread for the binding's lifetime.
    class Binding {
    public:
        explicit Binding(TransferStop& stop);
        ~Binding();
        Binding(const Binding&) = delete;
        Binding& operator=(const Binding&) = delete;

    private:
        TransferStop* m_previous;
    };

    // Any thread: the running transfers end now, later ones fail at once, until allow().
    void stop();
    void allow();
    bool stopped();

private:
    friend CURLcode perform(CURL* curl);
    // False, and nothing entered, when stopped.
    bool enter(CURLM* transfer);
    void leave(CURLM* transfer);

    std::mutex m_lock;
    bool m_stopped = false;          // under m_lock
    std::vector<CURLM*> m_transfers; // under m_lock: those that stop() wakes
};

// Runs the transfer of `curl` to its end, as curl_easy_perform does; on a thread bound to a
// TransferStop, it ends with CURLE_ABORTED_BY_CALLBACK as soon as that is stopped.
CURLcode perform(CURL* curl);

// The reply's status is 2xx.
bool curlStatusIs2xx(CURL* curl);

// The process's one cookie store: every request set up by setCurlBasics and every web view
// (through its cookie jar) reads and writes it, so a login made in a page holds for the
// requests too. Cookies travel as Netscape cookie-file lines ("#HttpOnly_" prefix allowed):
// domain, subdomains TRUE/FALSE, path, secure TRUE/FALSE, expiry (0 for the session), name,
// value, separated by tabs. Safe from any thread.
void addCookieLine(const std::string& line);
std::vector<std::string> cookieLines();
void clearCookies();

} // namespace platform
