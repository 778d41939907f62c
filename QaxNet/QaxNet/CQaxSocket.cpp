/*
 * Wraps one IPv4 socket descriptor: Create or Accept fills m_hSocket, the transfer calls use it,
 * and Close or the destructor gives it back. A value of -1 means no descriptor. m_nBlocking
 * records the wanted mode, which Connect restores and Accept hands to new sockets. Addresses
 * passed as integers are in network order, ports in host order. Nothing here locks, so callers
 * must keep Close apart from use on another thread.
 */
#include "CQaxSocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

CQaxSocket::CQaxSocket()
{
    ResetFields();
}

CQaxSocket::CQaxSocket(int port, int type, int protocol, int backlog, unsigned int reusePort)
{
    ResetFields();
    // A constructor cannot return a failure, so the result of Create is kept in m_nCreated.
    m_nCreated = Create((uint16_t)port, nullptr, type, protocol, backlog, reusePort);
}

CQaxSocket::~CQaxSocket()
{
    Close();
}

void CQaxSocket::ResetFields()
{
    m_nOutIP = 0;
    m_nOutPort = 0;
    // Must be -1 before Create or Close runs: 0 is a valid descriptor, which Close would close and
    // Create would take for an open socket.
    m_hSocket = -1;
    m_nBlocking = 0;
    memset(&m_LocalAddr, 0, sizeof(m_LocalAddr));
    memset(&m_RemoteAddr, 0, sizeof(m_RemoteAddr));
    m_nCreated = 0;
}

int CQaxSocket::Create(uint16_t port, const char* addr, int type, int protocol, int backlog, unsigned int reusePort)
{
    // Replacing an open descriptor would leak it, so the caller has to Close first.
    if (m_hSocket != -1)
        return 0;
    memset(&m_LocalAddr, 0, sizeof(m_LocalAddr));
    m_LocalAddr.sin_family = AF_INET;
    m_LocalAddr.sin_addr.s_addr = (addr && *addr) ? inet_addr(addr) : 0;
    m_LocalAddr.sin_port = htons(port);

    int fd = socket(AF_INET, type, protocol);
    if (fd < 0)
        return 0;
    int on = 1;
    // reusePort is a bit mask, and the options must be set before bind to have an effect on it.
    if (reusePort & REUSE_PORT)
        setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
    if (reusePort & REUSE_ADDR)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    m_hSocket = fd;
    // Port 0 skips both bind and listen and leaves addr unused; the kernel picks a local port when
    // the socket first connects or sends.
    if (port == 0)
        return 1;
    if (bind(fd, (sockaddr*)&m_LocalAddr, sizeof(m_LocalAddr)) != 0) {
        close(fd);
        m_hSocket = -1;
        memset(&m_LocalAddr, 0, sizeof(m_LocalAddr));
        return 0;
    }
    // The protocol argument decides this, not the type: a stream socket made with protocol 0 is
    // bound but does not listen.
    if (protocol == IPPROTO_TCP && listen(fd, backlog) != 0) {
        close(fd);
        m_hSocket = -1;
        return 0;
    }
    m_nOutIP = 0;
    m_nOutPort = 0;
    return 1;
}

int CQaxSocket::Close()
{
    if (m_hSocket != -1) {
        close(m_hSocket);
        m_hSocket = -1;
    }
    return 1;
}

int CQaxSocket::Connect(uint32_t addr, uint16_t port, int ms)
{
    if (m_hSocket == -1)
        return -1;
    sockaddr_in to;
    memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = addr;
    to.sin_port = htons(port);

    // The 1 means blocking, whatever the helper's name suggests. Only a blocking connect waits,
    // and on Linux SO_SNDTIMEO bounds that wait. For ms 2500 the limit is 2 s and 500000 us; 0 or
    // less sets a zero timeval, which means no limit. The option stays on the socket for later
    // sends.
    SetNonBlocking(m_hSocket, 1);
    if (ms < 0)
        ms = 0;
    timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    setsockopt(m_hSocket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));

    int rc;
    do {
        rc = connect(m_hSocket, (sockaddr*)&to, sizeof(to));
    } while (rc != 0 && errno == EINTR);
    // Back to the recorded mode, which is non-blocking unless SetBlocking changed it. A failed
    // connect leaves the descriptor open for the caller to close.
    SetNonBlocking(m_hSocket, m_nBlocking);
    return rc == 0 ? m_hSocket : -1;
}

