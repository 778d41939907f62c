// Datagrams per second through the UDP peer: one instance queues timed
// datagrams (its send thread puts them on the wire), the other receives them
// on its receive thread and dispatches them on its processing thread to a
// piece-exchange child. Loopback aliases only; bounded in count and time.
#include <arpa/inet.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "QaxHeader.h"
#include "QaxNetPeer.h"
#include "QaxThread.h"

using namespace QaxNet;

namespace {

class Counter : public CPeerUMTPChild {
public:
    void RudpRecv(const sockaddr_in&, const char*, int len, CQaxPeerSocket*) override
    {
        ++count;
        bytes += (uint64_t)len;
    }
    void OnSecond() override {}
    void Close(int) override {}
    int IsClose() override { return 0; }
    int IsConnecting(const sockaddr_in&, uint16_t) override { return 1; }
    void CanNotSendToDestPort(const sockaddr_in&, uint32_t) override {}
    std::atomic<uint64_t> count{0}, bytes{0};
};

double CpuSeconds()
{
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return (double)ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + (double)ru.ru_stime.tv_sec +
           ru.ru_stime.tv_usec / 1e6;
}

void Run(QaxNetPeer& tx, QaxNetPeer& rx, Counter* sink, int size, uint64_t total)
{
    std::vector<unsigned char> d((size_t)size, 0x5a);
    QaxPutU16(d.data() + 2, (uint16_t)size);
    QaxPutU16(d.data() + 4, QAX_PROTO_UDT);
    QaxPutU16(d.data() + 6, 7);
    QaxPutU16(d.data() + 8, 9);
    QaxHeaderSetChecksum(d.data(), (unsigned long)size);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = inet_addr("127.5.40.3");
    to.sin_port = htons(8091);
    CQaxPeerSocket* s = tx.GetLocalSocket(0);

    uint64_t startCount = sink->count.load();
    double cpu0 = CpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    auto limit = t0 + std::chrono::seconds(20);
    uint64_t queued = 0;
    while (queued < total && std::chrono::steady_clock::now() < limit) {
        if (tx.SendToTime(s, (const char*)d.data(), size, to, GetTimeUS() + 1))
            ++queued;
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200)); // queue full: let the send thread drain
        // Stay within what the receiver's queue can absorb.
        while (queued - (sink->count.load() - startCount) > 1500 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (sink->count.load() - startCount < queued && std::chrono::steady_clock::now() < settle)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu = CpuSeconds() - cpu0;
    uint64_t got = sink->count.load() - startCount;
    printf("peer datagrams %4d B: queued %llu, delivered %llu in %.2f s: %.0f datagrams/s, %.1f MB/s, "
           "CPU %.2f s (%.1f us per datagram)\n",
           size, (unsigned long long)queued, (unsigned long long)got, secs, got / secs, got * (double)size / secs / 1e6,
           cpu, got ? cpu * 1e6 / got : 0.0);
    (void)rx;
}

} // namespace

int main()
{
    QaxNetPeer a, b;
    if (a.Init(8091, "127.5.40.2") != 1 || b.Init(8091, "127.5.40.3") != 1 || a.GetLocalSocketCount() < 1) {
        fprintf(stderr, "peers did not start\n");
        return 1;
    }
    Counter* sink = new Counter();
    b.AddChildUMTP(9, sink);
    Counter* senderSide = new Counter(); // the send thread asks the source port's child before sending
    a.AddChildUMTP(7, senderSide);
    Run(a, b, sink, 100, 200000);
    Run(a, b, sink, 1420, 200000);
    return 0;
}
