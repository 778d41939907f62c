#pragma once
// QaxNet::CUMTP: the piece-exchange socket (socket kind 2). One buffer named
// by its MD5 digest, fetched from and served to several peers at once over
// the UDP peer (protocol word 0x3136). CUMTPConnUser is one connection.
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <ctime>

#include "BufBlock.h"
#include "CMovingAvg.h"
#include "QaxDS.h"
#include "QaxLock.h"
#include "QaxPeerChild.h"
#include "QSASocketTable.h"

namespace QaxNet {

class QaxNetPeer;
class CQaxPeerSocket;
class CUMTP;

enum {
    UMTP_MSG_EVENT = 883,     // socket event to the event handle
    UMTP_MSG_BLACK = 276,     // one blacklist hit, to the peer
    UMTP_MSG_DELCHILD = 1284, // urgent, to the peer: delete this child
};

enum {
    UMTP_EVT_READ = 1,
    UMTP_EVT_CONNECT = 16,
    UMTP_EVT_CLOSE = 32,
};

// Socket states.
enum {
    UMTP_ST_CREATED = 0,
    UMTP_ST_BOUND = 2,
    UMTP_ST_MD5 = 3,
    UMTP_ST_CLOSING = 4,
    UMTP_ST_RELEASE = 5,
    UMTP_ST_COMPLETE = 6,
};

// Connection states.
enum {
    UMTP_CONN_CONNECTING = 1,
    UMTP_CONN_CONNECTED = 2,
    UMTP_CONN_CLOSING = 3,
    UMTP_CONN_DEAD = 4,
};

// What the socket needs of the UDP peer. The engine's link wraps the
// process's QaxNetPeer; a test may put its own in between.
class CUMTPPeerLink {
public:
    virtual ~CUMTPPeerLink() {}
    virtual int HasLocalSocket() = 0;
    // Sends now (t = 0) or queues for time t (GetTimeUS); sock null: the
    // peer's default socket. Returns the length handed on, 0 or less when not.
    virtual int SendToTime(CQaxPeerSocket* sock, const unsigned char* d, int len, const sockaddr_in& to,
                           uint64_t t) = 0;
    virtual int AddChildUMTP(uint16_t port, CUMTP* child) = 0;
    virtual void BlackHit(uint32_t ip) = 0;
    // The socket has finished: drop its id and have the peer delete it.
    virtual void Finished(CUMTP* child, long socketId, uint16_t port) = 0;
    virtual void DeleteSocketId(long socketId) = 0;
    virtual int IsNATIP(uint32_t ip) = 0;
    virtual int IsTrueNATIP(uint32_t ip) = 0;
    // 1 when from is the local socket's own address and port.
    virtual int IsOwnAddress(CQaxPeerSocket* sock, const sockaddr_in& from) = 0;
};

struct stSendPacket {
    unsigned char* pData;
    int nLen;
    int nResend;
    uint64_t tLastSend;
    sockaddr_in addr;
};

class CUMTPConnUser {
public:
    CUMTPConnUser();
    virtual ~CUMTPConnUser();
    CUMTPConnUser(const CUMTPConnUser&) = delete;
    CUMTPConnUser& operator=(const CUMTPConnUser&) = delete;

    // Scheduling.
    void CalaTTL(uint64_t sendTime);
    void CalaSNDTime();
    void CalaRecvQoS(int count);
    void CalaGetWindow();
    void IncWindow();
    void DecWindow();
    void AddEndPiceToList(int start, int last, int count, uint64_t time);
    void AddMidPiceToList(int piece, uint64_t time);
    int GetCountOfEndPice(int piece);
    uint64_t GetFirstPiceSendTime(int piece);
    void SetUserBitmap(unsigned char* map, int len);
    void ClearUserBitmap();
    // Meters only; the state rules run in the socket's tick.
    void OnSecond();
    int GetInterval() const { return (int)(m_fFactor * 900); }

    // Protocol fields.
    unsigned char m_cFlag;
    int m_nKind;
    uint32_t m_nLocalID;
    uint32_t m_nRemoteID;
    uint16_t m_nRemotePort;
    sockaddr_in m_addr;
    int m_nState;
    time_t m_tDeadline; // connecting / closing deadline
    time_t m_tLife;     // last life sign
    time_t m_tConnect;
    int m_nRecvPice;
    int m_nAskPice;
    int m_nSendPice;
    int m_nRecvNotConn;
    uint64_t m_tLastReq; // last batch or keep-alive sent

