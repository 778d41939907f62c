// Ordered stream: datagrams to a connected socket and to a listener with one
// accepted connection, then the application's calls on whatever state is
// left. Faults show as sanitizer reports.
#include <arpa/inet.h>

#include <cstring>

#include "CUTCP.h"
#include "FuzzInput.h"
#include "QiroTestLinks.h"
#include "QiroTestUdp.h"
#include "UTCPWire.h"

using namespace QaxNet;

namespace {

const uint16_t kLocal = 5000, kListen = 5001, kRemote = 6000;
// The id the remote chooses in its SYN to the listener, and the key by which the accepted
// connection is found again.
const uint32_t kChildId = 777;

FuzzBytes Packet(int type, uint32_t connId, uint16_t seq, uint16_t word19, uint16_t word10, const FuzzBytes& tail,
                 uint16_t dstPort)
{
    return qirotest::UtcpPacket(type, connId, seq, word19, word10, tail, kRemote, dstPort);
}

const FuzzBytes kHandshakeTail = {30, 0, 0, 0, 0};

// A stream that connected outwards and a listener with one accepted child, both brought to the
// connected state by hand-made packets. The sockets are deleted in the destructor's body, before
// the output buffers they write to are destroyed.
struct World {
    FuzzBytes streamOut, listenOut;
    CUTCP* stream = new CUTCP;
    CUTCP* listener = new CUTCP;
    uint32_t streamId = 0;
    uint16_t remoteSeq = 300;
    sockaddr_in remote = qirotest::Addr("127.11.12.2", 8091), stranger = qirotest::Addr("127.11.12.9", 8091);

    ~World()
    {
        delete stream;
        delete listener;
    }
    void Feed(CUTCP* s, const FuzzBytes& d) { s->RudpRecv(remote, (const char*)d.data(), (int)d.size(), nullptr); }

    // Runs both handshakes to the end. The sequence numbers used here, 300 for the stream and 51
    // for the child, decide where the seeds must go on.
    bool Build()
    {
        if (stream->CreateWithLink(new qirotest::CLastSentUtcpLink(&streamOut)) != 0 || stream->Bind(kLocal) != 0 ||
            stream->Connect(remote, kRemote, 15) != 0 || streamOut.size() < UTCP_HANDSHAKE_LEN)
            return false;
        stUTCPHead syn{};
        UTCPParseHead(streamOut.data(), (int)streamOut.size(), syn);
        // The stream's SYN carries its own id in word19; every later packet to it must bear that
        // id.
        streamId = syn.word19;
        Feed(stream, Packet(UTCP_SYNACK, streamId, remoteSeq, syn.seq, 5, kHandshakeTail, kLocal));
        stUTCPHead synAck{};
        // The buffer now holds the stream's answer to the SYNACK in place of its SYN. Parsing it
        // again gives the sequence number the closing ACK has to name.
        UTCPParseHead(streamOut.data(), (int)streamOut.size(), synAck);
        // The tail starts with the remote's sequence number, low byte first: 300 goes out as 44,
        // 1.
        Feed(stream, Packet(UTCP_ACK, streamId, remoteSeq, synAck.seq, 0, {(uint8_t)remoteSeq,
                                                                           (uint8_t)(remoteSeq >> 8), 30, 0},
                            kLocal));
        if (stream->GetState() != UTCP_ST_CONNECTED)
            return false;

        if (listener->CreateWithLink(new qirotest::CLastSentUtcpLink(&listenOut)) != 0 || listener->Bind(kListen) != 0 ||
            listener->Listen(4) != 0)
            return false;
        // A SYN has connection id 0, as no connection exists yet, and brings the new id in word19.
        // The SYNACK below then completes the child under that id.
        Feed(listener, Packet(UTCP_SYN, 0, 50, kChildId, 0, kHandshakeTail, kListen));
        CUTCP* child = listener->GetClient(kChildId);
        if (!child)
            return false;
        Feed(listener, Packet(UTCP_SYNACK, kChildId, 51, 0, 5, kHandshakeTail, kListen));
        return child->GetState() == UTCP_ST_CONNECTED;
    }
};

} // namespace

