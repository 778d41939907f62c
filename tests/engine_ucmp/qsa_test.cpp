// The socket-style interface: start-up and its result codes, command
// datagrams, options, socket ids and the asynchronous sockets.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "QSA.h"
#include "QSASocketTable.h"
#include "QaxNetPeer.h"
#include "TestNetNs.h"
#include "TestProc.h"
#include "CUMTP.h"
#include "UAsyncSocket.h"
#include "UCMP.h"
#include "UcmpTestUtil.h"

using namespace QaxNet;
using namespace ucmptest;

namespace {


// Tests that call this pass a t of their own, which gives each a separate 127.6.t range of
// loopback. Host 1 stands for the address server, host 2 for the engine, and other numbers are
// plain test sockets.
std::string Local(int t, int host = 2)
{
    return "127.6." + std::to_string(t) + "." + std::to_string(host);
}

// The address server as a separate process on 127.6.t.1.
std::unique_ptr<CChild> StartAddrd(int t)
{
    auto c = std::make_unique<CChild>(std::vector<std::string>{QIRO_ADDRD_BIN, "--bind", Local(t, 1), "--port",
                                                               std::to_string(kServerPort)},
                                      kTermAtOnce);
    // Waits for the server to report that it is up, so that a start made right afterwards does not
    // query a port nobody has opened yet. It is EXPECT because ASSERT needs a function returning
    // void.
    EXPECT_NE(c->WaitFor("READY", 20000), "");
    return c;
}

class Qsa : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The interface is one per process, so a peer left running would make the next test's
        // start report QSA_START_STARTED. TearDown also runs when an ASSERT left the test early.
        // The result is ignored, since some tests have cleaned up already. The transport maker is
        // reset so that fakes do not carry over either.
        QSA::QSACleanup();
        QSASetTransportMakerForTest(nullptr);
    }
};

bool WaitUntilMs(int ms, const std::function<bool()>& cond)
{
    uint64_t end = NowMs() + (uint64_t)ms;
    while (!cond()) {
        // The condition is tried once more at the deadline, so a change just before it is not
        // reported as a time-out.
        if (NowMs() >= end)
            return cond();
        usleep(5000);
    }
    return true;
}

// Polls QSAReceiveFrom until a datagram comes or the deadline passes.
int ReceiveWithin(int ms, long& h, sockaddr_in& from, int& type, char* buf, int size)
{
    uint64_t end = NowMs() + (uint64_t)ms;
    for (;;) {
        int n = QSA::QSAReceiveFrom(h, from, type, buf, size);
        // A result of 0 is a received command without a payload and ends the wait too; only a
        // negative one means that nothing came. The queue is read before the clock, so even ms = 0
        // tries once.
        if (n >= 0 || NowMs() >= end)
            return n;
        usleep(10000);
    }
}

} // namespace

TEST_F(Qsa, StartupVersionTwiceAndCleanup)
{
    EXPECT_EQ(QSA::QSACleanup(), QSANOTINITIALISED);
    // A refused version leaves nothing behind: there is no peer after it, and the next start with
    // version 1 gives QSA_START_OK rather than QSA_START_STARTED.
    EXPECT_EQ(QSA::QSAStartup(2, kPort, nullptr, 0, Local(21).c_str()), QSA_START_VERSION);
    EXPECT_EQ(QSA::QSAGetPeer(), nullptr);
    EXPECT_EQ(QSA::QSAStartup(1, kPort, nullptr, 0, Local(21).c_str()), QSA_START_OK);
    EXPECT_EQ(QSA::QSAStartup(1, kPort, nullptr, 0, Local(21).c_str()), QSA_START_STARTED);
    EXPECT_EQ(QSA::QSACleanup(), QSA_OK);
    EXPECT_EQ(QSA::QSACleanup(), QSANOTINITIALISED);
    // And again after a clean stop.
    EXPECT_EQ(QSA::QSAStartup(1, kPort, nullptr, 0, Local(21).c_str()), QSA_START_OK);
}

TEST_F(Qsa, StartupWithAHostThatDoesNotResolve)
{
    // The failed look-up would ask the machine's name server: it runs inside
    // a namespace of the test's own, where only loopback exists.
    SKIP_UNLESS_NETNS();
    TestNetNs ns("qsadns");
    ASSERT_TRUE(ns.Ok());
    TestNetNsEnter in(ns.Name());
    ASSERT_TRUE(in.Ok());
    // The peer is already started when the look-up fails, so this error result still leaves
    // something to clean up.
    EXPECT_EQ(QSA::QSAStartup(1, kPort, "no-such-host.invalid", kServerPort, Local(22).c_str()), QSA_START_HOST);
    EXPECT_NE(QSA::QSAGetPeer(), nullptr) << "the peer stays started";
    // Cleaned up here and not left to TearDown, which runs after the two namespace objects of this
    // body have been destroyed.
    EXPECT_EQ(QSA::QSACleanup(), QSA_OK);
}

