/*
 * Lets a test stand on both sides of a QaxNetPeer. RawSock exchanges real datagrams with it from
 * outside, using packets built by Dgram, while the Test classes override the peer's handler
 * interfaces and copy what arrives into an RxLog. Mutexes and atomics let callbacks run on a
 * different thread from the test, which polls the results with WaitFor. Logs passed in by pointer
 * must outlive their handlers, because callbacks and some destructors write to them.
 */
#pragma once
// Small children that record what the peer hands them, a plain UDP test
// socket, datagram builders and a condition wait.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QaxCrc.h"
#include "QaxHeader.h"
#include "QaxNetPeer.h"
#include "QaxThread.h"

namespace peertest {

using namespace QaxNet;

// The result is in network byte order, ready for s_addr and for comparison with it.
inline uint32_t Ip(const char* s)
{
    return inet_addr(s);
}

inline sockaddr_in Addr(const char* ip, uint16_t port)
{
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = Ip(ip);
    a.sin_port = htons(port);
    return a;
}

// Polls cond until true or the limit (generous: noisy machines, sanitizers).
inline bool WaitFor(const std::function<bool()>& cond, int ms = 15000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Checks once more after the deadline, so a condition that came true during the last sleep
    // still counts, and a limit of 0 still tests it once.
    return cond();
}

// data is a copy of the datagram, while sock is just the pointer handed over and is not owned.
// atUS is the time of recording, not of sending.
struct Rx {
    std::vector<unsigned char> data;
    sockaddr_in from;
    CQaxPeerSocket* sock;
    uint64_t atUS;
};

// Records of one child, shared with the test (children may be deleted by the peer).
struct RxLog {
    // Guards rx only; the counters and the flag are atomic and can be read without it.
    std::mutex lock;
    std::vector<Rx> rx;
    std::atomic<int> seconds{0}, ticks200{0}, closes{0};
    std::atomic<bool> deleted{false};
    void Add(const sockaddr_in& from, const char* d, int len, CQaxPeerSocket* s)
    {
        std::lock_guard<std::mutex> g(lock);
        rx.push_back(Rx{std::vector<unsigned char>(d, d + len), from, s, GetTimeUS()});
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> g(lock);
        return rx.size();
    }
    Rx Get(size_t i)
    {
        std::lock_guard<std::mutex> g(lock);
        // Returns a copy, which stays valid when later records make the vector grow. An index past
        // the end throws, so wait on Count first.
        return rx.at(i);
    }
};

// Setting deleted in the destructor lets a test see that the child was destroyed without touching
// the child itself.
class TestUTCP : public CPeerUTCPChild {
public:
    explicit TestUTCP(RxLog* log) : m_log(log) {}
    ~TestUTCP() override { m_log->deleted = true; }
    void RudpRecv(const sockaddr_in& f, const char* d, int len, CQaxPeerSocket* s) override { m_log->Add(f, d, len, s); }
    void OnSecond() override { ++m_log->seconds; }
    void On200ms() override { ++m_log->ticks200; }
    int Close() override
    {
        ++m_log->closes;
        return 0;
    }

private:
    RxLog* m_log;
};

class TestUMTP : public CPeerUMTPChild {
public:
    explicit TestUMTP(RxLog* log) : m_log(log) {}
    ~TestUMTP() override { m_log->deleted = true; }
    void RudpRecv(const sockaddr_in& f, const char* d, int len, CQaxPeerSocket* s) override { m_log->Add(f, d, len, s); }
    void OnSecond() override { ++m_log->seconds; }
    void Close(int now) override
    {
        ++m_log->closes;
        // Close only raises this flag, which IsClose then reports; the object is not deleted here.
        closing = true;
    }
    int IsClose() override { return closing.load() ? 1 : 0; }
    int IsConnecting(const sockaddr_in& dest, uint16_t port) override
    {
        // connected is read first, so a test should set the address and port before setting it to
        // true. Both are compared in the byte order the caller passes, without conversion.
        return connected.load() && dest.sin_addr.s_addr == connectedAddr && port == connectedPort;
    }
    void CanNotSendToDestPort(const sockaddr_in& from, uint32_t key) override
    {
        // noDest shares the log's mutex, so a test reading it while the peer runs must hold that
        // lock.
        std::lock_guard<std::mutex> g(m_log->lock);
        noDest.push_back(key);
    }

