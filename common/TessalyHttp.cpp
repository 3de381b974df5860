// HTTP GET and file download over libcurl.
#include "tessaly/Tessaly.h"

#include "Buffers.h"
#include "tessaly/Tuning.h"
#include "win32/Internet.h"
#include "win32/Paths.h"
#include "win32/Text.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace tessaly {
namespace {
// Guards g_limits, which any thread may read or replace; httpLimits returns a copy, so each caller
// works with one consistent set.
std::mutex g_limitsMutex;
HttpLimits g_limits;
} // namespace

HttpLimits httpLimits() {
    std::lock_guard<std::mutex> lock(g_limitsMutex);
    return g_limits;
}

void setHttpLimits(const HttpLimits& limits) {
    std::lock_guard<std::mutex> lock(g_limitsMutex);
    g_limits = limits;
}

} // namespace tessaly

namespace {

std::string utf8Url(const WCHAR* url) {
    // A null URL gives an empty string, which the callers reject.
    return url ? platform::toUtf8(std::u16string_view(url, platform::u16len(url))) : std::string();
}

// The options every request shares, with the limits of this moment.
void setCommonOptions(CURL* curl, const std::string& url, curl_write_callback sink, void* sinkData) {
    // Limits are read once per request, so a change made during a transfer applies only to later
    // requests.
    const tessaly::HttpLimits limits = tessaly::httpLimits();
    platform::setCurlBasics(curl, url,
                            {limits.connectTimeoutMs, limits.lowSpeedBytes, limits.stallSeconds,
                             static_cast<long>(limits.maxRedirects)});
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, sink);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, sinkData);
}

// One growing buffer for the body; room for a terminator is always kept.
struct MemoryBody {
    char* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
    std::size_t limit = 0;

    ~MemoryBody() { tessaly::releaseBlock(data); }
    bool append(const char* bytes, std::size_t count) {
        // Written as count > limit - size so the check cannot overflow; a body past the limit
        // fails the write, and curl ends the transfer.
        if (count > limit - size)
            return false;
        // The +1 keeps room for the terminator that httpGet writes at data[size]. Example: a first
        // chunk of 40 KiB starts from 32 KiB and doubles to 64 KiB.
        if (size + count + 1 > capacity) {
            std::size_t grown = capacity ? capacity * 2 : 32 * 1024;
            while (grown < size + count + 1)
                grown *= 2;
            // resizeBlock throws bad_alloc rather than returning null; writeToMemory turns that
            // into a write error.
            data = static_cast<char*>(tessaly::resizeBlock(data, grown));
            capacity = grown;
        }
        std::memcpy(data + size, bytes, count);
        size += count;
        return true;
    }
    // Hands the block to the caller, who frees it with deleteStr; the destructor then frees
    // nothing.
    char* release() {
        char* out = data;
        data = nullptr;
        return out;
    }
};

size_t writeToMemory(char* bytes, size_t itemSize, size_t count, void* user) {
    // Returning anything other than total makes curl stop with a write error.
    const std::size_t total = itemSize * count;
    try {
        return static_cast<MemoryBody*>(user)->append(bytes, total) ? total : 0;
    } catch (const std::bad_alloc&) {
        return 0; // ends the transfer as a write error
    }
}

struct FileBody {
    CURL* curl;
    int fd;
};

size_t writeToFile(char* bytes, size_t itemSize, size_t count, void* user) {
    auto* body = static_cast<FileBody*>(user);
    if (!platform::curlStatusIs2xx(body->curl)) // an error page is not the file: stop reading it
        return 0;
    const std::size_t total = itemSize * count;
    std::size_t done = 0;
    while (done < total) {
        // write may accept fewer bytes than offered, so the loop resumes from done; a call
        // interrupted by a signal is retried.
        const ssize_t n = ::write(body->fd, bytes + done, total - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        done += static_cast<std::size_t>(n);
    }
    return total;
}

// The body arrived whole: curl's own checks passed, a 2xx status, and as many bytes as the
// server announced when it announced a length.
bool transferComplete(CURL* curl, CURLcode result) {
    if (result != CURLE_OK || !platform::curlStatusIs2xx(curl))
        return false;
    curl_off_t announced = -1;
    curl_off_t received = 0;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &received);
    // An empty body counts as incomplete. With no announced length (-1), any non-zero size passes;
    // an announced 1000 with 800 received fails.
    return received > 0 && (announced < 0 || announced == received);
}

