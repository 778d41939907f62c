// The tracker client's packets byte for byte, the rate class, when the
// newest-block request may be skipped, block-number order, the limits on
// sources handed to the scheduler, the address-mask setting, and how long
// each server has left requests unanswered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CQaxMsgedSources.h"
#include "CQaxServerWatch.h"
#include "LiveCmdTestUtil.h"
#include "QaxCmdRoute.h"
#include "QaxSettings.h"
#include "QaxSwapPack.h"
#include "QaxTrackerPack.h"

using livecmdtest::Bytes;
using livecmdtest::Hex;

namespace {

std::string HexOf(const unsigned char* d, size_t n)
{
    return Hex(std::vector<unsigned char>(d, d + n));
}

TreeKey KeyOf(const std::string& hex)
{
    TreeKey k;
    std::vector<unsigned char> b = Bytes(hex);
    memcpy(k.md5, b.data(), 16);
    return k;
}

const char* kMd5 = "00112233445566778899AABBCCDDEEFF";

} // namespace

TEST(TrackerPack, ChannelPacketsOfTwentyEightBytes)
{
    struct stCase {
        const char* name;
        uint8_t cls, cmd, kind;
        uint32_t channel, id;
        const char* hex;
    } cases[] = {
        {"login before the first reply", 0xE1, 237, 2, 7, 0,
         "E1ED00" "07000000" "01000000" "02" "00000000" "00000000" "7A223101" "02" "0000" "05"},
        {"login with the client id", 0xE1, 237, 2, 0x01020304, 1001,
         "E1ED00" "04030201" "01000000" "02" "00000000" "E9030000" "7A223101" "02" "0000" "05"},
        {"logout to a peer", 0xE0, 236, 2, 0x01020304, 0x0A0B0C0D,
         "E0EC00" "04030201" "01000000" "02" "00000000" "0D0C0B0A" "7A223101" "02" "0000" "05"},
        {"logout answering a stranger", 0xE0, 236, 3, 9, 1001,
         "E0EC00" "09000000" "01000000" "03" "00000000" "E9030000" "7A223101" "02" "0000" "05"},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char out[QAX_LOGIN_LEN];
        QaxBuildChlPacket(out, c.cls, c.cmd, c.channel, c.kind, c.id);
        EXPECT_EQ(HexOf(out, sizeof(out)), c.hex);
    }
}

TEST(TrackerPack, ServerLogoutCarriesTheViewingStatistics)
{
    unsigned char out[QAX_SVR_LOGOUT_LEN];
    QaxBuildServerLogout(out, 7, 1001, 255, 0, 0);
    EXPECT_EQ(HexOf(out, sizeof(out)), "E1EC00" "07000000" "02" "E9030000" "7A223101" "0000" "FB" "00" "00"
                                        "000000000000000000000000");
    struct stCase {
        uint8_t startup;
        uint32_t missed;
        uint64_t viewed;
        uint8_t b18, b19, b20;
    } cases[] = {
        {7, 2, 0, 7, 2, 0},            // dropped at once
        {255, 0, 299, 251, 0, 0},      // never playable; within the first 300 s
        {250, 255, 300, 250, 254, 1},  // 255 missed goes as 254
        {0, 256 + 3, 76499, 0, 3, 254},// the low byte of the count; the last unit below the cap
        {251, 254, 76500, 251, 254, 254},
        {252, 0x1FF, 1000000000, 252, 254, 254},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.startup) + "/" + std::to_string(c.missed) + "/" + std::to_string(c.viewed));
        QaxBuildServerLogout(out, 7, 1001, c.startup, c.missed, c.viewed);
        EXPECT_EQ(out[18], c.b18);
        EXPECT_EQ(out[19], c.b19);
        EXPECT_EQ(out[20], c.b20);
    }
}

