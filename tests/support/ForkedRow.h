#pragma once
// One row of a table run in a child process of its own, so that a crash or
// a hang fails that row and the table goes on. The child's work returns a
// line of text for the parent; the parent gets it with how the child
// ended, its CPU time and its peak resident memory.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace qirotest {

struct stForkedRow {
    bool exited = false; // ended by _exit (not by a signal or the deadline)
    bool timedOut = false;
    int signal = 0;
    std::string report;
    double cpuSeconds = 0;
    long maxRssKb = 0;

    // "exited", "killed by signal N", "still running at the deadline".
    std::string How() const
    {
        if (timedOut)
            return "still running at the deadline";
        return exited ? "exited" : "killed by signal " + std::to_string(signal);
    }
};

// Runs work() in a forked child (which must not need the parent's other
// threads) and waits up to timeoutMs for it.
template <class Fn>
stForkedRow RunForked(Fn work, int timeoutMs)
{
    stForkedRow row;
    int fds[2];
    if (pipe(fds) != 0)
        return row;
    pid_t pid = fork();
    if (pid < 0)
        return row;
    if (pid == 0) {
        close(fds[0]);
        std::string out = work();
        size_t at = 0;
        while (at < out.size()) {
            ssize_t n = write(fds[1], out.data() + at, out.size() - at);
            if (n <= 0)
                break;
            at += (size_t)n;
        }
        _exit(0);
    }
    close(fds[1]);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                       .count();
        if (left <= 0) {
            row.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, left) <= 0)
            continue;
        char buf[4096];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        row.report.append(buf, (size_t)n);
    }
    close(fds[0]);
    int status = 0;
    rusage use{};
    wait4(pid, &status, 0, &use);
    row.exited = !row.timedOut && WIFEXITED(status);
    row.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    row.cpuSeconds = (double)use.ru_utime.tv_sec + use.ru_utime.tv_usec / 1e6 + (double)use.ru_stime.tv_sec +
                     use.ru_stime.tv_usec / 1e6;
    row.maxRssKb = use.ru_maxrss;
    return row;
}

} // namespace qirotest
