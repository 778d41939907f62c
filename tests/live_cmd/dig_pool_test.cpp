// Hole punching in one process: registration, the timeline of a pair that
// gets no answer, OKs, the passes that drop old records, and the bounds on
// what the pool sends. No engine runs here except where a test starts one
// on an interface of its own private network namespace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "CQaxDigHolePool.h"
#include "LiveCmdRecorder.h"
#include "LiveCmdTestUtil.h"
#include "QSA.h"
#include "QaxThread.h"
#include "TestPrivateNet.h"

using namespace livecmdtest;
using QAX_MAR_CMD_SOCKET::CQaxCMDSocket;

namespace {

stQaxAddr A(const char* ip, uint16_t port, uint8_t kind = QAX_ADDR_KIND_DIRECT)
{
    sockaddr_in s = Addr(ip, port);
    return QaxMakeAddr(s.sin_addr.s_addr, s.sin_port, kind);
}

stLocalDIGHoleInfo Pair(const stQaxAddr& a, const stQaxAddr& b, uint8_t initiator = 1)
{
    stLocalDIGHoleInfo r;
    memset(&r, 0, sizeof(r));
    r.A = a;
    r.B = b;
    r.bInitiator = initiator;
    return r;
}

std::vector<unsigned char> Pack(uint8_t cmd, uint8_t path, uint32_t id, const stQaxAddr& a, const stQaxAddr& b)
{
    stDIGHOLEPACK p = QaxDigMakePack(cmd, path, id, a, b);
    const unsigned char* u = reinterpret_cast<const unsigned char*>(&p);
    return std::vector<unsigned char>(u, u + sizeof(p));
}

const stQaxAddr kMiddle = A("127.14.0.1", 8002);
const stQaxAddr kSource = A("127.14.0.5", 8091, QAX_ADDR_KIND_NAT);

} // namespace

TEST(DigPool, RegisteringAPairTwiceKeepsOneRecordAndUnknownIdsReportSeven)
{
    CQaxCMDSocket s(CRecorderClient::Make);
    stLocalDIGHoleInfo r = Pair(kMiddle, kSource);
    EXPECT_EQ(s.AddDIGUser(&r.B, r), 1);
    EXPECT_EQ(s.AddDIGUser(&r.B, r), 1);
    EXPECT_EQ(s.GetDigPool().Size(), 1u);
    uint32_t id = QaxDigHoleId(kMiddle, kSource);
    EXPECT_EQ(s.GETDIGUserState(nullptr, id), QAX_DIG_PROBED);
    EXPECT_EQ(s.GETDIGUserState(nullptr, id ^ 1), QAX_DIG_UNKNOWN);
}

TEST(DigPool, WithNoAnswerTheRelayGoesAfterOneAndAHalfSecondsAndThePairFailsThreeSecondsLater)
{
    CQaxCMDSocket s(CRecorderClient::Make);
    stLocalDIGHoleInfo r = Pair(kMiddle, kSource);
    uint32_t id = QaxDigHoleId(kMiddle, kSource);
    uint64_t t0 = NowMs();
    ASSERT_EQ(s.AddDIGUser(&r.B, r), 1);
    uint64_t relayed = 0, failed = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            int st = s.GETDIGUserState(nullptr, id);
            if (st == QAX_DIG_RELAYED && !relayed)
                relayed = NowMs();
            if (st == QAX_DIG_FAILED && !failed)
                failed = NowMs();
            return failed != 0;
        },
        30000));
    ASSERT_NE(relayed, 0u) << "the relay step was skipped";
    EXPECT_GE(relayed - t0, 1500u);
    EXPECT_GE(failed - t0, 4500u);
    EXPECT_TRUE(CRecorderClient::Of(s)->Opened().empty());
}

