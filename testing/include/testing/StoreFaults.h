#pragma once
// The faults a machine's disk has, made without root where the test runs: a full disk (a limit
// on the size of the files a child process writes) and a read-only file or folder.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace testing_support {

// `work` running in a child process forked when the object is made, as a second program on
// the same files does. With a file size limit its files may grow to that many bytes at most,
// as on a full disk: writes beyond it fail with EFBIG (the signal that would end the process is
// ignored). Fork where no other thread of the test is inside a library that locks.
class ChildProcess {
public:
    static constexpr std::size_t NoLimit = 0;

    explicit ChildProcess(const std::function<bool()>& work, std::size_t fileSizeLimit = NoLimit);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits for the child: what `work` returned; false too when it did not end normally.
    bool succeeded();
    // Waits for the child: its exit code; -1 when it did not end normally.
    int exitCode();

private:
    int m_pid = -1;
    int m_exitCode = -1;
};

// `work` in a child process with that file size limit, waited for.
bool withFileSizeLimit(std::size_t bytes, const std::function<bool()>& work);

// This process's files may grow to that many bytes at most for the object's life, as on a full
// disk (writes beyond it fail with EFBIG), for a server that runs inside the test beside the
// client: a full disk is the whole machine's.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::size_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // False when the limit could not be set (the test should fail, saying so).
    bool holds() const { return m_holds; }

private:
    unsigned long long m_before = 0;
    void (*m_signal)(int) = nullptr;
    bool m_holds = false;
};

// `work` in a child process without root's power over files, so that a file's mode binds it
// as it binds a user: where the test runs as root the child becomes nobody, or else enters a
// user namespace of its own (root there owns nothing of the machine's files, so only their
// owner's bits apply). What `work` returned; nullopt when root's power could not be given up
// (the test should skip, saying so). Files the child makes are its own: make them in it.
std::optional<bool> withoutPrivileges(const std::function<bool()>& work);

// Makes a file or folder read-only for this process for the object's life: its mode, and the
// immutable flag as well where the process is root, whom the mode does not stop.
class ReadOnlyPath {
public:
    explicit ReadOnlyPath(std::string path);
    ~ReadOnlyPath();
    ReadOnlyPath(const ReadOnlyPath&) = delete;
    ReadOnlyPath& operator=(const ReadOnlyPath&) = delete;

    // False when the file system let neither take effect (the test should skip, saying so).
    bool holds() const;

private:
    std::string m_path;
    unsigned m_mode = 0;
    bool m_immutable = false;
};

} // namespace testing_support
