// The piece-exchange socket driven packet by packet: the test plays the
// remote side with hand-built datagrams and reads what the socket sends.
#include "UmtpTestUtil.h"

using namespace umtptest;

TEST(UmtpHandshake, AcceptRefuseAndDuplicate)
{
    Sock k(Data(5000, 1));
    sockaddr_in from = Addr("127.7.200.2", 8091);
    unsigned char wrong[16];
    memcpy(wrong, k.md5, 16);
    wrong[3] ^= 1;
    k.Feed(Syn(4242, wrong), from);
    auto out = k.link.Take();
    ASSERT_EQ(out.size(), 1u);
    stUMTPHead h = Head(out[0]);
    EXPECT_EQ(h.nType, UMTP_ACK);
    EXPECT_EQ(h.nFlag, 1);
    EXPECT_EQ(h.nId12, 0u);
    EXPECT_EQ(h.nId16, 4242u);
    EXPECT_EQ(h.nDstPort, kRemotePort);
    EXPECT_EQ(h.nSrcPort, kLocalPort);

    uint32_t id = Accept(k, from, 4242);
    EXPECT_GE(id, 100u);
    EXPECT_TRUE(WaitFor([&] { return k.sink.Has(Ev(16, 0)); }));
    EXPECT_EQ(k.s->GetConnectID(from), id);
    EXPECT_EQ(k.s->IsConnecting(from, kRemotePort), 1);

    // Same address again: result 1 with the existing id.
    k.Feed(Syn(777, k.md5), from);
    out = k.link.Take();
    ASSERT_EQ(out.size(), 1u);
    h = Head(out[0]);
    EXPECT_EQ(h.nFlag, 1);
    EXPECT_EQ(h.nId12, id);
    // Flag below 2 and a short SYN: no answer.
    k.Feed(Syn(5, k.md5, 1), Addr("127.7.200.3", 8091));
    Bytes shortSyn = Syn(6, k.md5);
    shortSyn.resize(39);
    QaxPutU16(&shortSyn[2], 39);
    k.Feed(shortSyn, Addr("127.7.200.4", 8091));
    EXPECT_TRUE(k.link.Take().empty());
}

TEST(UmtpServe, PiecesArePacedScrambledAndChained)
{
    Bytes content = Data(1420 * 12 + 100, 2);
    Sock k(content);
    k.Seed();
    sockaddr_in from = Addr("127.7.201.2", 8091);
    uint32_t id = Accept(k, from, 5555);
    // Ask for pieces 2..11 with 1000 us between them.
    unsigned char bits[2] = {0x00, 0x3F};
    unsigned char coded[8];
    memcpy(coded, bits, 2);
    unsigned char d[128];
    int n = UMTPBuildGetDataMap(d, kLocalPort, 5555, id, GetCRC32(k.md5, 16), 1000, coded, 2, 2);
    k.Feed(Seal(d, n, kRemotePort), from);
    auto out = k.link.Take();
    ASSERT_EQ(out.size(), 10u);
    for (size_t i = 0; i < out.size(); i++) {
        stUMTPHead h = Head(out[i]);
        ASSERT_EQ(h.nType, UMTP_PICE);
        EXPECT_EQ(h.nFlag, 3);
        EXPECT_EQ(h.nId16, 5555u);
        int piece = QaxGetU16(&out[i].d[24]);
        EXPECT_EQ(piece, (int)i + 2);
        uint32_t len = QaxGetU32(&out[i].d[26]);
        EXPECT_EQ(out[i].d.size(), 30 + len);
        Bytes body(out[i].d.begin() + 30, out[i].d.end());
        QaxDecode(body.data(), (int)body.size(), 5555);
        EXPECT_EQ(0, memcmp(body.data(), &content[(size_t)piece * 1420], len));
        unsigned prevCrc = GetCRC32(&content[(size_t)(piece - 1) * 1420], 1420);
        EXPECT_EQ(h.nId12, prevCrc ? prevCrc : 0xFFFFFFFFu);
        if (i > 0) {
            EXPECT_EQ(out[i].t - out[i - 1].t, 1000u);
        }
    }

    // Refused requests: coded length 401 (a consistent datagram whose 401
    // literal zero bytes would ask for every piece), a length field that
    // disagrees, a wrong transfer id, another address, an unknown id.
    unsigned char d2[600];
    Bytes big(401, 0x00);
    n = UMTPBuildGetDataMap(d2, kLocalPort, 5555, id, GetCRC32(k.md5, 16), 0, big.data(), 400, 0);
    Bytes bad(d2, d2 + n);
    bad.push_back(0x00);
    QaxPutU32(&bad[28], 401);
    k.Feed(Seal(bad.data(), (int)bad.size(), kRemotePort), from);
    n = UMTPBuildGetDataMap(d2, kLocalPort, 5555, id, GetCRC32(k.md5, 16), 0, coded, 2, 0);
    bad = Seal(d2, n, kRemotePort);
    QaxPutU32(&bad[28], 401);
    k.Feed(bad, from);
    bad = Seal(d2, n, kRemotePort);
    QaxPutU32(&bad[28], 1);
    k.Feed(bad, from);
    bad = Seal(d2, n, kRemotePort);
    QaxPutU32(&bad[20], 1234);
    k.Feed(bad, from);
    k.Feed(Seal(d2, n, kRemotePort), Addr("127.7.201.9", 8091));
    bad = Seal(d2, n, kRemotePort);
    QaxPutU32(&bad[16], id + 1);
    k.Feed(bad, from);
    EXPECT_TRUE(k.link.Take().empty());
}

