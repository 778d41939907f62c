// The engine program with the command socket and the simulator's command
// server on loopback aliases: the key exchange, key replies from strangers,
// scrambled commands both ways, the middleman's relay, and the bounds on
// what hole punching answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "LiveCmdProcs.h"
#include "QaxHeader.h"

using namespace livecmdtest;

namespace {

// The login request of the tracker client (28 bytes): channel 0x01020304.
std::string LoginHex(uint8_t cls, uint8_t cmd, size_t len = 28)
{
    std::vector<unsigned char> d(len, 0);
    d[0] = cls;
    d[1] = cmd;
    QaxPutU32(&d[3], 0x01020304);
    if (len >= 28) {
        QaxPutU32(&d[7], 1);
        d[11] = 2;
        QaxPutU32(&d[20], 0x0131227A);
        d[24] = 2;
        d[27] = 5;
    }
    return Hex(d);
}

// The last word of a line.
std::string LastWord(const std::string& line)
{
    size_t p = line.rfind(' ');
    return p == std::string::npos ? line : line.substr(p + 1);
}

} // namespace

TEST(CmdServer, KeyExchangeCompletesAndScrambledCommandsPassBothWays)
{
    auto sim = StartSim("127.14.1.1", 8002);
    ASSERT_EQ(sim->WaitFor("READY", 30000), "READY 127.14.1.1:8002");
    auto eng = StartEngine("127.14.1.2", 8091, "127.14.1.1", 8002);
    ASSERT_EQ(eng->WaitFor("START", 30000), "START 0");

    eng->Send("getkey 127.14.1.1 8002");
    std::string given = sim->WaitFor("KEY 127.14.1.2:8091 ", 20000);
    ASSERT_NE(given, "") << "the server never answered a key request";
    EXPECT_EQ(given.substr(0, 22), "KEY 127.14.1.2:8091 8 ");
    ASSERT_EQ(eng->WaitFor("KEYREADY", 20000), "KEYREADY 127.14.1.1:8002");
    EXPECT_EQ(eng->Ask("key 127.14.1.1 8002", "KEY "), "KEY 127.14.1.1:8002 8 " + LastWord(given));

    // Client to server: the login arrives descrambled, byte for byte.
    std::string login = LoginHex(0xE1, 237);
    EXPECT_EQ(eng->Ask("send 127.14.1.1 8002 " + login + " ack", "SENT"), "SENT 1");
    EXPECT_EQ(sim->WaitFor("CMD 127.14.1.2:8091 ", 20000), "CMD 127.14.1.2:8091 E1 237 28 " + login);

    // Server to client: a scrambled keep-alive of a wrong length is dropped,
    // the right one and a plain logout reach the tracker client (in either
    // order: receive passes run on several workers).
    std::string shortOne = LoginHex(0xE1, 239, 41), keepAlive = LoginHex(0xE1, 239, 42),
                logout = LoginHex(0xE0, 236);
    for (const std::string& h : {shortOne, keepAlive, logout})
        EXPECT_NE(sim->Ask("push 127.14.1.2 8091 " + h, "SENT"), "");
    std::vector<std::string> got = eng->Lines("LIVECMD", 2);
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = {"LIVECMD 127.14.1.1:8002 " + logout, "LIVECMD 127.14.1.1:8002 " + keepAlive};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_TRUE(WaitStat(*eng, "stat", "badlen", 1, 20000));
    std::string stat = eng->Ask("stat", "STAT");
    EXPECT_EQ(Field(stat, "badlen"), 1) << stat;
    EXPECT_EQ(Field(stat, "live"), 2) << stat;

    eng->Send("quit");
    EXPECT_NE(eng->WaitFor("BYE", 30000), "");
    sim->Send("quit");
    EXPECT_NE(sim->WaitFor("BYE", 30000), "");
}

