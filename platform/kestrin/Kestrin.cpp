/*
 * Unpacks a ZIP archive with minizip in two passes over its directory. listEntries reads every
 * header, applies the count, size, ratio, link and path rules, and fills a vector of Entry without
 * writing anything. The second pass walks the same directory by position, makes folders and files,
 * and records each in a Written. Any early return makes Written remove them; only after the last
 * entry succeeds are they kept and their names reported.
 */
#include "kestrin/Kestrin.h"

#include "win32/Paths.h"
#include "win32/Text.h"

#include <minizip/unzip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Archives come from the network: bound what one may make us write.
constexpr std::size_t kMaxEntries = 20000;
// A cap on the sum of every entry's announced uncompressed size, checked while listing, so an
// archive over it is refused before anything is written.
constexpr std::uint64_t kMaxTotalBytes = 1024ull * 1024 * 1024;
// An entry that inflates more than this many times over is a zip bomb (ordinary files stay far
// below); small entries are let through whatever their ratio.
constexpr std::uint64_t kMaxRatio = 200;
// Entries up to 1 MiB skip the ratio test. Example: 8 MiB of zeros is 8388608 bytes, and 8388608 /
// 200 = 41943, so it is refused when it is stored in fewer than 41943 bytes.
constexpr std::uint64_t kRatioFreeBytes = 1024 * 1024;
// The host value in the high byte of the ZIP "version made by" field; only for such entries do the
// high 16 bits of external_fa hold a Unix st_mode.
constexpr int kMadeByUnix = 3;
// General purpose bit 11 of the ZIP header means the name is UTF-8; without it the name is taken
// as GBK and converted.
constexpr unsigned kUtf8NamesFlag = 1u << 11;

struct Entry {
    std::string name; // UTF-8, '/' separated, as in the archive
    std::string path; // where it goes
    bool directory = false;
    std::uint64_t size = 0;
    mode_t mode = 0644;
};

class Archive {
public:
    explicit Archive(const std::string& path) : m_file(unzOpen64(path.c_str())) {}
    ~Archive() {
        if (m_file)
            unzClose(m_file);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    unzFile get() const { return m_file; }

private:
    unzFile m_file;
};

std::string entryName(const std::string& raw, unsigned flags) {
    if (flags & kUtf8NamesFlag)
        return raw;
    return platform::gbkToUtf8(raw);
}

bool isLink(const unz_file_info64& info) {
    if ((info.version >> 8) != kMadeByUnix)
        return false;
    return S_ISLNK(static_cast<mode_t>(info.external_fa >> 16));
}

mode_t fileMode(const unz_file_info64& info) {
    // Any execute bit gives 0755, as for 0100755; every other mode, and every entry not made on
    // Unix, gives 0644.
    if ((info.version >> 8) == kMadeByUnix && (info.external_fa >> 16) & 0111)
        return 0755;
    return 0644;
}

// Reads the directory of the archive and checks every entry; nothing is written.
bool listEntries(unzFile zip, const std::string& root, std::vector<Entry>& entries) {
    std::uint64_t total = 0;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[1024];
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        // A name that filled the 1024-byte buffer may have been cut short, so it is refused rather
        // than joined in truncated form.
        if (info.size_filename >= sizeof name || isLink(info) || entries.size() >= kMaxEntries)
            return false;
        total += info.uncompressed_size;
        if (total > kMaxTotalBytes)
            return false;
        if (info.uncompressed_size > kRatioFreeBytes &&
            info.uncompressed_size / kMaxRatio > info.compressed_size)
            return false;
        Entry entry;
        entry.name = entryName(std::string(name, info.size_filename), info.flag);
        std::string plain = platform::toSlash(entry.name);
        // A trailing '/' after toSlash marks a folder; it is dropped so that path names the folder
        // itself, which unzip then makes directly.
        entry.directory = !plain.empty() && plain.back() == '/';
        if (entry.directory)
            plain.pop_back();
        auto path = platform::safeJoin(root, plain);
        if (!path)
            return false;
        entry.path = *path;
        entry.size = info.uncompressed_size;
        entry.mode = fileMode(info);
        entries.push_back(std::move(entry));
    }
    return true;
}

