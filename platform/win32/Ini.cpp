#include "win32/Ini.h"

#include "win32/Files.h"
#include "win32/Text.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// INI files are small; anything larger is not read rather than loaded whole.
constexpr std::size_t kMaxFileSize = 16 * 1024 * 1024;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Compares names without regard to ASCII letter case. The second byte of a GBK character
// may look like an ASCII letter or ']' and is compared exactly.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (isGbkLeadByte(ca) && i + 1 < a.size()) {
            if (ca != cb || a[i + 1] != b[i + 1])
                return false;
            ++i;
            continue;
        }
        if (ca != cb && !(ca < 0x80 && cb < 0x80 && std::tolower(ca) == std::tolower(cb)))
            return false;
    }
    return true;
}

// First position of the ASCII byte `c`, skipping the second bytes of GBK characters.
std::size_t findAscii(std::string_view s, char c) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == c)
            return i;
        if (isGbkLeadByte(static_cast<unsigned char>(s[i])))
            ++i;
    }
    return std::string_view::npos;
}

std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

struct Entry {
    enum Kind { Other, Section, Key } kind = Other;
    std::string_view name;
    std::string_view value;
};

Entry parseEntry(std::string_view text) {
    text = trim(text);
    if (text.empty() || text.front() == ';')
        return {};
    if (text.front() == '[') {
        text.remove_prefix(1);
        return {Entry::Section, trim(text.substr(0, findAscii(text, ']'))), {}};
    }
    const std::size_t eq = findAscii(text, '=');
    if (eq == std::string_view::npos)
        return {};
    const std::string_view name = trim(text.substr(0, eq));
    if (name.empty())
        return {};
    return {Entry::Key, name, unquote(trim(text.substr(eq + 1)))};
}

// The file as lines, each with its own line ending, so untouched lines are written back
// exactly as they were read.
class Document {
public:
    struct Line {
        std::string text;
        std::string eol;
    };

    // CR LF, a lone LF and a lone CR each end a line, as for the Windows functions.
    explicit Document(const std::string& bytes) {
        std::size_t start = 0;
        while (start < bytes.size()) {
            const std::size_t end = bytes.find_first_of("\r\n", start);
            if (end == std::string::npos) {
                m_lines.push_back({bytes.substr(start), {}});
                break;
            }
            const bool crlf = bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n';
            const std::size_t eolSize = crlf ? 2 : 1;
            m_lines.push_back({bytes.substr(start, end - start), bytes.substr(end, eolSize)});
            start = end + eolSize;
        }
        // The file's own line ending for new lines; Windows writes CRLF.
        m_eol = !m_lines.empty() && !m_lines.front().eol.empty() ? m_lines.front().eol : "\r\n";
    }

    std::string bytes() const {
        std::string out;
        for (const Line& l : m_lines)
            out += l.text + l.eol;
        return out;
    }

    std::size_t size() const { return m_lines.size(); }

    Entry entry(std::size_t i) const {
        std::string_view text = m_lines[i].text;
        if (i == 0 && text.substr(0, 3) == "\xEF\xBB\xBF")
            text.remove_prefix(3);
        return parseEntry(text);
    }

    bool isSection(std::size_t i, std::string_view name) const {
        const Entry e = entry(i);
        return e.kind == Entry::Section && sameName(e.name, name);
    }

    // [header, end) of the first section with that name; header == size() when none.
    std::pair<std::size_t, std::size_t> findSection(std::string_view name, std::size_t from = 0) const {
        std::size_t header = from;
        while (header < size() && !isSection(header, name))
            ++header;
        if (header == size())
            return {size(), size()};
        std::size_t end = header + 1;
        while (end < size() && entry(end).kind != Entry::Section)
            ++end;
        return {header, end};
    }

    std::size_t findKey(std::size_t from, std::size_t to, std::string_view key) const {
        for (std::size_t i = from; i < to; ++i) {
            const Entry e = entry(i);
            if (e.kind == Entry::Key && sameName(e.name, key))
                return i;
        }
        return to;
    }

