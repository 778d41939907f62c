// Piece-exchange scheduling rules, as tables against the scheduling code:
// per-connection windows, spacing and batch size, starting windows by node
// kind and bind value, giving up on a source that delivers nothing, and the
// once-a-second eviction of surplus connections.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "CRLECompressioin.h"
#include "UmtpTestUtil.h"

using namespace umtptest;

namespace {

// What one GETDATAMAP asks for.
struct Request {
    uint32_t interval = 0;
    uint32_t start = 0;
    std::vector<int> pieces;
};

bool ParseRequest(const Sent& s, Request* r)
{
    const Bytes& d = s.d;
    if (d.size() < UMTP_GETDATAMAP_HDR_LEN || d[10] != UMTP_GETDATAMAP)
        return false;
    r->interval = QaxGetU32(&d[24]);
    uint32_t c = QaxGetU32(&d[28]);
    r->start = QaxGetU32(&d[32]);
    EXPECT_EQ(d.size(), UMTP_GETDATAMAP_HDR_LEN + c);
    unsigned char map[500];
    CRLECompressioin rle;
    int n = rle.Decompress(&d[UMTP_GETDATAMAP_HDR_LEN], (int)c, map, sizeof(map));
    EXPECT_GT(n, 0);
    r->pieces.clear();
    for (int j = 0; j < n * 8; ++j)
        if (!(map[j >> 3] & (0x80 >> (j & 7))))
            r->pieces.push_back((int)r->start + j);
    return true;
}

std::vector<Request> Requests(std::vector<Sent> out)
{
    std::vector<Request> r;
    for (const Sent& s : out) {
        Request q;
        if (ParseRequest(s, &q))
            r.push_back(q);
    }
    return r;
}

int CountType(const std::vector<Sent>& out, int type)
{
    int n = 0;
    for (const Sent& s : out)
        n += s.d.size() > 10 && s.d[10] == type;
    return n;
}

} // namespace

// Window after an accounting period, from the delivery ratio and the
// round-trip trend.
TEST(UmtpSched, WindowFollowsRatioAndTrend)
{
    struct Case {
        int ratio, trend, window, maxWindow, after;
    };
    const Case cases[] = {
        {85, -1, 7, 20, 7},   // 71..89: unchanged
        {95, 0, 7, 20, 11},   // below 8: +4
        {95, -1, 8, 20, 11},  // below half the maximum: +3
        {95, 0, 10, 20, 11},  // from half the maximum: +1
        {95, 0, 20, 20, 20},  // held to the maximum
        {95, 0, 7, 9, 9},     // held to a small maximum
        {95, 1, 7, 20, 7},    // rising trend: a decrease, none at 80 or more
        {70, 0, 7, 20, 6},    // below 71: -1 from 60
        {59, 0, 7, 20, 5},    // below 60: -2
        {10, 0, 2, 20, 1},    // never below 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("ratio " + std::to_string(c.ratio) + " trend " + std::to_string(c.trend) + " window " +
                     std::to_string(c.window));
        CUMTPConnUser u;
        u.m_nRatio = c.ratio;
        u.m_nTrend = c.trend;
        u.m_nWindow = c.window;
        u.m_nMaxWindow = c.maxWindow;
        u.CalaGetWindow();
        EXPECT_EQ(u.m_nWindow, c.after);
    }
}

// Starting windows once the SYN's ACK tells the remote's kind, by the
// socket's bind value (the channel's user count) and get level. An ordinary
// peer (kind 0) keeps the record's start values, and the handshake's
// round-trip sample (ratio 100, flat trend) raises its window from 1 to 5.
TEST(UmtpSched, StartingWindowsByKindBindValueAndLevel)
{
    struct Case {
        uint32_t kind;
        unsigned bindValue;
        int level;
        int window, maxWindow;
    };
    const Case cases[] = {
        {0, 5, 1, 5, 20},  {0, 60, 0, 5, 20},  {1, 5, 1, 1, 20},  {1, 5, 0, 2, 20},
        {3, 10, 1, 4, 30}, {3, 11, 1, 2, 24},  {3, 50, 1, 2, 24}, {3, 51, 1, 2, 20},
        {4, 10, 1, 4, 30}, {4, 11, 1, 3, 24},  {4, 50, 1, 3, 24}, {4, 51, 1, 2, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " value " + std::to_string(c.bindValue) + " level " +
                      std::to_string(c.level));
        Sock k(Data(1420 * 40, 21));
        ASSERT_EQ(k.s->BindMD5(k.md5, c.bindValue), 0);
        k.s->SetGetLevel(c.level);
        uint32_t id = ConnectToHolder(k, Addr("127.11.7.2", 8091), 901, c.kind);
        CUMTPConnUser* u = k.s->GetConnectUser(id);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->m_nKind, (int)c.kind);
        EXPECT_EQ(u->m_nState, UMTP_CONN_CONNECTED);
        EXPECT_EQ(u->m_nWindow, c.window);
        EXPECT_EQ(u->m_nMaxWindow, c.maxWindow);
    }
}

