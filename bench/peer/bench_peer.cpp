// UDP peer figures, each printed with what it measures (loopback aliases
// 127.19.40.x only; every loop is bounded in count and time):
// - idle: CPU used by a started engine with nothing to send, as a share of
//   one core over 10 s;
// - timed-send lateness: datagrams queued for a time 1-30 ms ahead, spaced
//   out, received by a plain socket; lateness = receive time - due time
//   (loopback and the receiver's wake-up included, as they were before);
// - datagram throughput: one peer queues timed datagrams, its send thread
//   puts them on the wire, the other peer receives and dispatches them to a
//   piece-exchange child. The sender keeps no more in flight than the
//   receiving socket's buffer holds; the time runs from the first queued
//   datagram to the last delivered one, and datagrams lost are counted.
//   bench_peer [--idle-seconds N]
#include <arpa/inet.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "../support/BenchStats.h"
#include "CQaxPeerSocket.h"
#include "QaxHeader.h"
#include "QaxNetPeer.h"
#include "QaxThread.h"

using namespace QaxNet;

namespace {

const char* kTx = "127.19.40.2";
const char* kRx = "127.19.40.3";
const char* kProbe = "127.19.40.4";
const uint16_t kProbePort = 9019;

class Counter : public CPeerUMTPChild {
public:
    void RudpRecv(const sockaddr_in&, const char*, int len, CQaxPeerSocket*) override
    {
        bytes += (uint64_t)len;
        lastUS = GetTimeUS();
        ++count; // last: a reader that sees the count sees the time
    }
    void OnSecond() override {}
    void Close(int) override {}
    int IsClose() override { return 0; }
    int IsConnecting(const sockaddr_in&, uint16_t) override { return 1; }
    void CanNotSendToDestPort(const sockaddr_in&, uint32_t) override {}
    std::atomic<uint64_t> count{0}, bytes{0}, lastUS{0};
};

double CpuSeconds()
{
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return (double)ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + (double)ru.ru_stime.tv_sec +
           ru.ru_stime.tv_usec / 1e6;
}

sockaddr_in Addr(const char* ip, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr(ip);
    a.sin_port = htons(port);
    return a;
}

// Times the threads of this process went to sleep and were woken, summed.
long WakeUps()
{
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_nvcsw;
}

void Idle(int seconds)
{
    QaxNetPeer peer;
    if (peer.Init(8091, kTx) != 1) {
        fprintf(stderr, "idle: peer did not start\n");
        return;
    }
    QaxSleep(1000); // start-up settles
    long wakes0 = WakeUps();
    double cpu0 = CpuSeconds(), t0 = qbench::NowSec();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double secs = qbench::NowSec() - t0;
    double share = (CpuSeconds() - cpu0) / secs;
    long wakes = WakeUps() - wakes0 - 1; // less this thread's own sleep
    printf("Idle engine: a started peer (one local address, its timers and threads) with nothing to send,\n"
           "process CPU over %d s, and how often its threads woke\n", seconds);
    printf("  CPU                       %8.3f %% of one core   goal < 0.5 %%\n", share * 100);
    printf("  wake-ups                  %8.1f per second (all threads)\n", (double)wakes / secs);
}

void Lateness()
{
    QaxNetPeer peer;
    if (peer.Init(8091, kTx) != 1) {
        fprintf(stderr, "lateness: peer did not start\n");
        return;
    }
    int rx = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = Addr(kProbe, kProbePort);
    if (rx < 0 || bind(rx, (sockaddr*)&to, sizeof(to)) != 0) {
        fprintf(stderr, "lateness: cannot bind %s:%d\n", kProbe, kProbePort);
        if (rx >= 0)
            close(rx);
        return;
    }
    timeval tv{0, 200000};
    setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    const int total = 1500;
    std::vector<double> late;
    int early = 0;
    std::thread receiver([&] {
        char buf[64];
        int quiet = 0;
        while ((int)late.size() + early < total && quiet < 20) {
            ssize_t n = recv(rx, buf, sizeof(buf), 0);
            uint64_t now = GetTimeUS();
            if (n < 8) {
                ++quiet;
                continue;
            }
            quiet = 0;
            uint64_t due;
            memcpy(&due, buf, sizeof(due));
            if (now < due)
                ++early;
            else
                late.push_back((double)(now - due));
        }
    });
    CQaxPeerSocket* s = peer.GetLocalSocket(0);
    std::mt19937 rng(19);
    char d[32] = {};
    for (int i = 0; i < total; ++i) {
        uint64_t due = GetTimeUS() + 1000 + rng() % 29000;
        memcpy(d, &due, sizeof(due));
        peer.SendToTime(s, d, (int)sizeof(d), to, due);
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 2000));
    }
    receiver.join();
    close(rx);
    printf("\nTimed sends: %d datagrams queued 1-30 ms ahead, one every 2-4 ms; lateness = received - due\n",
           total);
    printf("  lateness   median %7.0f  p90 %7.0f  p99 %7.0f  max %7.0f us; received early %d, lost %d\n",
           qbench::Median(late), qbench::Quantile(late, 0.9), qbench::Quantile(late, 0.99), qbench::Max(late), early,
           total - (int)late.size() - early);
}

