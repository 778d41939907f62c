#pragma once
// A small HTTP collector on a loopback address for the beacon's in-process
// tests: it keeps every request exactly as the bytes arrived (request line
// and head), answers by path (/gs.gif with an empty 200, other paths with
// bodies a test sets), and can be made silent or made to drop a kept
// connection when its next request comes, as a collector's idle time-out
// would. One thread serves every connection with poll.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestWait.h"

namespace rpttest {

class CRptTestCollector {
public:
    enum class Mode {
        Answer,     // answer every request
        Silent,     // read requests, answer none
        DropSecond, // answer the first request of a connection; close it when its second comes
    };

    explicit CRptTestCollector(const char* ip)
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = inet_addr(ip);
        a.sin_port = 0;
        if (bind(m_listen, (sockaddr*)&a, sizeof(a)) != 0 || listen(m_listen, 64) != 0) {
            close(m_listen);
            m_listen = -1;
            return;
        }
        socklen_t len = sizeof(a);
        getsockname(m_listen, (sockaddr*)&a, &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~CRptTestCollector()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (auto& c : m_conns)
            close(c.fd);
        if (m_listen >= 0)
            close(m_listen);
    }

    int Port() const { return m_port; }
    void SetMode(Mode m) { m_mode = m; }
    // The body answered for a path other than /gs.gif ("" answers 404).
    void SetBody(const std::string& path, const std::string& body)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_bodies[path] = body;
    }

    // Every request of a path (request line and head, as received).
    std::vector<std::string> Requests(const std::string& path = "/gs.gif")
    {
        std::lock_guard<std::mutex> g(m_lock);
        std::vector<std::string> out;
        for (const std::string& r : m_requests)
            if (PathOf(r) == path)
                out.push_back(r);
        return out;
    }
    size_t Count(const std::string& path = "/gs.gif") { return Requests(path).size(); }
    // Requests the collector dropped without answering (DropSecond).
    size_t Dropped() const { return m_dropped; }
    // Connections accepted so far.
    size_t Accepted() const { return m_accepted; }

    bool WaitCount(size_t n, int ms = 30000, const std::string& path = "/gs.gif")
    {
        return qtest::WaitUntil([&] { return Count(path) >= n; }, ms);
    }

    static std::string PathOf(const std::string& req)
    {
        size_t sp = req.find(' ');
        if (sp == std::string::npos)
            return "";
        size_t end = req.find_first_of("? ", sp + 1);
        return req.substr(sp + 1, end == std::string::npos ? std::string::npos : end - sp - 1);
    }

private:
    struct stConn {
        int fd;
        std::string buf;
        int served;
    };

    void Serve()
    {
        while (!m_stop) {
            std::vector<pollfd> p;
            p.push_back({m_listen, POLLIN, 0});
            for (auto& c : m_conns)
                p.push_back({c.fd, POLLIN, 0});
            if (poll(p.data(), p.size(), 20) <= 0)
                continue;
            if (p[0].revents & POLLIN) {
                int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    m_conns.push_back({fd, "", 0});
                    ++m_accepted;
                }
            }
            for (size_t i = 1; i < p.size(); ++i) {
                if (!p[i].revents)
                    continue;
                stConn& c = m_conns[i - 1];
                char tmp[8192];
                ssize_t n = recv(c.fd, tmp, sizeof(tmp), MSG_DONTWAIT);
                if (n <= 0) {
                    close(c.fd);
                    c.fd = -1;
                    continue;
                }
                c.buf.append(tmp, (size_t)n);
                size_t end;
                while (c.fd >= 0 && (end = c.buf.find("\r\n\r\n")) != std::string::npos) {
                    std::string req = c.buf.substr(0, end + 4);
                    c.buf.erase(0, end + 4);
                    Handle(c, req);
                }
            }
            std::vector<stConn> keep;
            for (auto& c : m_conns)
                if (c.fd >= 0)
                    keep.push_back(c);
            m_conns.swap(keep);
        }
    }

    void Handle(stConn& c, const std::string& req)
    {
        Mode mode = m_mode;
        if (mode == Mode::DropSecond && c.served >= 1) {
            ++m_dropped;
            close(c.fd);
            c.fd = -1;
            return;
        }
        std::string path = PathOf(req), body;
        int status = 200;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_requests.push_back(req);
            if (path != "/gs.gif") {
                auto it = m_bodies.find(path);
                if (it == m_bodies.end() || it->second.empty())
                    status = 404;
                else
                    body = it->second;
            }
        }
        ++c.served;
        if (mode == Mode::Silent)
            return;
        std::string answer = std::string("HTTP/1.1 ") + (status == 200 ? "200 OK" : "404 Not Found") +
                             "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        if (send(c.fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) {
            close(c.fd);
            c.fd = -1;
        }
    }

    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<Mode> m_mode{Mode::Answer};
    std::atomic<size_t> m_dropped{0};
    std::atomic<size_t> m_accepted{0};
    std::vector<stConn> m_conns; // the serving thread's own
    std::mutex m_lock;
    std::vector<std::string> m_requests;
    std::map<std::string, std::string> m_bodies;
};

} // namespace rpttest
