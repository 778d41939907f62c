// One engine with one ordered stream, driven by the tests over stdin/stdout.
//
//   utcp_node <local-ip> listen <port> <backlog> <mode> [key=value ...]
//   utcp_node <local-ip> connect <remote-ip> <remote-port> <timeout-s> <mode> [key=value ...]
//
// Modes: idle (only events), echo (writes back what it reads), sink (reads
// and hashes; prints SINK <bytes> <hash> when bytes= are in), source (writes
// bytes= seeded bytes, prints SENT <bytes> when all went into the stream).
// Options: bytes=N seed=S lossy=EVERY speed=BPS.
// Output lines: READY <port>, ACCEPT <id>, CONNECTED, SINK, SENT, CLOSE <code>,
// STATE <state>. Input lines: close, state, quit (or end of input).
#include <poll.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "CQMsg.h"
#include "CUTCP.h"
#include "QSA.h"
#include "QSASocketTable.h"
#include "QSAStream.h"
#include "UtcpTestUtil.h"

using namespace utcptest;

namespace {

// One event copied off a worker thread, kept until the main loop gets to it.
struct stEvent {
    int ev;
    int code;
};

// Receives the stream's events (message 883) on the loop's workers.
class CEvents : public QaxNet::CQMsg {
public:
    // Runs before m_q and m_lock are destroyed, both of which OnMessage uses.
    ~CEvents() override { UnRegMsgMap(); }
    void OnMessage(unsigned msg, long wParam, long lParam) override
    {
        if (msg != 883)
            return;
        CQaxAutoLock l(m_lock);
        // lParam packs two values: the low 16 bits are the event, the bits above them its code.
        // For example 0x20020 gives event 32 with code 2, which main prints as CLOSE 2.
        m_q.push_back({(int)(lParam & 0xFFFF), (int)(lParam >> 16)});
    }
    // Returns false and leaves e untouched when nothing is queued. The lock covers only the copy,
    // so main handles the event without blocking the workers.
    bool Pop(stEvent& e)
    {
        CQaxAutoLock l(m_lock);
        if (m_q.empty())
            return false;
        e = m_q.front();
        m_q.pop_front();
        return true;
    }

private:
    SimpleMutex m_lock;
    std::deque<stEvent> m_q;
};

void Out(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Writes one whole line and flushes it. Stdout is fully buffered when it is a pipe, so without the
// flush a test waiting for READY would not see it in time.
void Out(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    printf("\n");
    fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: utcp_node <ip> listen|connect ...\n");
        return 2;
    }
    std::string local = argv[1], role = argv[2];
    int argi;
    std::string mode;
    // The mode follows the role's own arguments: argv[5] for listen, argv[6] for connect, with the
    // options right behind it. Any role other than "listen" is taken as connect.
    if (role == "listen") {
        if (argc < 6)
            return 2;
        mode = argv[5];
        argi = 6;
    } else {
        if (argc < 7)
            return 2;
        mode = argv[6];
        argi = 7;
    }
    std::map<std::string, std::string> opt;
    for (int i = argi; i < argc; ++i) {
        // Splits at the first '='. An argument without one is ignored, and a repeated key keeps
        // its last value.
        const char* eq = strchr(argv[i], '=');
        if (eq)
            opt[std::string(argv[i], (size_t)(eq - argv[i]))] = eq + 1;
    }
    // Without bytes= this stays 0: a sink then prints no SINK line and a source sends nothing and
    // prints no SENT.
    size_t want = opt.count("bytes") ? strtoull(opt["bytes"].c_str(), nullptr, 10) : 0;
    uint64_t seed = opt.count("seed") ? strtoull(opt["seed"].c_str(), nullptr, 10) : 1;
    if (opt.count("lossy")) {
        stLossyFilter::s_every = atoi(opt["lossy"].c_str());
        // Derived from the seed so that different seeds start the filter differently: seed=5 gives
        // 5 * 7919 + 17 = 39612.
        stLossyFilter::s_state = (uint32_t)(seed * 7919 + 17);
        QaxNet::CUTCP::SetRecvFilter(stLossyFilter::Filter);
    }

    int r = QSA::QSAStartup(1, 8091, nullptr, 0, local.c_str());
    if (r != 0) {
        Out("START %d", r);
        QSA::QSACleanup();
        return 1;
    }
    // Lives until main returns, so on each exit path it is destroyed only after QSACleanup has
    // run.
    CEvents events;
    long lsock = QaxNet::QSACreateSocket(1);
    long stream = -1;
    if (lsock < 0) {
        Out("SOCKET failed");
        QSA::QSACleanup();
        return 1;
    }
    // Installed before listen or connect, so that events these calls give rise to find a receiver.
    QSA::QSAInstallQHandle(lsock, events.GetMsgHandle());
    if (role == "listen") {
        if (QSA::QSABind(lsock, (unsigned short)atoi(argv[3])) != 0 || QSA::QSAListen(lsock, atoi(argv[4])) != 0) {
            Out("BIND failed");
            QSA::QSACleanup();
            return 1;
        }
        Out("READY %d", QSA::QSAGetSocketOpt(lsock, 2));
    } else {
        QaxAddr a{Ip(argv[3]), 8091, (uint16_t)atoi(argv[4])};
        QSA::QSABind(lsock, 0);
        r = QSA::QSAConnect(lsock, a, (unsigned)atoi(argv[5]));
        // READY is printed even if the connect call failed; the CONNECT line with the error then
        // follows it.
        Out("READY %d", QSA::QSAGetSocketOpt(lsock, 2));
        if (r != 0)
            Out("CONNECT %d", r);
        stream = lsock;
    }

    CByteGen gen(seed);
    CHash hash;
    size_t got = 0, sent = 0;
    std::vector<unsigned char> pending; // read but not yet echoed / generated but not yet taken
    // Bytes of pending before this offset are already in the stream. The buffer is used up once
    // the offset reaches its size.
    size_t pendingOff = 0;
    bool connected = false, closed = false, sinkDone = false, sentDone = false;
    std::vector<char> buf(65536);
    std::string line;

    // The stream is up: the loss filter and the asked send speed apply.
    auto streamUp = [&](long c) {
        connected = true;
        stLossyFilter::s_armed = 1;
        if (opt.count("speed"))
            QSA::QSASetSocketOpt(c, 3, atoi(opt["speed"].c_str()));
    };
    // The first accepted connection becomes the stream.
    auto accepted = [&](long c) {
        Out("ACCEPT %ld", c);
        // Later connections are only reported: they get no event handle and no data is moved on
        // them.
        if (stream >= 0)
            return;
        stream = c;
        QSA::QSAInstallQHandle(c, events.GetMsgHandle());
        streamUp(c);
    };

    for (;;) {
        stEvent e;
        while (events.Pop(e)) {
            switch (e.ev) {
            case 8: {
                long c;
                // Accepts until none is left, since several connections may be waiting by the time
                // one event is handled.
                while ((c = QSA::QSAAccept(lsock)) >= 0)
                    accepted(c);
                break;
            }
            case 16:
                streamUp(stream);
                Out("CONNECTED");
                break;
            case 32:
                Out("CLOSE %d", e.code);
                // Never reset: from here on no data is moved, but commands are still answered.
                closed = true;
                break;
            default:
                break;
            }
        }
        // A connection accepted before its handle was installed still counts.
        if (role == "listen" && stream < 0) {
            long c = QSA::QSAAccept(lsock);
            if (c >= 0)
                accepted(c);
        }
        if (connected && !closed && stream >= 0) {
            if (mode == "echo" || mode == "sink") {
                // Echo writes back before reading more.
                while (mode == "echo" && pendingOff < pending.size()) {
                    int n = QSA::QSASend(stream, (const char*)pending.data() + pendingOff,
                                         (int)(pending.size() - pendingOff));
                    // Nothing was taken, so the rest stays in pending and is tried again on the
                    // next pass.
                    if (n <= 0)
                        break;
                    pendingOff += (size_t)n;
                }
                if (pendingOff >= pending.size()) {
                    pending.clear();
                    pendingOff = 0;
                }
                // A sink never fills pending, so it reads until the stream has nothing more. Echo
                // gets here only with everything written back, and takes one read of at most 65536
                // bytes.
                while (pending.empty()) {
                    int n = QSA::QSAReceive(stream, buf.data(), (int)buf.size());
                    if (n <= 0)
                        break;
                    got += (size_t)n;
                    hash.Add((const unsigned char*)buf.data(), (size_t)n);
                    if (mode == "echo") {
                        pending.assign(buf.begin(), buf.begin() + n);
                        pendingOff = 0;
                        break;
                    }
                }
                // Printed once. The last read may pass want, so count and hash cover everything
                // received so far.
                if (mode == "sink" && want && got >= want && !sinkDone) {
                    sinkDone = true;
                    Out("SINK %zu %llu", got, (unsigned long long)hash.Value());
                }
            } else if (mode == "source" && sent < want) {
                for (;;) {
                    if (pendingOff >= pending.size()) {
                        // A refill happens only when the previous chunk is fully sent, so want -
                        // sent is exactly what remains to generate. With bytes=40000 the chunks
                        // are 16384, 16384 and 7232.
                        size_t k = want - sent;
                        if (k == 0)
                            break;
                        if (k > 16384)
                            k = 16384;
                        pending.resize(k);
                        gen.Fill(pending.data(), k);
                        pendingOff = 0;
                    }
                    int n = QSA::QSASend(stream, (const char*)pending.data() + pendingOff,
                                         (int)(pending.size() - pendingOff));
                    if (n <= 0)
                        break;
                    pendingOff += (size_t)n;
                    sent += (size_t)n;
                }
                if (sent >= want && !sentDone) {
                    sentDone = true;
                    Out("SENT %zu", sent);
                }
            }
        }

        pollfd p{0, POLLIN, 0};
        // The 5 ms wait paces the loop. Stream events do not wake it, so they and new data are
        // picked up on the next pass.
        if (poll(&p, 1, 5) > 0) {
            char c[256];
            ssize_t n = read(0, c, sizeof(c));
            // End of input also makes poll report the descriptor readable; read then returns 0 and
            // the node leaves.
            if (n <= 0)
                break;
            line.append(c, (size_t)n);
            size_t nl;
            bool quit = false;
            // A read can end in mid-line. After "sta" and then "te\nqu", state runs and "qu" waits
            // for its newline.
            while ((nl = line.find('\n')) != std::string::npos) {
                std::string cmd = line.substr(0, nl);
                line.erase(0, nl + 1);
                // Only sets a flag, so commands already buffered behind quit still run. Besides
                // the commands listed at the top, got prints the running byte count and hash;
                // unknown lines are ignored.
                if (cmd == "quit")
                    quit = true;
                else if (cmd == "close" && stream >= 0)
                    Out("CLOSED %d", QSA::QSACloseSocket(stream));
                else if (cmd == "state")
                    Out("STATE %d", stream >= 0 ? QSA::QSAGetSocketOpt(stream, 1) : -1);
                else if (cmd == "got")
                    Out("GOT %zu %llu", got, (unsigned long long)hash.Value());
            }
            if (quit)
                break;
        }
    }
    QSA::QSACleanup();
    return 0;
}