    // Keeps what stands before the value ("Key = ") and replaces only the value.
    void replaceValue(std::size_t i, std::string_view value) {
        std::string& text = m_lines[i].text;
        std::size_t pos = findAscii(text, '=') + 1;
        while (pos < text.size() && isBlank(text[pos]))
            ++pos;
        text = text.substr(0, pos) + std::string(value);
    }

    void insert(std::size_t at, std::string text) {
        if (at == size() && !m_lines.empty() && m_lines.back().eol.empty())
            m_lines.back().eol = m_eol;
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), m_eol});
    }

    void erase(std::size_t from, std::size_t to) {
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(from),
                      m_lines.begin() + static_cast<std::ptrdiff_t>(to));
    }

    // Position for a new key: after the section's last non-blank line.
    std::size_t appendPosition(std::size_t header, std::size_t end) const {
        std::size_t at = end;
        while (at > header + 1 && trim(m_lines[at - 1].text).empty())
            --at;
        return at;
    }

private:
    std::vector<Line> m_lines;
    std::string m_eol;
};

std::optional<std::string> readAll(int fd) {
    std::string data;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return data;
        data.append(buffer, static_cast<std::size_t>(n));
        if (data.size() > kMaxFileSize)
            return std::nullopt;
    }
}

std::optional<std::string> readFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    auto data = readAll(fd);
    ::close(fd);
    return data;
}

