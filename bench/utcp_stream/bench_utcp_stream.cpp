// Throughput of the ordered stream between two engine processes on loopback
// aliases, next to a TCP connection between the same two processes, with the
// CPU time both processes spent per megabyte. Both sides wait on the
// stream's own events (written, readable, accepted, connected) rather than
// polling, so the CPU figures are the engine's; each transfer runs for a
// set time, long enough to time (TCP moves far more bytes in its time).
//
//   bench_utcp_stream [STREAM_SECONDS] [TCP_SECONDS]     (default 20 s, 2 s)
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
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "CQMsg.h"
#include "CUTCP.h"
#include "QSA.h"
#include "QSASocketTable.h"
#include "QSAStream.h"

extern char** environ;

namespace {

// Each engine has its own address, which lets both start on port 8091 of the same machine.
const char* kIpA = "127.66.8.1";
const char* kIpB = "127.66.8.2";
const uint16_t kStreamPort = 6100;
const uint16_t kTcpPort = 46180;
const int kLimitSec = 300;
// The longest wait for an event before trying again anyway; such waits are
// counted and printed, so a missing event shows.
const int kEventWaitMs = 100;

// User plus system time of the whole process, engine threads included. Callers subtract two
// readings to get the cost of one transfer.
double CpuSeconds()
{
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return (double)ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + (double)ru.ru_stime.tv_sec +
           ru.ru_stime.tv_usec / 1e6;
}

// The steady clock does not jump when the system time is set, so deadlines and durations taken
// from it hold.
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

// The stream sockets' events, counted; a caller waits for the next one of
// a kind.
class CEvents : public QaxNet::CQMsg {
public:
    ~CEvents() override { UnRegMsgMap(); }
    void OnMessage(unsigned msg, long, long lParam) override
    {
        if (msg != QSA_MSG_SOCKET)
            return;
        // The low 16 bits are a mask, so one message can report several events: 0x5 raises the
        // counts for bits 0 and 2. Bits above 5 are not counted.
        int ev = (int)(lParam & 0xFFFF);
        std::lock_guard<std::mutex> g(m_lock);
        for (int bit = 0; bit < 6; ++bit)
            if (ev & (1 << bit))
                ++m_count[bit];
        m_cv.notify_all();
    }
    // Waits until an event of kind (a QSA_FD_* bit) comes after seen (the
    // count the caller saw last); false after ms without one.
    bool Wait(int kind, uint64_t* seen, int ms)
    {
        // kind must have exactly one of the lowest six bits set, as the bit position is the index
        // into m_count: kind 4 gives index 2. For 0 the result of the builtin is undefined.
        int bit = __builtin_ctz((unsigned)kind);
        std::unique_lock<std::mutex> g(m_lock);
        // Comparing counts instead of waiting for a fresh signal catches an event that came
        // between the caller's failed attempt and this call: with seen 3 and the count already 4,
        // it returns at once. Several events collapse into one wake-up, as seen then jumps to the
        // current count, so callers must retry their operation rather than assume one event per
        // item.
        bool got = m_cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return m_count[bit] > *seen; });
        *seen = m_count[bit];
        if (!got)
            ++m_nTimeouts;
        return got;
    }
    uint64_t Count(int kind)
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_count[__builtin_ctz((unsigned)kind)];
    }
    uint64_t Timeouts()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_nTimeouts;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    // One counter per event bit, guarded by m_lock. The counts only grow, which is what lets
    // callers compare them with an older value.
    uint64_t m_count[6] = {};
    uint64_t m_nTimeouts = 0;
};

