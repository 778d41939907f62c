#pragma once
// A child process driven line by line over pipes, for the tests that run
// engines, nodes and the address server as programs of their own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

extern char** environ;

namespace qirotest {

inline uint64_t NowMs()
{
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How a child is let go: the destructor closes stdin and waits up to
// nTeardownMs for the exit, asking with SIGTERM once nTermAfterMs have
// passed (never when negative), and kills it at the deadline.
struct stChildStop {
    int nTeardownMs = 15000;
    int nTermAfterMs = -1;
};

// A child with its stdin and stdout on pipes.
class CChildProc {
public:
    explicit CChildProc(const std::vector<std::string>& argv, stChildStop stop = {}) : m_stop(stop)
    {
        int in[2], out[2];
        // Close-on-exec: no child may keep another child's pipe ends open.
        if (pipe2(in, O_CLOEXEC) != 0)
            return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawn(&m_pid, args[0], &fa, nullptr, args.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~CChildProc() { Stop(m_stop.nTeardownMs); }
    CChildProc(const CChildProc&) = delete;
    CChildProc& operator=(const CChildProc&) = delete;

    bool Running() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    void Send(const std::string& line)
    {
        std::string l = line + "\n";
        if (m_in >= 0 && write(m_in, l.data(), l.size()) != (ssize_t)l.size())
            return;
    }

    // The next output line, or "" when none came before the deadline.
    std::string ReadLine(int timeoutMs)
    {
        uint64_t end = NowMs() + (uint64_t)timeoutMs;
        for (;;) {
            size_t nl = m_buf.find('\n');
            if (nl != std::string::npos) {
                std::string line = m_buf.substr(0, nl);
                m_buf.erase(0, nl + 1);
                return line;
            }
            uint64_t now = NowMs();
            if (now >= end || m_out < 0)
                return "";
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, (int)(end - now)) <= 0)
                continue;
            char tmp[4096];
            ssize_t n = read(m_out, tmp, sizeof(tmp));
            if (n <= 0) {
                close(m_out);
                m_out = -1;
                continue;
            }
            m_buf.append(tmp, (size_t)n);
        }
    }

    // The whole lines that have arrived by now, without waiting (a child
    // that prints much must be read now and then, or it blocks on a full
    // pipe).
    std::vector<std::string> Available()
    {
        while (m_out >= 0) {
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0)
                break;
            char tmp[65536];
            ssize_t n = read(m_out, tmp, sizeof(tmp));
            if (n <= 0) {
                close(m_out);
                m_out = -1;
                break;
            }
            m_buf.append(tmp, (size_t)n);
        }
        std::vector<std::string> lines;
        size_t nl;
        while ((nl = m_buf.find('\n')) != std::string::npos) {
            lines.push_back(m_buf.substr(0, nl));
            m_buf.erase(0, nl + 1);
        }
        return lines;
    }

    // Reads lines until one starts with prefix; "" on timeout or exit.
    // Lines read on the way are kept in Seen().
    std::string WaitFor(const std::string& prefix, int timeoutMs)
    {
        uint64_t end = NowMs() + (uint64_t)timeoutMs;
        for (;;) {
            uint64_t now = NowMs();
            if (now >= end)
                return "";
            std::string l = ReadLine((int)(end - now));
            if (l.empty() && m_out < 0)
                return "";
            if (l.empty())
                continue;
            m_seen.push_back(l);
            if (l.compare(0, prefix.size(), prefix) == 0)
                return l;
        }
    }

    const std::vector<std::string>& Seen() const { return m_seen; }

    // Whether a line read so far starts with prefix.
    bool SawLine(const std::string& prefix) const
    {
        for (const std::string& l : m_seen)
            if (l.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }

    void CloseInput()
    {
        if (m_in >= 0) {
            close(m_in);
            m_in = -1;
        }
    }

    // Closes stdin and waits up to ms for the exit; the child keeps running
    // when it does not come. Returns the exit code (128 + signal when a
    // signal ended it), or -1 on time-out.
    int WaitExit(int ms)
    {
        CloseInput();
        if (m_pid <= 0)
            return m_exitCode;
        uint64_t end = NowMs() + (uint64_t)ms;
        while (NowMs() < end) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return m_exitCode;
            }
            usleep(20000);
        }
        return -1;
    }

    // Closes stdin and waits up to ms for the exit (a stopped child is woken
    // first); kills after that. Returns the raw wait status, or -1 when it
    // had to be killed.
    int Stop(int ms)
    {
        CloseInput();
        int status = -1;
        if (m_pid > 0) {
            kill(m_pid, SIGCONT);
            uint64_t start = NowMs(), end = start + (uint64_t)ms;
            bool asked = false;
            for (;;) {
                pid_t r = waitpid(m_pid, &status, WNOHANG);
                if (r == m_pid)
                    break;
                if (!asked && m_stop.nTermAfterMs >= 0 && NowMs() >= start + (uint64_t)m_stop.nTermAfterMs) {
                    kill(m_pid, SIGTERM);
                    asked = true;
                }
                if (NowMs() >= end) {
                    kill(m_pid, SIGKILL);
                    waitpid(m_pid, &status, 0);
                    status = -1;
                    break;
                }
                usleep(20000);
            }
            m_pid = -1;
        }
        if (m_out >= 0) {
            close(m_out);
            m_out = -1;
        }
        return status;
    }

private:
    stChildStop m_stop;
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_exitCode = -1;
    std::string m_buf;
    std::vector<std::string> m_seen;
};

} // namespace qirotest
