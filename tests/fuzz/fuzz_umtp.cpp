// Piece exchange: datagrams to a complete holder and to a fetcher connected
// to that holder. Nothing a datagram says may change the holder's verified
// buffer or the fetcher's layout.
#include <arpa/inet.h>

#include <cstring>

#include "CQaxMd5.h"
#include "CUMTP.h"
#include "FuzzInput.h"
#include "QiroTestLinks.h"
#include "QiroTestUdp.h"
#include "QaxCrc.h"
#include "UMTPPacket.h"

using namespace QaxNet;

namespace {

// Both sockets bind the same local port; each has its own link and is fed directly, so they never
// meet.
const uint16_t kLocal = 5000, kRemote = 6000;
// Six full pieces and a short one: 8523 bytes, pieces 0 to 6, the last holding 3 bytes.
const int kLen = 1420 * 6 + 3;

// Bytes from a fixed-seed xorshift, made once. Runs and seeds must get the same content, as its
// MD5 names the transfer and the piece seeds carry its real bytes.
const FuzzBytes& Content()
{
    static FuzzBytes c = [] {
        FuzzBytes b(kLen);
        uint32_t x = 2463534242u;
        for (auto& v : b) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            v = (uint8_t)x;
        }
        return b;
    }();
    return c;
}

// One holder with every piece and one fetcher that knows the length but has no piece yet. The
// output buffers are declared before the sockets, so they are destroyed after them and the links'
// pointers stay valid throughout.
struct World {
    FuzzBytes holderOut, fetcherOut;
    CUMTP holder, fetcher;
    unsigned char md5[16];
    uint32_t transfer = 0;
    uint32_t holderId = 0, fetcherId = 0; // each socket's id for the remote
    sockaddr_in remote = qirotest::Addr("127.11.11.2", 8091), stranger = qirotest::Addr("127.11.11.9", 8091);

    // Returns true only when the holder is complete, both ids are known and the fetcher has its
    // layout. The hash and transfer id are set first, before any step that can fail, because the
    // seeds need them.
    bool Build()
    {
        const FuzzBytes& c = Content();
        CQaxMd5 m;
        m.Init();
        m.Append(c.data(), (int)c.size());
        m.Finish(md5);
        transfer = GetCRC32(md5, 16);
        for (CUMTP* s : {&holder, &fetcher}) {
            s->CreateWithLink(new qirotest::CLastSentUmtpLink(s == &holder ? &holderOut : &fetcherOut));
            s->SetSocket(100);
            s->Bind(kLocal);
            s->BindMD5(md5, 1);
        }
        BufBlock& b = holder.GetBufBlock();
        b.SetBuf(nullptr, kLen);
        for (int i = 0; i < b.GetBufMapSize(); ++i) {
            int adv;
            // Piece i starts at i * 1420; the last starts at 8520 and GetPiceLen must give 3 for
            // it, or the copy would run past the content.
            b.SetPice(i, &c[(size_t)i * 1420], b.GetPiceLen(i), &adv, 0, 0);
        }
        if (!holder.IsOK())
            return false;
        unsigned char d[UMTP_DGRAM_MAX];
        // A SYN from the remote makes the holder answer, and bytes 12 to 15 of that answer give
        // the holder's id for this remote.
        int n = UMTPBuildSyn(d, kLocal, 3333, md5, 0);
        UMTPSeal(d, n, kRemote);
        holder.RudpRecv(remote, (const char*)d, n, nullptr);
        if (holderOut.size() < 20)
            return false;
        holderId = QaxGetU32(&holderOut[12]);
        fetcher.Connect(remote, kRemote, 10);
        if (fetcherOut.size() < 20)
            return false;
        fetcherId = QaxGetU32(&fetcherOut[12]);
        // Plays the holder's reply to the fetcher's SYN. It must carry the id just read from that
        // SYN, and its kLen is what gives the fetcher its buffer length.
        n = UMTPBuildAck(d, kLocal, 2, 4444, fetcherId, UMTP_SYN, 1, kLen);
        UMTPSeal(d, n, kRemote);
        fetcher.RudpRecv(remote, (const char*)d, n, nullptr);
        return fetcher.GetBufBlock().GetBufLen() == kLen;
    }
};

} // namespace

