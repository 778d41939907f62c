#pragma once
// A connection to the screen server that sends exactly the bytes a test
// gives, as slowly as it likes: for requests no HTTP library would send.
// Every wait is bounded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

namespace screentest {

class RawScreenClient {
public:
    explicit RawScreenClient(int port)
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd >= 0 && connect(m_fd, (sockaddr*)&a, sizeof a) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~RawScreenClient()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    RawScreenClient(const RawScreenClient&) = delete;
    RawScreenClient& operator=(const RawScreenClient&) = delete;

    bool Ok() const { return m_fd >= 0; }

    // False once the server has closed the connection (or it never opened).
    bool Send(const std::string& bytes)
    {
        size_t at = 0;
        while (m_fd >= 0 && at < bytes.size()) {
            ssize_t n = send(m_fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                at += (size_t)n;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The server reads no more: full buffers are an answer too.
                pollfd p{m_fd, POLLOUT, 0};
                if (poll(&p, 1, 2000) <= 0)
                    return false;
                continue;
            }
            return false;
        }
        return m_fd >= 0;
    }

    // What the server sent until it closed the connection, or until ms
    // passed (or, with untilHead, until a whole reply head has come).
    std::string Read(int ms, bool untilHead = false)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (m_fd >= 0) {
            if (untilHead && m_in.find("\r\n\r\n") != std::string::npos)
                break;
            int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                           .count();
            if (left <= 0)
                break;
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, left) <= 0)
                continue;
            char buf[65536];
            ssize_t n = recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) {
                m_closed = true;
                break;
            }
            m_in.append(buf, (size_t)n);
        }
        return m_in;
    }

    // The status of the reply read so far (0 when none).
    int Status() const
    {
        return m_in.rfind("HTTP/1.1 ", 0) == 0 && m_in.size() >= 12 ? atoi(m_in.c_str() + 9) : 0;
    }

    // Whether the server has closed it (seen by a read that waits up to
    // ms; 0: only what has come by now).
    bool ClosedByServer(int ms)
    {
        if (m_closed || m_fd < 0)
            return true;
        if (ms > 0) {
            Read(ms);
            return m_closed;
        }
        char c;
        ssize_t n = recv(m_fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            m_closed = true;
        return m_closed;
    }

private:
    int m_fd = -1;
    std::string m_in;
    bool m_closed = false;
};

} // namespace screentest
