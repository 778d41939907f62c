#pragma once
// QaxNet::CUCMP: the peer's control protocol (protocol word 0x3135). It asks
// for and answers public-address queries, carries the socket interface's
// command datagrams, tells senders that no socket listens on a port, and
// resends datagrams that ask for an acknowledgement on a fixed schedule.
#include <netinet/in.h>

#include <atomic>
#include <cstdint>

#include "QaxDS.h"
#include "QaxLock.h"
#include "QaxPeerChild.h"
#include "UCMPPacket.h"

namespace QaxNet {

class QaxNetPeer;

// One datagram waiting for its acknowledgement.
struct UCMPSendPacket {
    unsigned char* pData; // owned copy of the whole datagram
    int nLen;
    uint64_t tLastSend; // GetTimeMS
    int nResend;
    CQaxPeerSocket* pSocket; // null: every local socket
    sockaddr_in addrDest;
};

class CUCMP : public CPeerCtrlProto {
public:
    CUCMP();
    ~CUCMP() override;
    CUCMP(const CUCMP&) = delete;
    CUCMP& operator=(const CUCMP&) = delete;

    int Create(QaxNetPeer* peer);
    void SetSocket(CQaxPeerSocket* sock) { m_pSocket = sock; }

    int UCMPSend(CQaxPeerSocket* sock, sockaddr_in dest, PACK_UCMP_CMD* dgram, int len, unsigned char ack);
    void UCMPRecv(const sockaddr_in& src, const char* dgram, int len, CQaxPeerSocket* sock) override;
    void RecvACK(const sockaddr_in& src, const PACK_UCMP_CMD* ack);
    void RecvOutIP(const sockaddr_in& src, const char* dgram, int len, CQaxPeerSocket* sock);
    void RecvNoDestPort(const sockaddr_in& src, const char* dgram, int len, CQaxPeerSocket* sock);

    void GetOutIP(const sockaddr_in& server) override;
    // dgram: a command datagram of len bytes whose bytes 0..11 are filled here.
    void SendCommand(CQaxPeerSocket* sock, const sockaddr_in& dest, char* dgram, int len,
                     unsigned char ack) override;
    void CanNotArrived(const sockaddr_in& addressee, uint16_t srcPort, uint16_t dstPort, CQaxPeerSocket* sock,
                       int proto) override;

    // The resend scan, run every 50 ms; 1 when a scan was already running.
    int OnSecond() override;
    int OnScan(uint64_t nowMs);

    unsigned GetPendingCount();
    bool IsPending(uint32_t seq);
    void SetSeqCounter(uint32_t v);

private:
    int SendOut(CQaxPeerSocket* sock, const sockaddr_in& dest, const unsigned char* data, int len);
    void SendAck(const sockaddr_in& src, const PACK_UCMP_CMD* dgram, CQaxPeerSocket* sock);
    void SendOutIP(const sockaddr_in& src, CQaxPeerSocket* sock);

    QaxNetPeer* m_pPeer;
    uint32_t m_dwSeq;
    std::atomic<int> m_nScanBusy;
    QaxDS::Map<uint32_t, UCMPSendPacket*> m_mapPending;
    SimpleMutex m_lock;
    CQaxPeerSocket* m_pSocket;

    // Guarded by m_lock as well.
    CUCMPAskedServers m_asked;
    CUCMPRecentCmds m_recent;
};

} // namespace QaxNet
