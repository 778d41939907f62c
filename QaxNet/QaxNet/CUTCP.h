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
#include <netinet/in.h>
#include <cstdint>
#include <ctime>

#include "CQaxArrayList.h"
#include "QaxLock.h"
#include "QaxMap.h"
#include "QaxPeerChild.h"
#include "UTCPWire.h"

namespace QaxNet {

class QaxNetPeer;
class CQaxPeerSocket;
class CQaxBuffer;
class CMovingAvg;
class CUTCP;

enum {
    UTCP_MSG_EVENT = 883,
    UTCP_SEND_RING = 45000,
    UTCP_RECV_RING = 90000,
};

// Event values of message 883.
enum {
    UTCP_EV_READ = 1,
    UTCP_EV_WRITE = 2,
    UTCP_EV_OOB = 4,
    UTCP_EV_ACCEPT = 8,
    UTCP_EV_CONNECT = 16,
    UTCP_EV_CLOSE = 32,
};

// Connection states.
enum {
    UTCP_ST_CREATED = 0,
    UTCP_ST_SYN_SENT = 1,
    UTCP_ST_SYN_RCVD = 2,
    UTCP_ST_LISTEN = 3,
    UTCP_ST_CONNECTED = 4,
    UTCP_ST_DONE = 5,
    UTCP_ST_FIN_CROSSED = 6,
    UTCP_ST_REMOTE_CLOSED = 7,
    UTCP_ST_FIN_SENT = 8,
    UTCP_ST_FIN_ACKED = 9,
    UTCP_ST_LAST_FIN = 10,
    UTCP_ST_TIME_WAIT = 11,
    UTCP_ST_BOUND = 13,
};

// A numbered packet waiting for its acknowledgement.
struct RudpSendPacket {
    unsigned char* data;
    int len;
    int acked;          // counted as acknowledged
    uint64_t lastSend;  // microseconds
    int resends;
};

// A DATA packet that arrived ahead of the expected number.
struct RecvPack {
    unsigned char* data;
    int len;
};

// Test-only interference with received datagrams: return 0 to drop the
// datagram, 1 to take it. Null in normal use.
typedef int (*UTCPRecvFilter)(const unsigned char* dgram, int len);

// The state of one connection.
class CUTCPData {
public:
    // peer null: a record without rings (used on its own by the tests).
    explicit CUTCPData(QaxNetPeer* peer);
    virtual ~CUTCPData();
    CUTCPData(const CUTCPData&) = delete;
    CUTCPData& operator=(const CUTCPData&) = delete;

    // Every start value again (run by each Connect).
    void initData();

    // --- windows and rate control
    // true when a new DATA packet may go out with n packets in flight.
    bool CanSendNew(int n, int probe);
    void IncTimeBetweenSends();
    void DecTimeBetweenSends();
    void CalSpeed();
    // Clears the send table up to and including n (cumulative acknowledgement).
    void ClearAcked(uint16_t n);
    // Selective bitmap of the reorder table relative to last.
    uint32_t MakeRecvBitmap(uint16_t last);
    int FreeWindow();
    int RoundTrip();   // microseconds, 0 before the first sample
    int AckedRate();   // acknowledged bytes per second x 8
    // Adds a round-trip sample (at least 20 ms); the meter's trend is kept.
    void AddRoundTrip(uint64_t us);

    void ClearSendTable();
    void ClearReorderTable();
    int SendTableSize();
    int ReorderSize();
    int SendRingBytes();

    QaxNetPeer* m_pPeer;
    CUTCP* m_pOwner;
    CQaxPeerSocket* m_pReplySocket;
    sockaddr_in m_RemoteAddr;
    uint16_t m_nLocalPort;
    uint16_t m_nRemotePort;
    uint32_t m_nConnId;
    int m_nState;
    int m_bListenData;
    int m_bConnectedByAck;
    int m_nLastError;
    uint16_t m_nNextSeq;
    uint16_t m_nExpectSeq;
    uint16_t m_nLastInOrder;
    int m_nKeepAlive;
    int m_nConnTimeout;
    time_t m_tConnDeadline;
    time_t m_tTimeWait;
    time_t m_tLastRecv;
    time_t m_tLastAck;
    time_t m_tLastSend;
    CQaxBuffer* m_pRecvBuf;
    CQaxBuffer* m_pSendBuf;
    QaxDS::Map<uint16_t, RudpSendPacket*> m_SendTable;
    QaxDS::Map<uint16_t, RecvPack*> m_Reorder;
    int64_t m_nBytesSent;
    int64_t m_nBytesRecv;
    int64_t m_nBytesRead;
    int64_t m_nDataBytes;
    int64_t m_nDupBytes;
    int m_nSeconds;
    long m_hEvent;
    uint64_t m_nLastReadEvent; // microseconds of the last OnReceive posted
    uint64_t m_nSynAckTime;    // accepted side: when its SYN-ACK went out

    // rate control
    int m_nWindow;
    uint16_t m_nMaxWindow;
    double m_fBaseTime;        // milliseconds
    int m_nSendGap;            // microseconds
    uint64_t m_nSendClock;
    uint64_t m_nLastMarkedSend;
    uint16_t m_nLastMarkedSeq;
    int m_nSpeedLimit;         // bits per second
    int m_nRemoteFreeWin;
    uint16_t m_nLastCumAck;
    int m_nPktSent;
    int m_nPktAcked;
    int m_nLossPercent;
    uint16_t m_nSendQuality;
    uint16_t m_nRemoteQuality;
    CMovingAvg* m_pAckedMeter;
    CMovingAvg* m_pRecvMeter;
    CMovingAvg* m_pRttMeter;
    int m_nRttTrend;

    SimpleMutex m_SendLock;
    SimpleMutex m_RecvLock;
};

class CUTCP : public CPeerUTCPChild {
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
    void SetSocket(long id) { m_nSocket = id; }
    long GetSocketId() const { return m_nSocket; }
    int Bind(uint16_t port);
    // Makes a bound socket accept up to backlog connections. 0 ok,
    // 10038 no record, 10022 not bound or backlog below 1.
    int Listen(int backlog);
    // addr: remote IPv4 address and UDP port (network order);
    // remotePort: the remote socket's engine port.
    int Connect(const sockaddr_in& addr, uint16_t remotePort, int timeoutSec);
    int Receive(char* buf, int len);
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
    int IsListening() const { return m_bListen; }

    int GetSendQoS();
    int GetRecvQoS();
    int GetSendSpeed();
    void SetSendSpeed(int bps);
    int GetRecvSpeed();

    void InstallQHandle(long h);
    void UnInstallQHandle();

    void RudpRecv(const sockaddr_in& from, const char* dgram, int len, CQaxPeerSocket* sock) override;
    void OnSecond() override;
    void On200ms() override;

    CUTCPData* GetData() { return m_pData; }
    static void SetRecvFilter(UTCPRecvFilter f);

private:
    friend class CUTCPData;

    void PostEvent(int ev, int code);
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
    QaxNetPeer* m_pPeer;
    int m_nBacklog;
    int m_bHandedBack;
    SimpleMutex m_ChildLock;
    SimpleMutex m_HandshakeLock;
    CQaxArrayList m_Accepted;
    QaxDS::Map<uint32_t, CUTCP*> m_Children;
    CUTCP* m_pListener; // the listener of an accepted child
};

} // namespace QaxNet