int QiroFuzzUtcp(const uint8_t* data, size_t size)
{
    World w;
    QIRO_FUZZ_CHECK(w.Build());
    CFuzzInput in(data, size);
    stFuzzRecord r;
    while (in.Next(r)) {
        bool toListener = (r.flags & FUZZ_OTHER) != 0;
        CUTCP* s = toListener ? w.listener : w.stream;
        FuzzBytes& d = r.d;
        if ((r.flags & FUZZ_AIM) && d.size() >= 17) {
            uint32_t id = w.streamId;
            // To the listener a SYN keeps id 0, as in Build, and can open another connection; any
            // other type goes to the accepted child.
            if (toListener)
                id = d.size() > 12 && d[12] == UTCP_SYN ? 0 : kChildId;
            QaxPutU32(&d[13], id);
        }
        if ((r.flags & FUZZ_SEAL) && d.size() >= UTCP_HEAD_LEN) {
            // Length, protocol and both ports are rewritten before sealing. This is why seeds
            // built for kLocal also reach the listener, whose port is put in here.
            QaxPutU16(&d[2], (uint16_t)d.size());
            QaxPutU16(&d[4], QAX_PROTO_UTCP);
            QaxPutU16(&d[6], kRemote);
            QaxPutU16(&d[8], toListener ? kListen : kLocal);
            UTCPSeal(d.data());
        }
        const sockaddr_in& from = (r.flags & FUZZ_STRANGER) ? w.stranger : w.remote;
        s->RudpRecv(from, (const char*)d.data(), (int)d.size(), nullptr);
        if (r.flags & FUZZ_TICK) {
            s->OnSecond();
            s->On200ms();
        }
    }
    // The application side still works on whatever state is left.
    char buf[4096];
    // The child is looked up again and not kept from Build, because the records may have ended it;
    // null then means there is nothing to call.
    for (CUTCP* s : {w.stream, w.listener->GetClient(kChildId)}) {
        if (!s)
            continue;
        while (s->Receive(buf, sizeof(buf)) > 0) {
        }
        s->Send(buf, sizeof(buf));
        s->Close();
    }
    return 0;
}

std::vector<FuzzBytes> QiroFuzzUtcpSeeds()
{
    std::vector<FuzzBytes> seeds;
    uint8_t f = FUZZ_SEAL | FUZZ_AIM;
    for (uint8_t other : {(uint8_t)0, (uint8_t)FUZZ_OTHER}) {
        // The next number after each handshake: 301 follows the stream's 300, and 52 follows the
        // child's 51.
        uint16_t seq = other ? 52 : 301;
        FuzzBytes payload(100, 0x42);
        // The id 0 is a placeholder that FUZZ_AIM fills in at run time.
        seeds.push_back(FuzzRecord(f | other, Packet(UTCP_DATA, 0, seq, 100, 100, payload, kLocal)));
        // Skips one number, 303 after 301 for the stream, so the data arrives with a gap before
        // it.
        seeds.push_back(FuzzRecord(f | other, Packet(UTCP_DATA_ACKNOW, 0, (uint16_t)(seq + 2), 70, 100, payload, kLocal)));
        seeds.push_back(FuzzRecord(f | other, Packet(UTCP_ACK, 0, seq, 0, 0, {0, 0, 30, 0}, kLocal)));
        seeds.push_back(FuzzRecord(f | other, Packet(UTCP_URGACK, 0, seq, 0, 0, {0, 0, 0xFF, 0xFF, 0, 0, 30, 0}, kLocal)));
        seeds.push_back(FuzzRecord(f | other, Packet(UTCP_KEEPALIVE, 0, seq, 0, 0, {0, 0, 30, 0}, kLocal)));
        seeds.push_back(FuzzRecord(f | other, Packet(UTCP_RST, 0, seq, 0, 0, {0, 0, 30, 0}, kLocal)));
        seeds.push_back(FuzzRecord(f | other | FUZZ_TICK, Packet(UTCP_FIN, 0, seq, 0, 0, {1}, kLocal)));
        // With FUZZ_OTHER this asks the listener for a second connection, under 888 and not
        // kChildId; without it, a connected stream gets an unexpected SYN.
        seeds.push_back(FuzzRecord(f | other, Packet(UTCP_SYN, 0, seq, 888, 0, kHandshakeTail, kLocal)));
        seeds.push_back(FuzzRecord(f | other, Packet(UTCP_SYNACK, 0, seq, 0, 5, kHandshakeTail, kLocal)));
    }
    return seeds;
}
