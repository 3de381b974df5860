#pragma once
// HTTP for the updater over libcurl: no cache, redirects among http and https only, a connect
// and a stall time-out, and a stop flag that abandons a transfer in progress.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zephrun {

using StopFlag = std::atomic<bool>;

// Replies read whole into memory (addresses, lists, signatures) are bounded.
inline constexpr std::size_t MaxTextReply = 4 * 1024 * 1024;

// The body of a 2xx reply, bytes as they came; nullopt on any failure or a larger body.
std::optional<std::string> httpGetBody(const std::string& address, const StopFlag* stop = nullptr);

// The lines of a reply joined without their line ends ("\n", a "\r" before it, and a "\r"
// that ends the reply).
std::string joinLines(const std::string& body);

// The body of a 2xx reply as joined lines; empty on any failure.
std::string HttpGetText(const std::string& address, const StopFlag* stop = nullptr);

// progress(received, total) is called once the size is known and after every piece.
using Progress = std::function<void(std::int64_t received, std::int64_t total)>;

// Downloads one file into `localPath` (replaced). Fails on a status outside 2xx, a reply
// without a declared length, a body shorter or longer than declared, a file that cannot be
// written (a link at `localPath` is refused, never followed), a network failure or a stop; a
// failed download leaves no file behind.
bool DownloadFile(const std::string& address, const std::string& localPath, const Progress& progress,
                  const StopFlag* stop = nullptr);

// "%s/%s" of a base address and a relative name as the list gives it (GBK bytes): '\' between
// folders becomes '/' (a '\' byte inside a double-byte character stays part of it), and every
// byte outside the unreserved set is percent-encoded, so the server sees the list's bytes.
std::string fileAddress(const std::string& base, const std::string& relativeName);

} // namespace zephrun