// The engine port is taken on the only address: the peer binds nothing and
// the start says so (result 3), leaving the clean-up to the caller.
TEST_F(Qsa, StartupReportsAPeerThatBindsNothing)
{
    CUdp holder("127.11.4.2", kPort);
    ASSERT_TRUE(holder.Ok());
    EXPECT_EQ(QSA::QSAStartup(1, kPort, nullptr, 0, "127.11.4.2"), QSA_START_PEER);
    EXPECT_NE(QSA::QSAGetPeer(), nullptr) << "stays started until the clean-up";
    EXPECT_EQ(QSA::QSAStartup(1, kPort, nullptr, 0, "127.11.4.2"), QSA_START_STARTED);
    EXPECT_EQ(QSA::QSACleanup(), QSA_OK);
    EXPECT_EQ(QSA::QSAGetPeer(), nullptr);
}

TEST_F(Qsa, StartupWithoutAnAnswerInTime)
{
    // Sits where the address server would be and never answers, so the start has to run into its
    // time limit. Being bound, it also keeps the query for the check below.
    CUdp silent(Local(23, 1).c_str(), kServerPort);
    ASSERT_TRUE(silent.Ok());
    uint64_t t0 = NowMs();
    EXPECT_EQ(QSA::QSAStartup(1, kPort, Local(23, 1).c_str(), kServerPort, Local(23).c_str()), QSA_START_OUTIP);
    EXPECT_GE(NowMs() - t0, 4500u);
    std::vector<unsigned char> q = silent.Recv(1000);
    ASSERT_EQ(q.size(), 12u);
    EXPECT_EQ(q[10], UCMP_CMD_GETOUTIP);
}

TEST_F(Qsa, StartupLearnsThePublicAddressFromTheServer)
{
    auto addrd = StartAddrd(24);
    EXPECT_EQ(QSA::QSAStartup(1, kPort, Local(24, 1).c_str(), kServerPort, Local(24).c_str()), QSA_START_OK);
    // Without an answer from a server there would be no usable socket and this would be null, as
    // the connect test further down shows.
    CQaxPeerSocket* s = QSA::QSAGetPeer()->GetCanUseSocket();
    ASSERT_NE(s, nullptr);
    sockaddr_in self = Addr(Local(24).c_str(), kPort);
    // Nothing translates addresses on loopback, so the address the server saw equals the bound
    // one. Both sides are in network byte order.
    EXPECT_EQ(s->m_nOutIP, self.sin_addr.s_addr);
    EXPECT_EQ(s->m_nOutPort, self.sin_port);
}

TEST_F(Qsa, EveryFunctionAnswersWhenNotStarted)
{
    QaxAddr a{inet_addr("127.6.25.1"), 1, 1};
    sockaddr_in to = Addr("127.6.25.1", 1);
    long h = 0;
    int type = 0;
    char buf[8];
    char md5[16] = {};
    // There is no single code for a call before the start: some functions give QSANOTINITIALISED,
    // others -1, and the look-up and the two counters give 0. Even localhost is not resolved.
    EXPECT_EQ(QSA::QSAGetOutIP(a, 1, 0), QSANOTINITIALISED);
    EXPECT_EQ(QSA::qGetHostByName((const unsigned char*)"localhost"), 0u);
    EXPECT_EQ(QSA::QSAInstallQHandle(0, 1), QSANOTINITIALISED);
    EXPECT_EQ(QSA::QSAUnInstallQHandle(100), QSANOTINITIALISED);
    EXPECT_EQ(QSA::QSACloseSocket(100), QSANOTINITIALISED);
    EXPECT_EQ(QSA::QSABind(100, 1), QSANOTINITIALISED);
    EXPECT_EQ(QSA::QSAConnect(100, a, 1), QSANOTINITIALISED);
    EXPECT_EQ(QSA::QSABindMD5(100, md5, 1), -1);
    EXPECT_EQ(QSA::QSAReceive(100, buf, 8), -1);
    EXPECT_EQ(QSA::QSASendTo(0, to, 1, "x", 1, 0), -1);
    EXPECT_EQ(QSA::QSAReceiveFrom(h, to, type, buf, 8), -1);
    EXPECT_EQ(QSA::QSAGetSocketOpt(100, 2), -1);
    EXPECT_EQ(QSA::QSASetSocketOpt(100, 3, 1), -1);
    EXPECT_EQ(QSA::QSAGetPeerSendCount(), 0u);
    EXPECT_EQ(QSA::QSAGetPeerRecvCount(), 0u);
    EXPECT_EQ(QSA::QSAGetPeerOpt(8), -1);
    EXPECT_EQ(QaxNet::QSACreateSocket(QSA_UMTP), -1);
}