int CQaxSocket::SetBlocking(unsigned int blocking)
{
    // Recorded even when there is no descriptor yet, so a later Connect or Accept still applies
    // it.
    m_nBlocking = blocking;
    return SetNonBlocking(m_hSocket, blocking);
}

int CQaxSocket::SetNonBlocking(long fd, unsigned int blocking)
{
    int flags = fcntl((int)fd, F_GETFL, 0);
    if (flags < 0)
        return -1;
    if (blocking)
        flags &= ~O_NONBLOCK;
    else
        flags |= O_NONBLOCK;
    return fcntl((int)fd, F_SETFL, flags);
}

// The caller owns the returned object. Null also covers a non-blocking listener with nobody
// waiting. Only the remote address is filled in; the local one stays zero.
CQaxSocket* CQaxSocket::Accept()
{
    if (m_hSocket == -1)
        return nullptr;
    unsigned char peer[128];
    socklen_t len = sizeof(peer);
    // The new socket gets the listener's recorded mode as it is made (an
    // accepted socket never inherits it), without two more calls per
    // connection.
    int fd = accept4(m_hSocket, (sockaddr*)peer, &len, m_nBlocking ? 0 : SOCK_NONBLOCK);
    if (fd < 0)
        return nullptr;
    CQaxSocket* s = new CQaxSocket();
    s->m_hSocket = fd;
    memcpy(&s->m_RemoteAddr, peer, sizeof(s->m_RemoteAddr));
    s->m_nOutIP = 0;
    s->m_nOutPort = 0;
    s->m_nBlocking = m_nBlocking;
    return s;
}

int CQaxSocket::Send(const char* data, int len)
{
    if (len <= 0)
        return 0;
    if (m_hSocket == -1 || !data)
        return -1;
    int sent = 0;
    while (sent < len) {
        // Without MSG_NOSIGNAL, writing to a stream the other end has closed would raise SIGPIPE,
        // which by default ends the process.
        ssize_t n = send(m_hSocket, data + sent, (size_t)(len - sent), MSG_NOSIGNAL);
        if (n < 0) {
            // Not a failure: the caller gets the count so far and must offer the rest again. If
            // 600 of 1000 bytes went out before the buffer filled, the answer is 600; if none did,
            // it is 0.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                return sent;
            return -1;
        }
        sent += (int)n;
    }
    return sent;
}

int CQaxSocket::Receive(void* buf, int size, int flags)
{
    if (m_hSocket == -1)
        return -1;
    // A negative size is cut to 0, since the cast to size_t would turn it into a huge length.
    return (int)recv(m_hSocket, buf, (size_t)(size < 0 ? 0 : size), flags);
}

int CQaxSocket::RecvFrom(char* buf, int size, sockaddr* from) const
{
    if (m_hSocket == -1)
        return -1;
    socklen_t len = sizeof(sockaddr_in);
    return (int)recvfrom(m_hSocket, buf, (size_t)(size < 0 ? 0 : size), 0, from, from ? &len : nullptr);
}

int CQaxSocket::SendTo(const char* data, int len, const sockaddr* to) const
{
    if (m_hSocket == -1)
        return 0;
    // Without a destination the datagram goes to m_RemoteAddr, the address Accept stores.
    if (!to)
        to = (const sockaddr*)&m_RemoteAddr;
    return (int)sendto(m_hSocket, data, (size_t)(len < 0 ? 0 : len), MSG_NOSIGNAL, to, sizeof(sockaddr_in));
}

void CQaxSocket::SetOutIPPort(uint32_t addr, uint16_t port)
{
    m_nOutIP = addr;
    m_nOutPort = port;
}

const char* CQaxSocket::GetMyIP()
{
    // One buffer per thread: the text stays valid until the same thread calls this again, and
    // nobody frees it.
    static thread_local char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &m_LocalAddr.sin_addr, text, sizeof(text));
    return text;
}