// A line from stdin if one is complete, without waiting.
bool StdinLine(std::string& buf, std::string* line)
{
    pollfd p{0, POLLIN, 0};
    // A timeout of 0 makes this a mere check, so the receive loop in Child is not held up while
    // the parent is still sending.
    if (poll(&p, 1, 0) > 0) {
        char t[256];
        ssize_t n = read(0, t, sizeof(t));
        if (n > 0)
            buf.append(t, (size_t)n);
    }
    // An incomplete line stays in buf for a later call: "END 12" followed by "34\n" comes out
    // once, as "END 1234".
    size_t nl = buf.find('\n');
    if (nl == std::string::npos)
        return false;
    *line = buf.substr(0, nl);
    buf.erase(0, nl + 1);
    return true;
}

// Child: engine B. Accepts one stream and reads until it has the byte count
// the parent sends on stdin ("END n"), then one TCP connection to its end;
// prints "DONE bytes cpu event-waits-timed-out" after each.
int Child()
{
    if (QSA::QSAStartup(1, 8091, nullptr, 0, kIpB) != 0)
        return 1;
    CEvents ev;
    long ls = QaxNet::QSACreateSocket(1);
    // Installed before the socket listens, so the handler is in place for the first connection.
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
    // Both listeners are open by now. The parent connects only after this line, so neither of its
    // connections can come too early. The flush is needed because stdout is a pipe here and would
    // otherwise hold the text back.
    printf("READY\n");
    fflush(stdout);

    std::vector<char> buf(1 << 20);
    double end = Now() + kLimitSec;
    long s = -1;
    uint64_t seenAccept = 0, seenRead = 0;
    while (s < 0 && Now() < end) {
        // Accept is tried before each wait, so a connection that is already there is taken without
        // depending on an event.
        s = QSA::QSAAccept(ls);
        if (s < 0)
            ev.Wait(QSA_FD_ACCEPT, &seenAccept, kEventWaitMs);
    }
    if (s >= 0) {
        QSA::QSAInstallQHandle(s, ev.GetMsgHandle());
        QSA::QSASetSocketOpt(s, 3, 1000000000);
    }
    size_t got = 0;
    long long want = -1;
    std::string in, line;
    // Read after the accept, so the time spent waiting for the connection is not charged to the
    // transfer.
    double cpu0 = CpuSeconds();
    uint64_t timeouts0 = ev.Timeouts();
    // want stays -1 until the parent's END line arrives, because the sender does not know its
    // total until its time is up. Until then the loop reads whatever comes; afterwards it stops
    // once got reaches want. The deadline set before the accept covers this loop too, so a lost
    // byte cannot hang the child.
    while (s >= 0 && (want < 0 || (long long)got < want) && Now() < end) {
        if (want < 0 && StdinLine(in, &line))
            sscanf(line.c_str(), "END %lld", &want);
        int n = QSA::QSAReceive(s, buf.data(), (int)buf.size());
        if (n > 0)
            got += (size_t)n;
        else
            ev.Wait(QSA_FD_READ, &seenRead, kEventWaitMs);
    }
    printf("DONE %zu %.3f %llu\n", got, CpuSeconds() - cpu0, (unsigned long long)(ev.Timeouts() - timeouts0));
    fflush(stdout);

    // Blocks until the parent opens its TCP connection, which it does after it has read the first
    // DONE line.
    int c = accept(tl, nullptr, nullptr);
    cpu0 = CpuSeconds();
    got = 0;
    // TCP needs no END line: recv returns 0 once the sender has closed and all its data has been
    // read. If accept failed, the loop is skipped and a DONE with 0 bytes still goes out, so the
    // parent is not left waiting for it.
    while (c >= 0) {
        ssize_t n = recv(c, buf.data(), buf.size(), 0);
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    printf("DONE %zu %.3f 0\n", got, CpuSeconds() - cpu0);
    fflush(stdout);
    if (c >= 0)
        close(c);
    close(tl);
    char x;
    // Keeps the process and its engine up until the parent closes its end of stdin.
    while (read(0, &x, 1) > 0) {
    }
    QSA::QSACleanup();
    return 0;
}

struct stChild {
    pid_t pid = -1;
    int in = -1, out = -1;
    std::string buf;
    // Returns the next line without its newline, or "" on timeout or when the child's output has
    // ended. Bytes past the newline stay in buf for the next call.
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
            // Adding 1 rounds up: with 0.4 ms left the cast gives 0, and poll would return at once
            // and spin until the deadline. A timeout or an interrupted poll goes back to the
            // deadline check above.
            if (poll(&p, 1, (int)(left * 1000) + 1) <= 0)
                continue;
            char t[512];
            ssize_t n = read(out, t, sizeof(t));
            if (n <= 0)
                return "";
            buf.append(t, (size_t)n);
        }
    }
    void Say(const std::string& l)
    {
        std::string s = l + "\n";
        if (write(in, s.data(), s.size()) != (ssize_t)s.size())
            fprintf(stderr, "engine B did not take a line\n");
    }
};

