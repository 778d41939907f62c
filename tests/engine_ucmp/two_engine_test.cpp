// Two engine processes on their own loopback addresses learn their public
// addresses from the address server and exchange acknowledged commands both
// ways; this test process then forges address replies and acknowledgements.
#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <memory>

#include "TestProc.h"
#include "UcmpTestUtil.h"

using namespace ucmptest;

namespace {

const char* kServer = "127.6.41.1";
const char* kA = "127.6.41.2";
const char* kB = "127.6.41.3";

std::unique_ptr<CChild> Engine(const char* local)
{
    return std::make_unique<CChild>(std::vector<std::string>{UCMP_ENGINE_BIN, "--local", local, "--port",
                                                             std::to_string(kPort), "--server", kServer,
                                                             "--server-port", std::to_string(kServerPort)});
}

std::string Ask(CChild& c, const std::string& cmd, const std::string& prefix)
{
    c.Send(cmd);
    return c.WaitFor(prefix, 20000);
}

bool WaitPending(CChild& c, const std::string& want, int ms)
{
    uint64_t end = NowMs() + (uint64_t)ms;
    while (NowMs() < end) {
        if (Ask(c, "pending", "PENDING") == "PENDING " + want)
            return true;
        usleep(100000);
    }
    return false;
}

// The RECV lines an engine printed, waiting until n have come.
std::vector<std::string> Received(CChild& c, size_t n, int ms)
{
    uint64_t end = NowMs() + (uint64_t)ms;
    for (;;) {
        std::vector<std::string> r;
        for (const std::string& l : c.Seen())
            if (l.compare(0, 5, "RECV ") == 0)
                r.push_back(l);
        if (r.size() >= n || NowMs() >= end)
            return r;
        c.WaitFor("RECV ", 200);
    }
}

} // namespace

