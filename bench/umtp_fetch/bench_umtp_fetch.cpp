// Time to fetch a 5 MB digest-named buffer over the piece exchange from one
// holder and from three holders, each engine in its own process on a
// loopback alias (127.7.250.x), against the same bytes over one plain TCP
// connection on loopback. Prints MB/s and the ratios; no pass/fail.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CQaxMd5.h"
#include "CUMTP.h"
#include "QSA.h"
#include "QSASocketTable.h"
#include "QaxThread.h"
#include "UAsyncSocket.h"

using namespace QaxNet;

namespace {

// 5242880 is 5 x 1048576, so the rate formulas below, which divide by 1048576, work with exactly 5
// MB.
const int kSize = 5242880;
const unsigned short kEnginePort = 8091, kHoldPort = 7000, kFetchPort = 7001;

// main fills the buffer and its digest before the first fork of a holder or fetcher. The children
// work from inherited copies, so a later change in the parent would not reach them.
std::vector<unsigned char> g_data;
unsigned char g_md5[16];

std::string Ip(int x)
{
    return "127.7.250." + std::to_string(x);
}

uint32_t Addr(const std::string& s)
{
    in_addr a;
    inet_pton(AF_INET, s.c_str(), &a);
    return a.s_addr;
}

class CSock : public CUAsyncSocket {
public:
    // Runs while the object is still a complete CSock. Once the base destructor starts, done is
    // gone and OnReceive no longer resolves to the override below.
    ~CSock() override { UnRegMsgMap(); }
    void OnReceive(int err) override
    {
        if (err == 0 || err == 255)
            done = err == 0 ? 1 : 2;
    }
    // 0 while no final result has come, 1 after err 0, 2 after err 255; other codes leave it
    // alone. Fetch stops waiting on either value but takes a time only for 1.
    std::atomic<int> done{0};
};

bool Start(const std::string& local)
{
    if (QSA::QSAStartup(1, kEnginePort, nullptr, 0, local.c_str()) != 0)
        return false;
    // Port 8002 at address 1 is where main starts the QIRO_ADDRD process, so that process must be
    // up before any engine gets here.
    QaxAddr server{Addr(Ip(1)), 8002, 0};
    return QSA::QSAGetOutIP(server, 10, 0) == 1;
}

// Child: serve the buffer until the pipe closes.
void Hold(int x, int rfd)
{
    if (Start(Ip(x))) {
        CSock s;
        if (s.Create(kHoldPort, QSA_UMTP, 0xFF)) {
            s.BindMD5((char*)g_md5, 1);
            CUMTP* e = dynamic_cast<CUMTP*>((CQSATransport*)QSAGetSocket(s.GetSocketId(), QSA_UMTP));
            BufBlock& b = e->GetBufBlock();
            b.SetBuf(nullptr, kSize);
            // Piece i is taken from offset i * UMTP_PICE_SIZE, while its length comes from
            // GetPiceLen, so a shorter last piece does not read past the end of g_data.
            for (int i = 0; i < b.GetBufMapSize(); i++) {
                int adv;
                b.SetPice(i, &g_data[(size_t)i * UMTP_PICE_SIZE], b.GetPiceLen(i), &adv, 0, 0);
            }
            e->IsOK();
            char c;
            // Nothing is ever written to this pipe. The read blocks until the last write end is
            // closed and then returns 0, which keeps s alive and serving for the whole fetch.
            while (read(rfd, &c, 1) > 0) {
            }
        }
    }
    // The socket object went out of scope with the block above, so it is destroyed before the
    // engine is shut down.
    QSA::QSACleanup();
}

// Child: fetch from the holders; writes the milliseconds taken (or -1).
void Fetch(int x, const std::vector<int>& holders, int wfd)
{
    long ms = -1;
    if (Start(Ip(x))) {
        CSock s;
        if (s.Create(kFetchPort, QSA_UMTP, 0xFF)) {
            s.BindMD5((char*)g_md5, 1);
            s.SetGetLevel(1);
            // The clock starts after engine start and socket setup, so the figure covers
            // connecting and transfer but not startup.
            uint64_t t0 = GetTimeMS();
            for (int h : holders) {
                QaxAddr a{Addr(Ip(h)), kEnginePort, kHoldPort};
                s.Connect(a, 10);
            }
            // Polling every 5 ms can add about that much to the result. After 180000 ms (three
            // minutes) the loop gives up and ms stays -1.
            while (!s.done.load() && GetTimeMS() - t0 < 180000)
                QaxSleep(5);
            if (s.done.load() == 1)
                ms = (long)(GetTimeMS() - t0);
        }
    }
    if (write(wfd, &ms, sizeof(ms)) != sizeof(ms))
        ms = -1;
    QSA::QSACleanup();
}

double UmtpRun(const std::vector<int>& holders, int fetcher)
{
    int hp[2];
    if (pipe(hp) != 0)
        return -1;
    std::vector<pid_t> kids;
    for (int h : holders) {
        pid_t p = fork();
        if (p == 0) {
            // A holder that kept its own copy of the write end would hold the pipe open itself,
            // and the read loop in Hold would never see the end.
            close(hp[1]);
            Hold(h, hp[0]);
            _exit(0);
        }
        kids.push_back(p);
    }
    close(hp[0]);
    QaxSleep(1500); // holders lay out their buffers
    int fp[2];
    if (pipe(fp) != 0)
        return -1;
    pid_t f = fork();
    if (f == 0) {
        close(hp[1]);
        close(fp[0]);
        Fetch(fetcher, holders, fp[1]);
        _exit(0);
    }
    // With the parent's copy closed, a fetcher that dies without writing makes the read below
    // return 0 instead of blocking, and the run counts as failed.
    close(fp[1]);
    long ms = -1;
    if (read(fp[0], &ms, sizeof(ms)) != sizeof(ms))
        ms = -1;
    close(fp[0]);
    waitpid(f, nullptr, 0);
    // Closing the last write end is what releases the holders, so it has to come after the fetch
    // is over and before the waits below, which would otherwise block forever.
    close(hp[1]);
    for (pid_t p : kids)
        waitpid(p, nullptr, 0);
    // For example, 2500 ms gives 5 / 2.5 = 2 MB/s. A time of 0 or -1 gives -1, which main treats
    // as no result.
    return ms > 0 ? (kSize / 1048576.0) / (ms / 1000.0) : -1;
}

double TcpRun()
{
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = Addr(Ip(6));
    if (bind(ls, (sockaddr*)&a, sizeof(a)) != 0 || listen(ls, 1) != 0)
        return -1;
    socklen_t al = sizeof(a);
    // The port was left at 0, so bind picked a free one. This writes it back into a, which the
    // client side then connects to.
    getsockname(ls, (sockaddr*)&a, &al);
    std::thread server([&] {
        int c = accept(ls, nullptr, nullptr);
        size_t off = 0;
        while (off < g_data.size()) {
            ssize_t n = send(c, &g_data[off], g_data.size() - off, 0);
            if (n <= 0)
                break;
            off += (size_t)n;
        }
        close(c);
    });
    uint64_t t0 = GetTimeUS();
    int c = socket(AF_INET, SOCK_STREAM, 0);
    connect(c, (sockaddr*)&a, sizeof(a));
    std::vector<unsigned char> buf(65536);
    size_t got = 0;
    for (;;) {
        ssize_t n = recv(c, buf.data(), buf.size(), 0);
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    uint64_t us = GetTimeUS() - t0;
    close(c);
    server.join();
    close(ls);
    // The loop above also ends on an error, so a rate is given only if every byte arrived. For
    // example, 10000 us gives 5 / 0.01 = 500 MB/s.
    return got == g_data.size() ? (kSize / 1048576.0) / (us / 1e6) : -1;
}

} // namespace

int main()
{
    g_data.resize(kSize);
    // The fixed seed gives the same bytes, and so the same digest, on every run.
    std::mt19937 r(42);
    for (auto& c : g_data)
        c = (unsigned char)r();
    CQaxMd5 m;
    m.Init();
    m.Append(g_data.data(), kSize);
    m.Finish(g_md5);

    pid_t addrd = fork();
    if (addrd == 0) {
        execl(QIRO_ADDRD, QIRO_ADDRD, "--bind", Ip(1).c_str(), "--port", "8002", (char*)nullptr);
        _exit(127);
    }
    QaxSleep(500);
    double one = UmtpRun({2}, 3);
    // Address 3 was the fetcher in the run before and is a holder here. That works because UmtpRun
    // reaps its children before it returns a rate.
    double three = UmtpRun({2, 3, 4}, 5);
    double tcp = TcpRun();
    kill(addrd, SIGTERM);
    waitpid(addrd, nullptr, 0);

    printf("piece exchange, 5 MB, 1 holder : %8.2f MB/s\n", one);
    printf("piece exchange, 5 MB, 3 holders: %8.2f MB/s\n", three);
    printf("plain TCP,      5 MB, loopback : %8.2f MB/s\n", tcp);
    if (one > 0 && three > 0 && tcp > 0)
        printf("ratio TCP / 1 holder: %.1f   TCP / 3 holders: %.1f   3 holders / 1 holder: %.2f\n", tcp / one,
               tcp / three, three / one);
    printf("rate limits in force (127.7.x counts as wide-area): 10,000,000 bit/s per serving socket,\n"
           "  256,000 bytes/s average per wide-area connection, at most 40 pieces and 1.2 s per request,\n"
           "  request batches of at most the connection window (20 for a complete holder).\n");
    return 0;
}