// A fresh connection (window 1, factor 7.0) asks one piece spaced 6,300 us
// apart; a lone piece of an own-choice batch at level 0 is asked with
// spacing 0, a map-driven one keeps 6,300; a huge factor cuts a batch to
// what fits in 1.1 s of spacing.
TEST(UmtpSched, BatchSizeAndSpacing)
{
    struct Case {
        const char* what;
        int pieces;    // size of the buffer in pieces
        int level;
        uint32_t kind; // 0: map-driven
        double factor; // 0: leave the start value
        int window;    // 0: leave the start value
        size_t asked;
        uint32_t interval;
    };
    const Case cases[] = {
        {"fresh connection", 30, 1, 1, 0, 0, 1, 6300},
        {"lone piece, own choice, level 0", 1, 0, 1, 0, 0, 1, 0},
        {"two pieces, own choice, level 0", 30, 0, 1, 0, 0, 2, 6300},
        {"lone piece, map-driven, level 0", 30, 0, 0, 0, 1, 1, 6300},
        {"factor 1,000 with window 20", 30, 1, 1, 1000.0, 20, 1, 900000},
        {"factor 100 with window 20", 30, 1, 1, 100.0, 20, 12, 90000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes content = Data(1420 * c.pieces, 22);
        Sock k(content);
        k.s->SetGetLevel(c.level);
        sockaddr_in remote = Addr("127.11.7.3", 8091);
        uint32_t id = ConnectToHolder(k, remote, 902, c.kind);
        CUMTPConnUser* u = k.s->GetConnectUser(id);
        ASSERT_NE(u, nullptr);
        std::vector<Request> req;
        if (c.kind != 0 && (c.factor > 0 || c.window > 0)) {
            // The batch sent at the ACK used the start values; ask again with
            // the ones under test.
            k.link.Take();
            u->m_fFactor = c.factor;
            u->m_nWindow = c.window;
            ASSERT_EQ(k.s->SendReqDataToUser(u, 0), 1);
            req = Requests(k.link.Take());
        } else if (c.kind == 0) {
            if (c.window > 0)
                u->m_nWindow = c.window;
            // An ordinary peer is asked for its map; its answer says what it
            // holds (everything), and the batch is chosen from that.
            auto out = k.link.Take();
            ASSERT_EQ(CountType(out, UMTP_GETDESTMAP), 1);
            BufBlock full;
            full.SetBuf(nullptr, (int)content.size());
            for (int p = 0; p < full.GetBufMapSize(); ++p) {
                int adv;
                full.SetPice(p, &content[(size_t)p * 1420], full.GetPiceLen(p), &adv, 0, 0);
            }
            int cl = 0;
            unsigned char* coded = full.GetCompressBitMap(&cl);
            ASSERT_NE(coded, nullptr);
            unsigned char d[UMTP_DGRAM_MAX];
            int n = UMTPBuildRealMap(d, kLocalPort, 902, id, GetCRC32(k.md5, 16), coded, cl);
            delete[] coded;
            k.Feed(Seal(d, n, kRemotePort), remote);
            EXPECT_TRUE(k.link.Take().empty()) << "nothing to ask before a request pass";
            // The next request pass finds the map; its map request lies a
            // second back (the engine clock starts at 0 with the process, so
            // 0 may be only milliseconds ago) and its batch deadline has
            // passed.
            u->m_tBatchDeadline = 0;
            u->m_tMapReq = GetTimeUS() - 1000000;
            k.s->SendReqData(1);
            req = Requests(k.link.Take());
        } else {
            req = Requests(k.link.Take());
        }
        ASSERT_EQ(req.size(), 1u);
        EXPECT_EQ(req[0].pieces.size(), c.asked);
        EXPECT_EQ(req[0].interval, c.interval);
    }
}

// A complete holder (kind 1) or a kind-4 source that delivered nothing in
// its last accounting period is given up once no more pieces are missing in
// the window than its window holds; others are asked again.
TEST(UmtpSched, SourceThatDeliveredNothingIsClosed)
{
    struct Case {
        uint32_t kind;
        int ratio;
        int window; // 29 pieces are missing after the first batch
        bool closed;
    };
    const Case cases[] = {
        {1, 0, 29, true}, {4, 0, 29, true}, {1, 0, 40, true}, {3, 0, 29, false},
        {1, 1, 29, false}, {1, 0, 28, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " ratio " + std::to_string(c.ratio) + " window " +
                     std::to_string(c.window));
        Sock k(Data(1420 * 30, 23));
        uint32_t id = ConnectToHolder(k, Addr("127.11.7.4", 8091), 903, c.kind);
        CUMTPConnUser* u = k.s->GetConnectUser(id);
        ASSERT_NE(u, nullptr);
        k.link.Take();
        u->m_nRatio = c.ratio;
        u->m_nWindow = c.window;
        EXPECT_EQ(k.s->SendReqDataToUser(u, 0), 1);
        auto out = k.link.Take();
        EXPECT_EQ(u->m_nState == UMTP_CONN_CLOSING, c.closed);
        EXPECT_EQ(CountType(out, UMTP_FIN), c.closed ? 1 : 0);
        EXPECT_EQ(CountType(out, UMTP_GETDATAMAP), c.closed ? 0 : 1);
    }
}

namespace {

// A socket accepting ordinary wide-area peers, peer i delivering
// (i + 1) x 1000 bytes a second.
struct Crowd {
    static const int kPeers = 56;
    Sock k{Data(1420 * 20, 24)};
    std::vector<uint32_t> ids;

    Crowd() { k.s->SetMaxConnects(100); }
    // Accepts peers [from, to); false when one was refused.
    bool AcceptPeers(int from, int to)
    {
        for (int i = from; i < to; ++i) {
            std::string ip = "127.11.8." + std::to_string(10 + i);
            ids.push_back(Accept(k, Addr(ip.c_str(), 8091), 2000 + (uint32_t)i));
            if (ids.back() == 0)
                return false;
        }
        return true;
    }
    // Every peer has been connected for a while and is alive.
    void FeedRates()
    {
        for (size_t i = 0; i < ids.size(); ++i) {
            CUMTPConnUser* u = k.s->GetConnectUser(ids[i]);
            if (!u)
                continue;
            u->m_RcvBytes.m_nCurrent = (uint64_t)(i + 1) * 1000;
            u->m_tConnect = time(nullptr) - 10;
            u->m_tLife = time(nullptr);
        }
    }
    void Tick()
    {
        FeedRates();
        k.s->OnSecond();
    }
    std::vector<int> ClosingIndexes()
    {
        std::vector<int> r;
        for (size_t i = 0; i < ids.size(); ++i) {
            CUMTPConnUser* u = k.s->GetConnectUser(ids[i]);
            if (u && u->m_nState == UMTP_CONN_CLOSING)
                r.push_back((int)i);
        }
        return r;
    }
};

const std::vector<int> kSlowestSix = {0, 1, 2, 3, 4, 5};

// Exit codes of the fresh process below.
enum { kEvicted = 0, kNotEvicted = 1, kClockStartedEarlier = 2, kNotRun = 255 };

// Runs in a fresh process, where the engine clock starts with the first
// connection: that one is made in the clock's first millisecond, the others
// more than 2 s later. The 2 s of grace count from the first one, so the
// second tick after them evicts.
[[noreturn]] void FirstConnectionAtClockStart()
{
    int rc = kNotEvicted;
    {
        Crowd c;
        bool accepted = c.AcceptPeers(0, 1);
        if (accepted && GetTimeMS() != 0) {
            rc = kClockStartedEarlier;
        } else if (accepted && WaitFor([] { return GetTimeMS() > 2000; }) &&
                   c.AcceptPeers(1, Crowd::kPeers)) {
            c.k.s->SetMaxConnects(45);
            c.Tick(); // counts the connections
            c.Tick();
            std::vector<int> closed = c.ClosingIndexes();
            if (closed == kSlowestSix)
                rc = kEvicted;
            else
                fprintf(stderr, "%zu connections closing after two ticks\n", closed.size());
        }
    }
    std::exit(rc);
}

} // namespace

// With 56 connected ordinary peers and at most 45 connections, one tick
// closes the six slowest wide-area ones (by receive average), not more.
TEST(UmtpSched, SurplusConnectionsLoseTheSlowestSixInOneTick)
{
    Crowd c;
    ASSERT_TRUE(c.AcceptPeers(0, Crowd::kPeers));
    c.k.s->SetMaxConnects(45);
    c.k.link.Take();
    // The upkeep counts 56 connections in its first tick and evicts from the
    // next one that comes 2 s after the first connection.
    std::vector<int> closed;
    ASSERT_TRUE(WaitFor([&] {
        c.Tick();
        closed = c.ClosingIndexes();
        if (closed.empty())
            QaxSleep(200);
        return !closed.empty();
    }));
    EXPECT_EQ(closed, kSlowestSix);
    EXPECT_EQ(c.k.s->GetConnectCount(), 50);
}

// A connection made while the engine clock still reads 0 counts as the
// first one: the eviction is not put off until a later connection, nor for
// ever when all of them come in that first millisecond.
TEST(UmtpSched, FirstConnectionInTheClocksFirstMillisecondStartsTheGrace)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int code = 0;
    auto exited = [&code](int status) {
        code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return code == kEvicted || code == kClockStartedEarlier;
    };
    // A busy machine may hold the first connection past the clock's first
    // millisecond: such a process shows nothing, so another one is tried.
    // (The fresh process passes over the tries before its own without
    // running them, and code stays kNotRun there.)
    for (int attempt = 0; attempt < 5; ++attempt) {
        code = kNotRun;
        EXPECT_EXIT(FirstConnectionAtClockStart(), exited, "");
        if (code != kClockStartedEarlier && code != kNotRun)
            break;
    }
    if (code == kClockStartedEarlier)
        GTEST_SKIP() << "the first connection came after the clock's first millisecond";
}
