/*
 * Runs a small acknowledged datagram protocol over a link that hides the UDP peer. Outgoing
 * datagrams pass through UCMPSend, which seals them and, when an acknowledgement is wanted,
 * numbers them and keeps a copy in the pending map. UCMPRecv sorts incoming ones: an
 * acknowledgement removes its pending copy, while the rest are acknowledged if they ask for it and
 * then answered or passed to the link by command. OnScan resends or forgets what is still pending.
 * The map, the counter and the two bookkeeping tables are guarded by m_lock, and a link must be
 * set before anything can be sent.
 */
#include "UCMP.h"

#include <cstdlib>
#include <cstring>

#include "QaxHeader.h"
#include "QSASocketTable.h"
#include "QaxRandom.h"
#include "QaxNetPeer.h"
#include "QaxThread.h"

namespace QaxNet {

namespace {

// The engine's link: the process's UDP peer and the socket interface.
class CUCMPNetLink : public CUCMPPeerLink {
public:
    explicit CUCMPNetLink(QaxNetPeer* peer) : m_pPeer(peer) {}
    int SendTo(CQaxPeerSocket* sock, const unsigned char* d, int len, const sockaddr_in& to) override
    {
        return m_pPeer->SendTo(sock, (const char*)d, len, (const sockaddr*)&to);
    }
    int SendToAll(const unsigned char* d, int len, const sockaddr_in& to) override
    {
        return m_pPeer->SendToAll((const char*)d, len, &to);
    }
    CQaxPeerSocket* GetCanUseSocket() override { return m_pPeer->GetCanUseSocket(); }
    void RecvSysCommand(const sockaddr_in& from, const char* d, int len, CQaxPeerSocket* sock) override
    {
        m_pPeer->RecvSysCommand(from, d, len, sock);
    }
    void AddOutIPPort(CQaxPeerSocket* sock, uint32_t ip, uint16_t port) override
    {
        m_pPeer->AddOutIPPort(sock, ip, port);
    }
    void RecvNoDestPort(const sockaddr_in& from, int proto, uint16_t localPort, uint16_t remotePort,
                        uint32_t key) override
    {
        m_pPeer->RecvNoDestPort(from, proto, localPort, remotePort, key);
    }
    void Finished() override { QSADeleteSocket(QSA_ID_UCMP); }

private:
    QaxNetPeer* m_pPeer;
};

} // namespace

CUCMP::CUCMP() : m_pLink(nullptr), m_dwSeq(0), m_nScanBusy(0), m_pSocket(nullptr) {}

CUCMP::~CUCMP()
{
    if (m_pLink)
        m_pLink->Finished();
    CQaxAutoLock l(m_lock);
    for (unsigned i = 0; i < m_mapPending.Size(); ++i) {
        delete[] m_mapPending[i]->pData;
        delete m_mapPending[i];
    }
    m_mapPending.Clear();
    delete m_pLink;
    m_pLink = nullptr;
}

int CUCMP::Create(QaxNetPeer* peer)
{
    if (!peer) {
        CQaxAutoLock l(m_lock);
        m_dwSeq = (uint32_t)(QaxRand() % 65535);
        return 1;
    }
    return CreateWithLink(new CUCMPNetLink(peer));
}

int CUCMP::CreateWithLink(CUCMPPeerLink* link)
{
    CQaxAutoLock l(m_lock);
    if (m_pLink != link)
        delete m_pLink;
    m_pLink = link;
    m_dwSeq = (uint32_t)(QaxRand() % 65535);
    return 1;
}

void CUCMP::SetSeqCounter(uint32_t v)
{
    CQaxAutoLock l(m_lock);
    m_dwSeq = v;
}

int CUCMP::SendOut(CQaxPeerSocket* sock, const sockaddr_in& dest, const unsigned char* data, int len)
{
    if (!m_pLink)
        return 0;
    if (sock)
        return m_pLink->SendTo(sock, data, len, dest);
    return m_pLink->SendToAll(data, len, dest);
}

int CUCMP::UCMPSend(CQaxPeerSocket* sock, sockaddr_in dest, PACK_UCMP_CMD* dgram, int len, unsigned char ack)
{
    if (!dgram || len < UCMP_HEAD_LEN || len > QAX_DGRAM_SEND_MAX)
        return 0;
    unsigned char* raw = reinterpret_cast<unsigned char*>(dgram);
    // Acknowledgements and resends come this way: the number already in the datagram is kept and
    // no pending entry is made. This path does not take m_lock, which matters because OnScan calls
    // it with that lock held.
    if (!ack) {
        UCMPSeal(raw, len);
        return SendOut(sock, dest, raw, len);
    }
    {
        // The copy is registered before the datagram leaves, so an acknowledgement that comes back
        // at once finds its entry. Sealing must follow the numbering, because the checksum covers
        // the number.
        CQaxAutoLock l(m_lock);
        if (m_mapPending.Size() < UCMP_MAX_PENDING) {
            dgram->dwSeq = UCMPNextSeq(m_dwSeq);
            UCMPSeal(raw, len);
            uint32_t seq = dgram->dwSeq;
            // If the counter has come round to a number still waiting, the older entry stays and
            // the new datagram goes out without resends.
            if (!m_mapPending.Has(seq)) {
                UCMPSendPacket* p = new UCMPSendPacket;
                p->pData = new unsigned char[len];
                memcpy(p->pData, raw, len);
                p->nLen = len;
                p->tLastSend = GetTimeMS();
                p->nResend = 0;
                p->pSocket = sock;
                p->addrDest = dest;
                m_mapPending.Set(seq, p);
            }
        } else {
            // Too many waiting: this one goes out once, unregistered.
            dgram->dwSeq = 0;
            // UCMPNextSeq never yields 0, so an acknowledgement of 0 matches no entry, and
            // UCMPRecv skips its duplicate check for that number.
            UCMPSeal(raw, len);
        }
    }
    return SendOut(sock, dest, raw, len);
}

void CUCMP::SendAck(const sockaddr_in& src, const PACK_UCMP_CMD* dgram, CQaxPeerSocket* sock)
{
    PACK_UCMP_CMD ack;
    memset(&ack, 0, sizeof(ack));
    // Number and command are echoed because RecvACK compares both with the pending copy.
    ack.dwSeq = dgram->dwSeq;
    ack.bCmd = dgram->bCmd;
    ack.bFlag = UCMP_FLAG_ACK;
    UCMPSend(sock, src, &ack, UCMP_HEAD_LEN, 0);
}

void CUCMP::SendOutIP(const sockaddr_in& src, CQaxPeerSocket* sock)
{
    unsigned char reply[UCMP_OUTIP_LEN];
    memset(reply, 0, sizeof(reply));
    PACK_UCMP_CMD* h = reinterpret_cast<PACK_UCMP_CMD*>(reply);
    h->bCmd = UCMP_CMD_OUTIP;
    h->bFlag = UCMP_FLAG_WANTACK;
    // Address and port are copied as they lie in src, in network byte order, into bytes 12 to 15
    // and 16 to 17, where RecvOutIP reads them.
    memcpy(reply + 12, &src.sin_addr.s_addr, 4);
    memcpy(reply + 16, &src.sin_port, 2);
    UCMPSend(sock, src, h, UCMP_OUTIP_LEN, 0);
}

void CUCMP::UCMPRecv(const sockaddr_in& src, const char* dgram, int len, CQaxPeerSocket* sock)
{
    if (!dgram || len < UCMP_HEAD_LEN)
        return;
    PACK_UCMP_CMD h;
    memcpy(&h, dgram, sizeof(h));
    // Acknowledgements are handled first and never answered; answering them would set two peers
    // acknowledging each other without end.
    if (h.bFlag == UCMP_FLAG_ACK) {
        RecvACK(src, &h);
        return;
    }
    if (h.bFlag == UCMP_FLAG_WANTACK)
        SendAck(src, &h, sock);
    switch (h.bCmd) {
    case UCMP_CMD_GETOUTIP:
        SendOutIP(src, sock);
        break;
    case UCMP_CMD_OUTIP:
        RecvOutIP(src, dgram, len, sock);
        break;
    case UCMP_CMD_SYS:
        if (h.bFlag == UCMP_FLAG_WANTACK && h.dwSeq != 0) {
            // A resent copy (its acknowledgement was lost) is acknowledged
            // again above but handed on only once; a new command under a
            // number seen before is handed on.
            CQaxAutoLock l(m_lock);
            if (!m_recent.FirstTime(src, h.dwSeq, reinterpret_cast<const unsigned char*>(dgram), len,
                                    GetTimeMS()))
                break;
        }
        if (m_pLink)
            m_pLink->RecvSysCommand(src, dgram, len, sock);
        break;
    case UCMP_CMD_NODESTPORT:
        RecvNoDestPort(src, dgram, len, sock);
        break;
    default:
        break;
    }
}

void CUCMP::RecvACK(const sockaddr_in& src, const PACK_UCMP_CMD* ack)
{
    CQaxAutoLock l(m_lock);
    uint32_t seq = ack->dwSeq;
    if (!m_mapPending.Has(seq))
        return;
    UCMPSendPacket* p = m_mapPending.Get(seq);
    // Only the addressee completes a datagram (any receiver of a broadcast).
    const sockaddr_in& to = p->addrDest;
    // The port must match even for a broadcast: a datagram broadcast to port 5000 is completed by
    // a host answering from port 5000, but not by one answering from 5001.
    if (to.sin_port != src.sin_port)
        return;
    if (to.sin_addr.s_addr != src.sin_addr.s_addr && !UCMPIsBroadcast(to))
        return;
    // Byte 10 is bCmd, which follows 2 + 2 + 2 + 4 bytes of packed fields.
    if (p->pData[10] != ack->bCmd)
        return;
    m_mapPending.Delete(seq);
    delete[] p->pData;
    delete p;
}

void CUCMP::RecvOutIP(const sockaddr_in& src, const char* dgram, int len, CQaxPeerSocket* sock)
{
    if (len != UCMP_OUTIP_LEN || !m_pLink)
        return;
    {
        CQaxAutoLock l(m_lock);
        // A reply counts only if GetOutIP asked that server within the last 10 seconds; a reply
        // nobody asked for adds no address.
        if (!m_asked.IsExpected(src, GetTimeMS()))
            return;
    }
    uint32_t ip;
    uint16_t port;
    memcpy(&ip, dgram + 12, 4);
    memcpy(&port, dgram + 16, 2);
    m_pLink->AddOutIPPort(sock, ip, port);
}

void CUCMP::RecvNoDestPort(const sockaddr_in& src, const char* dgram, int len, CQaxPeerSocket* sock)
{
    if (len < UCMP_NODEST_LEN || !m_pLink)
        return;
    const unsigned char* d = reinterpret_cast<const unsigned char*>(dgram);
    uint32_t proto;
    memcpy(&proto, d + 12, 4);
    // The key is worked out from the sender's address; the one carried in bytes 16 to 19 is not
    // read.
    m_pLink->RecvNoDestPort(src, (int)proto, QaxGetU16(d + 20), QaxGetU16(d + 22), UCMPAddrKey(src));
}

void CUCMP::GetOutIP(const sockaddr_in& server)
{
    {
        // The server is noted before the query goes out, so a quick reply is already expected.
        CQaxAutoLock l(m_lock);
        m_asked.Asked(server, GetTimeMS());
    }
    PACK_UCMP_CMD q;
    memset(&q, 0, sizeof(q));
    q.bCmd = UCMP_CMD_GETOUTIP;
    q.bFlag = UCMP_FLAG_WANTACK;
    UCMPSend(nullptr, server, &q, UCMP_HEAD_LEN, 1);
}

void CUCMP::SendCommand(CQaxPeerSocket* sock, const sockaddr_in& dest, char* dgram, int len, unsigned char ack)
{
    if (!dgram || len < UCMP_SYS_HEAD_LEN)
        return;
    PACK_UCMP_CMD* h = reinterpret_cast<PACK_UCMP_CMD*>(dgram);
    h->bCmd = UCMP_CMD_SYS;
    h->dwSeq = 0;
    h->bFlag = ack ? UCMP_FLAG_WANTACK : UCMP_FLAG_PLAIN;
    if (!sock && m_pLink)
        sock = m_pLink->GetCanUseSocket(); // null while none is usable: every socket
    UCMPSend(sock, dest, h, len, ack ? 1 : 0);
}

void CUCMP::CanNotArrived(const sockaddr_in& addressee, uint16_t srcPort, uint16_t dstPort, CQaxPeerSocket* sock,
                          int proto)
{
    unsigned char n[UCMP_NODEST_LEN];
    memset(n, 0, sizeof(n));
    PACK_UCMP_CMD* h = reinterpret_cast<PACK_UCMP_CMD*>(n);
    h->bCmd = UCMP_CMD_NODESTPORT;
    h->bFlag = UCMP_FLAG_PLAIN;
    // The body holds the protocol at byte 12, the addressee's key at 16 and the two ports at 20
    // and 22. It is sent with ack 0, so a lost notice is not repeated.
    uint32_t word = (uint32_t)proto;
    memcpy(n + 12, &word, 4);
    uint32_t key = UCMPAddrKey(addressee);
    memcpy(n + 16, &key, 4);
    QaxPutU16(n + 20, srcPort);
    QaxPutU16(n + 22, dstPort);
    UCMPSend(sock, addressee, h, UCMP_NODEST_LEN, 0);
}

int CUCMP::OnSecond()
{
    return OnScan(GetTimeMS());
}

int CUCMP::OnScan(uint64_t nowMs)
{
    int expected = 0;
    if (!m_nScanBusy.compare_exchange_strong(expected, 1))
        return 1;
    {
        CQaxAutoLock l(m_lock);
        m_recent.Expire(nowMs);
        unsigned i = 0;
        while (i < m_mapPending.Size()) {
            UCMPSendPacket* p = m_mapPending[i];
            // A datagram may have been registered after nowMs was read; a plain unsigned
            // subtraction would then wrap to a huge value and resend it at once.
            uint64_t elapsed = nowMs > p->tLastSend ? nowMs - p->tLastSend : 0;
            int action = UCMPResendAction(p->nResend, elapsed);
            if (action == UCMP_FORGET) {
                // The index stays where it is after a removal, because the slot may now hold an
                // entry not yet examined.
                m_mapPending.RemoveAtIndex(i);
                delete[] p->pData;
                delete p;
                continue;
            }
            if (action == UCMP_RESEND) {
                // Setting tLastSend restarts the wait. With scans every 50 ms from the first send,
                // resends fall at 400, 800 and 2000 ms, and the scan at 2050 forgets the entry.
                p->nResend++;
                p->tLastSend = nowMs;
                UCMPSend(p->pSocket, p->addrDest, reinterpret_cast<PACK_UCMP_CMD*>(p->pData), p->nLen, 0);
            }
            ++i;
        }
    }
    m_nScanBusy = 0;
    return 0;
}

unsigned CUCMP::GetPendingCount()
{
    CQaxAutoLock l(m_lock);
    return m_mapPending.Size();
}

bool CUCMP::IsPending(uint32_t seq)
{
    CQaxAutoLock l(m_lock);
    return m_mapPending.Has(seq);
}

} // namespace QaxNet