TEST(DigPool, AnOkOpensOurPairAtItsSendersAddress)
{
    // The source's NAT may answer from another port, never from another ip;
    // and only a pair still being punched opens.
    enum eBefore { PROBED, RELAYED, FAILED };
    struct stCase {
        const char* name;
        eBefore before;
        uint8_t initiator;
        bool rightId;
        const char* from; // the OK's sender ip
        bool opens;
    } cases[] = {
        {"OK to the probe", PROBED, 1, true, "127.14.0.5", true},
        {"OK after the relay request", RELAYED, 1, true, "127.14.0.5", true},
        {"OK for a pair we did not start", PROBED, 0, true, "127.14.0.5", false},
        {"OK with an unknown id", PROBED, 1, false, "127.14.0.5", false},
        {"OK from a host that is not the source", PROBED, 1, true, "127.14.0.6", false},
        {"OK after the pair failed", FAILED, 1, true, "127.14.0.5", false},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.name);
        CQaxCMDSocket s(CRecorderClient::Make);
        stLocalDIGHoleInfo r = Pair(kMiddle, kSource, c.initiator);
        ASSERT_EQ(s.AddDIGUser(&r.B, r), 1);
        uint32_t id = QaxDigHoleId(kMiddle, kSource);
        if (c.before != PROBED) {
            s.GetDigPool().DigRunAt(GetTimeMS() + 2000);
            ASSERT_EQ(s.GETDIGUserState(nullptr, id), QAX_DIG_RELAYED);
        }
        if (c.before == FAILED) {
            s.GetDigPool().DigRunAt(GetTimeMS() + 6000);
            ASSERT_EQ(s.GETDIGUserState(nullptr, id), QAX_DIG_FAILED);
        }
        sockaddr_in mapped = Addr(c.from, 40000);
        std::vector<unsigned char> ok = Pack(QAX_CMD_DIG_OK, QAX_DIG_PATH_RELAY, c.rightId ? id : id + 1, kMiddle,
                                             A("127.14.0.99", 1));
        EXPECT_EQ(s.ParseOnReceive(0, mapped, 1, ok.data(), (int)ok.size()), 1);
        stQaxAddr got;
        memset(&got, 0, sizeof(got));
        int state = s.GETDIGUserState(&got, id);
        std::vector<stQaxAddr> opened = CRecorderClient::Of(s)->Opened();
        if (!c.opens) {
            EXPECT_NE(state, QAX_DIG_OPEN);
            EXPECT_TRUE(opened.empty());
            continue;
        }
        EXPECT_EQ(state, QAX_DIG_OPEN);
        EXPECT_EQ(got.dwIP, mapped.sin_addr.s_addr);
        EXPECT_EQ(got.wPort, mapped.sin_port);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].dwIP, mapped.sin_addr.s_addr);
        EXPECT_EQ(opened[0].wPort, mapped.sin_port);
        EXPECT_EQ(opened[0].wRes, 0);
        EXPECT_EQ(opened[0].bKind, QAX_ADDR_KIND_NAT);
        // A second OK, from yet another port, moves the open pair nowhere.
        sockaddr_in again = Addr(c.from, 40001);
        s.ParseOnReceive(0, again, 1, ok.data(), (int)ok.size());
        EXPECT_EQ(s.GETDIGUserState(&got, id), QAX_DIG_OPEN);
        EXPECT_EQ(got.wPort, mapped.sin_port);
        EXPECT_EQ(CRecorderClient::Of(s)->Opened().size(), 1u);
    }
}

TEST(DigPool, ReceivedDatagramsOfAnotherShapeAreIgnored)
{
    CQaxCMDSocket s(CRecorderClient::Make);
    CQaxDigHolePool& pool = s.GetDigPool();
    sockaddr_in from = Addr("127.14.0.6", 8091);
    uint32_t id = QaxDigHoleId(kMiddle, kSource);
    struct stCase {
        const char* name;
        std::vector<unsigned char> d;
    } cases[] = {
        {"relay request on the direct path", Pack(QAX_CMD_DIG_RELAY, QAX_DIG_PATH_DIRECT, id, kMiddle, kSource)},
        {"probe on an unknown path", Pack(QAX_CMD_DIG_PROBE, 7, id, kMiddle, kSource)},
        {"24 bytes", std::vector<unsigned char>(24, 0xE0)},
        {"26 bytes", std::vector<unsigned char>(26, 0xE0)},
    };
    for (stCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t before = pool.GetStat().nIgnored;
        pool.ParseDIGHOLEMCD(0, from, 1, c.d.data(), (int)c.d.size());
        EXPECT_EQ(pool.GetStat().nIgnored, before + 1);
        EXPECT_EQ(pool.GetStat().nOkSent + pool.GetStat().nRelayed, 0u);
    }
}