void CQaxSocket::GetMyIP(char ips[MAX_LOCAL_IP][IP_TEXT_SIZE], uint32_t addrs[MAX_LOCAL_IP])
{
    // Blanking every slot first lets the caller find the end of the list by an empty text or a 0
    // address, also when getifaddrs fails.
    for (int i = 0; i < MAX_LOCAL_IP; ++i) {
        ips[i][0] = 0;
        addrs[i] = 0;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    int n = 0;
    for (ifaddrs* it = list; it && n < MAX_LOCAL_IP; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET)
            continue;
        if (it->ifa_name && strstr(it->ifa_name, "lo"))
            continue;
        const sockaddr_in* a = (const sockaddr_in*)it->ifa_addr;
        addrs[n] = a->sin_addr.s_addr;
        inet_ntop(AF_INET, &a->sin_addr, ips[n], IP_TEXT_SIZE);
        ++n;
    }
    freeifaddrs(list);
}

// SO_ERROR is also 0 while a connect is still under way, so ask only after poll has reported the
// descriptor writable. Reading the option clears it.
int CQaxSocket::IsConnected(long fd)
{
    int err = 0;
    socklen_t len = sizeof(err);
    if (getsockopt((int)fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return 0;
    return err == 0 ? 1 : 0;
}

// Finds out by a trial bind. Any failure answers 1, be it no descriptor, a taken port or an
// address this host lacks. With SO_REUSEPORT set, a port held by sockets that also set it can
// still bind and answers 0.
int CQaxSocket::IsPortInUse(uint16_t port, const char* addr, unsigned int udp)
{
    int fd = socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    if (fd < 0)
        return 1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
    linger lg;
    lg.l_onoff = 1;
    lg.l_linger = 2;
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = (addr && *addr) ? inet_addr(addr) : 0;
    int rc = bind(fd, (sockaddr*)&a, sizeof(a));
    close(fd);
    return rc != 0 ? 1 : 0;
}

void CQaxSocket::SetSocketOptions(long fd)
{
    int size = 1536000;
    setsockopt((int)fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    setsockopt((int)fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    int on = 1;
    setsockopt((int)fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
}

namespace {

// One lookup's shared state: the lookup thread may outlive a caller that
// gave up waiting, so both hold it.
struct HostLookup {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    uint32_t addr = 0;
};

} // namespace

// getaddrinfo takes no time limit, so it runs on a detached thread while the caller waits at most
// 5 seconds. The answer 0 stands for an empty name, a failed lookup and a timeout alike.
uint32_t CQaxSocket::GetHostByName(const unsigned char* name)
{
    if (!name || !*name)
        return 0;
    auto job = std::make_shared<HostLookup>();
    // The thread gets its own copy, as the caller's name may be gone before the lookup ends.
    std::string host((const char*)name);
    try {
        std::thread([job, host]() {
            addrinfo hints;
            memset(&hints, 0, sizeof(hints));
            hints.ai_family = AF_INET;
            addrinfo* res = nullptr;
            uint32_t found = 0;
            if (getaddrinfo(host.c_str(), nullptr, &hints, &res) == 0 && res) {
                for (addrinfo* r = res; r; r = r->ai_next) {
                    if (r->ai_family == AF_INET && r->ai_addr) {
                        found = ((const sockaddr_in*)r->ai_addr)->sin_addr.s_addr;
                        break;
                    }
                }
            }
            if (res)
                freeaddrinfo(res);
            std::lock_guard<std::mutex> g(job->lock);
            job->addr = found;
            job->finished = true;
            job->done.notify_all();
        }).detach();
    } catch (...) {
        // Starting a thread can throw when the system has none to give; that counts as a failed
        // lookup.
        return 0;
    }
    std::unique_lock<std::mutex> g(job->lock);
    // Testing finished covers a lookup that ended before the wait began, and spurious wake-ups.
    if (!job->done.wait_for(g, std::chrono::seconds(5), [&] { return job->finished; }))
        return 0;
    return job->addr;
}
