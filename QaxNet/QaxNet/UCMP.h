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

// What the control protocol needs of the UDP peer. The engine's link wraps
// the process's QaxNetPeer; a test or a fuzz target puts its own in, so the
// protocol can be driven without sockets, each instance with state of its own.
class CUCMPPeerLink {
public:
    virtual ~CUCMPPeerLink() {}
    // Through one local socket (255.255.255.255 goes out through every one).
    virtual int SendTo(CQaxPeerSocket* sock, const unsigned char* d, int len, const sockaddr_in& to) = 0;
    // Through every local socket.
    virtual int SendToAll(const unsigned char* d, int len, const sockaddr_in& to) = 0;
    // Head of the usable-socket queue, null while none is usable.
    virtual CQaxPeerSocket* GetCanUseSocket() = 0;
    // A command datagram for the socket interface's command handler.
    virtual void RecvSysCommand(const sockaddr_in& from, const char* d, int len, CQaxPeerSocket* sock) = 0;
    // The public address a server reported for the socket.
    virtual void AddOutIPPort(CQaxPeerSocket* sock, uint32_t ip, uint16_t port) = 0;
    // A no-destination-port notice about a datagram this host sent.
    virtual void RecvNoDestPort(const sockaddr_in& from, int proto, uint16_t localPort, uint16_t remotePort,
                                uint32_t key) = 0;
    // The protocol is going: its socket id (0) leaves the interface's table.
    virtual void Finished() = 0;
};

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

    // Over the process's peer (null: a protocol that sends and delivers
    // nothing).
    int Create(QaxNetPeer* peer);
    // Over a given link, which the protocol owns from here on.
    int CreateWithLink(CUCMPPeerLink* link);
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

    CUCMPPeerLink* m_pLink;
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