TEST(UmtpServe, AfterCompletionOneShotAnswersThenBlacklistHits)
{
    Bytes content = Data(1420 * 4, 12);
    Sock k(content);
    k.Seed();
    sockaddr_in from = Addr("127.7.209.2", 8091);
    uint32_t id = Accept(k, from, 5151);
    uint32_t tid = GetCRC32(k.md5, 16);
    unsigned char d[1600];
    int n;
    auto getDestMap = [&] {
        n = UMTPBuildShort(d, UMTP_GETDESTMAP, kLocalPort, 5151, id);
        k.Feed(Seal(d, n, kRemotePort), from);
    };
    auto pice = [&] {
        n = UMTPBuildPice(d, kLocalPort, 0xA1B2C3D4u, id, tid, 1, &content[1420], 1420, true);
        k.Feed(Seal(d, n, kRemotePort), from);
    };
    auto realMap = [&] {
        unsigned char map[1] = {0xFF};
        n = UMTPBuildRealMap(d, kLocalPort, 5151, id, tid, map, 1);
        k.Feed(Seal(d, n, kRemotePort), from);
    };
    struct {
        std::function<void()> send;
        int type;
        uint32_t id12, id16;
    } cases[] = {
        {getDestMap, UMTP_OK, id, 5151},
        {realMap, UMTP_FIN, id, 5151},
        {pice, UMTP_FIN, id, 0xA1B2C3D4u}, // the ids of the piece, swapped
    };
    // Within 4 s of completion: one unacknowledged answer each, no hit.
    for (auto& c : cases) {
        c.send();
        auto out = k.link.Take();
        ASSERT_EQ(out.size(), 1u) << c.type;
        stUMTPHead h = Head(out[0]);
        EXPECT_EQ(h.nType, c.type);
        EXPECT_EQ(h.nFlag, 1);
        EXPECT_EQ(out[0].d.size(), (size_t)UMTP_FIN_LEN);
        EXPECT_EQ(h.nId12, c.id12);
        EXPECT_EQ(h.nId16, c.id16);
        EXPECT_EQ(h.nDstPort, kRemotePort);
    }
    k.s->OnSecond();
    EXPECT_TRUE(k.link.Take().empty()); // nothing was kept to resend
    {
        std::lock_guard<std::mutex> lk(k.link.m);
        EXPECT_TRUE(k.link.black.empty());
    }
    // Later: no answer, a blacklist hit against the sender each time.
    bool late = WaitFor([&] {
        pice();
        std::lock_guard<std::mutex> lk(k.link.m);
        return !k.link.black.empty();
    }, 20000);
    ASSERT_TRUE(late);
    k.link.Take();
    for (auto& c : cases) {
        size_t before;
        {
            std::lock_guard<std::mutex> lk(k.link.m);
            before = k.link.black.size();
        }
        c.send();
        EXPECT_TRUE(k.link.Take().empty()) << c.type;
        std::lock_guard<std::mutex> lk(k.link.m);
        ASSERT_EQ(k.link.black.size(), before + 1) << c.type;
        EXPECT_EQ(k.link.black.back(), from.sin_addr.s_addr);
    }
}