    std::atomic<bool> closing{false}, connected{false};
    uint32_t connectedAddr = 0;
    uint16_t connectedPort = 0;
    std::vector<uint32_t> noDest;

private:
    RxLog* m_log;
};

// Unlike the other handlers, it owns its log. The separate lock member covers only notices.
class TestCtrl : public CPeerCtrlProto {
public:
    explicit TestCtrl(QaxNetPeer* peer) : m_peer(peer) {}
    void UCMPRecv(const sockaddr_in& f, const char* d, int len, CQaxPeerSocket* s) override { log.Add(f, d, len, s); }
    void CanNotArrived(const sockaddr_in& to, uint16_t srcPort, uint16_t destPort, CQaxPeerSocket* s,
                       int word) override
    {
        std::lock_guard<std::mutex> g(lock);
        notices.push_back({to.sin_addr.s_addr, srcPort, destPort, word});
    }
    int OnSecond() override
    {
        ++scans;
        return 0;
    }
    void GetOutIP(const sockaddr_in& server) override
    {
        // Counted even when publicIP is 0 and no reply is simulated.
        ++queries;
        // Stands in for the server's reply: every sending socket is told
        // publicIP (when set) as its public address.
        if (publicIP) {
            for (int i = 0; i < m_peer->GetLocalSocketCount(); ++i) {
                CQaxPeerSocket* s = m_peer->GetLocalSocket(i);
                // A slot may be null, and receive-only sockets get no public address.
                if (s && !s->IsRecvOnly())
                    m_peer->AddOutIPPort(s, publicIP, htons(40000));
            }
        }
    }
    void SendCommand(CQaxPeerSocket*, const sockaddr_in&, char*, int len, unsigned char) override { ++commands; }

    struct Notice {
        uint32_t to;
        uint16_t srcPort, destPort;
        int word;
    };
    size_t NoticeCount()
    {
        std::lock_guard<std::mutex> g(lock);
        return notices.size();
    }

    RxLog log;
    std::mutex lock;
    std::vector<Notice> notices;
    std::atomic<int> scans{0}, queries{0}, commands{0};
    // In network byte order, as Ip returns it; 0 turns the simulated reply off. It is not atomic,
    // so set it before GetOutIP can run on another thread.
    uint32_t publicIP = 0;

private:
    QaxNetPeer* m_peer;
};

class TestLive : public CPeerLiveHandler {
public:
    explicit TestLive(RxLog* log) : m_log(log) {}
    void OnRecv(const sockaddr_in& f, const char* d, int len, CQaxPeerSocket* s) override { m_log->Add(f, d, len, s); }

private:
    RxLog* m_log;
};

// A valid datagram of the given protocol and length: length field, word,
// ports at 6 and 8 and the header checksum filled in.
inline std::vector<unsigned char> Dgram(uint16_t word, int len, uint16_t srcPort = 0, uint16_t destPort = 0)
{
    std::vector<unsigned char> d((size_t)len, 0);
    // Fills the payload with a repeatable pattern cut to one byte: offset 10 holds 70, and offset
    // 40 holds 280 - 256 = 24.
    for (int i = 10; i < len; ++i)
        d[(size_t)i] = (unsigned char)(i * 7);
    // Each field is written only if it fits, so short datagrams can be built too: length 6 has the
    // length field and word but no ports.
    if (len >= 4)
        QaxPutU16(d.data() + 2, (uint16_t)len);
    if (len >= 6)
        QaxPutU16(d.data() + 4, word);
    if (len >= 8)
        QaxPutU16(d.data() + 6, srcPort);
    if (len >= 10)
        QaxPutU16(d.data() + 8, destPort);
    // Comes last so that the checksum is computed over the finished fields.
    QaxHeaderSetChecksum(d.data(), (unsigned long)len);
    return d;
}

// A plain UDP socket for the test's side of the wire.
class RawSock {
public:
    RawSock(const char* ip, uint16_t port = 0)
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = Addr(ip, port);
        // Failure is only recorded, so a test should check Ok before relying on the socket.
        m_ok = m_fd >= 0 && bind(m_fd, (sockaddr*)&a, sizeof(a)) == 0;
        // Limits each recvfrom to 100 ms so that Recv can look at its deadline again.
        timeval tv{0, 100000};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
        socklen_t len = sizeof(m_addr);
        // With port 0 the system picks a free port at bind; this reads back the one a test should
        // send to.
        getsockname(m_fd, (sockaddr*)&m_addr, &len);
    }
    ~RawSock() { Close(); }
    void Close()
    {
        if (m_fd >= 0)
            close(m_fd);
        // Makes a second Close, or the destructor after one, do nothing.
        m_fd = -1;
    }
    bool Ok() const { return m_ok; }
    const sockaddr_in& Address() const { return m_addr; }
    int Send(const std::vector<unsigned char>& d, const sockaddr_in& to)
    {
        return (int)sendto(m_fd, d.data(), d.size(), 0, (const sockaddr*)&to, sizeof(to));
    }
    // One datagram within ms, or an empty vector.
    std::vector<unsigned char> Recv(int ms, sockaddr_in* from = nullptr)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // recvfrom cuts off anything beyond 2048 bytes.
        unsigned char buf[2048];
        // Tries at least once, even for 0 ms, and may overrun by one socket timeout: 250 ms of
        // silence ends after about 300.
        do {
            sockaddr_in f;
            socklen_t len = sizeof(f);
            ssize_t n = recvfrom(m_fd, buf, sizeof(buf), 0, (sockaddr*)&f, &len);
            if (n >= 0) {
                // from is written only on arrival, which tells a zero-length datagram from a
                // timeout, as both return an empty vector.
                if (from)
                    *from = f;
                return std::vector<unsigned char>(buf, buf + n);
            }
        } while (std::chrono::steady_clock::now() < end);
        return {};
    }

private:
    int m_fd = -1;
    bool m_ok = false;
    sockaddr_in m_addr{};
};

} // namespace peertest
