// Throughput of the ordered stream between two engine processes on loopback
// aliases, next to a TCP connection between the same two processes, with the
// CPU time both processes spent per megabyte. Bounded in bytes and time.
//
//   bench_utcp_stream [megabytes]      (default 2)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CQMsg.h"
#include "CUTCP.h"
#include "QSA.h"
#include "QSASocketTable.h"
#include "QSAStream.h"

extern char** environ;

namespace {

const char* kIpA = "127.66.8.1";
const char* kIpB = "127.66.8.2";
const uint16_t kStreamPort = 6100;
const uint16_t kTcpPort = 46180;
const int kLimitSec = 180;

double CpuSeconds()
{
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return (double)ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + (double)ru.ru_stime.tv_sec +
           ru.ru_stime.tv_usec / 1e6;
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

uint32_t Ip(const char* s)
{
    in_addr a{};
    inet_pton(AF_INET, s, &a);
    return a.s_addr;
}

// Receives events of the stream sockets.
class CEvents : public QaxNet::CQMsg {
public:
    ~CEvents() override { UnRegMsgMap(); }
    void OnMessage(unsigned msg, long, long lParam) override
    {
        if (msg != 883)
            return;
        int ev = (int)(lParam & 0xFFFF);
        if (ev == 16)
            connected = 1;
        if (ev == 8)
            accepted = 1;
        if (ev == 32)
            closed = 1;
    }
    std::atomic<int> connected{0}, accepted{0}, closed{0};
};

// Child: engine B. Accepts one stream, reads `bytes`, prints "DONE <cpu>",
// then the same over TCP.
int Child(size_t bytes)
{
    if (QSA::QSAStartup(1, 8091, nullptr, 0, kIpB) != 0)
        return 1;
    CEvents ev;
    long ls = QaxNet::QSACreateSocket(1);
    QSA::QSAInstallQHandle(ls, ev.GetMsgHandle());
    if (QSA::QSABind(ls, kStreamPort) != 0 || QSA::QSAListen(ls, 1) != 0)
        return 1;
    int tl = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(tl, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in ta{};
    ta.sin_family = AF_INET;
    ta.sin_port = htons(kTcpPort);
    ta.sin_addr.s_addr = Ip(kIpB);
    if (bind(tl, (sockaddr*)&ta, sizeof(ta)) != 0 || listen(tl, 1) != 0)
        return 1;
    printf("READY\n");
    fflush(stdout);

    std::vector<char> buf(65536);
    double end = Now() + kLimitSec;
    long s = -1;
    size_t got = 0;
    double cpu0 = CpuSeconds();
    while (got < bytes && Now() < end) {
        if (s < 0) {
            s = QSA::QSAAccept(ls);
            if (s >= 0)
                QSA::QSASetSocketOpt(s, 3, 1000000000);
        }
        int n = s >= 0 ? QSA::QSAReceive(s, buf.data(), (int)buf.size()) : -1;
        if (n > 0)
            got += (size_t)n;
        else
            usleep(1000);
    }
    printf("DONE %zu %.3f\n", got, CpuSeconds() - cpu0);
    fflush(stdout);

    int c = accept(tl, nullptr, nullptr);
    cpu0 = CpuSeconds();
    got = 0;
    while (c >= 0 && got < bytes) {
        ssize_t n = recv(c, buf.data(), buf.size(), 0);
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    printf("DONE %zu %.3f\n", got, CpuSeconds() - cpu0);
    fflush(stdout);
    if (c >= 0)
        close(c);
    close(tl);
    char x;
    while (read(0, &x, 1) > 0) {
    }
    QSA::QSACleanup();
    return 0;
}

struct stChild {
    pid_t pid = -1;
    int in = -1, out = -1;
    std::string buf;
    std::string Line(double timeout)
    {
        double end = Now() + timeout;
        for (;;) {
            size_t nl = buf.find('\n');
            if (nl != std::string::npos) {
                std::string l = buf.substr(0, nl);
                buf.erase(0, nl + 1);
                return l;
            }
            double left = end - Now();
            if (left <= 0)
                return "";
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, (int)(left * 1000) + 1) <= 0)
                continue;
            char t[512];
            ssize_t n = read(out, t, sizeof(t));
            if (n <= 0)
                return "";
            buf.append(t, (size_t)n);
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && strcmp(argv[1], "--child") == 0)
        return Child(strtoull(argv[2], nullptr, 10));
    size_t mb = argc >= 2 ? strtoull(argv[1], nullptr, 10) : 2;
    if (mb < 1)
        mb = 1;
    size_t bytes = mb << 20;

    stChild ch;
    int pin[2], pout[2];
    if (pipe(pin) != 0 || pipe(pout) != 0)
        return 1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pin[0], 0);
    posix_spawn_file_actions_adddup2(&fa, pout[1], 1);
    posix_spawn_file_actions_addclose(&fa, pin[1]);
    posix_spawn_file_actions_addclose(&fa, pout[0]);
    std::string self = "/proc/self/exe", bytesArg = std::to_string(bytes);
    char* args[] = {argv[0], (char*)"--child", (char*)bytesArg.c_str(), nullptr};
    if (posix_spawn(&ch.pid, self.c_str(), &fa, nullptr, args, environ) != 0)
        return 1;
    close(pin[0]);
    close(pout[1]);
    ch.in = pin[1];
    ch.out = pout[0];
    if (ch.Line(20) != "READY") {
        fprintf(stderr, "engine B did not start\n");
        return 1;
    }

    // Ordered stream.
    if (QSA::QSAStartup(1, 8091, nullptr, 0, kIpA) != 0)
        return 1;
    CEvents ev;
    long s = QaxNet::QSACreateSocket(1);
    QSA::QSAInstallQHandle(s, ev.GetMsgHandle());
    QSA::QSABind(s, 0);
    QaxAddr to{Ip(kIpB), 8091, kStreamPort};
    if (QSA::QSAConnect(s, to, 15) != 0)
        return 1;
    double end = Now() + 20;
    while (!ev.connected && Now() < end)
        usleep(1000);
    if (!ev.connected) {
        fprintf(stderr, "stream did not connect\n");
        return 1;
    }
    QSA::QSASetSocketOpt(s, 3, 1000000000); // no speed limit of its own
    std::vector<char> data(65536);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (char)(i * 131 + 7);
    double cpu0 = CpuSeconds(), t0 = Now();
    size_t sent = 0;
    end = t0 + kLimitSec;
    while (sent < bytes && Now() < end) {
        size_t k = std::min(data.size(), bytes - sent);
        int n = QSA::QSASend(s, data.data(), (int)k);
        if (n > 0)
            sent += (size_t)n;
        else
            usleep(1000);
    }
    std::string done = ch.Line(kLimitSec);
    double uSecs = Now() - t0, uCpuA = CpuSeconds() - cpu0;
    size_t uGot = 0;
    double uCpuB = 0;
    sscanf(done.c_str(), "DONE %zu %lf", &uGot, &uCpuB);
    QSA::QSACloseSocket(s);

    // TCP between the same two processes.
    int t = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in ta{};
    ta.sin_family = AF_INET;
    ta.sin_port = htons(kTcpPort);
    ta.sin_addr.s_addr = Ip(kIpB);
    sockaddr_in la{};
    la.sin_family = AF_INET;
    la.sin_addr.s_addr = Ip(kIpA);
    bind(t, (sockaddr*)&la, sizeof(la));
    if (connect(t, (sockaddr*)&ta, sizeof(ta)) != 0)
        return 1;
    cpu0 = CpuSeconds();
    t0 = Now();
    sent = 0;
    while (sent < bytes) {
        ssize_t n = send(t, data.data(), std::min(data.size(), bytes - sent), 0);
        if (n <= 0)
            break;
        sent += (size_t)n;
    }
    done = ch.Line(60);
    double tSecs = Now() - t0, tCpuA = CpuSeconds() - cpu0;
    size_t tGot = 0;
    double tCpuB = 0;
    sscanf(done.c_str(), "DONE %zu %lf", &tGot, &tCpuB);
    close(t);

    double mbs = (double)bytes / 1048576.0;
    double uRate = uGot / 1048576.0 / uSecs, tRate = tGot / 1048576.0 / tSecs;
    printf("ordered stream: %zu of %zu bytes in %.2f s = %.3f MB/s, CPU %.3f s per MB (sender %.3f s, receiver %.3f s)\n",
           uGot, bytes, uSecs, uRate, (uCpuA + uCpuB) / mbs, uCpuA, uCpuB);
    printf("tcp:            %zu of %zu bytes in %.3f s = %.1f MB/s, CPU %.4f s per MB (sender %.3f s, receiver %.3f s)\n",
           tGot, bytes, tSecs, tRate, (tCpuA + tCpuB) / mbs, tCpuA, tCpuB);
    printf("ratio stream/tcp: %.5f\n", tRate > 0 ? uRate / tRate : 0.0);

    close(ch.in);
    int st;
    waitpid(ch.pid, &st, 0);
    QSA::QSACleanup();
    return 0;
}