TEST_F(Qsa, SendToClipsTheCommandAt1300Bytes)
{
    auto addrd = StartAddrd(26);
    ASSERT_EQ(QSA::QSAStartup(1, kPort, Local(26, 1).c_str(), kServerPort, Local(26).c_str()), 0);
    CUdp dst(Local(26, 10).c_str(), 19000);
    ASSERT_TRUE(dst.Ok());
    std::string big(2000, 'a');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = (char)('a' + i % 26);
    sockaddr_in to = dst.Address();
    // Handle 0 leaves the choice of socket to the interface, which is why the address server was
    // needed first. The result is the clipped count: 2000 bytes offered, 1300 sent, in a datagram
    // of 15 + 1300 = 1315 bytes.
    EXPECT_EQ(QSA::QSASendTo(0, to, 7, big.data(), (int)big.size(), 0), 1300);
    std::vector<unsigned char> d = dst.Recv(10000);
    ASSERT_EQ(d.size(), 15u + 1300u);
    EXPECT_TRUE(UCMPCheck(d.data(), (int)d.size()));
    EXPECT_EQ(d[10], UCMP_CMD_SYS);
    EXPECT_EQ(d[11], UCMP_FLAG_PLAIN);
    EXPECT_EQ(SeqOf(d), 0u);
    EXPECT_EQ(d[12], 7);
    EXPECT_EQ(QaxGetU16(&d[13]), 1300);
    EXPECT_EQ(std::string(d.begin() + 15, d.end()), big.substr(0, 1300));

    // Acknowledged: numbered, and the user type keeps only its low byte.
    EXPECT_EQ(QSA::QSASendTo(0, to, 0x107, "hi", 2, 1), 2);
    d = dst.Recv(10000);
    ASSERT_EQ(d.size(), 17u);
    EXPECT_EQ(d[11], UCMP_FLAG_WANTACK);
    EXPECT_GT(SeqOf(d), 1000u);
    EXPECT_EQ(d[12], 7);
}

TEST_F(Qsa, SendToTakesOnlyHandlesOfLiveLocalSockets)
{
    auto addrd = StartAddrd(27);
    ASSERT_EQ(QSA::QSAStartup(1, kPort, Local(27, 1).c_str(), kServerPort, Local(27).c_str()), 0);
    CUdp dst(Local(27, 10).c_str(), 19000);
    ASSERT_TRUE(dst.Ok());
    sockaddr_in to = dst.Address();
    // An unknown handle is refused instead of being replaced by a usable socket, and the 300 ms of
    // silence shows that nothing went out.
    EXPECT_EQ(QSA::QSASendTo(12345, to, 1, "x", 1, 0), QSAENOTSOCK);
    EXPECT_TRUE(dst.Recv(300).empty());

    // The handle a received command came with works for the answer.
    dst.SendTo(Command(UCMP_FLAG_PLAIN, 0, 3, "ping"), Addr(Local(27).c_str(), kPort));
    long h = 0;
    sockaddr_in from{};
    int type = 0;
    char buf[32];
    // Receiving fills in h with a handle for the local socket and from with the sender; together
    // they are what an answer needs.
    ASSERT_EQ(ReceiveWithin(10000, h, from, type, buf, sizeof(buf)), 4);
    EXPECT_NE(h, 0);
    EXPECT_EQ(AddrText(from), AddrText(to));
    EXPECT_EQ(QSA::QSASendTo(h, from, 3, "pong", 4, 0), 4);
    std::vector<unsigned char> d = dst.Recv(10000);
    ASSERT_EQ(d.size(), 19u);
    EXPECT_EQ(std::string(d.begin() + 15, d.end()), "pong");
}

TEST_F(Qsa, SendToWithoutAnyUsableSocketWaitsThenFails)
{
    ASSERT_EQ(QSA::QSAStartup(1, kPort, nullptr, 0, Local(28).c_str()), 0);
    CUdp silent(Local(28, 10).c_str(), 19000);
    ASSERT_TRUE(silent.Ok());
    sockaddr_in to = silent.Address();
    uint64_t t0 = NowMs();
    // No server was given to the start, so no socket knows its public address. The send then asks
    // the destination itself and waits for the answer; since this one stays silent, it gives up
    // after 3.5 seconds or more.
    EXPECT_EQ(QSA::QSASendTo(0, to, 1, "x", 1, 0), QSAENOTSOCK);
    EXPECT_GE(NowMs() - t0, 3500u);
    // It asked the destination for our address first.
    std::vector<unsigned char> q = silent.Recv(1000);
    ASSERT_EQ(q.size(), 12u);
    EXPECT_EQ(q[10], UCMP_CMD_GETOUTIP);
}

namespace {

class CCollectCmds : public CUCmdSocket {
public:
    // Unregisters while m_lock and m_got still exist. In the base destructor it would be too late,
    // because a message arriving in between would reach a half-destroyed object.
    ~CCollectCmds() override { UnRegMsgMap(); }
    void OnReceive(long handle) override
    {
        // Takes everything that is queued, not one command per call, so one notice may stand for
        // several commands. The count only keeps a steady stream from holding the loop for ever.
        for (int i = 0; i < 1000; ++i) {
            char buf[64];
            long h = 0;
            sockaddr_in from{};
            int type = 0;
            int n = ReceiveFrom(h, from, type, buf, sizeof(buf));
            if (n < 0)
                break;
            std::lock_guard<std::mutex> l(m_lock);
            m_got.push_back(std::to_string(type) + ":" + std::string(buf, (size_t)n));
        }
    }
    std::vector<std::string> Got()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_got;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_got;
};

} // namespace