// What one unpacking created, so that a failed one leaves nothing behind.
class Written {
public:
    ~Written() {
        if (m_keep)
            return;
        for (auto it = m_paths.rbegin(); it != m_paths.rend(); ++it)
            std::remove(it->c_str());
    }
    bool makeFolder(const std::string& path) {
        if (mkdir(path.c_str(), 0755) == 0) {
            m_paths.push_back(path);
            return true;
        }
        // A folder that already exists counts as made but is not recorded, so a failed unpacking
        // never removes it.
        return errno == EEXIST;
    }
    void madeFile(const std::string& path) { m_paths.push_back(path); }
    void keep() { m_keep = true; }

private:
    std::vector<std::string> m_paths;
    bool m_keep = false;
};

bool makeFolders(Written& written, const std::string& root, const std::string& path) {
    // Makes each folder above the file. Example: root "/d/" and path "/d/a/b/c.txt" make "/d/a",
    // then "/d/a/b".
    for (std::size_t slash = root.size(); (slash = path.find('/', slash + 1)) != std::string::npos;) {
        if (!written.makeFolder(path.substr(0, slash)))
            return false;
    }
    return true;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the current entry; never follows a link at the target, never writes more than the
// entry's announced size (a lying header is a damaged entry).
bool extractFile(Written& created, unzFile zip, const Entry& entry) {
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    // O_TRUNC lets a shorter entry replace a longer file whole, and O_NOFOLLOW makes open fail
    // when the last component is a link.
    int fd = open(entry.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, entry.mode);
    bool ok = fd >= 0;
    // Recorded at once, so a partly written file is also removed when anything later fails.
    if (ok)
        created.madeFile(entry.path);
    std::uint64_t written = 0;
    char buffer[64 * 1024];
    while (ok) {
        int n = unzReadCurrentFile(zip, buffer, sizeof buffer);
        if (n == 0)
            break;
        written += static_cast<std::uint64_t>(n);
        // Stops once the inflated bytes pass the announced size, so a header that understates the
        // size cannot write more.
        ok = n > 0 && written <= entry.size && writeAll(fd, buffer, static_cast<std::size_t>(n));
    }
    if (fd >= 0) {
        // The mode given to open applies only to a new file and is cut by the umask; fchmod sets
        // it on an existing file too.
        fchmod(fd, entry.mode);
        ok = close(fd) == 0 && ok;
    }
    // The CRC is checked when the entry is closed after reading it to the end.
    ok = unzCloseCurrentFile(zip) == UNZ_OK && ok;
    return ok && written == entry.size;
}

} // namespace

Kestrin::Kestrin() = default;
Kestrin::~Kestrin() = default;

bool Kestrin::unzip(const char* zipPath, const char* destDir) {
    std::vector<std::string> files;
    return unzip(zipPath, destDir, files);
}

bool Kestrin::unzip(const char* zipPath, const char* destDir, std::vector<std::string>& files) {
    // Cleared first, so every false return leaves files empty.
    files.clear();
    if (!zipPath || !destDir || !*destDir)
        return false;
    std::string root = platform::gbkToUtf8(destDir);
    if (root.back() != '/')
        root += '/';
    Archive archive(platform::gbkToUtf8(zipPath));
    std::vector<Entry> entries;
    if (!archive.get() || !listEntries(archive.get(), root, entries))
        return false;
    std::error_code error;
    std::filesystem::create_directories(root, error);
    if (error)
        return false;
    Written written;
    std::size_t index = 0;
    // Walks in the same order as listEntries, so entries[index] describes the current entry.
    for (int rc = unzGoToFirstFile(archive.get()); rc == UNZ_OK;
         rc = unzGoToNextFile(archive.get()), ++index) {
        const Entry& entry = entries[index];
        if (!makeFolders(written, root, entry.path))
            return false;
        if (entry.directory ? !written.makeFolder(entry.path) : !extractFile(written, archive.get(), entry))
            return false;
    }
    // A walk that stopped early on an error leaves index short of the count.
    if (index != entries.size())
        return false;
    written.keep();
    for (const Entry& entry : entries)
        if (!entry.directory)
            files.push_back(entry.path.substr(root.size()));
    return true;
}