// Writes follow a symbolic link to its file instead of replacing the link.
std::string resolvedPath(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// Holds the in-process mutex and an exclusive flock on the file as it is now on disk.
// A writer that renamed a new file into place leaves the old inode locked; so after getting
// the lock the open file is checked to still be the one at the path, and reopened if not.
class WriteLock {
public:
    WriteLock(const std::string& path, bool create) : m_guard(mutex()) {
        while (true) {
            m_fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
            if (m_fd < 0) {
                m_error = errno;
                return;
            }
            struct stat held {
            }, current{};
            int r;
            while ((r = ::flock(m_fd, LOCK_EX)) != 0 && errno == EINTR) {
            }
            if (r == 0 && ::fstat(m_fd, &held) == 0 && ::stat(path.c_str(), &current) == 0 &&
                held.st_ino == current.st_ino && held.st_dev == current.st_dev) {
                m_mode = held.st_mode & 07777;
                return;
            }
            m_error = errno;
            ::close(m_fd);
            m_fd = -1;
            if (r != 0)
                return;
        }
    }
    ~WriteLock() {
        if (m_fd >= 0)
            ::close(m_fd); // releases the flock
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    int fd() const { return m_fd; }
    int error() const { return m_error; }
    mode_t mode() const { return m_mode; }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    std::lock_guard<std::mutex> m_guard;
    int m_fd = -1;
    int m_error = 0;
    mode_t m_mode = 0644;
};

bool validName(std::string_view name, std::string_view forbidden) {
    return !name.empty() && name.find_first_of(forbidden) == std::string_view::npos;
}

// Loads the file under the write lock, lets `edit` change it, and writes it back when it changed.
// `create` is false for deletions: a missing file then has nothing to delete.
template <typename Edit> bool modify(const std::string& path, bool create, Edit edit) {
    const std::string target = resolvedPath(path);
    WriteLock lock(target, create);
    if (lock.fd() < 0)
        return !create && lock.error() == ENOENT;
    const auto bytes = readAll(lock.fd());
    if (!bytes)
        return false;
    Document doc(*bytes);
    edit(doc);
    const std::string updated = doc.bytes();
    if (updated == *bytes)
        return true;
    if (replaceFile(target, updated, lock.mode()))
        return true;
    // The lock made an empty file to hold on to: a write that failed leaves no file behind.
    if (bytes->empty())
        ::unlink(target.c_str());
    return false;
}

} // namespace

std::string iniGet(const std::string& path, std::string_view section, std::string_view key,
                   std::string_view def) {
    const auto bytes = readFile(path);
    if (!bytes)
        return std::string(def);
    const Document doc(*bytes);
    const auto [header, end] = doc.findSection(trim(section));
    const std::size_t line = doc.findKey(header + 1, end, trim(key));
    if (header == doc.size() || line == end)
        return std::string(def);
    return std::string(doc.entry(line).value);
}

bool iniHasKey(const std::string& path, std::string_view section, std::string_view key) {
    const auto bytes = readFile(path);
    if (!bytes)
        return false;
    const Document doc(*bytes);
    const auto [header, end] = doc.findSection(trim(section));
    return header != doc.size() && doc.findKey(header + 1, end, trim(key)) != end;
}

namespace {

// A line break, NUL, ']' in a section or '=' in a key would write a different file structure
// than the caller asked for.
bool writable(std::string_view section, std::string_view key, std::optional<std::string_view> value) {
    using namespace std::string_view_literals;
    return validName(section, "\r\n\0]"sv) && validName(key, "\r\n\0="sv) && key.front() != '[' &&
           key.front() != ';' && !(value && value->find_first_of("\r\n\0"sv) != std::string_view::npos);
}

// Sets one key of a trimmed section and key; std::nullopt deletes it.
void setKey(Document& doc, std::string_view section, std::string_view key,
            std::optional<std::string_view> value) {
    const auto [header, end] = doc.findSection(section);
    if (!value) {
        if (header == doc.size())
            return;
        // Remove every line of the key in that section, so no later duplicate shows through.
        for (std::size_t i = end; i > header + 1; --i) {
            const Entry e = doc.entry(i - 1);
            if (e.kind == Entry::Key && sameName(e.name, key))
                doc.erase(i - 1, i);
        }
        return;
    }
    const std::string line = std::string(key) + "=" + std::string(*value);
    if (header == doc.size()) {
        doc.insert(doc.size(), "[" + std::string(section) + "]");
        doc.insert(doc.size(), line);
        return;
    }
    const std::size_t existing = doc.findKey(header + 1, end, key);
    if (existing != end)
        doc.replaceValue(existing, *value);
    else
        doc.insert(doc.appendPosition(header, end), line);
}

} // namespace

bool iniSet(const std::string& path, std::string_view section, std::string_view key,
            std::optional<std::string_view> value) {
    section = trim(section);
    key = trim(key);
    if (!writable(section, key, value))
        return false;
    return modify(path, value.has_value(), [&](Document& doc) { setKey(doc, section, key, value); });
}

bool iniSetAll(const std::string& path, std::string_view section,
               const std::vector<std::pair<std::string, std::string>>& values) {
    section = trim(section);
    for (const auto& [key, value] : values)
        if (!writable(section, trim(key), value))
            return false;
    return modify(path, true, [&](Document& doc) {
        for (const auto& [key, value] : values)
            setKey(doc, section, trim(key), value);
    });
}

bool iniDeleteSection(const std::string& path, std::string_view section) {
    section = trim(section);
    if (section.empty())
        return false;
    return modify(path, false, [&](Document& doc) {
        for (auto range = doc.findSection(section); range.first != doc.size();
             range = doc.findSection(section, range.first)) {
            doc.erase(range.first, range.second);
        }
    });
}

std::vector<std::string> iniSections(const std::string& path) {
    std::vector<std::string> names;
    const auto bytes = readFile(path);
    if (!bytes)
        return names;
    const Document doc(*bytes);
    for (std::size_t i = 0; i < doc.size(); ++i) {
        const Entry e = doc.entry(i);
        if (e.kind != Entry::Section)
            continue;
        bool seen = false;
        for (const std::string& n : names)
            seen = seen || sameName(n, e.name);
        if (!seen)
            names.emplace_back(e.name);
    }
    return names;
}

std::vector<std::string> iniKeys(const std::string& path, std::string_view section) {
    std::vector<std::string> keys;
    const auto bytes = readFile(path);
    if (!bytes)
        return keys;
    const Document doc(*bytes);
    const auto [header, end] = doc.findSection(trim(section));
    for (std::size_t i = header + 1; i < end; ++i) {
        const Entry e = doc.entry(i);
        if (e.kind == Entry::Key && doc.findKey(header + 1, i, e.name) == i)
            keys.emplace_back(e.name);
    }
    return keys;
}

} // namespace platform