TEST_F(Qsa, ReceiveFromCopyRule)
{
    ASSERT_EQ(QSA::QSAStartup(1, kPort, nullptr, 0, Local(29).c_str()), 0);
    sockaddr_in self = Addr(Local(29).c_str(), kPort);
    long h = 0;
    sockaddr_in from{};
    int type = -1;
    char buf[64];
    uint64_t t0 = NowMs();
    EXPECT_EQ(QSA::QSAReceiveFrom(h, from, type, buf, sizeof(buf)), -1);
    EXPECT_LT(NowMs() - t0, 1000u) << "an empty queue must not block";

    CUdp src(Local(29, 10).c_str(), 19000);
    ASSERT_TRUE(src.Ok());
    src.SendTo(Command(UCMP_FLAG_PLAIN, 0, 7, "0123456789ABCDEFGHIJ"), self);
    // The filler makes an overrun visible. With a buffer size of 10, nine of the 20 payload bytes
    // are copied and buf[9] gets the closing zero, while buf[10] has to keep its z. The other 11
    // bytes are dropped: the next receive gives the next command.
    memset(buf, 'z', sizeof(buf));
    ASSERT_EQ(ReceiveWithin(10000, h, from, type, buf, 10), 9);
    EXPECT_EQ(std::string(buf, 9), "012345678");
    EXPECT_EQ(buf[9], 0);
    EXPECT_EQ(buf[10], 'z');
    EXPECT_EQ(type, 7);
    EXPECT_EQ(AddrText(from), AddrText(src.Address()));

    // A length field larger than what came: only what came is copied.
    src.SendTo(Command(UCMP_FLAG_PLAIN, 0, 8, "abcde", 500), self);
    // The header claims 500 bytes while five follow it; the smaller number wins, so the result is
    // 5.
    ASSERT_EQ(ReceiveWithin(10000, h, from, type, buf, sizeof(buf)), 5);
    EXPECT_EQ(std::string(buf), "abcde");
    EXPECT_EQ(type, 8);
    // A bare 12-byte command carries nothing.
    src.SendTo(Sealed(Control(UCMP_CMD_SYS, UCMP_FLAG_PLAIN, 0, 12)), self);
    ASSERT_EQ(ReceiveWithin(10000, h, from, type, buf, sizeof(buf)), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(QSA::QSAReceiveFrom(h, from, type, buf, sizeof(buf)), -1);

    // Through the command socket: every command reaches OnReceive.
    CCollectCmds cmd;
    // Created only after the direct reads above, because its OnReceive would compete with them for
    // the same commands.
    cmd.Create();
    for (int i = 0; i < 5; ++i)
        src.SendTo(Command(UCMP_FLAG_PLAIN, 0, 9, "c" + std::to_string(i)), self);
    uint64_t end = NowMs() + 15000;
    while (cmd.Got().size() < 5 && NowMs() < end)
        usleep(10000);
    std::vector<std::string> got = cmd.Got();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"9:c0", "9:c1", "9:c2", "9:c3", "9:c4"}));
}

namespace {

// A stand-in transport socket that records what the interface asks of it.
class CFakeTransport : public CQSATransport {
public:
    explicit CFakeTransport(int kind) : m_kind(kind) {}
    int QSAKind() const override { return m_kind; }
    void SetSocket(long id) override { m_id = id; }
    int Bind(unsigned short port) override
    {
        // 666 is the port the fake refuses, for tests of a failing bind. Port 0 asks for a free
        // port, and the fake then settles on 4242, which option 2 later reports.
        if (port == 666)
            return QSAEINVAL;
        m_port = port ? port : 4242;
        return 0;
    }
    int Connect(const sockaddr_in& a, unsigned short remotePort, unsigned) override
    {
        m_connects++;
        m_remotePort = remotePort;
        return 0;
    }
    int QSAClose() override { return ++m_closes, 0; }
    // This and BindMD5 give back an argument, so a test can tell a result that came from the
    // transport (12, 33) from one the interface made itself.
    int Receive(const char*, int len) override { return len; }
    int BindMD5(char*, unsigned value) override { return (int)value; }
    void InstallQHandle(long h) override { m_handle = h; }
    void UnInstallQHandle() override { m_handle = 0; }
    bool GetOpt(int option, int* value) override
    {
        // Other options answer 1000 + option, so 1005 for option 5 proves that the call got
        // through to the transport.
        if (option == 2) {
            *value = m_port;
            return true;
        }
        *value = 1000 + option;
        return true;
    }
    bool SetOpt(int option, int value) override
    {
        m_set[option] = value;
        return true;
    }

    int m_kind;
    long m_id = -1;
    unsigned short m_port = 0;
    unsigned short m_remotePort = 0;
    long m_handle = 0;
    int m_connects = 0;
    int m_closes = 0;
    std::map<int, int> m_set;
};

// Owns the fakes, so a test can still read their counters after the interface has closed them.
std::vector<std::unique_ptr<CFakeTransport>> g_fakes;

CQSATransport* MakeFake(QaxNetPeer*, int kind)
{
    if (kind != QSA_UTCP && kind != QSA_UMTP)
        return nullptr;
    g_fakes.push_back(std::make_unique<CFakeTransport>(kind));
    return g_fakes.back().get();
}

CFakeTransport* Fake(long id)
{
    for (auto& f : g_fakes)
        if (f->m_id == id)
            return f.get();
    return nullptr;
}

} // namespace