TEST(DigPool, PassesDropOldRecordsWithoutSkippingAny)
{
    // A pool of its own: no timer runs, so only the passes below move it.
    CQaxDigHolePool pool;
    const int n = 12;
    std::vector<uint32_t> ids;
    for (int i = 0; i < n; ++i) {
        stQaxAddr b = A("127.14.1.1", (uint16_t)(9000 + i), QAX_ADDR_KIND_NAT);
        ASSERT_EQ(pool.AddDIGUser(&b, Pair(kMiddle, b)), 1);
        ids.push_back(QaxDigHoleId(kMiddle, b));
    }
    // Open every other pair (each OK from the source's ip, at a port its NAT
    // chose); the rest go on to fail.
    sockaddr_in from = Addr("127.14.1.1", 9999);
    for (int i = 0; i < n; i += 2) {
        std::vector<unsigned char> ok = Pack(QAX_CMD_DIG_OK, QAX_DIG_PATH_DIRECT, ids[(size_t)i], kMiddle, kMiddle);
        pool.ParseDIGHOLEMCD(0, from, 1, ok.data(), (int)ok.size());
    }
    // Every probe went out before t.
    uint64_t t = GetTimeMS();
    pool.DigRunAt(t + 2000);
    pool.DigRunAt(t + 6000);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(pool.GETDIGUserState(nullptr, ids[(size_t)i]), i % 2 ? QAX_DIG_FAILED : QAX_DIG_OPEN);
    // Open pairs go 60 s after their last probe, failed ones 120 s after failing.
    pool.DigRunAt(t + 60001);
    EXPECT_EQ(pool.Size(), (unsigned)n / 2);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(pool.GETDIGUserState(nullptr, ids[(size_t)i]), i % 2 ? QAX_DIG_FAILED : QAX_DIG_UNKNOWN);
    pool.DigRunAt(t + 6000 + 120001);
    EXPECT_EQ(pool.Size(), 0u);
    // Once removed, a pair can be registered again.
    stQaxAddr b = A("127.14.1.1", 9001, QAX_ADDR_KIND_NAT);
    EXPECT_EQ(pool.AddDIGUser(&b, Pair(kMiddle, b)), 1);
    EXPECT_EQ(pool.GETDIGUserState(nullptr, ids[1]), QAX_DIG_PROBED);
}

TEST(DigPool, AFullPoolRegistersNoMorePairsUntilOldOnesLeave)
{
    CQaxDigHolePool pool;
    const unsigned extra = 50;
    uint64_t t = GetTimeMS();
    unsigned added = 0;
    for (unsigned i = 0; i < CQaxDigHolePool::MAX_HOLES + extra; ++i) {
        stQaxAddr b = QaxMakeAddr(htonl(0x0A100000u + i), htons(8091), QAX_ADDR_KIND_NAT);
        added += (unsigned)pool.AddDIGUser(&b, Pair(kMiddle, b));
    }
    EXPECT_EQ(added, (unsigned)CQaxDigHolePool::MAX_HOLES);
    EXPECT_EQ(pool.Size(), (unsigned)CQaxDigHolePool::MAX_HOLES);
    EXPECT_EQ(pool.GetStat().nFull.load(), extra);
    // A pair already held is still "present".
    stQaxAddr held = QaxMakeAddr(htonl(0x0A100000u), htons(8091), QAX_ADDR_KIND_NAT);
    EXPECT_EQ(pool.AddDIGUser(&held, Pair(kMiddle, held)), 1);
    // Once the failed pairs have had their time, there is room again.
    pool.DigRunAt(t + 2000);
    pool.DigRunAt(t + 6000);
    pool.DigRunAt(t + 6000 + 120001);
    EXPECT_EQ(pool.Size(), 0u);
    stQaxAddr b = QaxMakeAddr(htonl(0x0A200000u), htons(8091), QAX_ADDR_KIND_NAT);
    EXPECT_EQ(pool.AddDIGUser(&b, Pair(kMiddle, b)), 1);
}

TEST(DigGuard, AddressesHolePunchingNeverSendsTo)
{
    struct stCase {
        const char* ip;
        uint16_t port;
        const char* allowNets;
        int allowed;
    } cases[] = {
        {"172.14.2.2", 8091, "none", 1},
        {"10.14.1.2", 8091, "none", 1},
        {"255.255.255.255", 8091, "none", 0},
        {"255.255.255.255", 8091, "0.0.0.0/0", 0},
        {"224.0.0.1", 8091, "none", 0},
        {"239.255.255.250", 1900, "0.0.0.0/0", 0},
        {"240.0.0.1", 8091, "none", 0},
        {"0.0.0.0", 8091, "none", 0},
        {"0.1.2.3", 8091, "0.0.0.0/0", 0},
        {"172.14.2.2", 0, "none", 0},
        {"127.14.0.5", 8091, "none", 0},
        {"127.0.0.1", 8091, "none", 0},
        {"127.14.0.5", 8091, "127.14.0.0/16", 1},
        {"127.15.0.5", 8091, "127.14.0.0/16", 0},
        {"127.14.0.5", 8091, "10.0.0.0/8, 127.14.0.5/32", 1},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(std::string(c.ip) + ":" + std::to_string(c.port) + " with " + c.allowNets);
        CQaxDigGuard g;
        ASSERT_EQ(g.SetAllowedNets(c.allowNets), 0);
        sockaddr_in a = Addr(c.ip, c.port);
        EXPECT_EQ(g.TargetAllowed(a.sin_addr.s_addr, a.sin_port), c.allowed);
    }
    CQaxDigGuard g;
    for (const char* bad : {"127.14.0.0", "127.14.0.0/33", "nonsense/8", "127.14.0.0/x"})
        EXPECT_EQ(g.SetAllowedNets(bad), -1) << bad;
}

