// Several engine processes on loopback aliases hand one buffer to each other.
// Each test uses its own addresses 127.7.T.x: the address server on .1,
// holders from .2, the fetcher after them.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CQaxMd5.h"
#include "QaxCrc.h"
#include "QaxHeader.h"
#include "QaxThread.h"
#include "QiroChildProc.h"
#include "UMTPPacket.h"

using namespace QaxNet;

namespace {

// Engine processes are killed at once when a test lets go of them.
class Proc : public qirotest::CChildProc {
public:
    explicit Proc(const std::vector<std::string>& argv) : CChildProc(argv, {0, -1}) {}
};

std::string Ip(int t, int x)
{
    return "127.7." + std::to_string(t) + "." + std::to_string(x);
}

// The options holders and fetchers share; 0 leaves one out.
void AddOptions(std::vector<std::string>& a, int digestSeed, int drop)
{
    if (digestSeed) {
        a.push_back("--digest-seed");
        a.push_back(std::to_string(digestSeed));
    }
    if (drop) {
        a.push_back("--drop");
        a.push_back(std::to_string(drop));
    }
}

struct Net {
    int t;
    std::unique_ptr<Proc> addrd;
    std::vector<std::unique_ptr<Proc>> holders;

    explicit Net(int test) : t(test)
    {
        addrd.reset(new Proc({QIRO_ADDRD, "--bind", Ip(t, 1), "--port", "8002"}));
        EXPECT_NE(addrd->WaitFor("READY", 20000), "");
    }
    std::string Addrd() const { return Ip(t, 1) + ":8002"; }
    void Hold(int x, int size, int seed, int digestSeed = 0, int drop = 0)
    {
        std::vector<std::string> a = {UMTP_NODE, "hold", "--local", Ip(t, x), "--addrd", Addrd(),
                                      "--size", std::to_string(size), "--seed", std::to_string(seed)};
        AddOptions(a, digestSeed, drop);
        holders.emplace_back(new Proc(a));
        EXPECT_NE(holders.back()->WaitFor("READY", 30000), "") << "holder " << Ip(t, x);
    }
    std::unique_ptr<Proc> Fetch(int x, const std::vector<int>& from, int size, int seed, int digestSeed = 0,
                                int drop = 0, int timeout = 150, int level = 1)
    {
        std::string hs;
        for (int h : from)
            hs += (hs.empty() ? "" : ",") + Ip(t, h);
        std::vector<std::string> a = {UMTP_NODE, "fetch", "--local", Ip(t, x), "--addrd", Addrd(),
                                      "--size", std::to_string(size), "--seed", std::to_string(seed),
                                      "--holders", hs, "--timeout", std::to_string(timeout),
                                      "--level", std::to_string(level)};
        AddOptions(a, digestSeed, drop);
        return std::unique_ptr<Proc>(new Proc(a));
    }
    // Every holder leaves cleanly (a crash or sanitizer report fails here).
    void StopHolders()
    {
        for (auto& h : holders)
            EXPECT_EQ(h->WaitExit(30000), 0);
        addrd->CloseInput();
    }
};

// Pieces per holder from a RESULT line's from= field.
std::vector<int> FromCounts(const std::string& line)
{
    std::vector<int> out;
    size_t p = line.find("from=");
    if (p == std::string::npos)
        return out;
    std::string f = line.substr(p + 5, line.find(' ', p) - p - 5);
    size_t q = 0;
    while ((q = f.find(':', q)) != std::string::npos) {
        out.push_back(atoi(f.c_str() + q + 1));
        q++;
    }
    return out;
}

void ExpectFetch(Net& n, int size, int seed, const std::vector<int>& holders, int x, int drop = 0,
                 std::string* pLine = nullptr)
{
    auto f = n.Fetch(x, holders, size, seed, 0, drop);
    std::string line = f->WaitFor("RESULT", 200000);
    EXPECT_EQ(line.compare(0, 9, "RESULT OK"), 0) << line;
    EXPECT_EQ(f->WaitExit(30000), 0);
    if (pLine)
        *pLine = line;
}

} // namespace