int QiroFuzzUmtp(const uint8_t* data, size_t size)
{
    // Built anew for each input, so nothing left by one input can change the result of the next
    // and a failing input repeats alone.
    World w;
    QIRO_FUZZ_CHECK(w.Build());
    CFuzzInput in(data, size);
    stFuzzRecord r;
    while (in.Next(r)) {
        CUMTP& s = (r.flags & FUZZ_OTHER) ? w.fetcher : w.holder;
        FuzzBytes& d = r.d;
        if ((r.flags & FUZZ_AIM) && d.size() >= UMTP_HDR_LEN) {
            // Bytes 16 to 19 name the receiving connection. The ids are known only after Build, so
            // seeds leave them zero and rely on this step.
            QaxPutU32(&d[16], &s == &w.holder ? w.holderId : w.fetcherId);
            int type = d[10];
            if ((type == UMTP_PICE || type == UMTP_GETDATAMAP || type == UMTP_REALMAP) && d.size() >= 24)
                QaxPutU32(&d[20], w.transfer);
        }
        if ((r.flags & FUZZ_SEAL) && d.size() >= UMTP_HDR_LEN) {
            // The body's own length fields agree with the datagram too.
            int type = d[10];
            // The length is what follows the type's own header. It is written before UMTPSeal,
            // which has to cover the final bytes.
            if (type == UMTP_PICE && d.size() >= UMTP_PICE_HDR_LEN)
                QaxPutU32(&d[26], (uint32_t)(d.size() - UMTP_PICE_HDR_LEN));
            if (type == UMTP_GETDATAMAP && d.size() >= UMTP_GETDATAMAP_HDR_LEN)
                QaxPutU32(&d[28], (uint32_t)(d.size() - UMTP_GETDATAMAP_HDR_LEN));
            if (type == UMTP_REALMAP && d.size() >= UMTP_REALMAP_HDR_LEN)
                QaxPutU32(&d[28], (uint32_t)(d.size() - UMTP_REALMAP_HDR_LEN));
            UMTPSeal(d.data(), (int)d.size(), kRemote);
        }
        const sockaddr_in& from = (r.flags & FUZZ_STRANGER) ? w.stranger : w.remote;
        s.RudpRecv(from, (const char*)d.data(), (int)d.size(), nullptr);
        if (r.flags & FUZZ_TICK)
            s.OnSecond();
    }
    // The holder's verified buffer is what it was.
    FuzzBytes got(kLen);
    QIRO_FUZZ_CHECK(w.holder.GetState() == UMTP_ST_COMPLETE);
    // Reads all the content back, since the state alone would not show a byte changed underneath
    // it.
    QIRO_FUZZ_CHECK(w.holder.Receive(got.data(), kLen) == kLen);
    QIRO_FUZZ_CHECK(got == Content());
    // A complete holder (not a source) cannot re-lay the fetcher's buffer.
    QIRO_FUZZ_CHECK(w.fetcher.GetBufBlock().GetBufLen() == kLen);
    return 0;
}

std::vector<FuzzBytes> QiroFuzzUmtpSeeds()
{
    World w;
    w.Build();
    const FuzzBytes& c = Content();
    std::vector<FuzzBytes> seeds;
    unsigned char d[UMTP_DGRAM_MAX];
    // Copies the bytes out at once, because every seed is built in the same d. The builder runs as
    // the argument, so d is filled before it is sealed.
    auto add = [&](int n, uint8_t flags) {
        UMTPSeal(d, n, kRemote);
        seeds.push_back(FuzzRecord(flags, FuzzBytes(d, d + n)));
    };
    unsigned char req[2] = {0x00, 0x00};
    unsigned char have[1] = {0x81};
    // Each datagram is made twice, once for the holder and once for the fetcher, so both meet the
    // messages meant for the other side.
    for (uint8_t other : {(uint8_t)0, (uint8_t)FUZZ_OTHER}) {
        uint8_t f = FUZZ_SEAL | FUZZ_AIM | other;
        // Goes without FUZZ_AIM, so bytes 16 to 19 stay as the builder left them.
        add(UMTPBuildSyn(d, kLocal, 5555, w.md5, 0), FUZZ_SEAL | other);
        // Announces 9943 bytes where the fetcher already has 8523: the change of layout that the
        // last check of a run rules out.
        add(UMTPBuildAck(d, kLocal, 2, 4444, 0, UMTP_SYN, 3, kLen + 1420), f);
        add(UMTPBuildAck(d, kLocal, 1, 4444, 0, UMTP_KEEPALIVE, 0, 0), f);
        add(UMTPBuildAck(d, kLocal, 1, 4444, 0, UMTP_FIN, 0, 0), f);
        add(UMTPBuildShort(d, UMTP_KEEPALIVE, kLocal, 4444, 0), f);
        add(UMTPBuildShort(d, UMTP_GETDESTMAP, kLocal, 4444, 0), f);
        add(UMTPBuildPice(d, kLocal, GetCRC32(&c[0], 1420), 0, w.transfer, 1, &c[1420], 1420, true), f);
        // The short last piece: 3 bytes from offset 8520. The tick then runs OnSecond on what the
        // earlier records left.
        add(UMTPBuildPice(d, kLocal, 0, 0, w.transfer, 6, &c[6 * 1420], 3, true), f | FUZZ_TICK);
        add(UMTPBuildFin(d, UMTP_OK, kLocal, 4444, 0), f);
        add(UMTPBuildFin(d, UMTP_FIN, kLocal, 4444, 0), f);
        add(UMTPBuildGetDataMap(d, kLocal, 4444, 0, w.transfer, 1000, req, 2, 0), f);
        add(UMTPBuildRealMap(d, kLocal, 4444, 0, w.transfer, have, 1), f);
    }
    return seeds;
}
