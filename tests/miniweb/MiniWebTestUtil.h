#pragma once
// Helpers of the local-server tests: a web root in a temporary folder, a
// plain-socket HTTP exchange that records everything up to the close, and
// curl as the real client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "TestWait.h"

namespace mwtest {

// The shared waiting helper, with these tests' longer deadline.
inline bool WaitFor(const std::function<bool()>& cond, int ms = 30000)
{
    return qtest::WaitUntil(cond, ms);
}

// n bytes whose values depend on their offset, so a shifted range shows.
inline std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = (char)((i * 31 + i / 251) & 0xff);
    return s;
}

class TempRoot {
public:
    TempRoot()
    {
        char dir[] = "/tmp/qiro_web_XXXXXX";
        if (mkdtemp(dir))
            m_path = dir;
    }
    ~TempRoot()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    const std::string& Path() const { return m_path; }
    void Write(const std::string& rel, const std::string& bytes) const
    {
        std::filesystem::path p = std::filesystem::path(m_path) / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }

private:
    std::string m_path;
};

inline sockaddr_in Addr(const char* ip, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = inet_addr(ip);
    return a;
}

// A client connection; bindIp picks the source address.
inline int Connect(const char* ip, int port, const char* bindIp = nullptr)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (bindIp) {
        sockaddr_in b = Addr(bindIp, 0);
        if (bind(fd, (sockaddr*)&b, sizeof(b)) != 0) {
            close(fd);
            return -1;
        }
    }
    sockaddr_in a = Addr(ip, port);
    if (connect(fd, (sockaddr*)&a, sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline bool SendAll(int fd, const std::string& data)
{
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        off += (size_t)n;
    }
    return true;
}

struct stReply {
    std::string bytes;
    bool closed = false; // the server closed (or reset) before the deadline
};

// Reads until the peer closes or the deadline passes.
inline stReply ReadToClose(int fd, int deadlineMs = 30000)
{
    stReply r;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    char buf[16384];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return r;
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, (int)left) <= 0)
            continue;
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) {
            r.closed = true;
            return r;
        }
        r.bytes.append(buf, (size_t)n);
    }
}

// One request on a fresh connection; the whole answer up to the close.
inline stReply Exchange(const std::string& request, int port = 8090, const char* ip = "127.0.0.1",
                        const char* bindIp = nullptr, int deadlineMs = 30000)
{
    int fd = Connect(ip, port, bindIp);
    if (fd < 0)
        return {};
    SendAll(fd, request);
    stReply r = ReadToClose(fd, deadlineMs);
    close(fd);
    return r;
}

inline std::string Get(const std::string& target, const std::string& extraHeaders = "")
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
}

// The header block (up to the blank line, included) and the body.
inline std::string HeadOf(const std::string& reply)
{
    size_t e = reply.find("\r\n\r\n");
    return e == std::string::npos ? reply : reply.substr(0, e + 4);
}
inline std::string BodyOf(const std::string& reply)
{
    size_t e = reply.find("\r\n\r\n");
    return e == std::string::npos ? std::string() : reply.substr(e + 4);
}
// The value of a header line "Name: value" in a reply head ("" when absent).
inline std::string HeaderOf(const std::string& reply, const std::string& name)
{
    std::string head = HeadOf(reply);
    size_t p = head.find("\r\n" + name + ": ");
    if (p == std::string::npos)
        return "";
    p += name.size() + 4;
    return head.substr(p, head.find("\r\n", p) - p);
}

struct stCurl {
    int exitCode = -1;
    std::string out;
};

// curl with the given arguments; stdout captured (binary safe).
inline stCurl Curl(const std::string& args)
{
    stCurl r;
    std::string cmd = "curl -s --max-time 60 " + args + " 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    if (!f)
        return r;
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        r.out.append(buf, n);
    int st = pclose(f);
    r.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

} // namespace mwtest