TEST(UmtpEngines, OneMegabyteFromOneHolder)
{
    Net n(10);
    n.Hold(2, 1 << 20, 11);
    ExpectFetch(n, 1 << 20, 11, {2}, 3);
    n.StopHolders();
}

TEST(UmtpEngines, FiveMegabytesFromOneHolder)
{
    Net n(11);
    n.Hold(2, 5242880, 12);
    ExpectFetch(n, 5242880, 12, {2}, 3);
    n.StopHolders();
}

TEST(UmtpEngines, WrongDigestIsRefused)
{
    // The holder refuses a SYN for another digest; the asker keeps its
    // record until the connect time-out (10 s) and reports that.
    Net n(12);
    n.Hold(2, 100000, 13);
    auto f = n.Fetch(3, {2}, 100000, 14, 0, 0, 15);
    std::string line = f->WaitFor("RESULT", 60000);
    EXPECT_EQ(line.compare(0, 14, "RESULT TIMEOUT"), 0) << line;
    EXPECT_TRUE(f->SawLine("CONNECT 2"));
    EXPECT_FALSE(f->SawLine("CONNECT 0"));
    f->WaitExit(30000);
    n.StopHolders();
}

TEST(UmtpEngines, ThreeHoldersShareTheWork)
{
    Net n(13);
    for (int h = 2; h <= 4; h++)
        n.Hold(h, 3 << 20, 15);
    std::string line;
    ExpectFetch(n, 3 << 20, 15, {2, 3, 4}, 5, 0, &line);
    std::vector<int> c = FromCounts(line);
    ASSERT_EQ(c.size(), 3u) << line;
    int used = 0;
    for (int v : c)
        used += v > 0;
    EXPECT_GE(used, 2) << line;
    n.StopHolders();
}

TEST(UmtpEngines, TransferSurvivesLoss)
{
    Net n(14);
    n.Hold(2, 1 << 20, 16, 0, 10);
    ExpectFetch(n, 1 << 20, 16, {2}, 3, 10);
    n.StopHolders();
}

TEST(UmtpEngines, DigestMismatchRaisesFailureEvent)
{
    // The holder's bytes do not match the digest both sides are bound to:
    // it never completes itself, serves its map, and the fetcher ends with
    // the failure event rather than success.
    Net n(15);
    n.Hold(2, 200000, 17, 18);
    auto f = n.Fetch(3, {2}, 200000, 17, 18, 0, 60);
    std::string line = f->WaitFor("RESULT", 100000);
    EXPECT_EQ(line.compare(0, 15, "RESULT MISMATCH"), 0) << line;
    f->WaitExit(30000);
    n.StopHolders();
}