TEST_F(Qsa, SocketIdsAndOptionsByKind)
{
    ASSERT_EQ(QSA::QSAStartup(1, kPort, nullptr, 0, Local(30).c_str()), 0);
    QSASetTransportMakerForTest(MakeFake);
    long utcp = QaxNet::QSACreateSocket(QSA_UTCP);
    long umtp = QaxNet::QSACreateSocket(QSA_UMTP);
    EXPECT_EQ(utcp, 100);
    EXPECT_EQ(umtp, 101);
    // A refused create still uses up an id: this one and the next take 102 and 103, which is why
    // the last create in this test gets 104.
    EXPECT_EQ(QaxNet::QSACreateSocket(7), -1);
    EXPECT_EQ(QaxNet::QSACreateSocket(QSA_UCMP), -1) << "only the start makes the control protocol";
    ASSERT_NE(Fake(utcp), nullptr);
    ASSERT_NE(Fake(umtp), nullptr);
    ASSERT_EQ(QSA::QSABind(utcp, 0), 0);
    ASSERT_EQ(QSA::QSABind(umtp, 5000), 0);
    EXPECT_EQ(QSA::QSABind(umtp, 666), QSAEINVAL);
    EXPECT_EQ(QSA::QSABind(555, 1), QSAENOTSOCK);

    // The values 1000 + option, 4242 and 5000 come from the fakes, the others from the interface.
    // An option of the other kind can give -1, as option 1 does for umtp, but option 16 gives 0
    // for utcp and even for the unknown id 555, and so does option 99.
    struct {
        long id;
        int option;
        int value;
    } gets[] = {
        {utcp, 2, 4242},  {umtp, 2, 5000},  {utcp, 1, 1001},  {umtp, 1, -1},   {utcp, 5, 1005},
        {umtp, 6, -1},    {utcp, 10, 1010}, {umtp, 11, 1011}, {umtp, 12, 1012}, {utcp, 13, -1},
        {utcp, 16, 0},    {umtp, 16, 1016}, {555, 16, 0},     {555, 2, -1},     {umtp, 17, 1017},
        {utcp, 99, 0},    {555, 99, 0},     {0, 2, -1},
    };
    for (auto& g : gets)
        EXPECT_EQ(QSA::QSAGetSocketOpt(g.id, g.option), g.value) << g.id << " option " << g.option;

    struct {
        long id;
        int option;
        int result;
    } sets[] = {
        {utcp, 3, 0}, {umtp, 3, -1}, {umtp, 12, 0}, {umtp, 14, 0}, {umtp, 15, 0},
        {umtp, 16, 0}, {utcp, 16, -1}, {555, 12, -1}, {umtp, 99, 0},
    };
    for (auto& s : sets)
        EXPECT_EQ(QSA::QSASetSocketOpt(s.id, s.option, 77), s.result) << s.id << " option " << s.option;
    EXPECT_EQ(Fake(umtp)->m_set.count(12), 1u);
    EXPECT_EQ(Fake(utcp)->m_set.count(3), 1u);

    char md5[16] = {};
    EXPECT_EQ(QSA::QSABindMD5(umtp, md5, 33), 33);
    // The 0 comes from the interface, as the fake would have answered 33: for utcp and for an
    // unknown id the call does not reach a transport, and the result is not an error code.
    EXPECT_EQ(QSA::QSABindMD5(utcp, md5, 33), 0);
    EXPECT_EQ(QSA::QSABindMD5(555, md5, 33), 0);
    EXPECT_EQ(QSA::QSAReceive(umtp, nullptr, 12), 12);
    EXPECT_EQ(QSA::QSAReceive(555, nullptr, 12), -1);
    EXPECT_EQ(QSA::QSAInstallQHandle(umtp, 99), 0);
    EXPECT_EQ(Fake(umtp)->m_handle, 99);
    EXPECT_EQ(QSA::QSAUnInstallQHandle(umtp), 0);
    EXPECT_EQ(Fake(umtp)->m_handle, 0);
    EXPECT_EQ(QSA::QSAInstallQHandle(555, 99), -1);
    EXPECT_EQ(QSA::QSAUnInstallQHandle(0), -1);
    EXPECT_EQ(QSA::QSAUnInstallQHandle(555), -1);
    EXPECT_EQ(QSA::QSACloseSocket(umtp), 0);
    EXPECT_EQ(Fake(umtp)->m_closes, 1);
    EXPECT_EQ(QSA::QSACloseSocket(0), QSAENOTSOCK) << "the control protocol is not a transport";
    EXPECT_EQ(QSA::QSACloseSocket(555), QSAENOTSOCK);

    // A finished socket leaves the table.
    QaxNet::QSADeleteSocket(utcp);
    EXPECT_EQ(QSA::QSAGetSocketOpt(utcp, 2), -1);
    // The counter moved on for the two refused kinds as well.
    EXPECT_EQ(QaxNet::QSACreateSocket(QSA_UMTP), 104);
}

