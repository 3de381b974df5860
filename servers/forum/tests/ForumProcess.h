#pragma once
// The forum program as a process of its own on a port it picks, killed with the object. It may
// run with a limit on the size of the files it writes (a full disk: writes beyond it fail with
// EFBIG, the signal that would end the process ignored).
#include <QByteArray>

#include "testing/TestSupport.h"

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace forum_test {

// What only a forum that never answers runs into, however loaded the machine.
inline constexpr auto NoAnswer =
    std::chrono::duration_cast<std::chrono::seconds>(testing_support::kHangDeadline);

// A password's URL form as the client sends it (addend 7).
inline std::string passwordForm(const std::string& password) {
    QByteArray shifted;
    for (char c : password)
        shifted += static_cast<char>(c + 7);
    std::string form = shifted.toBase64().toStdString();
    return {form.rbegin(), form.rend()};
}

class ForumProcess {
public:
    // sv_forum --data <demo site> --port 0 <arguments>; `fileSizeLimit` 0: no limit.
    explicit ForumProcess(const std::vector<std::string>& arguments = {}, rlim_t fileSizeLimit = 0) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> words = {"sv_forum", "--data", FORUM_DEMO_DATA, "--port", "0"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            if (fileSizeLimit != 0) {
                ::signal(SIGXFSZ, SIG_IGN);
                rlimit limit{};
                ::getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = fileSizeLimit;
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            ::execv(SV_FORUM_PROGRAM, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        m_out = out[0];
        m_err = err[0];
    }
    ~ForumProcess() {
        stop();
        ::close(m_out);
        ::close(m_err);
    }
    ForumProcess(const ForumProcess&) = delete;
    ForumProcess& operator=(const ForumProcess&) = delete;

    // Waits for the line that says where it listens; false when the process ends (or says
    // nothing for NoAnswer) first.
    bool listening() {
        const std::string line = readLine(m_out);
        const std::string mark = "sv_forum: http://127.0.0.1:";
        if (line.rfind(mark, 0) != 0)
            return false;
        port = std::stoi(line.substr(mark.size()));
        return port > 0;
    }

    // Waits for the process to end by itself: its exit code, or -1 when it is still running
    // after NoAnswer (it was killed then).
    int exitCode() {
        const auto until = std::chrono::steady_clock::now() + NoAnswer;
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                stop();
                return -1;
            }
            ::poll(nullptr, 0, 10);
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // What it wrote to its error output; ends it first when it still runs.
    std::string errors() {
        stop();
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = ::read(m_err, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }

    void stop() {
        if (pid <= 0)
            return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }

    pid_t pid = -1;
    int port = 0;

private:
    // One line of `fd` without its end; what came when the pipe ends or stays silent first.
    static std::string readLine(int fd) {
        std::string line;
        const auto until = std::chrono::steady_clock::now() + NoAnswer;
        char c;
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            if (::read(fd, &c, 1) != 1 || c == '\n')
                break;
            line += c;
        }
        return line;
    }

    int m_out = -1;
    int m_err = -1;
};

} // namespace forum_test
