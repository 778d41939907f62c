// The peer's dispatch, the first thing every received datagram meets: header
// test, blacklist, length and checksum tests, routing by protocol word and
// engine port to a piece-exchange socket, an ordered-stream socket and the
// live handler (each on its own link). Whatever reaches a child has passed
// the header test and its protocol's length and checksum tests.
#include <arpa/inet.h>

#include <cstring>

#include "CUMTP.h"
#include "CUTCP.h"
#include "FuzzInput.h"
#include "QiroTestLinks.h"
#include "LiveIOMgr.h"
#include "QaxNetPeer.h"

using namespace QaxNet;

namespace {

const uint16_t kUmtpPort = 5000, kUtcpPort = 5001;

// Wraps a child and checks what the peer hands it: a datagram that passed
// the header test and the protocol's length and checksum tests, for its port.
template <class Child, int kWord, int kMinLen, uint16_t kPort>
class Checked : public Child {
public:
    void RudpRecv(const sockaddr_in& from, const char* data, int len, CQaxPeerSocket* sock) override
    {
        const unsigned char* d = (const unsigned char*)data;
        QIRO_FUZZ_CHECK(QaxHeaderValid(d, (unsigned long)len) && len >= kMinLen);
        QIRO_FUZZ_CHECK(QaxGetU16(d + 4) == kWord && QaxGetU16(d + 8) == kPort);
        QIRO_FUZZ_CHECK(QaxHeaderChecksumOk(d, (unsigned long)len));
        Child::RudpRecv(from, data, len, sock);
    }
};
typedef Checked<CUMTP, QAX_PROTO_UDT, QAX_MIN_LEN_UMTP, kUmtpPort> CheckedUMTP;
typedef Checked<CUTCP, QAX_PROTO_UTCP, QAX_MIN_LEN_UTCP, kUtcpPort> CheckedUTCP;

class NullLiveLink : public CLivePeerLink {
public:
    int SendTo(CQaxPeerSocket*, const unsigned char*, int len, const sockaddr_in&) override { return len; }
};

// One peer for the process, never started: no socket, no thread of its own.
QaxNetPeer* Peer()
{
    static QaxNetPeer* s_peer = [] {
        QaxNetPeer* p = new QaxNetPeer;
        CLiveIOMgr* live = new CLiveIOMgr;
        live->SetLink(new NullLiveLink);
        p->SetLiveHandler(live);
        return p;
    }();
    return s_peer;
}

} // namespace

int QiroFuzzPeer(const uint8_t* data, size_t size)
{
    QaxNetPeer* peer = Peer();
    CheckedUMTP* umtp = new CheckedUMTP;
    umtp->CreateWithLink(new qirotest::CLastSentUmtpLink);
    umtp->SetSocket(100);
    umtp->Bind(kUmtpPort);
    unsigned char md5[16] = {1};
    umtp->BindMD5(md5, 1);
    CheckedUTCP* utcp = new CheckedUTCP;
    utcp->CreateWithLink(new qirotest::CLastSentUtcpLink);
    utcp->Bind(kUtcpPort);
    utcp->Listen(2);
    QIRO_FUZZ_CHECK(peer->AddChildUMTP(kUmtpPort, umtp) == 1 && peer->AddChildUTCP(kUtcpPort, utcp) == 1);

    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_port = htons(8091);
    CFuzzInput in(data, size);
    stFuzzRecord r;
    while (in.Next(r)) {
        FuzzBytes& d = r.d;
        if ((r.flags & FUZZ_SEAL) && d.size() >= QAX_HEADER_SIZE) {
            QaxPutU16(&d[2], (uint16_t)d.size());
            uint16_t word = QaxGetU16(&d[4]);
            if (word < QAX_PROTO_LIVE || word > QAX_PROTO_UDT)
                QaxPutU16(&d[4], (uint16_t)(QAX_PROTO_LIVE + (r.flags >> 5) % 6));
            if ((r.flags & FUZZ_AIM) && d.size() >= 10)
                QaxPutU16(&d[8], QaxGetU16(&d[4]) == QAX_PROTO_UTCP ? kUtcpPort : kUmtpPort);
            QaxHeaderSetChecksum(d.data(), d.size());
        }
        // Each source address its own, so the blacklist sees many senders.
        from.sin_addr.s_addr = htonl(0x7F0B0F00 | (r.flags & FUZZ_STRANGER ? 9u : 2u));
        // What the receive thread would do before queueing.
        if (QaxHeaderValid(d.data(), (unsigned long)d.size()))
            peer->OnRecv(from, (const char*)d.data(), (int)d.size(), nullptr);
    }
    peer->DeletChildUMTP(kUmtpPort);
    peer->DeletChildUTCP(kUtcpPort);
    return 0;
}

std::vector<FuzzBytes> QiroFuzzPeerSeeds()
{
    std::vector<FuzzBytes> seeds;
    for (uint16_t word = QAX_PROTO_LIVE; word <= QAX_PROTO_UDT; ++word) {
        for (size_t len : {(size_t)7, (size_t)19, (size_t)21, (size_t)40}) {
            FuzzBytes d(len, 0);
            QaxPutU16(&d[4], word);
            if (len >= 10)
                QaxPutU16(&d[8], word == QAX_PROTO_UTCP ? kUtcpPort : kUmtpPort);
            if (len >= 13)
                d[10] = 1;
            seeds.push_back(FuzzRecord(FUZZ_SEAL | FUZZ_AIM, d));
        }
    }
    return seeds;
}
