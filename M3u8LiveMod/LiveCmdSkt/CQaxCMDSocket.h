#pragma once
// QAX_MAR_CMD_SOCKET::CQaxCMDSocket: the live module's one command-datagram
// endpoint. It owns the key exchange with each server (an 83-byte key
// request scrambled with the static key, a short key reply carrying that
// server's dynamic key), scrambles and descrambles with the dynamic keys,
// runs the receive loop, routes every received command by class and command
// to the tracker client, to hole punching or to itself, and forwards the
// block scheduler's calls to the tracker client.
#include <netinet/in.h>

#include <atomic>
#include <cstdint>

#include "CQaxDigHolePool.h"
#include "CQaxServerKeys.h"
#include "QaxLiveAddr.h"
#include "QaxLiveCmdClient.h"
#include "QaxTreeKey.h"
#include "UAsyncSocket.h"

namespace QAX_MAR_CMD_SOCKET {

enum {
    QAX_KEY_REQ_LEN = 83,
    QAX_KEY_REPLY_MAX = 20,
    QAX_KEY_MAX = 16,
    QAX_LAN_PORT = 8091,
};

// Received datagrams that went nowhere, and what was taken (all only grow).
struct stQaxCmdStat {
    std::atomic<uint64_t> nTooShort{0};   // fewer than 5 bytes
    std::atomic<uint64_t> nNoRoute{0};    // class or command outside the table
    std::atomic<uint64_t> nBadLength{0};  // not the command's exact length
    std::atomic<uint64_t> nNoKey{0};      // scrambled, from a server without a key
    std::atomic<uint64_t> nBadKeyReply{0}; // key reply of a wrong shape
    std::atomic<uint64_t> nUnaskedKey{0}; // key reply from a server not asked now
    std::atomic<uint64_t> nKeyStored{0};  // key replies that stored a key
    std::atomic<uint64_t> nToLive{0};     // handed to the tracker client
    std::atomic<uint64_t> nToDig{0};      // handed to hole punching
    std::atomic<uint64_t> nGetUMD5{0};    // command 3, which does nothing
    std::atomic<uint64_t> nKeyRenewed{0}; // keys dropped and asked for again
    std::atomic<uint64_t> nKeySocketGone{0}; // sends whose key's socket was gone
};

// Takes the next queued command datagram into a zeroed buffer of
// QAX_CMD_RECV_BUF bytes: its length, or -1 when nothing is queued.
int QaxCmdReceiveOne(CUCmdSocket& s, unsigned char* buf, long* pHandle, sockaddr_in* pSrc, int* pUserType);

class CQaxCMDSocket : public CUCmdSocket {
public:
    // makeClient makes the tracker client (none: received tracker commands
    // and the scheduler's calls go nowhere).
    explicit CQaxCMDSocket(PFN_MAKE_LIVE_CLIENT makeClient = nullptr);
    ~CQaxCMDSocket() override;

    void OnMessage(unsigned msg, long wParam, long lParam) override;
    void OnTimer(unsigned id) override;
    void OnReceive(long handle) override;
    void OnSend(long handle) override;
    // Slots of the command socket itself; they do nothing.
    virtual int ParseLiveCmdRet(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len);
    virtual int ParseGetUMD5Ret(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len);
    virtual int CheckLoaclHaveMD5(const TreeKey& key);
    virtual void AddLanIPToDataUserList(const stQaxAddr& addr);

    // --- keys ---------------------------------------------------------------
    // Sends the key request to a server (dotted text and host-order port, or
    // ip and port in network order); 0.
    int GetServerDynamickey(const char* server, unsigned short port);
    int GetServerDynamickey(uint32_t ipNet, uint32_t portNet);
    // 1 with the server's key (16-byte buffer), its length and the socket its
    // reply came on; otherwise a key request goes to the server and 0.
    int GetLocalSaveServerDKey(uint32_t ipNet, uint32_t portNet, unsigned char* key, int* pKeyLen, long* pSocket);
    // The stored entry without asking anybody: 1 found, 0 none.
    int FindServerDKey(uint32_t ipNet, uint32_t portNet, stServerDKey* pOut);
    // Drops the server's key, sends it a key request and tells the tracker
    // client, whose channels there log in again once the new key came: the
    // server lost this client (it restarted), or the key's socket is gone.
    void RenewServerKey(uint32_t ipNet, uint32_t portNet);
    unsigned GetServerDKeyCount();

    // --- sending ------------------------------------------------------------
    // Scrambles a copy of a class-0xE1 packet with the server's dynamic key
    // and sends it through the socket of that key. Nonzero when sent; 0 when
    // refused, when no key is stored yet (a key request goes out and the
    // packet is dropped), when the key's socket is gone (the key is renewed)
    // or when the key leaves the command byte unchanged or turns it into 1
    // (the key request's).
    int BSendEnCodePack(const char* server, int port, const unsigned char* packet, int len, unsigned ack);
    // Unacknowledged to 255.255.255.255:8091 through every local socket; 1.
    int BroadDate(const unsigned char* packet, int len);

    // --- receiving ----------------------------------------------------------
    // Routes one received datagram (descrambled in place when scrambled).
    // 1 when it reached a handler, 0 when dropped.
    int ParseOnReceive(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len);

    // --- the block scheduler's calls, forwarded to the tracker client --------
    int LSetChannelInfo(const char* host, unsigned port);
    int LChangeChannel(uint32_t oldChannel, uint32_t newChannel, long hMsg);
    int LPoPLiveChannel(uint32_t channel);
    int LStartDLBlock(uint32_t channel, const TreeKey& key, unsigned port);
    int LCompleteDLBlock(uint32_t channel, const TreeKey& key, int unused, int ok, const TreeKey* next);

    // --- hole punching ---------------------------------------------------------
    int OnDigMessage(uint32_t holeId, const stQaxAddr& addr);
    int AddDIGUser(const stQaxAddr* src, const stLocalDIGHoleInfo& rec);
    int GETDIGUserState(stQaxAddr* addr, uint32_t holeId);

    // --- for the tracker client and the tests ----------------------------------
    CQaxLiveCmdClient* GetLiveClient() const { return m_pLiveClient; }
    CQaxDigHolePool& GetDigPool() { return m_DigPool; }
    uint32_t GetOwnLanID() const { return m_dwLanID; }
    int GetUserType() const { return m_nUserType; }
    // The key request as it goes out (the record scrambled with the static key).
    void GetKeyRequest(unsigned char out[QAX_KEY_REQ_LEN]) const;
    // The machine-information record before scrambling.
    const unsigned char* GetMachineInfo() const { return m_KeyRequest + 3; }
    const stQaxCmdStat& GetStat() const { return m_Stat; }

private:
    int OnKeyReply(long hSocket, const sockaddr_in& src, const unsigned char* data, int len);

    uint32_t m_dwLanID = 0;
    std::atomic<int> m_nStop{0};
    CQaxLiveCmdClient* m_pLiveClient = nullptr;
    sockaddr_in m_BroadAddr;
    int m_nUserType = 1;
    unsigned char m_KeyRequest[QAX_KEY_REQ_LEN];
    CQaxDigHolePool m_DigPool;
    CQaxServerKeys m_Keys;
    stQaxCmdStat m_Stat;
};

} // namespace QAX_MAR_CMD_SOCKET