TEST_F(Qsa, ConnectAsksForTheAddressFirstWhenNoSocketIsUsable)
{
    auto addrd = StartAddrd(31);
    ASSERT_EQ(QSA::QSAStartup(1, kPort, nullptr, 0, Local(31).c_str()), 0);
    QSASetTransportMakerForTest(MakeFake);
    long id = QaxNet::QSACreateSocket(QSA_UMTP);
    ASSERT_EQ(QSA::QSABind(id, 0), 0);
    ASSERT_EQ(QSA::QSAGetPeer()->GetCanUseSocket(), nullptr);
    QaxAddr silent{inet_addr(Local(31, 9).c_str()), 19000, 7};
    // Nobody answers at host 9, so the wait runs out and the connect fails before the transport is
    // asked to connect.
    EXPECT_EQ(QSA::QSAConnect(id, silent, 2), QSAENOTSOCK);
    EXPECT_EQ(Fake(id)->m_connects, 0);
    // The first port is where the address query goes, the last number is the remote port handed to
    // the transport. The server's answer makes a socket usable, and only then is the transport
    // asked to connect.
    QaxAddr server{inet_addr(Local(31, 1).c_str()), kServerPort, 4321};
    EXPECT_EQ(QSA::QSAConnect(id, server, 10), 0);
    EXPECT_EQ(Fake(id)->m_connects, 1);
    EXPECT_EQ(Fake(id)->m_remotePort, 4321);
    EXPECT_NE(QSA::QSAGetPeer()->GetCanUseSocket(), nullptr);
    EXPECT_EQ(QSA::QSAConnect(555, server, 1), QSAENOTSOCK);
}

namespace {

class CEvents : public CUAsyncSocket {
public:
    ~CEvents() override { UnRegMsgMap(); }
    void OnReceive(int e) override { Note("read", e); }
    void OnSend(int e) override { Note("write", e); }
    void OnOutOfBandData(int e) override { Note("oob", e); }
    void OnAccept(int e) override { Note("accept", e); }
    void OnConnect(int e) override { Note("connect", e); }
    void OnClose(int e) override { Note("close", e); }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> l(m_lock);
        std::vector<std::string> r;
        // Swapping empties the list, so each check sees only what came since the one before.
        r.swap(m_seen);
        return r;
    }

private:
    void Note(const char* what, int e)
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_seen.push_back(std::string(what) + ":" + std::to_string(e));
    }
    std::mutex m_lock;
    std::vector<std::string> m_seen;
};

} // namespace

TEST_F(Qsa, AsyncSocketLifecycleAndEvents)
{
    CEvents notStarted;
    EXPECT_EQ(notStarted.Create(0, QSA_UMTP, 63), 0);

    ASSERT_EQ(QSA::QSAStartup(1, kPort, nullptr, 0, Local(32).c_str()), 0);
    QSASetTransportMakerForTest(MakeFake);
    CEvents s;
    EXPECT_EQ(s.Create(666, QSA_UMTP, 63), 0) << "a refused port fails the create";
    ASSERT_EQ(s.Create(5000, QSA_UMTP, 63), 1);
    CFakeTransport* f = Fake(s.GetSocketId());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_handle, s.GetMsgHandle());
    EXPECT_EQ(s.GetLocalPort(), 5000);
    EXPECT_EQ(s.Socket(QSA_UMTP, 63), 0) << "an id is held already";

    const long port = 5000;
    // Packs a message value: the event in the low 16 bits and the code above them, so code 2 adds
    // 131072.
    auto ev = [](int event, int code) { return (long)event + (long)code * 65536; };
    s.OnMessage(QSA_MSG_SOCKET, port, ev(QSA_FD_READ, 1));
    s.OnMessage(QSA_MSG_SOCKET, port, ev(QSA_FD_CONNECT, 2));
    s.OnMessage(QSA_MSG_SOCKET, port, ev(QSA_FD_READ, 255));
    s.OnMessage(QSA_MSG_SOCKET, port, ev(QSA_FD_READ | QSA_FD_CONNECT, 0)); // several bits: ignored
    s.OnMessage(QSA_MSG_SOCKET, port, ev(0, 0));
    s.OnMessage(999, port, ev(QSA_FD_READ, 0)); // other messages: ignored
    // Adding -1 * 65536 puts -1 in the code part. The receiver has to read that half as signed and
    // still find the event bit in the lower one.
    s.OnMessage(QSA_MSG_SOCKET, port, (long)QSA_FD_WRITE - 65536); // negative code
    EXPECT_EQ(s.Take(), (std::vector<std::string>{"read:1", "connect:2", "read:255", "write:-1"}));

    // Through the message loop.
    QaxNet::CQMsg::PostMsg(s.GetMsgHandle(), QSA_MSG_SOCKET, port, ev(QSA_FD_ACCEPT, 4));
    uint64_t end = NowMs() + 10000;
    std::vector<std::string> got;
    // Polls, since the event may arrive through the message loop some time after PostMsg has
    // returned.
    while (got.empty() && NowMs() < end) {
        got = s.Take();
        usleep(5000);
    }
    EXPECT_EQ(got, std::vector<std::string>{"accept:4"});

    s.Close();
    s.Close();
    EXPECT_EQ(f->m_closes, 1) << "closed once";
    // After Close the read event is held back, while the close event still gets through, but only
    // for the socket's own port. The object keeps its id until that event arrives and then drops
    // it to -1.
    s.OnMessage(QSA_MSG_SOCKET, port, ev(QSA_FD_READ, 1)); // after Close: not passed
    s.OnMessage(QSA_MSG_SOCKET, port + 1, ev(QSA_FD_CLOSE, 0)); // not our port
    EXPECT_TRUE(s.Take().empty());
    EXPECT_NE(s.GetSocketId(), -1);
    s.OnMessage(QSA_MSG_SOCKET, port, ev(QSA_FD_CLOSE, 0));
    EXPECT_EQ(s.Take(), std::vector<std::string>{"close:0"});
    EXPECT_EQ(s.GetSocketId(), -1);
    EXPECT_EQ(s.GetLastResult(), -1);

    // A masked event is not passed.
    CEvents m;
    ASSERT_EQ(m.Create(5001, QSA_UMTP, QSA_FD_CLOSE), 1);
    m.OnMessage(QSA_MSG_SOCKET, 5001, ev(QSA_FD_READ, 1));
    EXPECT_TRUE(m.Take().empty());
}

