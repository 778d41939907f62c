#pragma once
// The benchmarks' HTTP client: one request on a fresh connection, read to
// the close, as the player fetches playlists and segments.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "QiroTestUdp.h"

namespace qbench {

using qirotest::Addr;

inline std::string GetRequest(const std::string& host, const std::string& path)
{
    return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
}

// Sends request on a new connection and reads the reply to the close. The
// body's length, or -1 when the reply is not a 200 or (expectBody above 0)
// its body has another length. With body given, the body is kept there.
inline long FetchOnce(const sockaddr_in& to, const std::string& request, size_t expectBody, std::vector<char>& buf,
                      std::string* body = nullptr)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    timeval tv = {10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    long result = -1;
    if (connect(fd, (const sockaddr*)&to, sizeof(to)) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == (ssize_t)request.size()) {
        size_t total = 0;
        size_t headEnd = 0;
        bool ok = false;
        std::string head;
        for (;;) {
            ssize_t n = recv(fd, buf.data(), buf.size(), 0);
            if (n <= 0)
                break;
            if (headEnd == 0 && head.size() < 8192) {
                head.append(buf.data(), (size_t)n);
                size_t e = head.find("\r\n\r\n");
                if (e != std::string::npos) {
                    headEnd = e + 4;
                    ok = head.compare(0, 12, "HTTP/1.1 200") == 0 || head.compare(0, 12, "HTTP/1.0 200") == 0;
                    if (body)
                        body->assign(head, headEnd, std::string::npos);
                }
            } else if (body && headEnd > 0) {
                body->append(buf.data(), (size_t)n);
            }
            total += (size_t)n;
        }
        if (ok && (expectBody == 0 || total - headEnd == expectBody))
            result = (long)(total - headEnd);
    }
    close(fd);
    return result;
}

} // namespace qbench
