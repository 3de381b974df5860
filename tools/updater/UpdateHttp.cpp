/*
 * Fetches update data over libcurl in two ways: httpGetBody collects a whole reply in memory, and
 * DownloadFile streams a body into a file it creates only once the status and declared length are
 * known. Both start from openRequest, which sets the shared limits, no-cache headers and a
 * progress callback that ends the transfer when the stop flag is set. A write callback that
 * refuses a piece makes curl_easy_perform fail, so each sink records the refusal and the caller
 * checks it alongside the curl result and status.
 */
#include "UpdateHttp.h"

#include "UpdateInstall.h"

#include "win32/Internet.h"
#include "win32/Text.h"

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace zephrun {
namespace {

// Less than a byte a second for 30 s ends a transfer.
constexpr platform::CurlLimits Limits{/*connectTimeoutMs=*/15000, /*lowSpeedBytes=*/1, /*stallSeconds=*/30,
                                      /*maxRedirects=*/5};

struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// libcurl calls this during the transfer because CURLOPT_NOPROGRESS is cleared. Returning 1 aborts
// the transfer, so a set flag ends even a stalled download. A null flag never stops it.
int stopCheck(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return stop && static_cast<const StopFlag*>(stop)->load() ? 1 : 0;
}

// One request set up the way every updater request is made.
struct Request {
    platform::CurlHandle curl;
    // The list is held here because curl keeps only the pointer given to CURLOPT_HTTPHEADER, so it
    // must outlive curl_easy_perform.
    HeaderList headers;
};

std::optional<Request> openRequest(const std::string& address, const StopFlag* stop) {
    Request request{platform::newCurl(), nullptr};
    if (!request.curl)
        return std::nullopt;
    curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    headers = headers ? curl_slist_append(headers, "Pragma: no-cache") : nullptr;
    request.headers.reset(headers);

    CURL* curl = request.curl.get();
    platform::setCurlBasics(curl, address, Limits);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Zephrun");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, request.headers.get());
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &stopCheck);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<StopFlag*>(stop));
    return request;
}

struct BodySink {
    std::string body;
    bool tooLarge = false;
};

size_t appendBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t bytes = size * count;
    // Exactly MaxTextReply bytes are accepted. One byte more sets tooLarge, and returning 0 makes
    // curl end with a write error.
    if (sink->body.size() + bytes > MaxTextReply) {
        sink->tooLarge = true;
        return 0;
    }
    sink->body.append(data, bytes);
    return bytes;
}

// The state of one file download, shared with the write callback.
struct FileSink {
    CURL* curl = nullptr;
    std::string path;
    const Progress* progress = nullptr;
    const StopFlag* stop = nullptr;
    std::FILE* file = nullptr;
    std::int64_t declared = -1;
    std::int64_t received = 0;
    bool refused = false;

    ~FileSink() {
        if (file)
            std::fclose(file);
    }

    // Status and declared length are known once the body starts; the file is created then.
    bool start() {
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // A negative length means the reply declared none. Such a reply is refused, as is any
        // status outside 2xx, before any file is made.
        if (!platform::curlStatusIs2xx(curl) || length < 0)
            return false;
        declared = length;
        // Never through a link that waits at the name.
        const int fd = createNoFollow(path, 0644);
        if (fd < 0)
            return false;
        file = ::fdopen(fd, "wb");
        if (!file) {
            ::close(fd);
            return false;
        }
        // The first report is (0, declared), before any byte is written.
        report();
        return true;
    }

    void report() const {
        if (*progress)
            (*progress)(received, declared);
    }
};