TEST(TrackerPack, RequestsToTheServerAndToSources)
{
    struct stCase {
        const char* name;
        std::vector<unsigned char> got;
        const char* hex;
    };
    std::vector<stCase> cases;
    unsigned char ka[QAX_KEEPALIVE_LEN];
    QaxBuildKeepAlive(ka, 7, 1001, 0x11223344, 0x55667788, 12, 49);
    cases.push_back({"keep-alive", {ka, ka + sizeof(ka)},
                     "E1EE00" "07000000" "00000000" "02" "00000000" "00000000" "E9030000" "44332211" "88776655"
                     "0C" "31" "0000000000000000"});
    unsigned char nr[QAX_NEWEST_REQ_LEN];
    QaxBuildNewestReq(nr, 7, nullptr, 0);
    cases.push_back({"newest block, none listed", {nr, nr + sizeof(nr)},
                     "E1E300" "07000000" "00000000000000000000000000000000" "00000000" "02"});
    TreeKey k = KeyOf(kMd5);
    QaxBuildNewestReq(nr, 7, &k, 500);
    cases.push_back({"newest block 500", {nr, nr + sizeof(nr)},
                     "E1E300" "07000000" "00112233445566778899AABBCCDDEEFF" "F4010000" "02"});
    unsigned char ar[QAX_ADDR_REQ_LEN];
    QaxBuildAddrReq(ar, 7, QaxAnyBlockEntry());
    cases.push_back({"sources of any block", {ar, ar + sizeof(ar)},
                     "E1E600" "07000000" "FEFEFEFEFEFEFEFEFEFEFEFEFEFEFEFEFEFEFEFE" "09000000"});
    QaxBuildAddrReq(ar, 7, stLTsBlockInfo{k, 3});
    cases.push_back({"sources of block 3", {ar, ar + sizeof(ar)},
                     "E1E600" "07000000" "00112233445566778899AABBCCDDEEFF03000000" "09000000"});
    unsigned char vr[QAX_VPORT_LEN];
    QaxBuildVportReq(vr, 7, stLTsBlockInfo{k, 3});
    cases.push_back({"block port", {vr, vr + sizeof(vr)},
                     "E0E800" "07000000" "00112233445566778899AABBCCDDEEFF" "03000000" "FFFFFFFF" "02"});
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(c.got), c.hex);
    }
}

TEST(TrackerPack, RateClassOfKibPerSecond)
{
    struct stCase {
        uint64_t r;
        uint32_t cls;
    } cases[] = {
        {0, 0},       {10, 10},     {11, 11},     {99, 19},      {100, 20},     {101, 21},
        {999, 29},    {1000, 30},   {1001, 31},   {9999, 39},    {10000, 40},   {10001, 41},
        {99999, 49},  {100000, 50}, {100001, 49}, {1ull << 40, 49},
    };
    for (const stCase& c : cases)
        EXPECT_EQ(LGetIntSpeed(c.r), c.cls) << c.r << " KiB/s";
}

TEST(TrackerPack, NewestRequestIsSkippedOnlyOnBusyChannelsWithManyPeers)
{
    struct stCase {
        uint32_t users, peers;
        uint64_t since;
        uint32_t rnd;
        bool due;
    } cases[] = {
        {200, 20, 20, 0, false},   // the Part's case: 25 s not yet reached
        {200, 20, 25, 0, true},
        {50, 20, 0, 7, true},      // few users: every pass
        {100, 20, 0, 7, true},     // "above 100" means 101 on
        {101, 20, 24, 0, false},
        {200, 15, 0, 7, true},     // "more than 15 peers" means 16 on
        {200, 16, 24, 0, false},
        {999, 16, 25, 7, true},
        {1000, 16, 27, 0, false},  // 28 s from 1,000 users
        {1000, 16, 28, 7, true},
        {5000, 16, 28, 0, false},  // 29 s from 5,000
        {5000, 16, 29, 3, true},   // 5,000 / 1,500 = 3: a draw of 3 passes, 4 does not
        {5000, 16, 29, 4, false},
        {10000, 16, 29, 0, false}, // 30 s from 10,000
        {10000, 16, 30, 6, true},  // 10,000 / 1,500 = 6
        {10000, 16, 30, 7, false},
        {2999, 16, 28, 1, true},   // below 3,000 no draw
        {3000, 16, 28, 1, false},  // 3,000 / 1,500 = 2
        {3000, 16, 28, 2, true},
    };
    for (const stCase& c : cases)
        EXPECT_EQ(QaxNewestDue(c.users, c.peers, c.since, c.rnd), c.due)
            << c.users << " users, " << c.peers << " peers, " << c.since << " s, draw " << c.rnd;
}