TEST(CmdServer, KeyRepliesFromAnyoneButTheAskedServerAreIgnored)
{
    auto sim = StartSim("127.14.2.1", 8002, {"--key", "0A0B0C0D"});
    auto otherHost = StartSim("127.14.2.9", 8002);
    auto otherPort = StartSim("127.14.2.1", 8003);
    for (auto* s : {sim.get(), otherHost.get(), otherPort.get()})
        ASSERT_NE(s->WaitFor("READY", 30000), "");
    auto eng = StartEngine("127.14.2.2", 8091, "127.14.2.1", 8002);
    ASSERT_EQ(eng->WaitFor("START", 30000), "START 0");
    eng->Send("getkey 127.14.2.1 8002");
    ASSERT_EQ(eng->WaitFor("KEYREADY", 20000), "KEYREADY 127.14.2.1:8002");

    // While requests are fresh, strangers answer: another host, the asked
    // host on another port. And the asked server sends a second key.
    const std::string forged = "E101000411223344";
    EXPECT_EQ(otherHost->Ask("raw 127.14.2.2 8091 " + forged, "SENT"), "SENT 8");
    EXPECT_EQ(otherPort->Ask("raw 127.14.2.2 8091 " + forged, "SENT"), "SENT 8");
    EXPECT_EQ(sim->Ask("raw 127.14.2.2 8091 " + forged, "SENT"), "SENT 8");
    EXPECT_TRUE(WaitStat(*eng, "stat", "unasked", 2, 20000));
    EXPECT_EQ(eng->Ask("key 127.14.2.9 8002", "KEY "), "KEY none");
    EXPECT_EQ(eng->Ask("key 127.14.2.1 8003", "KEY "), "KEY none");
    // The first key of the asked server stays (the fixed key XOR nothing).
    EXPECT_EQ(eng->Ask("key 127.14.2.1 8002", "KEY "), "KEY 127.14.2.1:8002 4 0A0B0C0D");

    // Scrambled commands from a stranger have no key to open them.
    EXPECT_EQ(otherHost->Ask("raw 127.14.2.2 8091 " + LoginHex(0xE1, 239, 42), "SENT"), "SENT 42");
    EXPECT_TRUE(WaitStat(*eng, "stat", "nokey", 1, 20000));
    EXPECT_FALSE(eng->SawLine("LIVECMD"));

    // Once asked, the other host's reply is taken.
    eng->Send("getkey 127.14.2.9 8002");
    EXPECT_EQ(eng->WaitFor("KEYREADY", 20000), "KEYREADY 127.14.2.9:8002");
    EXPECT_EQ(eng->Ask("key 127.14.2.9 8002", "KEY ").substr(0, 22), "KEY 127.14.2.9:8002 8 ");

    eng->Send("quit");
    EXPECT_NE(eng->WaitFor("BYE", 30000), "");
}

namespace {

bool NftUsable()
{
    return geteuid() == 0 && system("nft list tables >/dev/null 2>&1") == 0;
}

// OK datagrams (command 5) that reached sock until nothing came for quietMs;
// pSpanMs: from the first to the last.
int CountPayloads(qirotest::CUdp& sock, uint8_t cmd, int quietMs, uint64_t* pSpanMs)
{
    int n = 0;
    uint64_t first = 0, last = 0;
    for (;;) {
        std::vector<unsigned char> d = sock.Recv(quietMs);
        if (d.empty())
            break;
        std::vector<unsigned char> p = UcmpPayload(d);
        if (p.size() == 25 && p[0] == 0xE0 && p[1] == cmd) {
            last = NowMs();
            if (!first)
                first = last;
            ++n;
        }
    }
    *pSpanMs = last - first;
    return n;
}

std::vector<unsigned char> DigPack(uint8_t cmd, uint8_t path, const char* aIp, uint16_t aPort, const char* bIp,
                                   uint16_t bPort)
{
    sockaddr_in a = Addr(aIp, aPort), b = Addr(bIp, bPort);
    stQaxAddr qa = QaxMakeAddr(a.sin_addr.s_addr, a.sin_port, 1), qb = QaxMakeAddr(b.sin_addr.s_addr, b.sin_port, 2);
    stDIGHOLEPACK p = QaxDigMakePack(cmd, path, QaxDigHoleId(qa, qb), qa, qb);
    const unsigned char* u = reinterpret_cast<const unsigned char*>(&p);
    return std::vector<unsigned char>(u, u + sizeof(p));
}

} // namespace