TEST(UmtpFetch, FromOneHolderThenCloseOnCompletion)
{
    Bytes content = Data(1420 * 40 + 7, 3);
    Sock k(content);
    k.s->SetGetLevel(1);
    sockaddr_in holder = Addr("127.7.202.2", 8091);
    ASSERT_EQ(k.s->Connect(holder, kRemotePort, 10), 0);
    auto out = k.link.Take();
    ASSERT_EQ(out.size(), 1u);
    stUMTPHead h = Head(out[0]);
    ASSERT_EQ(h.nType, UMTP_SYN);
    uint32_t myId = h.nId12;
    EXPECT_EQ(0, memcmp(&out[0].d[20], k.md5, 16));
    // The holder accepts as a complete node (kind 1).
    const uint32_t hid = 9999;
    unsigned char d[1600];
    int n = UMTPBuildAck(d, kLocalPort, 2, hid, myId, UMTP_SYN, 1, (uint32_t)content.size());
    k.Feed(Seal(d, n, kRemotePort), holder);
    EXPECT_EQ(k.s->GetBufBlock().GetBufLen(), (int)content.size());

    uint32_t tid = GetCRC32(k.md5, 16);
    CRLECompressioin rle;
    uint64_t deadline = GetTimeMS() + 30000;
    int ticks = 0;
    while (k.s->GetState() != UMTP_ST_COMPLETE && GetTimeMS() < deadline) {
        out = k.link.Take();
        bool asked = false;
        for (auto& s : out) {
            h = Head(s);
            if (h.nType != UMTP_GETDATAMAP)
                continue;
            asked = true;
            EXPECT_EQ(h.nId12, myId);
            EXPECT_EQ(h.nId16, hid);
            uint32_t c = QaxGetU32(&s.d[28]);
            uint32_t start = QaxGetU32(&s.d[32]);
            unsigned char map[500];
            memset(map, 0xFF, sizeof(map));
            int r = rle.Decompress(&s.d[36], (int)c, map, 500);
            ASSERT_GT(r, 0);
            for (int j = 0; j < r * 8; j++) {
                if (map[j >> 3] & (0x80 >> (j & 7)))
                    continue;
                int piece = (int)start + j;
                int len = piece == 40 ? 7 : 1420;
                unsigned prev = 0;
                if (piece > 0) {
                    prev = GetCRC32(&content[(size_t)(piece - 1) * 1420], 1420);
                    prev = prev ? prev : 0xFFFFFFFFu;
                }
                n = UMTPBuildPice(d, kLocalPort, prev, myId, tid, (uint16_t)piece, &content[(size_t)piece * 1420],
                                  len, true);
                k.Feed(Seal(d, n, kRemotePort), holder);
            }
        }
        if (!asked) {
            k.s->OnSecond();
            ticks++;
            QaxSleep(50);
        }
    }
    ASSERT_EQ(k.s->GetState(), UMTP_ST_COMPLETE);
    EXPECT_EQ(k.s->GetNodeKind(), 1);
    Bytes got(content.size());
    EXPECT_EQ(k.s->Receive(got.data(), (int)got.size()), (int)content.size());
    EXPECT_EQ(got, content);
    EXPECT_TRUE(WaitFor([&] { return k.sink.Has(Ev(1, 0)); }));
    EXPECT_TRUE(k.sink.Has(Ev(1, 1)));
    EXPECT_FALSE(k.sink.Has(Ev(1, 255)));
    // The complete node drops its kind-1 source with a FIN.
    out = k.link.Take();
    bool fin = false;
    for (auto& s : out)
        if (Head(s).nType == UMTP_FIN && Head(s).nId16 == hid)
            fin = true;
    EXPECT_TRUE(fin);
}