// One measured transfer: A is the sending parent, B the receiving child. got is the count the
// receiver reported, so rates rest on bytes delivered, not bytes handed to a socket.
struct stTransfer {
    size_t got = 0;
    double seconds = 0, cpuA = 0, cpuB = 0;
    unsigned long long waitsA = 0, waitsB = 0;
};

void Print(const char* what, const stTransfer& t)
{
    double mb = t.got / 1048576.0;
    // For example, 10485760 bytes in 2 s with 0.3 s and 0.2 s of CPU print as 5 MB/s and 0.05 s
    // per MB. Zero time or zero bytes print as 0 instead of dividing by zero.
    printf("%-15s %10zu bytes in %6.2f s = %9.3f MB/s, CPU %.4f s per MB (sender %.3f s, receiver %.3f s)", what,
           t.got, t.seconds, t.seconds > 0 ? mb / t.seconds : 0, mb > 0 ? (t.cpuA + t.cpuB) / mb : 0, t.cpuA, t.cpuB);
    if (t.waitsA || t.waitsB)
        printf("; event waits that ran out: sender %llu, receiver %llu", t.waitsA, t.waitsB);
    printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    // The parent starts this same program again with --child, so both ends come from one binary.
    if (argc >= 2 && strcmp(argv[1], "--child") == 0)
        return Child();
    setvbuf(stdout, nullptr, _IOLBF, 0);
    double streamSec = argc >= 2 ? atof(argv[1]) : 20;
    double tcpSec = argc >= 3 ? atof(argv[2]) : 2;
    // atof gives 0 for text that is not a number, so such an argument falls back to the default as
    // well.
    if (streamSec <= 0 || streamSec > 120)
        streamSec = 20;
    if (tcpSec <= 0 || tcpSec > 60)
        tcpSec = 2;

    stChild ch;
    int pin[2], pout[2];
    if (pipe(pin) != 0 || pipe(pout) != 0)
        return 1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pin[0], 0);
    posix_spawn_file_actions_adddup2(&fa, pout[1], 1);
    // The child must not keep the parent's ends. With its own copy of pin[1] open, its final read
    // on stdin would never see the end.
    posix_spawn_file_actions_addclose(&fa, pin[1]);
    posix_spawn_file_actions_addclose(&fa, pout[0]);
    std::string self = "/proc/self/exe";
    char* args[] = {argv[0], (char*)"--child", nullptr};
    if (posix_spawn(&ch.pid, self.c_str(), &fa, nullptr, args, environ) != 0)
        return 1;
    // The parent drops the child's ends, so that if the child dies, Line sees the end of its
    // output and returns "" before the timeout.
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
    // Installed before the connect, so the connect event that the loop below counts has somewhere
    // to go.
    QSA::QSAInstallQHandle(s, ev.GetMsgHandle());
    QSA::QSABind(s, 0);
    QaxAddr to{Ip(kIpB), 8091, kStreamPort};
    if (QSA::QSAConnect(s, to, 15) != 0)
        return 1;
    uint64_t seen = 0;
    double end = Now() + 20;
    // Each wait lasts at most 100 ms, and the loop goes on until the count shows a connect or 20 s
    // have passed.
    while (ev.Count(QSA_FD_CONNECT) == 0 && Now() < end)
        ev.Wait(QSA_FD_CONNECT, &seen, kEventWaitMs);
    if (ev.Count(QSA_FD_CONNECT) == 0) {
        fprintf(stderr, "stream did not connect\n");
        return 1;
    }
    QSA::QSASetSocketOpt(s, 3, 1000000000); // no speed limit of its own
    std::vector<char> data(65536);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (char)(i * 131 + 7);
    // Starting from the current count means write events from the connection phase do not end the
    // first wait early.
    uint64_t timeouts0 = ev.Timeouts(), seenWrite = ev.Count(QSA_FD_WRITE);
    double cpu0 = CpuSeconds(), t0 = Now();
    size_t sent = 0;
    while (Now() - t0 < streamSec) {
        int n = QSA::QSASend(s, data.data(), (int)data.size());
        // A call may take less than the whole buffer, and the next one starts at the front of data
        // again. That is fine because the receiver counts bytes and does not compare them; sent
        // must therefore add up exactly what was taken.
        if (n > 0)
            sent += (size_t)n;
        else
            ev.Wait(QSA_FD_WRITE, &seenWrite, kEventWaitMs);
    }
    ch.Say("END " + std::to_string(sent));
    // The time below is read after the receiver confirms, so it includes draining what was still
    // queued when sending stopped.
    std::string done = ch.Line(kLimitSec);
    stTransfer u;
    u.seconds = Now() - t0;
    u.cpuA = CpuSeconds() - cpu0;
    u.waitsA = ev.Timeouts() - timeouts0;
    // If no DONE line came, nothing is parsed and the fields keep their zeros, which Print and the
    // ratio can handle.
    sscanf(done.c_str(), "DONE %zu %lf %llu", &u.got, &u.cpuB, &u.waitsB);
    QSA::QSACloseSocket(s);

    // TCP between the same two processes, ended by its close.
    int t = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in ta{};
    ta.sin_family = AF_INET;
    ta.sin_port = htons(kTcpPort);
    ta.sin_addr.s_addr = Ip(kIpB);
    sockaddr_in la{};
    la.sin_family = AF_INET;
    la.sin_addr.s_addr = Ip(kIpA);
    // Binding the source to engine A's address, with a port chosen by the system, makes TCP run
    // between the same two addresses as the stream.
    bind(t, (sockaddr*)&la, sizeof(la));
    if (connect(t, (sockaddr*)&ta, sizeof(ta)) != 0)
        return 1;
    cpu0 = CpuSeconds();
    t0 = Now();
    // send blocks while the buffers are full, so no event wait is needed. Its byte counts are
    // dropped, as the receiver's total is used.
    while (Now() - t0 < tcpSec) {
        ssize_t n = send(t, data.data(), data.size(), 0);
        if (n <= 0)
            break;
    }
    // The close is the end mark the child's recv loop waits for, so it has to come before waiting
    // for the DONE line.
    close(t);
    done = ch.Line(60);
    stTransfer c;
    c.seconds = Now() - t0;
    c.cpuA = CpuSeconds() - cpu0;
    sscanf(done.c_str(), "DONE %zu %lf", &c.got, &c.cpuB);

    printf("ordered stream and TCP between two engine processes on loopback aliases, each for a set time:\n");
    Print("ordered stream:", u);
    Print("tcp:", c);
    double uRate = u.seconds > 0 ? u.got / u.seconds : 0, cRate = c.seconds > 0 ? c.got / c.seconds : 0;
    printf("ratio stream/tcp: throughput %.5f\n", cRate > 0 ? uRate / cRate : 0.0);

    // Ends the child's last read loop. It must come before waitpid, or both processes would wait
    // for each other.
    close(ch.in);
    int st;
    waitpid(ch.pid, &st, 0);
    QSA::QSACleanup();
    return 0;
}