size_t writeFilePiece(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<FileSink*>(user);
    const size_t bytes = size * count;
    // The file is opened on the first piece. A stop or a failed start refuses the piece, and
    // refused tells DownloadFile that the failure came from here.
    if ((sink->stop && sink->stop->load()) || (!sink->file && !sink->start())) {
        sink->refused = true;
        return 0;
    }
    // A piece that would go past the declared length is refused, so the file never grows beyond
    // it.
    if (sink->received + static_cast<std::int64_t>(bytes) > sink->declared ||
        std::fwrite(data, 1, bytes, sink->file) != bytes) {
        sink->refused = true;
        return 0;
    }
    sink->received += static_cast<std::int64_t>(bytes);
    sink->report();
    return bytes;
}

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

} // namespace

std::optional<std::string> httpGetBody(const std::string& address, const StopFlag* stop) {
    auto request = openRequest(address, stop);
    if (!request)
        return std::nullopt;
    BodySink sink;
    curl_easy_setopt(request->curl.get(), CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(request->curl.get(), CURLOPT_WRITEDATA, &sink);
    // The status is checked only after the transfer, because appendBody keeps the body whatever
    // the status.
    if (curl_easy_perform(request->curl.get()) != CURLE_OK || sink.tooLarge ||
        !platform::curlStatusIs2xx(request->curl.get()))
        return std::nullopt;
    return std::move(sink.body);
}

std::string joinLines(const std::string& body) {
    std::string joined;
    joined.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        // Drops every '\n', a '\r' just before one, and a final '\r'; a lone '\r' inside a line
        // stays. For example, "a\r\nb\r" gives "ab", while "a\rb" stays "a\rb".
        if (body[i] == '\n' || (body[i] == '\r' && (i + 1 == body.size() || body[i + 1] == '\n')))
            continue;
        joined += body[i];
    }
    return joined;
}

std::string HttpGetText(const std::string& address, const StopFlag* stop) {
    const auto body = httpGetBody(address, stop);
    return body ? joinLines(*body) : std::string();
}

bool DownloadFile(const std::string& address, const std::string& localPath, const Progress& progress,
                  const StopFlag* stop) {
    auto request = openRequest(address, stop);
    if (!request)
        return false;
    FileSink sink;
    sink.curl = request->curl.get();
    sink.path = localPath;
    sink.progress = &progress;
    sink.stop = stop;
    curl_easy_setopt(sink.curl, CURLOPT_WRITEFUNCTION, &writeFilePiece);
    curl_easy_setopt(sink.curl, CURLOPT_WRITEDATA, &sink);
    const CURLcode code = curl_easy_perform(sink.curl);

    // An empty body never reaches the write callback.
    bool ok = code == CURLE_OK && !sink.refused && (sink.file || sink.start());
    // Only an exact count passes: a declared 10 bytes with 7 received fails here.
    ok = ok && sink.received == sink.declared;
    if (sink.file) {
        // The close result counts too. The pointer is cleared so that the destructor does not
        // close the file again.
        ok = std::fclose(sink.file) == 0 && ok;
        sink.file = nullptr;
        if (!ok)
            std::remove(localPath.c_str());
    }
    return ok;
}

std::string fileAddress(const std::string& base, const std::string& relativeName) {
    static const char hex[] = "0123456789ABCDEF";
    std::string address = base + "/";
    auto encode = [&address](unsigned char c) {
        address += '%';
        address += hex[c >> 4];
        address += hex[c & 0xF];
    };
    for (std::size_t i = 0; i < relativeName.size(); ++i) {
        const auto c = static_cast<unsigned char>(relativeName[i]);
        // A lead byte is encoded together with the byte after it. So a trailing byte equal to '\'
        // becomes %5C rather than a folder separator.
        if (platform::isGbkLeadByte(c) && i + 1 < relativeName.size()) {
            encode(c);
            encode(static_cast<unsigned char>(relativeName[++i]));
        } else if (c == '/' || c == '\\') {
            address += '/';
        } else if (isUnreserved(c)) {
            address += static_cast<char>(c);
        } else {
            // Example: base "B" and name "bin\a b" give "B/bin/a%20b", since ' ' is 0x20 and picks
            // hex[2] then hex[0].
            encode(c);
        }
    }
    return address;
}

} // namespace zephrun