TEST(UmtpFetch, DigestMismatchRaisesFailureNotSuccess)
{
    Bytes content = Data(1420 * 3, 4);
    Bytes other = Data(1420 * 3, 5);
    Sock k(content, &other); // bound to the digest of other bytes
    sockaddr_in holder = Addr("127.7.203.2", 8091);
    uint32_t myId = ConnectToHolder(k, holder, 777);
    ASSERT_NE(myId, 0u);
    unsigned char d[1600];
    int n;
    uint32_t tid = GetCRC32(k.md5, 16);
    // Pieces may arrive unasked only within the slack of 10.
    for (int p = 0; p < 3; p++) {
        n = UMTPBuildPice(d, kLocalPort, 0, myId, tid, (uint16_t)p, &content[(size_t)p * 1420], 1420, true);
        k.Feed(Seal(d, n, kRemotePort), holder);
    }
    EXPECT_TRUE(WaitFor([&] { return k.sink.Has(Ev(1, 255)); }));
    EXPECT_FALSE(k.sink.Has(Ev(1, 0)));
    EXPECT_EQ(k.s->GetState(), UMTP_ST_MD5);
    EXPECT_EQ(k.s->GetNodeKind(), 0);
}

TEST(UmtpFetch, ChainedChecksumDropsPreviousPieceAndSlackLimitsUnaskedPieces)
{
    Bytes content = Data(1420 * 30, 6);
    Sock k(content);
    // Level 0 asks from the start of the buffer, never from a random piece,
    // so which pieces count as asked does not depend on chance.
    k.s->SetGetLevel(0);
    sockaddr_in holder = Addr("127.7.204.2", 8091);
    uint32_t myId = ConnectToHolder(k, holder, 777);
    ASSERT_NE(myId, 0u);
    unsigned char d[1600];
    int n;
    k.link.Take();
    uint32_t tid = GetCRC32(k.md5, 16);
    auto pice = [&](int p, uint32_t prev, const sockaddr_in& from, uint32_t id16) {
        n = UMTPBuildPice(d, kLocalPort, prev, id16, tid, (uint16_t)p, &content[(size_t)p * 1420], 1420, true);
        k.Feed(Seal(d, n, kRemotePort), from);
    };
    BufBlock& b = k.s->GetBufBlock();
    pice(6, 0, holder, myId);
    ASSERT_TRUE(b.HasPice(6));
    // A forged id or another address changes nothing.
    pice(5, 0, holder, myId + 1);
    pice(5, 0, Addr("127.7.204.9", 8091), myId);
    EXPECT_FALSE(b.HasPice(5));
    pice(7, 0xABCDEF01, holder, myId);
    EXPECT_FALSE(b.HasPice(6));
    EXPECT_FALSE(b.HasPice(7));
    // Only the window asked so far plus 10 pieces are taken.
    int before = b.GetHeldCount();
    for (int p = 10; p < 30; p++)
        pice(p, 0, holder, myId);
    EXPECT_LE(b.GetHeldCount() - before, 12);
}