TEST(TrackerPack, BlockNumbersRunOnACircleOfFiveHundred)
{
    EXPECT_EQ(QaxBlockNext(1), 2u);
    EXPECT_EQ(QaxBlockNext(499), 500u);
    EXPECT_EQ(QaxBlockNext(500), 1u);
    struct stCase {
        uint32_t n, d;
        bool newer;
    } cases[] = {
        {2, 1, true},    {1, 2, false},   {1, 500, true},  {500, 1, false}, {250, 1, true},
        {251, 1, false}, {1, 251, false}, {1, 252, true},  {7, 7, false},
    };
    for (const stCase& c : cases)
        EXPECT_EQ(QaxBlockNewer(c.n, c.d), c.newer) << c.n << " against " << c.d;
}

TEST(TrackerPack, SourcesOfABlockAreLimitedAndHandedOverOnce)
{
    TreeKey k = KeyOf(kMd5);
    auto addr = [](uint32_t i, uint8_t kind) { return QaxMakeAddr(0x0100007Fu + (i << 24), 0x4A1F, kind); };
    {
        SCOPED_TRACE("direct sources: the 51st is never posted");
        CQaxMsgedSources m;
        for (uint32_t i = 1; i <= 50; ++i)
            ASSERT_EQ(m.Check(k, i, addr(i, QAX_ADDR_KIND_DIRECT), 0), 0) << "source " << i;
        EXPECT_EQ(m.Check(k, 51, addr(51, QAX_ADDR_KIND_DIRECT), 0), 1);
        EXPECT_EQ(m.Check(k, 51, addr(51, QAX_ADDR_KIND_DIRECT), 1), 1) << "not even forced";
        EXPECT_EQ(m.Count(k), 50u);
    }
    {
        SCOPED_TRACE("behind NAT: the 42nd only with force");
        CQaxMsgedSources m;
        for (uint32_t i = 1; i <= 41; ++i)
            ASSERT_EQ(m.Check(k, i, addr(i, QAX_ADDR_KIND_NAT), 0), 0) << "source " << i;
        EXPECT_EQ(m.Check(k, 42, addr(42, QAX_ADDR_KIND_NAT), 0), 1);
        EXPECT_EQ(m.Check(k, 42, addr(42, QAX_ADDR_KIND_DIRECT), 0), 0) << "a direct source still goes";
        EXPECT_EQ(m.Check(k, 43, addr(43, QAX_ADDR_KIND_NAT), 1), 0);
        EXPECT_EQ(m.Count(k), 43u);
    }
    {
        SCOPED_TRACE("once per source and block; freed with the block");
        CQaxMsgedSources m;
        TreeKey other = KeyOf("FFEEDDCCBBAA99887766554433221100");
        EXPECT_EQ(m.Check(k, 5, addr(5, QAX_ADDR_KIND_DIRECT), 0), 0);
        EXPECT_EQ(m.Check(k, 5, addr(5, QAX_ADDR_KIND_DIRECT), 1), 1);
        EXPECT_EQ(m.Check(other, 5, addr(5, QAX_ADDR_KIND_DIRECT), 0), 0);
        EXPECT_EQ(m.Blocks(), 2u);
        m.Free(k);
        EXPECT_EQ(m.Check(k, 5, addr(5, QAX_ADDR_KIND_DIRECT), 0), 0);
    }
}

