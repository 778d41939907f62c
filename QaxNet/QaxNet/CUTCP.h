#pragma once
// QaxNet::CUTCP: a reliable, ordered byte stream between two engines over
// UDP (protocol word 0x3134, socket kind 1 of the QSA interface).
//
// The application writes into a 45,000-byte send ring and reads from a
// 90,000-byte receive ring; the socket cuts the stream into numbered
// datagrams of at most 1,398 payload bytes, paces them through the peer's
// timed send queue, resends what is not acknowledged and reassembles the
// stream in order at the other end. Events go to an installed message-loop
// handle as message 883 (wParam the CUTCP, lParam event + code * 65536).
#include <memory>

#include "CQaxArrayList.h"
#include "CUTCPData.h"
#include "QaxLock.h"
#include "QaxMap.h"
#include "QSASocketTable.h"
#include "QaxPeerChild.h"

namespace QaxNet {

class CUTCP;

// What the ordered stream needs of the UDP peer. The engine's link wraps the
// process's QaxNetPeer; a test or a fuzz target puts its own in, so the
// stream can be driven without sockets. A listener and the connections it
// accepts share one link.
class CUTCPPeerLink {
public:
    virtual ~CUTCPPeerLink() {}
    virtual int HasLocalSocket() = 0;
    // Sends now (t = 0) or queues for time t (GetTimeUS); sock null: the
    // peer's main socket. The length handed on, 0 or less when not.
    virtual int SendToTime(CQaxPeerSocket* sock, const unsigned char* d, int len, const sockaddr_in& to,
                           uint64_t t) = 0;
    // Registers the socket under its engine port; 0 when the port is taken.
    virtual int AddChildUTCP(uint16_t port, CUTCP* child) = 0;
    // The main socket's public address XOR its public port; 0 when none.
    virtual uint32_t GetMyMainIPPort() = 0;
    // The socket has finished and is handed back to be deleted.
    virtual void Finished(CUTCP* s, uint16_t port) = 0;
    // Its id leaves the socket interface's table.
    virtual void DeleteSocketId(long id) = 0;
};

class CUTCP : public CPeerUTCPChild, public CQSATransport {
public:
    CUTCP();
    ~CUTCP() override;
    CUTCP(const CUTCP&) = delete;
    CUTCP& operator=(const CUTCP&) = delete;

    // Events, posted to the installed handle.
    virtual void OnAccept(int code);
    virtual void OnConnect(int code);
    virtual void OnReceive(int code);
    virtual void OnSend(int code);
    virtual void OnClose(int code);
    virtual void OnOutOfBandData(int code);

    // 0 created, -1 when a record exists or the peer has no local socket.
    int Create(QaxNetPeer* peer);
    // The same over a given link, which the socket owns from here on (it is
    // deleted when the create fails).
    int CreateWithLink(CUTCPPeerLink* link);
    void SetSocket(long id) override { m_nSocket = id; }
    long GetSocketId() const { return m_nSocket; }
    int Bind(unsigned short port) override;
    // Makes a bound socket accept up to backlog connections. 0 ok,
    // 10038 no record, 10022 not bound or backlog below 1.
    int Listen(int backlog);
    // addr: remote IPv4 address and UDP port (network order);
    // remotePort: the remote socket's engine port.
    int Connect(const sockaddr_in& addr, unsigned short remotePort, unsigned timeoutSec) override;
    int Receive(const char* buf, int len) override;
    // Writes into the send ring; the count written, 0 when it is full,
    // -1 when the stream is not connected.
    int Send(const char* buf, int len);
    int Close() override;
    int GetState();
    int GetLastError();
    uint16_t GetLocalPort();
    CUTCP* GetClient(uint32_t id);
    // Takes the id of the next accepted child waiting; 0 when none.
    uint32_t TakeAccepted();
    // Enters the next accepted child waiting into the socket-id table:
    // its new id, -1 when none is waiting.
    long AcceptChild();
    int IsListening() const { return m_bListen; }

    int GetSendQoS();
    int GetRecvQoS();
    int GetSendSpeed();
    void SetSendSpeed(int bps);
    int GetRecvSpeed();

    void InstallQHandle(long h) override;
    void UnInstallQHandle() override;

    // Socket interface (kind 1).
    int QSAKind() const override { return 1; }
    int QSAClose() override;
    bool GetOpt(int option, int* value) override;
    bool SetOpt(int option, int value) override;

    void RudpRecv(const sockaddr_in& from, const char* dgram, int len, CQaxPeerSocket* sock) override;
    void OnSecond() override;
    void On200ms() override;

    CUTCPData* GetData() { return m_pData; }
    static void SetRecvFilter(UTCPRecvFilter f);

private:
    friend class CUTCPData;

    void PostEvent(int ev, int code);
    void Deliver(const sockaddr_in& from, const char* dgram, int len, CQaxPeerSocket* sock);
    // per connection
    void OnPacket(const sockaddr_in& from, const unsigned char* d, int len, const stUTCPHead& h,
                  CQaxPeerSocket* sock);
    void OnListenerPacket(const sockaddr_in& from, const unsigned char* d, int len, const stUTCPHead& h,
                          CQaxPeerSocket* sock);
    void AcceptSyn(const unsigned char* d, const stUTCPHead& h);
    void OnSynAck(const unsigned char* d, const stUTCPHead& h);
    void OnFin(const stUTCPHead& h);
    void OnFinAcked();
    void ReceiveAck(const unsigned char* d, const stUTCPHead& h);
    void ReceiveURGAck(const unsigned char* d, const stUTCPHead& h);
    void ReceiveRst(const unsigned char* d, const stUTCPHead& h);
    void ReceiveKeepAlive(const unsigned char* d, const stUTCPHead& h);
    void ReceiveData(const unsigned char* d, int len, const stUTCPHead& h);
    int WriteDataPackToRecvBuf(const unsigned char* d, int len);
    bool ManageRecvWindow();
    void ManageSendWindow();

    // sending
    int RudpSend(unsigned char* d, int len, uint64_t sendTime);
    void SendSyn();
    void SendSynAck(uint16_t answered, int numbered);
    void SendAck(const stUTCPHead* answered);
    void SendURGAck();
    void SendKeepAlive();
    void SendWindowCtrl(int type, uint16_t seq);
    void SendRst(const stUTCPHead& ka);
    void SendFin(int reason);
    void SendFinRaw(uint32_t connId, int reason); // a refusal, not kept
    void KeepNumbered(unsigned char* d, int len, uint64_t sendTime);
    void FillCtrl(unsigned char* d, int type, int len, uint16_t at19);

    void RudpClose(int reason);
    void HandBack();
    void DropSocketId();
    void ClearRings();
    bool IsChild() const;
    void TickChildren(bool second);

    // peer access
    bool PeerHasLocalSocket();

    long m_nSocket;
    CUTCPData* m_pData;
    int m_bListen;
    std::shared_ptr<CUTCPPeerLink> m_pLink;
    int m_nBacklog;
    int m_bHandedBack;
    SimpleMutex m_ChildLock;
    SimpleMutex m_HandshakeLock;
    CQaxArrayList m_Accepted;
    QaxDS::Map<uint32_t, CUTCP*> m_Children;
    CUTCP* m_pListener; // the listener of an accepted child
};

} // namespace QaxNet
