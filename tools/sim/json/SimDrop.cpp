/*
 * Finds one TCP connection of this process by comparing both ends of its open stream sockets with
 * the wanted addresses, then shuts it down. DropConnection walks the descriptors and AddrOf gives
 * each end as text and port.
 */
#include "SimDrop.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

namespace simjson {

namespace {

bool AddrOf(const sockaddr_storage& ss, std::string* addr, int* port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (ss.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof(text));
        *port = ntohs(a->sin_port);
    } else if (ss.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
        inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof(text));
        *port = ntohs(a->sin6_port);
    } else {
        return false;
    }
    *addr = text;
    return true;
}

} // namespace

bool DropConnection(const std::string& peerAddr, int peerPort, int localPort)
{
    DIR* d = opendir("/proc/self/fd");
    if (!d)
        return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        int fd = atoi(e->d_name);
        // This passes over standard input, output and error, and also the entries "." and "..",
        // which atoi turns into 0.
        if (fd <= 2)
            continue;
        int type = 0;
        socklen_t len = sizeof(type);
        // Files and pipes fail this call. A listening socket passes it but has no peer, so
        // getpeername drops it below.
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM)
            continue;
        sockaddr_storage peer{}, local{};
        socklen_t pl = sizeof(peer), ll = sizeof(local);
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0)
            continue;
        std::string pa, la;
        int pp = 0, lp = 0;
        if (!AddrOf(peer, &pa, &pp) || !AddrOf(local, &la, &lp))
            continue;
        if (pa == peerAddr && pp == peerPort && lp == localPort) {
            // shutdown ends both directions but leaves the descriptor open: its owner still has to
            // close it, and the number cannot be reused under that owner meanwhile.
            shutdown(fd, SHUT_RDWR);
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

} // namespace simjson
