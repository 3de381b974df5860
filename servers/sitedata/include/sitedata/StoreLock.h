#pragma once
// A server's hold on its data folder: a lock file in the folder, taken exclusively for the
// object's life, so that a second server started on the same folder is refused instead of
// writing over the first one's files. The kernel drops the lock when the process ends, however
// it ends.
#include <string>

namespace sitedata {

class StoreLock {
public:
    StoreLock() = default;
    ~StoreLock();
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    // Makes the folder (and those above it) when it is missing, then takes `<folder>/<name>`.
    // False with a reason when the folder cannot be made or another holder has the lock.
    bool take(const std::string& folder, const std::string& name, std::string* error = nullptr);

private:
    int m_fd = -1;
};

} // namespace sitedata