std::string temporaryPathBeside(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    // The process id plus a per-process counter keep names apart, and O_EXCL at open refuses any
    // name that already exists.
    return target + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

} // namespace

char* Tessaly::httpGet(const WCHAR* url, int& length, bool addTerminator) {
    // length is zeroed first, so every failure path leaves 0 there.
    length = 0;
    const std::string address = utf8Url(url);
    const platform::CurlHandle handle = platform::newCurl();
    if (address.empty() || !handle)
        return nullptr;
    MemoryBody body;
    body.limit = tessaly::httpLimits().maxBodyBytes;
    setCommonOptions(handle.get(), address, writeToMemory, &body);
    // Only curl's result is checked here; a non-2xx body is still returned.
    if (platform::perform(handle.get()) != CURLE_OK)
        return nullptr;
    if (addTerminator) {
        if (!body.data)
            body.data = static_cast<char*>(tessaly::allocZeroed(1));
        // capacity always exceeds size, so the terminator stays in bounds and length counts it; an
        // empty body yields a one-byte block, not null.
        body.data[body.size] = '\0';
        length = static_cast<int>(body.size + 1);
        return body.release();
    }
    // Without a terminator, an empty body gives null with length 0.
    if (body.size == 0)
        return nullptr;
    length = static_cast<int>(body.size);
    return body.release();
}

MString Tessaly::getHttpString(const WCHAR* url) {
    int length = 0;
    // A failed request gives a null body, from which MString builds an empty text; the block is
    // released once it has been copied.
    char* body = httpGet(url, length, true);
    MString text(body);
    deleteStr(body);
    return text;
}

bool Tessaly::downLoadUrlFile(const WCHAR* url, const WCHAR* path) {
    const std::string address = utf8Url(url);
    const std::string target = path ? platform::toSlash(utf8Url(path)) : std::string();
    if (address.empty() || target.empty())
        return false;
    const platform::CurlHandle handle = platform::newCurl();
    if (!handle)
        return false;
    // The body goes to a temporary file that replaces the target only once it is whole.
    const std::string temporary = temporaryPathBeside(target);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return false;
    FileBody body{handle.get(), fd};
    setCommonOptions(handle.get(), address, writeToFile, &body);
    bool ok = transferComplete(handle.get(), platform::perform(handle.get()));
    // fsync and close run even after a failed transfer, so the descriptor is always closed; the
    // trailing && ok keeps an earlier failure.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // rename replaces the target in one step, so readers see either the old file or the whole new
    // one; on any failure the temporary is unlinked.
    if (ok && std::rename(temporary.c_str(), target.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

void Tessaly::deleteStr(char* buffer) {
    tessaly::releaseBlock(buffer);
}

int Tessaly::GetDomain(const char* url, char* out) {
    static const char prefix[] = "http://";
    const std::size_t prefixLength = sizeof prefix - 1;
    if (!url || !out || strncasecmp(url, prefix, prefixLength) != 0)
        return 0;
    // The rest is cut to 259 bytes, so that the host always fits a 260-byte `out`.
    std::string rest(url + prefixLength, strnlen(url + prefixLength, 259));
    const std::size_t start = rest.find_first_not_of('/');
    std::string host;
    if (start != std::string::npos)
        host = rest.substr(start, rest.find('/', start) - start);
    std::memcpy(out, host.c_str(), host.size() + 1);
    return static_cast<int>(host.size());
}