TEST(UmtpRobust, MalformedDatagramsOfEveryType)
{
    Bytes content = Data(1420 * 20 + 3, 7);
    Sock holder(content);
    holder.Seed();
    sockaddr_in peer = Addr("127.7.205.2", 8091);
    uint32_t hid = Accept(holder, peer, 3333);
    Sock fetcher(content);
    uint32_t fid = ConnectToHolder(fetcher, peer, 3333);
    ASSERT_NE(fid, 0u);
    unsigned char d[1600];
    int n;
    // Give the fetcher a few good pieces, chained so that 0..3 count as
    // checked, so that there is something to corrupt.
    uint32_t tid = GetCRC32(holder.md5, 16);
    for (int p = 0; p < 5; p++) {
        uint32_t prev = p ? GetCRC32(&content[(size_t)(p - 1) * 1420], 1420) : 0;
        n = UMTPBuildPice(d, kLocalPort, prev, fid, tid, (uint16_t)p, &content[(size_t)p * 1420], 1420, true);
        fetcher.Feed(Seal(d, n, kRemotePort), peer);
    }

    // One valid datagram of every type, addressed to both sockets' ids.
    std::vector<Bytes> seeds;
    unsigned char coded[4] = {0x00, 0x00};
    for (uint32_t id : {hid, fid}) {
        n = UMTPBuildSyn(d, kLocalPort, 3333, holder.md5, 0);
        seeds.push_back(Seal(d, n, kRemotePort));
        n = UMTPBuildAck(d, kLocalPort, 2, 3333, id, UMTP_SYN, 1, 99999999);
        seeds.push_back(Seal(d, n, kRemotePort));
        n = UMTPBuildAck(d, kLocalPort, 1, 3333, id, UMTP_KEEPALIVE, 0, 0);
        seeds.push_back(Seal(d, n, kRemotePort));
        n = UMTPBuildShort(d, UMTP_KEEPALIVE, kLocalPort, 3333, id);
        seeds.push_back(Seal(d, n, kRemotePort));
        n = UMTPBuildShort(d, UMTP_GETDESTMAP, kLocalPort, 3333, id);
        seeds.push_back(Seal(d, n, kRemotePort));
        n = UMTPBuildPice(d, kLocalPort, 1, id, tid, 5, &content[5 * 1420], 1420, true);
        seeds.push_back(Seal(d, n, kRemotePort));
        n = UMTPBuildFin(d, UMTP_OK, kLocalPort, 3333, id);
        seeds.push_back(Seal(d, n, kRemotePort));
        n = UMTPBuildGetDataMap(d, kLocalPort, 3333, id, tid, 0, coded, 2, 0);
        seeds.push_back(Seal(d, n, kRemotePort));
        unsigned char map[3] = {0xFF, 0xFF, 0xE0};
        n = UMTPBuildRealMap(d, kLocalPort, 3333, id, tid, map, 3);
        seeds.push_back(Seal(d, n, kRemotePort));
    }
    std::mt19937 rng(99);
    for (int iter = 0; iter < 20000; iter++) {
        Bytes m = seeds[rng() % seeds.size()];
        int kind = (int)(rng() % 4);
        if (kind == 0) {
            m.resize(rng() % (m.size() + 1)); // short, length field kept
        } else if (kind == 1) {
            int flips = 1 + (int)(rng() % 4);
            for (int f = 0; f < flips; f++) {
                size_t pos = m.size() > 20 ? 20 + rng() % (m.size() - 20) : rng() % m.size();
                m[pos] ^= (unsigned char)(1 + rng() % 255);
            }
        } else if (kind == 2) {
            m.resize(rng() % (m.size() + 1));
            if (m.size() >= 4)
                QaxPutU16(&m[2], (uint16_t)m.size());
        } else {
            // Large length fields inside the body.
            if (m.size() >= 32)
                QaxPutU32(&m[28], (uint32_t)rng());
            if (m.size() >= 30)
                QaxPutU32(&m[26], (uint32_t)rng());
        }
        if (m.empty())
            continue;
        holder.Feed(m, peer);
        fetcher.Feed(m, peer);
        holder.link.Take();
        fetcher.link.Take();
    }
    // The holder's buffer is untouched and still verifies.
    Bytes got(content.size());
    holder.s->Receive(got.data(), (int)got.size());
    EXPECT_EQ(got, content);
    EXPECT_EQ(holder.s->GetState(), UMTP_ST_COMPLETE);
    // The fetcher keeps its checked pieces intact and its layout unchanged
    // (the peer's forged lengths did not grow it). Other pieces may hold
    // whatever the connected peer sent; the digest decides about those.
    BufBlock& b = fetcher.s->GetBufBlock();
    EXPECT_EQ(b.GetBufLen(), (int)content.size());
    for (int p = 0; p < 4; p++) {
        int len = 0;
        const unsigned char* q = b.GetPice(p, &len, nullptr);
        ASSERT_NE(q, nullptr) << p;
        EXPECT_EQ(0, memcmp(q, &content[(size_t)p * 1420], (size_t)len)) << p;
    }
    EXPECT_NE(fetcher.s->GetState(), UMTP_ST_COMPLETE);
}