TEST(UmtpEngines, MalformedDatagramsFromAPlainSocket)
{
    Net n(16);
    n.Hold(2, 1 << 20, 19);
    auto f = n.Fetch(3, {2}, 1 << 20, 19);
    // A plain UDP socket on its own alias sends broken piece-exchange
    // datagrams of every type at both engines while the transfer runs.
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    inet_pton(AF_INET, Ip(16, 9).c_str(), &me.sin_addr);
    ASSERT_EQ(bind(s, (sockaddr*)&me, sizeof(me)), 0);
    std::mt19937 rng(7);
    unsigned char md5[16] = {0};
    const int types[] = {UMTP_SYN, UMTP_ACK, UMTP_KEEPALIVE, UMTP_GETDESTMAP, UMTP_PICE,
                         UMTP_FIN, UMTP_OK, UMTP_GETDATAMAP, UMTP_REALMAP, 3, 99};
    uint64_t end = GetTimeMS() + 8000;
    for (int i = 0; i < 6000 && GetTimeMS() < end; i++) {
        unsigned char d[1600];
        int type = types[rng() % (sizeof(types) / sizeof(types[0]))];
        uint16_t dport = (rng() % 2) ? 7000 : 7001;
        int len;
        switch (type) {
        case UMTP_SYN:
            len = UMTPBuildSyn(d, dport, rng(), md5, rng());
            break;
        case UMTP_ACK:
            len = UMTPBuildAck(d, dport, 2, rng(), rng() % 1000, (int)(rng() % 20), rng() % 5, rng());
            break;
        case UMTP_PICE: {
            unsigned char body[1420];
            for (auto& b : body)
                b = (unsigned char)rng();
            len = UMTPBuildPice(d, dport, rng(), rng(), rng(), (uint16_t)rng(), body, 1 + (int)(rng() % 1420), true);
            break;
        }
        case UMTP_GETDATAMAP: {
            unsigned char coded[400] = {0};
            len = UMTPBuildGetDataMap(d, dport, rng(), rng(), rng(), rng() % 3 ? 0 : rng(), coded,
                                      1 + (int)(rng() % 400), rng() % 5000);
            break;
        }
        case UMTP_REALMAP: {
            unsigned char coded[500];
            for (auto& b : coded)
                b = (unsigned char)(rng() % 3 ? 0xFF : rng());
            len = UMTPBuildRealMap(d, dport, rng(), rng(), rng(), coded, 1 + (int)(rng() % 500));
            break;
        }
        default:
            len = UMTPBuildFin(d, type, dport, rng(), rng());
            d[10] = (unsigned char)type;
            break;
        }
        // Cut some short, and lie about inner lengths in others.
        if (rng() % 3 == 0)
            len = 20 + (int)(rng() % (uint32_t)(len - 19));
        if (rng() % 4 == 0 && len >= 32)
            QaxPutU32(d + 28, rng());
        UMTPSeal(d, len, (uint16_t)(7000 + rng() % 2));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(8091);
        inet_pton(AF_INET, Ip(16, 2 + (int)(rng() % 2)).c_str(), &to.sin_addr);
        sendto(s, d, (size_t)len, 0, (sockaddr*)&to, sizeof(to));
        if (i % 50 == 0)
            QaxSleep(5);
    }
    close(s);
    std::string line = f->WaitFor("RESULT", 200000);
    EXPECT_EQ(line.compare(0, 9, "RESULT OK"), 0) << line;
    EXPECT_EQ(f->WaitExit(30000), 0);
    n.StopHolders();
}

namespace {

// A plain UDP socket that plays a remote piece-exchange node.
struct Remote {
    int fd = -1;
    sockaddr_in engine{};
    explicit Remote(const std::string& ip, const std::string& engineIp)
    {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in me{};
        me.sin_family = AF_INET;
        inet_pton(AF_INET, ip.c_str(), &me.sin_addr);
        if (fd >= 0 && bind(fd, (sockaddr*)&me, sizeof(me)) != 0) {
            close(fd);
            fd = -1;
        }
        engine.sin_family = AF_INET;
        engine.sin_port = htons(8091);
        inet_pton(AF_INET, engineIp.c_str(), &engine.sin_addr);
    }
    ~Remote()
    {
        if (fd >= 0)
            close(fd);
    }
    void Send(unsigned char* d, int len)
    {
        UMTPSeal(d, len, 7001);
        sendto(fd, d, (size_t)len, 0, (sockaddr*)&engine, sizeof(engine));
    }
    // One piece-exchange datagram, or an empty vector after ms.
    std::vector<unsigned char> Recv(int ms, stUMTPHead* h)
    {
        uint64_t end = GetTimeMS() + (uint64_t)ms;
        for (;;) {
            uint64_t now = GetTimeMS();
            if (now >= end)
                return {};
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, (int)(end - now)) <= 0)
                continue;
            unsigned char b[2048];
            ssize_t n = recv(fd, b, sizeof(b), 0);
            if (n > 0 && UMTPParseHead(b, (int)n, *h) == 0)
                return std::vector<unsigned char>(b, b + n);
        }
    }
};

} // namespace

