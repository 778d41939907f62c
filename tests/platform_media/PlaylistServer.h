#pragma once
// A small HTTP server of the test's own on a loopback port: each request's
// path (with its query) goes to the test's function, which answers a status
// and a body (a hostile playlist, say). One connection at a time, each
// closed after its answer; every wait is bounded. A reply of a path that
// ends in ".ts" may be held after its first bytes until the test releases
// it (a segment that downloads slowly), or cut off there once (a connection
// lost mid-segment).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mediatest {

class CPlaylistServer {
public:
    using Handler = std::function<std::pair<int, std::string>(const std::string& path)>;

    explicit CPlaylistServer(Handler handler) : m_handler(std::move(handler))
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd < 0 || bind(m_fd, (sockaddr*)&a, sizeof a) != 0 || listen(m_fd, 16) != 0 ||
            getsockname(m_fd, (sockaddr*)&a, &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Loop(); });
    }
    ~CPlaylistServer()
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_stop = true;
        }
        m_releaseCv.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
    }
    CPlaylistServer(const CPlaylistServer&) = delete;
    CPlaylistServer& operator=(const CPlaylistServer&) = delete;

    bool Ok() const { return m_port > 0; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    // Segment replies stop after their first bytes: held there until
    // Release (or 60 s), or, with cut, the first one ends there.
    void HoldSegmentsAfter(size_t bytes, bool cut = false)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_holdAfter = bytes;
        m_cut = cut;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_released = true;
        }
        m_releaseCv.notify_all();
    }
    // The paths asked for so far, in order.
    std::vector<std::string> Asked() const
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_asked;
    }

private:
    void Loop()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                Serve(c);
                close(c);
            }
        }
    }

    void Serve(int c)
    {
        std::string head;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 &&
               std::chrono::steady_clock::now() < end) {
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buf[4096];
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            head.append(buf, (size_t)n);
        }
        size_t a = head.find(' '), b = a == std::string::npos ? a : head.find(' ', a + 1);
        if (b == std::string::npos)
            return;
        std::string path = head.substr(a + 1, b - a - 1);
        std::pair<int, std::string> reply;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_asked.push_back(path);
            reply = m_handler(path);
        }
        std::string out = "HTTP/1.1 " + std::to_string(reply.first) + " X\r\nContent-Length: " +
                          std::to_string(reply.second.size()) + "\r\nConnection: close\r\n\r\n" + reply.second;
        size_t stopAt = out.size();
        bool cut = false;
        {
            std::lock_guard<std::mutex> g(m_lock);
            bool segment = path.size() > 3 && path.compare(path.size() - 3, 3, ".ts") == 0;
            if (segment && m_holdAfter > 0 && m_holdAfter < reply.second.size()) {
                stopAt = out.size() - reply.second.size() + m_holdAfter;
                cut = m_cut;
                if (cut) // once: the next reply comes whole
                    m_holdAfter = 0;
                m_cut = false;
            }
        }
        if (!Send(c, out, 0, stopAt) || stopAt == out.size() || cut)
            return;
        {
            std::unique_lock<std::mutex> l(m_lock);
            m_releaseCv.wait_for(l, std::chrono::seconds(60), [this] { return m_released || m_stop.load(); });
        }
        Send(c, out, stopAt, out.size());
    }

    static bool Send(int c, const std::string& out, size_t from, size_t to)
    {
        for (size_t at = from; at < to;) {
            ssize_t n = send(c, out.data() + at, to - at, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += (size_t)n;
        }
        return true;
    }

    Handler m_handler;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    std::condition_variable m_releaseCv;
    size_t m_holdAfter = 0;
    bool m_cut = false, m_released = false;
    std::vector<std::string> m_asked;
    std::thread m_thread;
};

} // namespace mediatest