TEST(UmtpClose, SocketCloseReleasesAfterGracePeriod)
{
    Sock k(Data(3000, 8));
    sockaddr_in from = Addr("127.7.206.2", 8091);
    Accept(k, from, 4444);
    k.s->Close(0);
    EXPECT_EQ(k.s->GetState(), UMTP_ST_CLOSING);
    auto out = k.link.Take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(Head(out[0]).nType, UMTP_FIN);
    EXPECT_EQ(Head(out[0]).nId16, 4444u);
    // Nothing is served or taken while closing.
    EXPECT_EQ(k.s->Receive((unsigned char*)nullptr, 0), 0);
    EXPECT_TRUE(WaitFor([&] {
        k.s->OnSecond();
        return k.link.finished.load() == 1;
    }, 20000));
    EXPECT_TRUE(WaitFor([&] { return k.sink.Has(Ev(32, 0)); }));
}

TEST(UmtpClose, UnansweredFinGoesOutFourTimes)
{
    Bytes content = Data(100, 9);
    Sock k(content);
    sockaddr_in holder = Addr("127.7.207.2", 8091);
    uint32_t myId = ConnectToHolder(k, holder, 888);
    ASSERT_NE(myId, 0u);
    unsigned char d[1600];
    int n = UMTPBuildPice(d, kLocalPort, 0, myId, GetCRC32(k.md5, 16), 0, content.data(), 100, true);
    k.Feed(Seal(d, n, kRemotePort), holder);
    ASSERT_EQ(k.s->GetState(), UMTP_ST_COMPLETE);
    std::vector<uint64_t> fins;
    uint64_t t0 = GetTimeMS();
    while (GetTimeMS() - t0 < 8000) {
        for (auto& s : k.link.Take())
            if (Head(s).nType == UMTP_FIN)
                fins.push_back(GetTimeMS() - t0);
        k.s->OnSecond();
        QaxSleep(100);
    }
    // At about 0, 1, 2 and 4 s, then given up; the closing record is gone.
    ASSERT_EQ(fins.size(), 4u);
    EXPECT_GE(fins[1] - fins[0], 900u);
    EXPECT_GE(fins[2] - fins[1], 900u);
    EXPECT_GE(fins[3] - fins[2], 1900u);
    EXPECT_EQ(k.s->GetConnectUser(myId), nullptr);
    EXPECT_EQ(k.s->GetConnectID(holder), 0u);
}

namespace {

Bytes KeepAlive(uint32_t id12, uint32_t id16)
{
    unsigned char d[UMTP_HDR_LEN];
    UMTPBuildShort(d, UMTP_KEEPALIVE, kLocalPort, id12, id16);
    return Seal(d, UMTP_HDR_LEN, kRemotePort);
}

// The datagrams of one type among those the socket sent.
std::vector<Sent> OfType(const std::vector<Sent>& out, int type)
{
    std::vector<Sent> r;
    for (auto& s : out)
        if (Head(s).nType == type)
            r.push_back(s);
    return r;
}

} // namespace

TEST(UmtpKeepAlive, AnsweredOnlyForConnectedMatchingConnection)
{
    Sock k(Data(5000, 10));
    k.Seed();
    sockaddr_in from = Addr("127.7.208.2", 8091);
    uint32_t id = Accept(k, from, 4711);

    k.Feed(KeepAlive(4711, id), from);
    auto out = k.link.Take();
    ASSERT_EQ(out.size(), 1u);
    stUMTPHead h = Head(out[0]);
    EXPECT_EQ(h.nType, UMTP_ACK);
    EXPECT_EQ(h.nFlag, 1);
    EXPECT_EQ(out[0].d.size(), (size_t)UMTP_ACK_LEN);
    EXPECT_EQ(out[0].d[20], UMTP_KEEPALIVE);
    EXPECT_EQ(h.nId12, id);
    EXPECT_EQ(h.nId16, 4711u);
    EXPECT_EQ(h.nDstPort, kRemotePort);
    EXPECT_EQ(h.nSrcPort, kLocalPort);
    EXPECT_EQ(out[0].to.sin_addr.s_addr, from.sin_addr.s_addr);

    // Another address, an unknown id, no id, and a connection that is still
    // connecting get no answer.
    k.Feed(KeepAlive(4711, id), Addr("127.7.208.9", 8091));
    k.Feed(KeepAlive(4711, id + 1), from);
    k.Feed(KeepAlive(4711, 0), from);
    sockaddr_in pending = Addr("127.7.208.3", 8091);
    Sock f(Data(5000, 10));
    ASSERT_EQ(f.s->Connect(pending, kRemotePort, 10), 0);
    uint32_t connecting = Head(f.link.Take()[0]).nId12;
    f.Feed(KeepAlive(4711, connecting), pending);
    EXPECT_TRUE(k.link.Take().empty());
    EXPECT_TRUE(f.link.Take().empty());

    // Nor does anything while the socket closes.
    k.s->Close(0);
    k.link.Take();
    k.Feed(KeepAlive(4711, id), from);
    EXPECT_TRUE(OfType(k.link.Take(), UMTP_ACK).empty());
}

