#pragma once
// Child processes driven line by line over pipes, and a plain UDP socket on
// a loopback address, for the control-protocol tests.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace ucmptest {

inline uint64_t NowMs()
{
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline sockaddr_in Addr(const char* ip, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

inline std::string AddrText(const sockaddr_in& a)
{
    char t[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, t, sizeof(t));
    return std::string(t) + ":" + std::to_string(ntohs(a.sin_port));
}

// A child with its stdin and stdout on pipes. The destructor closes stdin,
// waits a while for the child to leave and kills it otherwise.
class CChild {
public:
    explicit CChild(const std::vector<std::string>& argv)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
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
        fcntl(m_in, F_SETFD, FD_CLOEXEC);
        fcntl(m_out, F_SETFD, FD_CLOEXEC);
    }
    ~CChild() { Stop(15000); }
    CChild(const CChild&) = delete;
    CChild& operator=(const CChild&) = delete;

    bool Running() const { return m_pid > 0; }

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

    // Reads lines until one starts with prefix; "" on timeout. Lines read on
    // the way are kept in Seen().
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

    // Closes stdin and waits up to ms for the exit (asking with SIGTERM
    // after two seconds); kills after that. Returns the exit status (or -1).
    int Stop(int ms)
    {
        if (m_in >= 0) {
            close(m_in);
            m_in = -1;
        }
        int status = -1;
        if (m_pid > 0) {
            uint64_t start = NowMs(), end = start + (uint64_t)ms;
            bool asked = false;
            for (;;) {
                pid_t r = waitpid(m_pid, &status, WNOHANG);
                if (r == m_pid)
                    break;
                if (!asked && NowMs() >= start + 2000) {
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

    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buf;
    std::vector<std::string> m_seen;
};

// A plain UDP socket bound to a loopback address.
class CUdp {
public:
    CUdp(const char* ip, uint16_t port)
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        int one = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        int big = 4 << 20;
        setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof(big));
        m_addr = Addr(ip, port);
        m_ok = bind(m_fd, (sockaddr*)&m_addr, sizeof(m_addr)) == 0;
    }
    ~CUdp()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    CUdp(const CUdp&) = delete;
    CUdp& operator=(const CUdp&) = delete;

    bool Ok() const { return m_ok; }
    const sockaddr_in& Address() const { return m_addr; }

    void SendTo(const void* d, size_t len, const sockaddr_in& to)
    {
        sendto(m_fd, d, len, 0, (const sockaddr*)&to, sizeof(to));
    }
    void SendTo(const std::vector<unsigned char>& d, const sockaddr_in& to) { SendTo(d.data(), d.size(), to); }

    // One datagram, or an empty vector when none came in time.
    std::vector<unsigned char> Recv(int timeoutMs, sockaddr_in* from = nullptr)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return {};
        unsigned char buf[4096];
        sockaddr_in f{};
        socklen_t fl = sizeof(f);
        ssize_t n = recvfrom(m_fd, buf, sizeof(buf), 0, (sockaddr*)&f, &fl);
        if (n <= 0)
            return {};
        if (from)
            *from = f;
        return std::vector<unsigned char>(buf, buf + n);
    }

private:
    int m_fd = -1;
    bool m_ok = false;
    sockaddr_in m_addr{};
};

} // namespace ucmptest