    // Scheduling fields.
    int m_nWindow;
    int m_nMaxWindow;
    int m_nRatio;
    double m_fFactor;
    int m_nRTT;
    int m_nTrend;
    CMovingAvg m_RTTAvg;
    CMovingAvg m_SndBytes;
    CMovingAvg m_RcvBytes;
    int m_nAsked;
    int m_nReceived;
    uint64_t m_tBatchDeadline;
    int m_nBatchStart;
    QaxDS::Map<int, int> m_EndPice;
    QaxDS::Map<int, uint64_t> m_SendTime;
    unsigned char* m_pMap;
    int m_nMapLen;
    uint64_t m_tMapReq;
    SimpleMutex m_Lock;    // the two tables
    SimpleMutex m_MapLock; // the remote map
};

class CUMTP : public CPeerUMTPChild, public CQSATransport {
public:
    CUMTP();
    virtual ~CUMTP();
    CUMTP(const CUMTP&) = delete;
    CUMTP& operator=(const CUMTP&) = delete;

    virtual void OnConnect(int code);
    virtual void OnReceive(int code);
    virtual void OnClose(int code);

    // Fails (0) without a peer or when the peer has no local socket.
    int Create(QaxNetPeer* peer);
    // The same over a given link (the socket owns it from here on).
    int CreateWithLink(CUMTPPeerLink* link);
    void SetSocket(long id) override { m_nSocketID = id; }
    long GetSocket() const { return m_nSocketID; }
    int Bind(uint16_t port) override;
    int BindMD5(const unsigned char* digest, unsigned value);
    int Connect(const sockaddr_in& addr, uint16_t remotePort, unsigned timeoutSec) override;
    void Close(int now) override;
    int Receive(unsigned char* dst, int len);
    int GetState() const { return m_nState; }
    int IsClose() override;
    int IsConnecting(const sockaddr_in& dest, uint16_t destPort) override;
    int IsConnect(const sockaddr_in& addr);
    uint32_t GetConnectID(const sockaddr_in& addr);
    CUMTPConnUser* GetConnectUser(uint32_t id);
    void CloseConnect(uint32_t id);
    void CanNotSendToDestPort(const sockaddr_in& from, uint32_t key) override;
    uint16_t GetPort() const { return m_nPort; }
    int GetConnectCount() const { return m_nConnCount; }
    int GetFreePiceCount() { return m_Buf.GetFreePiceCount(); }
    unsigned GetSendSpeed();
    unsigned GetRecvSpeed();
    void SetGetLevel(int level) { m_nGetLevel = level; }
    int GetGetLevel() const { return m_nGetLevel; }
    void SetMaxSendSpeed(unsigned bps) { m_nMaxSendSpeed = bps; }
    unsigned GetMaxSendSpeed() const { return m_nMaxSendSpeed; }
    void SetMaxConnects(int n) { m_nMaxConn = n; }
    int GetMaxConnects() const { return m_nMaxConn; }
    void InstallQHandle(long handle) override { m_hEvent = handle; }
    void UnInstallQHandle() override { m_hEvent = 0; }

    // Socket-interface face (kind 2).
    int QSAKind() const override { return 2; }
    // A socket that never bound is never ticked by the peer, so nothing
    // would ever release it: it goes at once.
    int QSAClose() override;
    int Receive(const char* buf, int len) override { return Receive((unsigned char*)buf, len); }
    int BindMD5(char* md5, unsigned value) override { return BindMD5((const unsigned char*)md5, value); }
    bool GetOpt(int option, int* value) override;
    bool SetOpt(int option, int value) override;
    void DispInfo() {}
    void RudpRecv(const sockaddr_in& from, const char* data, int len, CQaxPeerSocket* sock) override;
    void OnSecond() override;

    // Whether the buffer is complete (verified, or all pieces held with a
    // digest mismatch, which raises the failure event).
    bool IsOK();
    int GetNodeKind() const { return m_nKind; }
    BufBlock& GetBufBlock() { return m_Buf; }
    uint32_t GetUsefulBytes() const { return m_nUseful; }
    uint32_t GetDupBytes() const { return m_nDup; }
    // Pieces received per connection so far, keyed by remote address (for
    // tests and statistics).
    int GetRecvPiceFrom(uint32_t ip);

    // Scheduling (see CUMTPSched.cpp).
    void SendReqData(int force);
    int SendReqDataToUser(CUMTPConnUser* u, int periodic);
    int GetDataFromRealMap(CUMTPConnUser* u);
    void SendGetDataMap(CUMTPConnUser* u, unsigned char* bitmap, int start, int bytes, uint32_t interval);

    // Test hook: a receive filter that may drop a datagram (return 1).
    typedef int (*RecvFilter)(const unsigned char* d, int len);
    static void SetRecvFilter(RecvFilter f);

private:
    typedef QaxDS::Map<uint32_t, CUMTPConnUser*> UserMap;