TEST(TrackerPack, AddressMaskSettingMayOnlyChangeTheThirdByte)
{
    struct stCase {
        const char* text;
        uint32_t mask;
    } cases[] = {
        {"0x00A50000", 0x00A50000u}, {"0x00010000", 0x00010000u}, {"0", 0},
        {"0x01A50000", 0x00A50000u}, // another byte: refused, the default holds
        {"0x000000FF", 0x00A50000u}, {"zz", 0x00A50000u},         {"0x100000000", 0x00A50000u},
    };
    for (const stCase& c : cases) {
        ASSERT_EQ(QaxSettings::Set("tracker_addr_mask", c.text), 0);
        EXPECT_EQ(QaxTrackerAddrMask(), c.mask) << c.text;
    }
    QaxSettings::Reset();
    // The swap address mask follows the same rule with its own default.
    const stCase swaps[] = {{"0x005A0000", 0x005A0000u}, {"0x00FF0000", 0x00FF0000u}, {"0x005A0001", 0x005A0000u},
                            {"-1", 0x005A0000u}};
    for (const stCase& c : swaps) {
        ASSERT_EQ(QaxSettings::Set("swap_addr_mask", c.text), 0);
        EXPECT_EQ(QaxSwapAddrMask(), c.mask) << c.text;
    }
    QaxSettings::Reset();
}

// Per server: the earliest request still unanswered counts, anything heard
// clears it, a key reply only the key request of a new exchange; servers are
// added only by asking them, and the table stays bounded (the one heard from
// longest ago makes room).
TEST(TrackerPack, ServerWatchKeepsTheEarliestUnansweredRequestAndStaysBounded)
{
    using QAX_MAR_CMD_SOCKET::CQaxServerWatch;
    const uint16_t port = 0x421F; // 8002 as it travels
    CQaxServerWatch w;
    struct stStep {
        char op;      // 'A' asked, 'H' heard, 'R' a new exchange starts, 'K' a key reply, '-' nothing
        uint64_t at;  // ms
        uint64_t waiting, silent; // afterwards, at the same moment
    } steps[] = {
        {'H', 1000, 0, 0},      // not watched: heard adds nothing
        {'A', 2000, 0, 0},      // first request
        {'-', 5000, 3000, 3000}, // never heard: silent since the first request
        {'A', 6000, 4000, 4000}, // a second request keeps the first one's time
        {'H', 7000, 0, 0},
        {'-', 9000, 0, 2000},
        {'A', 9000, 0, 2000},
        {'-', 12000, 3000, 5000},
        {'R', 12500, 0, 5500},  // a key request: waiting counts from now
        {'-', 14500, 2000, 7500},
        {'K', 15000, 0, 0},      // the reply to the key request
        {'A', 15000, 0, 0},      // a login under the new key
        {'K', 15500, 500, 0},    // the same reply again: the login still waits
        {'-', 17000, 2000, 1500},
        {'H', 17500, 0, 0},
        {'K', 18000, 0, 0},      // nothing waits: only the silence ends
    };
    for (const stStep& s : steps) {
        SCOPED_TRACE(std::string(1, s.op) + " at " + std::to_string(s.at));
        if (s.op == 'A')
            w.Asked(0x0100007F, port, s.at);
        else if (s.op == 'H')
            w.Heard(0x0100007F, port, s.at);
        else if (s.op == 'R')
            w.Restart(0x0100007F, port, s.at);
        else if (s.op == 'K')
            w.KeyCame(0x0100007F, port, s.at);
        EXPECT_EQ(w.WaitingMs(0x0100007F, port, s.at), s.waiting);
        EXPECT_EQ(w.SilentMs(0x0100007F, port, s.at), s.silent);
    }
    for (uint32_t i = 0; i < 100; ++i) {
        w.Asked(0x0200000A + (i << 24), port, 20000 + i);
        w.Heard(0x0200000A + (i << 24), port, 20000 + i);
    }
    EXPECT_EQ(w.Size(), (unsigned)CQaxServerWatch::MAX_SERVERS);
    EXPECT_EQ(w.SilentMs(0x0200000A + (99u << 24), port, 30000), 30000u - 20099u) << "the newest stays";
    EXPECT_EQ(w.SilentMs(0x0100007F, port, 30000), 0u) << "the one heard from longest ago made room";
}
