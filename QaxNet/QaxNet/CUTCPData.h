#pragma once
// The state of one ordered-stream connection (QaxNet::CUTCPData): sequence
// numbers, rings, the send and reorder tables, windows and the rate-control
// law. Usable on its own, without a peer.
#include <netinet/in.h>
#include <cstdint>
#include <ctime>

#include "QaxLock.h"
#include "QaxMap.h"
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
// datagram, 1 to take it, 2 to hold it back until the next datagram of the
// same socket has been taken. Null in normal use.
typedef int (*UTCPRecvFilter)(const unsigned char* dgram, int len);

// The state of one connection.
class CUTCPData {
public:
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

    // Frees one kept packet with its bytes (null: nothing).
    static void FreeSendPacket(RudpSendPacket* p);
    static void FreeRecvPack(RecvPack* p);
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

} // namespace QaxNet