TEST(TwoEngines, LearnAddressesExchangeCommandsAndIgnoreForgeries)
{
    // As in the restart test: at a sanitizer build's exit the leak checker's
    // tracer was seen to wait for ever on this engine program (one run in a
    // few on two cores), which reads as an engine that never ends. The
    // engine code's leaks are checked by the in-process tests.
    const char* opts = getenv("ASAN_OPTIONS");
    std::string childOpts = std::string(opts ? opts : "") + ":detect_leaks=0";
    setenv("ASAN_OPTIONS", childOpts.c_str(), 1);
    CChild addrd({QIRO_ADDRD_BIN, "--bind", kServer, "--port", std::to_string(kServerPort)}, kTermAtOnce);
    ASSERT_NE(addrd.WaitFor("READY", 20000), "");
    auto a = Engine(kA);
    auto b = Engine(kB);
    ASSERT_EQ(a->WaitFor("START", 30000), "START 0");
    ASSERT_EQ(b->WaitFor("START", 30000), "START 0");
    const std::string outA = std::string("OUTIP ") + kA + ":" + std::to_string(kPort);
    const std::string outB = std::string("OUTIP ") + kB + ":" + std::to_string(kPort);
    EXPECT_EQ(Ask(*a, "outip", "OUTIP"), outA);
    EXPECT_EQ(Ask(*b, "outip", "OUTIP"), outB);

    // Acknowledged commands both ways, with their own user types.
    const int n = 5;
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(Ask(*a, std::string("send ") + kB + " 18091 7 1 a2b-" + std::to_string(i), "SENT"), "SENT 5");
        EXPECT_EQ(Ask(*b, std::string("send ") + kA + " 18091 9 1 b2a-" + std::to_string(i), "SENT"), "SENT 5");
    }
    std::vector<std::string> atB = Received(*b, n, 20000), atA = Received(*a, n, 20000);
    std::vector<std::string> wantB, wantA;
    for (int i = 0; i < n; ++i) {
        wantB.push_back(std::string("RECV 7 ") + kA + ":18091 a2b-" + std::to_string(i));
        wantA.push_back(std::string("RECV 9 ") + kB + ":18091 b2a-" + std::to_string(i));
    }
    std::sort(atB.begin(), atB.end());
    std::sort(atA.begin(), atA.end());
    EXPECT_EQ(atB, wantB);
    EXPECT_EQ(atA, wantA);
    EXPECT_TRUE(WaitPending(*a, "0", 20000)) << "A's commands were not all acknowledged";
    EXPECT_TRUE(WaitPending(*b, "0", 20000)) << "B's commands were not all acknowledged";

    // Forged address replies: from another host, and from the server's
    // address on another port, claiming someone else's address.
    CUdp forger("127.6.41.9", kServerPort), serverOtherPort(kServer, kServerPort + 1);
    ASSERT_TRUE(forger.Ok() && serverOtherPort.Ok());
    std::vector<unsigned char> forged = Control(QaxNet::UCMP_CMD_OUTIP, QaxNet::UCMP_FLAG_WANTACK, 0, 18);
    uint32_t bogusIP = inet_addr("127.6.41.66");
    uint16_t bogusPort = htons(4444);
    memcpy(&forged[12], &bogusIP, 4);
    memcpy(&forged[16], &bogusPort, 2);
    forged = Sealed(forged);
    for (const char* target : {kA, kB}) {
        forger.SendTo(forged, Addr(target, kPort));
        serverOtherPort.SendTo(forged, Addr(target, kPort));
    }

    // Stray acknowledgements: A sends an acknowledged command to D, which
    // stays silent; acknowledgements from anyone but D complete nothing.
    CUdp d("127.6.41.8", 19000), notD("127.6.41.9", 19000), dOtherPort("127.6.41.8", 19001);
    ASSERT_TRUE(d.Ok() && notD.Ok() && dOtherPort.Ok());
    EXPECT_EQ(Ask(*a, "send 127.6.41.8 19000 7 1 lost", "SENT"), "SENT 4");
    std::vector<unsigned char> first = d.Recv(20000);
    ASSERT_EQ(first.size(), 19u);
    uint32_t seq = SeqOf(first);
    std::vector<unsigned char> ack = Sealed(Control(QaxNet::UCMP_CMD_SYS, QaxNet::UCMP_FLAG_ACK, seq, 12));
    notD.SendTo(ack, Addr(kA, kPort));
    dOtherPort.SendTo(ack, Addr(kA, kPort));
    // And a sweep of acknowledgements around that number sent to B.
    for (uint32_t s = seq > 50 ? seq - 50 : 1; s < seq + 50; ++s)
        notD.SendTo(Sealed(Control(QaxNet::UCMP_CMD_SYS, QaxNet::UCMP_FLAG_ACK, s, 12)), Addr(kB, kPort));

    int copies = 1;
    uint64_t end = NowMs() + 15000;
    while (NowMs() < end) {
        std::vector<unsigned char> again = d.Recv(copies >= 4 ? 3000 : 500);
        if (again.empty()) {
            if (copies >= 4)
                break;
            continue;
        }
        EXPECT_EQ(SeqOf(again), seq);
        ++copies;
    }
    EXPECT_EQ(copies, 4) << "a stray acknowledgement completed A's command";

    EXPECT_EQ(Ask(*a, "outip", "OUTIP"), outA);
    EXPECT_EQ(Ask(*b, "outip", "OUTIP"), outB);

    // Still talking afterwards.
    EXPECT_EQ(Ask(*a, std::string("send ") + kB + " 18091 3 1 after", "SENT"), "SENT 5");
    std::vector<std::string> after = Received(*b, n + 1, 20000);
    EXPECT_EQ(std::count(after.begin(), after.end(), std::string("RECV 3 ") + kA + ":18091 after"), 1);
    EXPECT_TRUE(WaitPending(*a, "0", 20000));

    a->Send("quit");
    b->Send("quit");
    EXPECT_NE(a->WaitFor("BYE", 30000), "");
    EXPECT_NE(b->WaitFor("BYE", 30000), "");
    EXPECT_EQ(a->Stop(20000), 0);
    EXPECT_EQ(b->Stop(20000), 0);
}