    static uint32_t AddrKey(const sockaddr_in& a) { return a.sin_addr.s_addr ^ (uint32_t)a.sin_port; }
    void PostEvent(int event, int code);
    uint32_t NewConnID();
    UserMap* TableOf(uint32_t id);
    // The connection id names if it talks from ip, else null; looked up in
    // m_Users[table], or in every table for kAnyTable. Under the user lock.
    static const int kAnyTable = -1;
    CUMTPConnUser* UserFrom(uint32_t id, uint32_t ip, int table);
    void RemoveUser(uint32_t id, bool del);
    void InsertUser(int table, CUMTPConnUser* u);
    int IsLAN(uint32_t ip);
    int IsPrivate(uint32_t ip);
    int Send(unsigned char* d, int len, const sockaddr_in& to, uint64_t t = 0);
    void SendReliable(unsigned char* d, int len, const sockaddr_in& to);
    void SendAck(const sockaddr_in& to, uint16_t dstPort, int result, uint32_t id12, uint32_t id16, int ackedType);
    void SendShort(CUMTPConnUser* u, int type);
    void SendOneShot(int type, const sockaddr_in& to, uint16_t dstPort, uint32_t id12, uint32_t id16);
    // A request that arrives once the buffer is complete: one unreliable
    // answer within 4 s of completion, a blacklist hit after that.
    void AnswerAfterCompletion(int type, const sockaddr_in& to, uint16_t dstPort, uint32_t id12, uint32_t id16);
    void CloseUser(CUMTPConnUser* u, int secs);
    uint64_t DropPending(uint32_t key, uint32_t fromIp, bool* found);
    void DropPendingTo(uint32_t ip);
    void ClearPending();
    void ServePending();
    int SendPice(CUMTPConnUser* u, int piece, uint64_t t);
    void SetStartWindow(CUMTPConnUser* u);
    void AfterPice(CUMTPConnUser* u, int piece);
    void UserTick(CUMTPConnUser* u, time_t now);
    void RemoveDeadUsers(int table);
    bool Closing() const { return m_nState == UMTP_ST_CLOSING || m_nState == UMTP_ST_RELEASE; }

    void OnSyn(const sockaddr_in& from, const unsigned char* d, int len);
    void OnAck(const sockaddr_in& from, const unsigned char* d, int len);
    void OnKeepAlive(const sockaddr_in& from, const unsigned char* d, int len);
    void OnGetDestMap(const sockaddr_in& from, const unsigned char* d, int len);
    bool OnPice(const sockaddr_in& from, const unsigned char* d, int len, bool* advanced);
    void OnFin(const sockaddr_in& from, const unsigned char* d, int len);
    void OnOK(const sockaddr_in& from, const unsigned char* d, int len);
    void OnGetDataMap(const sockaddr_in& from, const unsigned char* d, int len);
    void OnRealMap(const sockaddr_in& from, const unsigned char* d, int len);

    time_t m_tComplete;
    unsigned m_nBindValue;
    uint32_t m_nWanBytes;
    unsigned m_nMaxSendSpeed;
    // The engine clock reads 0 through its first millisecond, so the time
    // alone cannot tell whether a connection was made.
    bool m_bFirstConnect;
    uint64_t m_tFirstConnect;
    uint64_t m_tLastData;
    std::atomic<int> m_nConnCount;
    int m_nSrcCount;
    int m_nKind;
    uint32_t m_nUseful;
    uint32_t m_nDup;
    CMovingAvg m_SndAvg;
    CMovingAvg m_RcvAvg;
    std::atomic<long> m_hEvent;
    int m_nMaxConn;
    BufBlock m_Buf;
    long m_nSocketID;
    time_t m_tCloseDeadline;
    SimpleMutex m_PendLock;
    QaxDS::Map<uint32_t, stSendPacket*> m_Pending;
    SimpleMutex m_UserLock;
    QaxDS::Map<uint32_t, uint32_t> m_AddrMap;
    UserMap m_Users[4];
    int m_nGetLevel;
    uint16_t m_nPort;
    CUMTPPeerLink* m_pLink;
    int m_bMD5Bind;
    unsigned char m_MD5[16];
    uint32_t m_nTransferID;
    std::atomic<int> m_nState;
    CQaxPeerSocket* m_pReplySkt;
    bool m_bFinished;

    // Scheduling.
    int m_nMissInWin;
    uint64_t m_tNextMapRebuild;
    uint64_t m_nPeerSndRate, m_nPeerRcvRate, m_nSrcSndRate, m_nSrcRcvRate;
    CRLECompressioin m_Rle;
};

} // namespace QaxNet
