#pragma once
// Loopback addresses and a plain UDP socket for the tests that play a
// remote node or listen for what an engine sends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qirotest {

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

// A plain UDP socket bound to a loopback address.
class CUdp {
public:
    CUdp(const char* ip, uint16_t port)
    {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        // A large receive buffer: a burst from an engine is not lost here.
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

} // namespace qirotest