TEST(DigGuard, AnswersAreBoundedPerSenderAndPerNamedAddress)
{
    CQaxDigGuard g;
    auto Ip = [](const char* t) { return Addr(t, 1).sin_addr.s_addr; };
    uint32_t s1 = Ip("172.14.1.2"), s2 = Ip("172.14.2.2"), t1 = Ip("172.14.9.1"), t2 = Ip("172.14.9.2");
    uint64_t now = 1000000;
    int taken = 0;
    for (int i = 0; i < 50; ++i)
        taken += g.TakeAnswer(s1, t1, now + (uint64_t)i);
    EXPECT_EQ(taken, (int)CQaxDigGuard::MAX_ANSWERS);
    // The same sender naming another address: its own budget is spent.
    EXPECT_EQ(g.TakeAnswer(s1, t2, now + 60), 0);
    // Another sender naming the same address: that address's budget is spent.
    EXPECT_EQ(g.TakeAnswer(s2, t1, now + 60), 0);
    // Another sender and another address: fine.
    EXPECT_EQ(g.TakeAnswer(s2, t2, now + 60), 1);
    // A second later both budgets are back.
    EXPECT_EQ(g.TakeAnswer(s1, t1, now + CQaxDigGuard::WINDOW_MS), 1);

    // Thousands of spoofed senders cannot grow the tables without bound:
    // once they are full, new senders are refused until windows pass.
    int fresh = 0;
    for (uint32_t i = 0; i < 2 * CQaxDigGuard::MAX_TRACKED; ++i)
        fresh += g.TakeAnswer(htonl(0x0A000000u + i), htonl(0x0B000000u + i), now + 2000);
    EXPECT_LE(fresh, (int)CQaxDigGuard::MAX_TRACKED);
    EXPECT_EQ(g.TakeAnswer(htonl(0x0C000001u), htonl(0x0D000001u), now + 4000), 1);
}

TEST(DigGuard, ProbesThisClientStartsShareTheNamedAddresssBudget)
{
    CQaxDigGuard g;
    ASSERT_EQ(g.SetAllowedNets("none"), 0);
    auto Ip = [](const char* t) { return Addr(t, 1).sin_addr.s_addr; };
    uint32_t target = Ip("172.14.9.1"), other = Ip("172.14.9.2"), sender = Ip("172.14.1.2");
    uint16_t port = htons(8091);
    uint64_t now = 1000000;
    int ok = 0;
    for (int i = 0; i < 20; ++i)
        ok += g.CheckOwnProbe(target, port, now + (uint64_t)i) == CQaxDigGuard::ANSWER_OK ? 1 : 0;
    EXPECT_EQ(ok, (int)CQaxDigGuard::MAX_ANSWERS);
    // The address's budget is spent for answers too; another address is fine.
    EXPECT_EQ(g.CheckAnswer(sender, target, port, now + 30), CQaxDigGuard::ANSWER_OVER_RATE);
    EXPECT_EQ(g.CheckOwnProbe(other, port, now + 30), CQaxDigGuard::ANSWER_OK);
    EXPECT_EQ(g.CheckOwnProbe(Ip("255.255.255.255"), port, now + 30), CQaxDigGuard::ANSWER_BAD_ADDR);
    // A second later the budget is back.
    EXPECT_EQ(g.CheckOwnProbe(target, port, now + CQaxDigGuard::WINDOW_MS + 20), CQaxDigGuard::ANSWER_OK);
}

TEST(DigGuard, OwnAddressesAreRefusedUnlessNamed)
{
    // A veth pair in this test's own network namespace gives the engine a
    // non-loopback address of its own.
    if (!QiroPrivateLoopback())
        GTEST_SKIP() << "needs a private network namespace (root)";
    ASSERT_EQ(system("ip link add qv14 type veth peer name qv14b && ip addr add 10.14.9.1/24 dev qv14 && "
                     "ip link set qv14 up && ip link set qv14b up"),
              0);
    ASSERT_EQ(QSA::QSAStartup(1, 18091, nullptr, 0, "10.14.9.1"), QSA_START_OK);
    struct stCase {
        const char* ip;
        const char* allowNets;
        int allowed;
    } cases[] = {
        {"10.14.9.1", "none", 0},         // our own address
        {"10.14.9.255", "none", 0},       // the broadcast twin we bind
        {"10.14.9.2", "none", 1},         // a neighbour
        {"10.14.9.1", "10.14.9.0/24", 1}, // named by the set-up
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(std::string(c.ip) + " with " + c.allowNets);
        CQaxDigGuard g;
        ASSERT_EQ(g.SetAllowedNets(c.allowNets), 0);
        sockaddr_in a = Addr(c.ip, 8091);
        EXPECT_EQ(g.TargetAllowed(a.sin_addr.s_addr, a.sin_port), c.allowed);
    }
    QSA::QSACleanup();
}