// The live module retries Create with the next port while one is taken.
// Every failed attempt gives its engine socket back at once (a piece-exchange
// socket that never bound is never ticked, so nothing else would), and the
// retry that finds a free port works.
TEST_F(Qsa, FailedCreatesOnATakenPortReleaseTheirSockets)
{
    ASSERT_EQ(QSA::QSAStartup(1, kPort, nullptr, 0, "127.11.5.2"), 0);
    CEvents holder;
    ASSERT_EQ(holder.Create(7000, QSA_UMTP, 63), 1);
    long held = holder.GetSocketId();
    CEvents retrier;
    std::vector<long> failed;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(retrier.Create(7000, QSA_UMTP, 63), 0);
        // The id stays readable after a failed create, which lets the test look for it in the
        // table.
        failed.push_back(retrier.GetSocketId());
    }
    for (long id : failed) {
        ASSERT_GE(id, 100);
        EXPECT_EQ(QaxNet::QSAGetSocketKind(id), 0) << "id " << id << " still in the table";
    }
    ASSERT_EQ(retrier.Create(7001, QSA_UMTP, 63), 1);
    EXPECT_EQ(retrier.GetLocalPort(), 7001);
    EXPECT_EQ(retrier.IsClosed(), 0);
    EXPECT_EQ(QaxNet::QSAGetSocketKind(retrier.GetSocketId()), QSA_UMTP);
    EXPECT_EQ(QaxNet::QSAGetSocketKind(held), QSA_UMTP);
    // A failure after a success also gives its socket back.
    EXPECT_EQ(retrier.Create(7000, QSA_UMTP, 63), 0);
    EXPECT_EQ(QaxNet::QSAGetSocketKind(retrier.GetSocketId()), 0);
}