// The record's clocks are set back by hand to stand for silence; the
// real-time run over the UDP peer is in the multi-process tests.
TEST(UmtpKeepAlive, SentAfterSilenceAndDroppedAfterSixtyTwoSeconds)
{
    Sock k(Data(5000, 11));
    k.Seed();
    sockaddr_in from = Addr("127.7.208.4", 8091);
    uint32_t id = Accept(k, from, 4712);
    CUMTPConnUser* u = k.s->GetConnectUser(id);
    ASSERT_NE(u, nullptr);

    struct Case {
        int lifeAge;   // seconds since the last life sign
        int reqAge;    // seconds since the last keep-alive or request
        bool expected; // a keep-alive goes out at the next tick
    } cases[] = {
        {0, 100, false}, {9, 100, false}, {12, 100, true}, {12, 3, false}, {12, 6, false},
        {12, 9, true},  {40, 9, true},  {61, 9, true},
    };
    for (auto& c : cases) {
        u->m_tLife = time(nullptr) - c.lifeAge;
        u->m_tLastReq = GetTimeUS() - (uint64_t)c.reqAge * 1000000; // may wrap; differences still hold
        k.link.Take();
        k.s->OnSecond();
        auto ka = OfType(k.link.Take(), UMTP_KEEPALIVE);
        ASSERT_EQ(ka.size(), c.expected ? 1u : 0u) << c.lifeAge << "/" << c.reqAge;
        ASSERT_EQ(k.s->GetConnectUser(id), u);
        if (!c.expected)
            continue;
        stUMTPHead h = Head(ka[0]);
        EXPECT_EQ(h.nFlag, 1);
        EXPECT_EQ(ka[0].d.size(), (size_t)UMTP_KEEPALIVE_LEN);
        EXPECT_EQ(h.nId12, id);
        EXPECT_EQ(h.nId16, 4712u);
        EXPECT_EQ(h.nDstPort, kRemotePort);
        EXPECT_EQ(ka[0].to.sin_addr.s_addr, from.sin_addr.s_addr);
        // Sent just now: the next tick waits another 7 s.
        k.s->OnSecond();
        EXPECT_TRUE(OfType(k.link.Take(), UMTP_KEEPALIVE).empty());
    }

    // The remote's ACK of our keep-alive is a life sign; one from another
    // address is not.
    unsigned char d[64];
    int n = UMTPBuildAck(d, kLocalPort, 1, 4712, id, UMTP_KEEPALIVE, 0, 0);
    u->m_tLife = time(nullptr) - 61;
    k.Feed(Seal(d, n, kRemotePort), Addr("127.7.208.5", 8091));
    EXPECT_LE(u->m_tLife, time(nullptr) - 61);
    k.Feed(Seal(d, n, kRemotePort), from);
    EXPECT_GE(u->m_tLife, time(nullptr) - 1);
    k.s->OnSecond();
    EXPECT_EQ(k.s->GetConnectUser(id), u);
    EXPECT_EQ(k.s->IsConnecting(from, kRemotePort), 1);

    // No life sign for more than 62 s: dead at this tick, gone at the next,
    // and the address may connect afresh.
    u->m_tLife = time(nullptr) - 64;
    k.s->OnSecond();
    EXPECT_EQ(k.s->IsConnecting(from, kRemotePort), 0);
    EXPECT_TRUE(OfType(k.link.Take(), UMTP_KEEPALIVE).empty());
    k.s->OnSecond();
    EXPECT_EQ(k.s->GetConnectUser(id), nullptr);
    EXPECT_EQ(k.s->GetConnectID(from), 0u);
    k.Feed(KeepAlive(4712, id), from);
    EXPECT_TRUE(k.link.Take().empty());
    EXPECT_GE(Accept(k, from, 4713), 100u);
}