// A connection that stays silent: the engine's keep-alives leave after 10 s
// without a life sign and at least 7 s apart, it answers the remote's
// keep-alive, ignores forged ones, and drops the connection after 62 s.
TEST(UmtpEngines, KeepAliveTimingAndSilentConnectionDropped)
{
    Net n(17);
    const int size = 100000;
    n.Hold(2, size, 20);
    std::vector<unsigned char> data((size_t)size);
    std::mt19937 r(20);
    for (auto& c : data)
        c = (unsigned char)r();
    unsigned char md5[16];
    CQaxMd5 m;
    m.Init();
    m.Append(data.data(), size);
    m.Finish(md5);

    Remote me(Ip(17, 9), Ip(17, 2));
    Remote other(Ip(17, 8), Ip(17, 2));
    ASSERT_GE(me.fd, 0);
    ASSERT_GE(other.fd, 0);
    const uint32_t myId = 4711;
    unsigned char d[64];
    uint64_t t0 = GetTimeMS();
    me.Send(d, UMTPBuildSyn(d, 7000, myId, md5, 0));
    stUMTPHead h{};
    std::vector<unsigned char> got = me.Recv(10000, &h);
    ASSERT_FALSE(got.empty());
    ASSERT_EQ(h.nType, UMTP_ACK);
    ASSERT_EQ(h.nFlag, 2);
    const uint32_t id = h.nId12;
    ASSERT_GE(id, 100u);

    std::vector<uint64_t> kas;
    bool answered = false, forgedAnswered = false;
    uint64_t dropped = 0;
    uint64_t nextProbe = t0 + 55000;
    uint64_t end = t0 + 100000;
    while (!dropped && GetTimeMS() < end) {
        got = me.Recv(200, &h);
        uint64_t now = GetTimeMS();
        if (!got.empty() && h.nType == UMTP_KEEPALIVE) {
            EXPECT_EQ(h.nFlag, 1);
            EXPECT_EQ(got.size(), (size_t)UMTP_KEEPALIVE_LEN);
            EXPECT_EQ(h.nId12, id);
            EXPECT_EQ(h.nId16, myId);
            EXPECT_EQ(h.nSrcPort, 7000);
            EXPECT_EQ(h.nDstPort, 7001);
            kas.push_back(now - t0);
            if (kas.size() == 1) {
                // Our own keep-alive is answered; forged ones are not. None
                // of this is a life sign at the engine.
                me.Send(d, UMTPBuildShort(d, UMTP_KEEPALIVE, 7000, myId, id));
                other.Send(d, UMTPBuildShort(d, UMTP_KEEPALIVE, 7000, myId, id));
                me.Send(d, UMTPBuildShort(d, UMTP_KEEPALIVE, 7000, myId + 1, id ^ 0x40000000u));
            }
        } else if (!got.empty() && h.nType == UMTP_ACK && got[20] == UMTP_KEEPALIVE) {
            EXPECT_EQ(h.nFlag, 1);
            EXPECT_EQ(h.nId12, id);
            if (h.nId16 == myId)
                answered = true;
            else
                forgedAnswered = true;
        } else if (!got.empty() && h.nType == UMTP_ACK && got[20] == UMTP_SYN) {
            // A probe's answer: result 1 names the live connection, result 2
            // is a new one, so the old one is gone.
            if (h.nFlag == 2)
                dropped = now - t0;
            else
                EXPECT_EQ(h.nId12, id);
        }
        if (!dropped && now >= nextProbe) {
            me.Send(d, UMTPBuildSyn(d, 7000, myId, md5, 0));
            nextProbe = now + 1000;
        }
    }
    std::string trace = "keep-alives at";
    for (uint64_t t : kas)
        trace += " " + std::to_string(t);
    trace += " ms, dropped at " + std::to_string(dropped) + " ms";
    RecordProperty("timing", trace);
    EXPECT_FALSE(other.Recv(100, &h).size());
    EXPECT_TRUE(answered);
    EXPECT_FALSE(forgedAnswered);
    ASSERT_GE(kas.size(), 3u) << trace;
    EXPECT_GE(kas[0], 9500u) << trace;
    for (size_t i = 1; i < kas.size(); i++)
        EXPECT_GE(kas[i] - kas[i - 1], 6500u) << trace;
    ASSERT_NE(dropped, 0u) << "the silent connection was never dropped; " << trace;
    EXPECT_GE(dropped, 61000u) << trace;
    n.StopHolders();
}