// Datagrams the receiving socket's buffer holds: the kernel charges each one
// its payload plus bookkeeping (about 1 KB on loopback here); half the buffer
// is the window, which leaves room for the charge to be larger.
int Window(QaxNetPeer& rx, int size)
{
    int buf = 0;
    socklen_t len = sizeof(buf);
    CQaxPeerSocket* s = rx.GetLocalSocket(0);
    if (!s || getsockopt(s->m_hSocket, SOL_SOCKET, SO_RCVBUF, &buf, &len) != 0 || buf <= 0)
        buf = 212992;
    int w = buf / 2 / (size + 1024);
    return w < 4 ? 4 : w;
}

void Throughput(QaxNetPeer& tx, QaxNetPeer& rx, Counter* sink, int size, uint64_t total)
{
    std::vector<unsigned char> d((size_t)size, 0x5a);
    QaxPutU16(d.data() + 2, (uint16_t)size);
    QaxPutU16(d.data() + 4, QAX_PROTO_UDT);
    QaxPutU16(d.data() + 6, 7);
    QaxPutU16(d.data() + 8, 9);
    QaxHeaderSetChecksum(d.data(), (unsigned long)size);
    sockaddr_in to = Addr(kRx, 8091);
    CQaxPeerSocket* s = tx.GetLocalSocket(0);
    const uint64_t window = (uint64_t)Window(rx, size);

    uint64_t start = sink->count.load();
    double cpu0 = CpuSeconds();
    uint64_t t0 = GetTimeUS();
    uint64_t limit = t0 + 20000000;
    uint64_t queued = 0;
    while (queued < total && GetTimeUS() < limit) {
        while (queued - (sink->count.load() - start) >= window && GetTimeUS() < limit)
            std::this_thread::yield();
        if (tx.SendToTime(s, (const char*)d.data(), size, to, GetTimeUS() + 1))
            ++queued;
        else
            std::this_thread::yield(); // send queue full: let the send thread drain it
    }
    // Whatever is still on its way gets a moment; the figure ends at the last
    // delivery, not at the end of this wait.
    uint64_t settle = GetTimeUS() + 2000000;
    while (sink->count.load() - start < queued && GetTimeUS() < settle)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    uint64_t got = sink->count.load() - start;
    double secs = (double)(sink->lastUS.load() - t0) / 1e6;
    double cpu = CpuSeconds() - cpu0;
    printf("  %4d-byte datagrams, window %4llu: %7llu queued, %7llu delivered, %5llu lost in %.2f s: "
           "%7.0f datagrams/s, %6.1f MB/s, CPU %.1f us per datagram\n",
           size, (unsigned long long)window, (unsigned long long)queued, (unsigned long long)got,
           (unsigned long long)(queued - got), secs, secs > 0 ? (double)got / secs : 0.0,
           secs > 0 ? (double)got * size / secs / 1e6 : 0.0, got ? cpu * 1e6 / (double)got : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    int idleSeconds = 10;
    for (int i = 1; i + 1 < argc; ++i)
        if (!strcmp(argv[i], "--idle-seconds"))
            idleSeconds = std::max(1, atoi(argv[++i]));
    Idle(idleSeconds);
    Lateness();

    QaxNetPeer a, b;
    if (a.Init(8091, kTx) != 1 || b.Init(8091, kRx) != 1 || a.GetLocalSocketCount() < 1) {
        fprintf(stderr, "peers did not start\n");
        return 1;
    }
    Counter* sink = new Counter();
    b.AddChildUMTP(9, sink);
    Counter* senderSide = new Counter(); // the send thread asks the source port's child before sending
    a.AddChildUMTP(7, senderSide);
    printf("\nDatagram throughput, peer to peer through send thread, receive thread, queue and dispatch\n"
           "(time from the first datagram queued to the last delivered)\n");
    Throughput(a, b, sink, 100, 200000);
    Throughput(a, b, sink, 1420, 200000);
    return 0;
}