// A piece-exchange datagram that found no socket is answered with a
// no-destination-port notice; the notice travels back through the sender's
// control protocol to the piece-exchange socket that sent the datagram,
// which drops its connection to the notice's sender and sends it nothing
// more. A notice from anyone else (another key) changes nothing.
TEST_F(Qsa, NoDestinationNoticeReachesTheSocketThatSentTheDatagram)
{
    const char* local = "127.11.9.2";
    ASSERT_EQ(QSA::QSAStartup(1, kPort, nullptr, 0, local), 0);
    long id = QaxNet::QSACreateSocket(QSA_UMTP);
    ASSERT_GE(id, 100);
    ASSERT_EQ(QSA::QSABind(id, 7100), 0);
    char md5[16] = {9, 8, 7};
    ASSERT_EQ(QSA::QSABindMD5(id, md5, 1), 0);
    // The pointer is first brought back to the base type CQSATransport and then put through a
    // checked cast; null would mean that this is not a real CUMTP.
    CUMTP* s = dynamic_cast<CUMTP*>(static_cast<CQSATransport*>(QaxNet::QSAGetSocket(id, QSA_UMTP)));
    ASSERT_NE(s, nullptr);
    CUdp remote("127.11.9.9", 8091), other("127.11.9.8", 8091);
    ASSERT_TRUE(remote.Ok() && other.Ok());
    ASSERT_EQ(s->Connect(remote.Address(), 7200, 30), 0);
    // Takes the first SYN off the queue, both to know that the connection attempt is under way and
    // to keep it from being counted as a resend later.
    std::vector<unsigned char> syn = remote.Recv(10000);
    ASSERT_EQ(syn.size(), 40u);
    uint32_t conn = s->GetConnectID(remote.Address());
    ASSERT_NE(conn, 0u);

    // The ports are those of the failed datagram as its sender saw them: source 7100 is the
    // engine's socket, destination 7200 the port that was missing at the remote.
    auto notice = [](uint16_t srcPort, uint16_t dstPort) {
        std::vector<unsigned char> n = Control(UCMP_CMD_NODESTPORT, UCMP_FLAG_PLAIN, 0, UCMP_NODEST_LEN);
        uint32_t word = 0x3136;
        memcpy(&n[12], &word, 4);
        QaxPutU16(&n[20], srcPort);
        QaxPutU16(&n[22], dstPort);
        return Sealed(n);
    };
    sockaddr_in engine = Addr(local, kPort);
    // From another host: then an address query from that host, whose answer
    // shows that the notice before it has been handled.
    other.SendTo(notice(7100, 7200), engine);
    other.SendTo(Sealed(Control(UCMP_CMD_GETOUTIP, UCMP_FLAG_PLAIN, 0, UCMP_HEAD_LEN)), engine);
    // This wait works as a fence only if control datagrams are handled in the order they come;
    // without it the state check could run before the notice was looked at.
    ASSERT_EQ(other.Recv(10000).size(), (size_t)UCMP_OUTIP_LEN);
    CUMTPConnUser* u = s->GetConnectUser(conn);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->m_nState, UMTP_CONN_CONNECTING);
    // For another local port: not this socket's business.
    remote.SendTo(notice(7101, 7200), engine);
    remote.SendTo(Sealed(Control(UCMP_CMD_GETOUTIP, UCMP_FLAG_PLAIN, 0, UCMP_HEAD_LEN)), engine);
    ASSERT_EQ(remote.Recv(10000).size(), (size_t)UCMP_OUTIP_LEN);
    EXPECT_EQ(s->GetConnectUser(conn)->m_nState, UMTP_CONN_CONNECTING);

    // From the remote itself, about this socket's port: the connection dies
    // and the SYN is not sent again.
    remote.SendTo(notice(7100, 7200), engine);
    EXPECT_TRUE(WaitUntilMs(10000, [&] {
        // Fetched anew on each poll, since the connection may be removed between two of them. Gone
        // and dead both count.
        CUMTPConnUser* c = s->GetConnectUser(conn);
        return !c || c->m_nState == UMTP_CONN_DEAD;
    }));
    // A resend that went out before is already here (loopback delivers
    // within the send); after it, nothing more comes.
    while (!remote.Recv(50).empty()) {
    }
    EXPECT_TRUE(remote.Recv(2500).empty()) << "the SYN was resent after the notice";
}

namespace {

// A transport whose Receive stays inside until released, and which leaves
// the id table and waits for interface calls in its destructor as the real
// transports do.
class CSlowTransport : public CFakeTransport {
public:
    CSlowTransport() : CFakeTransport(QSA_UMTP) {}
    ~CSlowTransport() override
    {
        // The order matters. Leaving the table first keeps new calls from finding the object, then
        // the wait lets those already inside return. Waiting first would let a new call in
        // afterwards. Both happen in this destructor's body, while the members that Receive uses
        // still exist.
        QaxNet::QSADeleteSocket(m_id);
        QaxNet::QSAWaitUnpinned(this);
    }
    int Receive(const char*, int len) override
    {
        m_inside = true;
        while (!m_release.load())
            usleep(1000);
        // A destructor that stopped waiting at the release instead of at the return would free the
        // object during this pause, before m_inside is written.
        usleep(20000); // still inside for a moment after the release
        m_inside = false;
        return len;
    }
    std::atomic<bool> m_inside{false};
    std::atomic<bool> m_release{false};
};

CSlowTransport* g_slow = nullptr;

CQSATransport* MakeSlow(QaxNetPeer*, int kind)
{
    // The pointer is kept in g_slow but not owned there; the test deletes the object itself.
    return kind == QSA_UMTP ? (g_slow = new CSlowTransport()) : nullptr;
}

} // namespace

TEST_F(Qsa, TransportIsNotDestroyedUnderACallInside)
{
    ASSERT_EQ(QSA::QSAStartup(1, kPort, nullptr, 0, Local(33).c_str()), 0);
    QSASetTransportMakerForTest(MakeSlow);
    long id = QaxNet::QSACreateSocket(QSA_UMTP);
    ASSERT_GE(id, 100);
    CSlowTransport* slow = g_slow;
    std::atomic<int> result{0};
    std::thread caller([&] { result = QSA::QSAReceive(id, "abc", 3); });
    uint64_t end = NowMs() + 20000;
    // The destroyer may start only once the call is inside; otherwise the id could leave the table
    // first and the call would just return -1.
    while (!slow->m_inside.load() && NowMs() < end)
        usleep(1000);
    ASSERT_TRUE(slow->m_inside.load());

    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        delete slow;
        destroyed = true;
    });
    // The id leaves the table at once; the object waits for the call.
    end = NowMs() + 20000;
    while (QaxNet::QSAGetSocketKind(id) != 0 && NowMs() < end)
        usleep(1000);
    EXPECT_EQ(QaxNet::QSAGetSocketKind(id), 0);
    // New calls are turned away while the old one is still inside.
    EXPECT_EQ(QSA::QSAReceive(id, "abc", 3), -1);
    EXPECT_FALSE(destroyed.load());
    slow->m_release = true; // its destructor is still waiting: the object is whole
    caller.join();
    destroyer.join();
    EXPECT_EQ(result.load(), 3);
    EXPECT_TRUE(destroyed.load());
}
