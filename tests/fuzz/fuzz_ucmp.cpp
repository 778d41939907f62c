// Control protocol: datagrams to a protocol with acknowledged commands
// pending and an address query outstanding. Only command datagrams reach the
// command handler, and only the asked server's 18-byte reply sets a public
// address.
#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "FuzzInput.h"
#include "QiroTestUdp.h"
#include "QaxThread.h"
#include "UCMP.h"

using namespace QaxNet;

namespace {

// The three parties of a run: the server asked for the public address, the remote the pending
// commands go to, and a third that nothing was sent to. The stranger shares the remote's port and
// differs only in IP, so a handler that compared ports alone would take one for the other.
const sockaddr_in kServer = qirotest::Addr("127.11.13.1", 8002);
const sockaddr_in kRemote = qirotest::Addr("127.11.13.2", 8091);
const sockaddr_in kStranger = qirotest::Addr("127.11.13.9", 8091);

bool Same(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// Sits where the network would be, so the checks run inside the calls CUCMP makes while it handles
// a datagram or a scan, at the very call that breaks a rule.
class CheckingLink : public CUCMPPeerLink {
public:
    // Holds only the latest datagram, as each send replaces it; the set-up must read a sequence
    // number before the next send.
    FuzzBytes last;
    int SendTo(CQaxPeerSocket*, const unsigned char* d, int len, const sockaddr_in&) override
    {
        QIRO_FUZZ_CHECK(len >= UCMP_HEAD_LEN && len <= QAX_DGRAM_SEND_MAX && UCMPCheck(d, len));
        last.assign(d, d + len);
        return len;
    }
    int SendToAll(const unsigned char* d, int len, const sockaddr_in& to) override { return SendTo(nullptr, d, len, to); }
    CQaxPeerSocket* GetCanUseSocket() override { return nullptr; }
    void RecvSysCommand(const sockaddr_in&, const char* d, int len, CQaxPeerSocket*) override
    {
        QIRO_FUZZ_CHECK(len >= UCMP_HEAD_LEN && (unsigned char)d[10] == UCMP_CMD_SYS);
    }
    void AddOutIPPort(CQaxPeerSocket*, uint32_t, uint16_t) override { ++outIP; }
    void RecvNoDestPort(const sockaddr_in&, int, uint16_t, uint16_t, uint32_t) override {}
    void Finished() override {}
    // A count and not a flag, so the loop can tell whether one datagram caused a call by comparing
    // before and after.
    int outIP = 0;
};

} // namespace

int QiroFuzzUcmp(const uint8_t* data, size_t size)
{
    CUCMP c;
    CheckingLink* link = new CheckingLink;
    c.CreateWithLink(link);
    // Asked before any record is fed, so that a reply from kServer finds a query outstanding.
    c.GetOutIP(kServer);
    // Two commands waiting for their acknowledgement.
    uint32_t pending[2] = {0, 0};
    for (uint32_t& seq : pending) {
        char cmd[UCMP_SYS_HEAD_LEN + 4] = {};
        c.SendCommand(nullptr, kRemote, cmd, (int)sizeof(cmd), 1);
        // The sequence number is in bytes 6 to 9 of the datagram just captured, hence the minimum
        // of 10 bytes.
        seq = link->last.size() >= 10 ? QaxGetU32(&link->last[6]) : 0;
    }
    uint64_t now = GetTimeMS();
    CFuzzInput in(data, size);
    stFuzzRecord r;
    while (in.Next(r)) {
        FuzzBytes& d = r.d;
        if ((r.flags & FUZZ_AIM) && d.size() >= 10)
            QaxPutU32(&d[6], pending[(r.flags & FUZZ_OTHER) ? 1 : 0]);
        // Sealing follows the edits to the sequence and length fields; sealed earlier, the
        // datagram would no longer match its seal.
        if ((r.flags & FUZZ_SEAL) && d.size() >= UCMP_HEAD_LEN) {
            if (d[10] == UCMP_CMD_SYS && d.size() >= UCMP_SYS_HEAD_LEN)
                QaxPutU16(&d[13], (uint16_t)(d.size() - UCMP_SYS_HEAD_LEN));
            UCMPSeal(d.data(), (int)d.size());
        }
        // Without FUZZ_STRANGER the length alone picks the sender: a datagram of the reply's
        // length comes from the server, any other from the remote.
        const sockaddr_in& from = (r.flags & FUZZ_STRANGER) ? kStranger : (d.size() == UCMP_OUTIP_LEN ? kServer : kRemote);
        int before = link->outIP;
        c.UCMPRecv(from, (const char*)d.data(), (int)d.size(), nullptr);
        if (link->outIP != before) {
            QIRO_FUZZ_CHECK(Same(from, kServer) && d.size() == UCMP_OUTIP_LEN && d[10] == UCMP_CMD_OUTIP);
        }
        if (r.flags & FUZZ_TICK) {
            // The clock moves only here, by 400 ms plus 300 for each step of the upper flag bits:
            // a value of 3 there gives 1300 ms.
            now += 400 + (r.flags >> 5) * 300;
            c.OnScan(now);
        }
    }
    return 0;
}

std::vector<FuzzBytes> QiroFuzzUcmpSeeds()
{
    std::vector<FuzzBytes> seeds;
    auto dgram = [](uint8_t cmd, uint8_t flag, size_t len) {
        FuzzBytes d(len, 0);
        d[10] = cmd;
        d[11] = flag;
        UCMPSeal(d.data(), (int)len);
        return d;
    };
    FuzzBytes sys = dgram(UCMP_CMD_SYS, UCMP_FLAG_WANTACK, UCMP_SYS_HEAD_LEN + 5);
    sys[12] = 7;
    QaxPutU16(&sys[13], 5);
    memcpy(&sys[15], "hello", 5);
    // These edits come after dgram has sealed the datagram, so it is sealed again below.
    QaxPutU32(&sys[6], 4242);
    UCMPSeal(sys.data(), (int)sys.size());
    seeds.push_back(FuzzRecord(FUZZ_SEAL, sys));
    seeds.push_back(FuzzRecord(FUZZ_SEAL, dgram(UCMP_CMD_SYS, UCMP_FLAG_PLAIN, UCMP_SYS_HEAD_LEN)));
    // The sequence is left zero here; FUZZ_AIM writes the first pending one at run time, and
    // FUZZ_OTHER in the next seed the second.
    seeds.push_back(FuzzRecord(FUZZ_SEAL | FUZZ_AIM, dgram(UCMP_CMD_SYS, UCMP_FLAG_ACK, UCMP_HEAD_LEN)));
    seeds.push_back(FuzzRecord(FUZZ_SEAL | FUZZ_AIM | FUZZ_OTHER, dgram(UCMP_CMD_GETOUTIP, UCMP_FLAG_ACK, UCMP_HEAD_LEN)));
    seeds.push_back(FuzzRecord(FUZZ_SEAL, dgram(UCMP_CMD_GETOUTIP, UCMP_FLAG_WANTACK, UCMP_HEAD_LEN)));
    seeds.push_back(FuzzRecord(FUZZ_SEAL, dgram(UCMP_CMD_OUTIP, UCMP_FLAG_WANTACK, UCMP_OUTIP_LEN)));
    FuzzBytes nodest = dgram(UCMP_CMD_NODESTPORT, UCMP_FLAG_PLAIN, UCMP_NODEST_LEN);
    QaxPutU32(&nodest[12], 0x3136);
    UCMPSeal(nodest.data(), (int)nodest.size());
    seeds.push_back(FuzzRecord(FUZZ_SEAL | FUZZ_TICK, nodest));
    return seeds;
}
