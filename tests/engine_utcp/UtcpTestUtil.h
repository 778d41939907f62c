#pragma once
// Helpers shared by the ordered-stream tests and their engine process:
// a seeded byte generator, a running hash, a lossy receive filter, child
// processes driven over pipes and a plain UDP socket on a loopback address.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace utcptest {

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

inline uint32_t Ip(const char* ip)
{
    in_addr a{};
    inet_pton(AF_INET, ip, &a);
    return a.s_addr;
}

// The same byte sequence for the same seed, in any chunking.
class CByteGen {
public:
    explicit CByteGen(uint64_t seed) : m_s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    void Fill(unsigned char* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            if (m_left == 0) {
                m_s ^= m_s << 13;
                m_s ^= m_s >> 7;
                m_s ^= m_s << 17;
                m_word = m_s;
                m_left = 8;
            }
            p[i] = (unsigned char)m_word;
            m_word >>= 8;
            --m_left;
        }
    }

private:
    uint64_t m_s;
    uint64_t m_word = 0;
    int m_left = 0;
};

// FNV-1a, 64 bits.
class CHash {
public:
    void Add(const unsigned char* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            m_h ^= p[i];
            m_h *= 0x100000001b3ull;
        }
    }
    uint64_t Value() const { return m_h; }

private:
    uint64_t m_h = 0xcbf29ce484222325ull;
};

inline uint64_t HashOfStream(uint64_t seed, size_t n)
{
    CByteGen g(seed);
    CHash h;
    std::vector<unsigned char> b(65536);
    while (n) {
        size_t k = n < b.size() ? n : b.size();
        g.Fill(b.data(), k);
        h.Add(b.data(), k);
        n -= k;
    }
    return h.Value();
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
    ~CChild() { Stop(30000); }
    CChild(const CChild&) = delete;
    CChild& operator=(const CChild&) = delete;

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

    // Reads lines until one starts with prefix; "" on timeout or exit.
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

    // Closes stdin and waits up to ms for the exit; kills after that.
    // Returns the exit status (or -1 when it had to be killed).
    int Stop(int ms)
    {
        if (m_in >= 0) {
            close(m_in);
            m_in = -1;
        }
        int status = -1;
        if (m_pid > 0) {
            kill(m_pid, SIGCONT);
            uint64_t end = NowMs() + (uint64_t)ms;
            for (;;) {
                pid_t r = waitpid(m_pid, &status, WNOHANG);
                if (r == m_pid)
                    break;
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
        sockaddr_in a = Addr(ip, port);
        m_ok = bind(m_fd, (sockaddr*)&a, sizeof(a)) == 0;
    }
    ~CUdp()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    CUdp(const CUdp&) = delete;
    CUdp& operator=(const CUdp&) = delete;

    bool Ok() const { return m_ok; }
    void SendTo(const std::vector<unsigned char>& d, const sockaddr_in& to)
    {
        sendto(m_fd, d.data(), d.size(), 0, (const sockaddr*)&to, sizeof(to));
    }
    // One datagram, or an empty vector when none came in time.
    std::vector<unsigned char> Recv(int timeoutMs, sockaddr_in* from = nullptr)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return {};
        std::vector<unsigned char> b(2048);
        sockaddr_in f{};
        socklen_t fl = sizeof(f);
        ssize_t n = recvfrom(m_fd, b.data(), b.size(), 0, (sockaddr*)&f, &fl);
        if (n <= 0)
            return {};
        b.resize((size_t)n);
        if (from)
            *from = f;
        return b;
    }

private:
    int m_fd = -1;
    bool m_ok = false;
};

// Test interference with received stream datagrams: once armed, drops
// about one in `every` of the data and acknowledgement datagrams and holds
// back another one in `every` until the next datagram has been taken.
struct stLossyFilter {
    static inline std::atomic<int> s_armed{0};
    static inline std::atomic<int> s_every{20};
    static inline std::atomic<uint32_t> s_state{12345};
    static inline std::atomic<int> s_dropped{0};
    static inline std::atomic<int> s_held{0};

    static int Filter(const unsigned char* d, int len)
    {
        if (!s_armed || len < 21)
            return 1;
        int type = d[12];
        if (type != 8 && type != 64 && type != 2 && type != 128)
            return 1;
        uint32_t x = s_state.load();
        x = x * 1103515245u + 12345u;
        s_state = x;
        int r = (int)((x >> 16) % (uint32_t)s_every.load());
        if (r == 0) {
            s_dropped++;
            return 0;
        }
        if (r == 1) {
            s_held++;
            return 2;
        }
        return 1;
    }
};

} // namespace utcptest