TEST(HolePunch, OnLoopbackTheMiddlemansRelayOpensAPairWhoseDirectProbeIsLost)
{
    if (!NftUsable())
        GTEST_SKIP() << "needs root and nftables";
    const std::vector<std::string> allow = {"dighole_allow_nets=127.14.0.0/16"};
    auto mid = StartSim("127.14.3.1", 8002, {}, allow);
    ASSERT_EQ(mid->WaitFor("READY", 30000), "READY 127.14.3.1:8002");
    auto a = StartEngine("127.14.3.2", 8091, "127.14.3.1", 8002, allow);
    auto b = StartEngine("127.14.3.3", 8091, "127.14.3.1", 8002, allow);
    ASSERT_EQ(a->WaitFor("START", 30000), "START 0");
    ASSERT_EQ(b->WaitFor("START", 30000), "START 0");
    // Everything from A straight to B is lost (this test's own namespace).
    ASSERT_EQ(system("nft add table ip qt14 && "
                     "nft add chain ip qt14 out '{ type filter hook output priority 0; }' && "
                     "nft add rule ip qt14 out ip saddr 127.14.3.2 ip daddr 127.14.3.3 drop"),
              0);

    uint64_t t0 = NowMs();
    std::string id = Dig(*a, "127.14.3.1", 8002, "127.14.3.3", 8091), state;
    ASSERT_NE(id, "");
    uint64_t relayedAt = 0;
    ASSERT_TRUE(WaitDigState(*a, id, 4, 30000, &state, &relayedAt)) << state;
    EXPECT_GE(NowMs() - t0, 1500u) << "opened before the relay could have been asked";
    EXPECT_EQ(state, "DIGSTATE 4 127.14.3.3:8091");
    EXPECT_EQ(a->Line("DIGOPEN"), "DIGOPEN 127.14.3.3:8091 2");
    EXPECT_EQ(mid->Line("RELAY"), "RELAY 127.14.3.2:8091 -> 127.14.3.3:8091 " + id);
    std::string bs = b->Ask("digstat", "DIGSTAT");
    EXPECT_EQ(Field(bs, "direct"), 0) << bs;
    EXPECT_EQ(Field(bs, "relayed"), 1) << bs;
    EXPECT_EQ(Field(bs, "oksent"), 1) << bs;

    // A flood of probes naming a victim gets a few OKs a second, not one each.
    qirotest::CUdp flooder("127.14.3.8", 7000), victim("127.14.3.9", 7001);
    ASSERT_TRUE(flooder.Ok() && victim.Ok());
    const int floodCount = 200;
    std::vector<unsigned char> probe =
        UcmpCommand(DigPack(QAX_CMD_DIG_PROBE, QAX_DIG_PATH_RELAY, "127.14.3.1", 8002, "127.14.3.9", 7001));
    for (int i = 0; i < floodCount; ++i)
        flooder.SendTo(probe, Addr("127.14.3.3", 8091));
    uint64_t span = 0;
    int oks = CountPayloads(victim, QAX_CMD_DIG_OK, 3000, &span);
    EXPECT_GE(oks, 1);
    EXPECT_LE(oks, (int)CQaxDigGuard::MAX_ANSWERS * (int)(span / 1000 + 2)) << "over " << span << " ms";
    EXPECT_TRUE(WaitStat(*b, "digstat", "rate", 1, 20000));

    // Probes naming broadcast or multicast addresses get nothing at all.
    uint64_t refusedBefore = (uint64_t)Field(b->Ask("digstat", "DIGSTAT"), "addr");
    for (const char* bad : {"255.255.255.255", "224.0.0.1"})
        flooder.SendTo(UcmpCommand(DigPack(QAX_CMD_DIG_PROBE, QAX_DIG_PATH_RELAY, "127.14.3.1", 8002, bad, 7001)),
                       Addr("127.14.3.3", 8091));
    EXPECT_TRUE(WaitStat(*b, "digstat", "addr", (long)refusedBefore + 2, 20000));

    // The middleman's relays are bounded the same way.
    std::vector<unsigned char> relay =
        UcmpCommand(DigPack(QAX_CMD_DIG_RELAY, QAX_DIG_PATH_RELAY, "127.14.3.1", 8002, "127.14.3.9", 7001));
    for (int i = 0; i < floodCount; ++i)
        flooder.SendTo(relay, Addr("127.14.3.1", 8002));
    int relayed = CountPayloads(victim, QAX_CMD_DIG_PROBE, 3000, &span);
    EXPECT_GE(relayed, 1);
    EXPECT_LE(relayed, (int)CQaxDigGuard::MAX_ANSWERS * (int)(span / 1000 + 2)) << "over " << span << " ms";
    EXPECT_NE(mid->WaitFor("REFUSED 127.14.3.8:7000 relay to 127.14.3.9:7001 rate", 20000), "");
    flooder.SendTo(UcmpCommand(DigPack(QAX_CMD_DIG_RELAY, QAX_DIG_PATH_RELAY, "127.14.3.1", 8002, "255.255.255.255",
                                       7001)),
                   Addr("127.14.3.1", 8002));
    EXPECT_NE(mid->WaitFor("REFUSED 127.14.3.8:7000 relay to 255.255.255.255:7001 address", 20000), "");

    for (auto* e : {a.get(), b.get()}) {
        e->Send("quit");
        EXPECT_NE(e->WaitFor("BYE", 30000), "");
    }
}