// A no-destination-port notice names the connection by its sender's address
// XOR port. A notice whose key matches but that comes from another address
// (the key of 127.11.10.2:8091 is also that of 127.12.10.2:8092) changes
// nothing; the connection's own address closes it.
TEST(UmtpNotice, OnlyTheConnectionsOwnAddressCanCloseIt)
{
    Sock k(Data(1420 * 5, 31));
    sockaddr_in remote = Addr("127.11.10.2", 8091), impostor = Addr("127.12.10.2", 8092);
    uint32_t key = remote.sin_addr.s_addr ^ (uint32_t)remote.sin_port;
    ASSERT_EQ(key, impostor.sin_addr.s_addr ^ (uint32_t)impostor.sin_port);
    ASSERT_EQ(k.s->Connect(remote, kRemotePort, 30), 0);
    k.link.Take();
    uint32_t id = k.s->GetConnectID(remote);
    ASSERT_NE(id, 0u);
    k.s->CanNotSendToDestPort(impostor, key);
    EXPECT_EQ(k.s->GetConnectUser(id)->m_nState, UMTP_CONN_CONNECTING);
    k.s->CanNotSendToDestPort(remote, key ^ 1); // another key
    EXPECT_EQ(k.s->GetConnectUser(id)->m_nState, UMTP_CONN_CONNECTING);
    k.s->CanNotSendToDestPort(remote, key);
    EXPECT_EQ(k.s->GetConnectUser(id)->m_nState, UMTP_CONN_DEAD);
}

// A refusing ACK (result 2, an id below 100) ends a connection attempt with
// OnConnect(1) only when it comes from the address the SYN went to and the
// record is still connecting; from anyone else, for a connection that
// stands, or with result 1 (left to the connect time-out) it changes nothing.
TEST(UmtpHandshake, RefusalOnlyFromTheAskedAddressWhileConnecting)
{
    struct Case {
        const char* what;
        bool fromOther;
        int result;
        bool connectedFirst;
        bool ends;
    };
    const Case cases[] = {
        {"refusal from the remote", false, 2, false, true},
        {"refusal from another address", true, 2, false, false},
        {"result 1", false, 1, false, false},
        {"refusal of a connection that stands", false, 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sock k(Data(1420 * 3, 32));
        sockaddr_in remote = Addr("127.11.11.2", 8091), other = Addr("127.11.11.9", 8091);
        ASSERT_EQ(k.s->Connect(remote, kRemotePort, 30), 0);
        auto out = k.link.Take();
        ASSERT_EQ(out.size(), 1u);
        uint32_t myId = Head(out[0]).nId12;
        unsigned char d[UMTP_ACK_LEN];
        int n;
        if (c.connectedFirst) {
            n = UMTPBuildAck(d, kLocalPort, 2, 4567, myId, UMTP_SYN, 1, (uint32_t)k.data.size());
            k.Feed(Seal(d, n, kRemotePort), remote);
            ASSERT_EQ(k.s->GetConnectUser(myId)->m_nState, UMTP_CONN_CONNECTED);
        }
        n = UMTPBuildAck(d, kLocalPort, c.result, 0, myId, UMTP_SYN, 0, 0);
        k.Feed(Seal(d, n, kRemotePort), c.fromOther ? other : remote);
        if (c.ends) {
            EXPECT_EQ(k.s->GetConnectID(remote), 0u);
            EXPECT_TRUE(WaitFor([&] { return k.sink.Has(Ev(16, 1)); }));
        } else {
            ASSERT_NE(k.s->GetConnectUser(myId), nullptr);
            EXPECT_EQ(k.s->GetConnectUser(myId)->m_nState,
                      c.connectedFirst ? UMTP_CONN_CONNECTED : UMTP_CONN_CONNECTING);
            EXPECT_FALSE(k.sink.Has(Ev(16, 1)));
        }
    }
}
