#pragma once
// CQMarLiveClient: the live module's tracker client. For every channel the
// block scheduler downloads it keeps a channel record, logs the channel in
// at the command server, keeps the login alive, follows redirects, logs out
// with viewing statistics, learns the newest blocks (227) and their sources
// (230/231 from the server, 232/233 from the sources, hole punching for
// sources behind NAT), and tells the scheduler of new blocks (3025), of
// sources (3026) and of channel errors (3028).
//
// Everything that reads or changes channel records runs under one
// recursive channel lock; messages to schedulers leave only after that lock
// is let go, in the order they were made (CQaxLiveOutbox).
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <unordered_map>

#include "CQMsg.h"
#include "CQaxLiveOutbox.h"
#include "CQaxOwnedLock.h"
#include "CQaxServerWatch.h"
#include "QaxDS.h"
#include "QaxLiveChannel.h"
#include "QaxLiveCmdClient.h"
#include "QaxLiveSchedMsg.h"
#include "QaxLock.h"

class CRptInfo;

namespace QAX_MAR_CMD_SOCKET {

// What the client did and refused (all only grow).
struct stMarLiveStat {
    std::atomic<uint64_t> nLoginSent{0};     // 237 requests that went out
    std::atomic<uint64_t> nLoginAccepted{0}; // login replies that logged a channel in
    std::atomic<uint64_t> nRefused{0};       // login replies with status 2 or above
    std::atomic<uint64_t> nKeepAliveSent{0}; // 238
    std::atomic<uint64_t> nServerAlive{0};   // 239 taken
    std::atomic<uint64_t> nRedirects{0};     // 211 taken
    std::atomic<uint64_t> nLogouts{0};       // 236 to the server
    std::atomic<uint64_t> nNewestAsked{0};   // 227 requests sent
    std::atomic<uint64_t> nAddrAsked{0};     // 230 requests sent
    std::atomic<uint64_t> nVportAsked{0};    // 232 requests sent
    std::atomic<uint64_t> nNewBlocks{0};     // 3025 made
    std::atomic<uint64_t> nSources{0};       // 3026 made
    std::atomic<uint64_t> nChlErrors{0};     // 3028 made
    std::atomic<uint64_t> nKeyRenewals{0};   // a server stopped answering: its key was asked for again
    std::atomic<uint64_t> nRelogins{0};      // channels logged in again after their server lost them
    std::atomic<uint64_t> nHolePunch{0};     // sources handed to hole punching
    std::atomic<uint64_t> nHoleOpened{0};    // pending sources whose hole opened
    // Dropped:
    std::atomic<uint64_t> nUntrusted{0};     // not from the server (or source asked) the channel trusts
    std::atomic<uint64_t> nNotScrambled{0};  // must come scrambled, came plain
    std::atomic<uint64_t> nBadLength{0};     // not the command's exact length
    std::atomic<uint64_t> nBadValue{0};      // a block number, address, port or kind out of range
    std::atomic<uint64_t> nNoChannel{0};     // unknown channel, or not logged in
    std::atomic<uint64_t> nPendingFull{0};   // NAT sources not registered: pending map or hole pool full
    std::atomic<uint64_t> nPendingExpired{0}; // NAT sources whose hole did not open in time
    std::atomic<uint64_t> nPeersFull{0};     // peers not taken: the map (or its LAN share) is full
    std::atomic<uint64_t> nUnasked{0};       // addresses of swap replies to no swap of this client's
    std::atomic<uint64_t> nRelayRefused{0};  // server messages not relayed: relayed before, or over the budget
    // The peer exchange:
    std::atomic<uint64_t> nSwapSent{0};      // swap requests that went out
    std::atomic<uint64_t> nSwapMatched{0};   // swaps taken from a peer whose blocks match
    std::atomic<uint64_t> nSwapAnswered{0};  // swap replies sent
    std::atomic<uint64_t> nSwapHints{0};     // swaps naming a newer block: the server was asked
    std::atomic<uint64_t> nPeerLogoutSent{0}; // 236 to peers and strangers
    std::atomic<uint64_t> nPeersExpired{0};  // peers of kinds 2 and 3 not seen for 61 s
    std::atomic<uint64_t> nLanAnnounced{0};  // 64 broadcast
    std::atomic<uint64_t> nLanAnswered{0};   // 65 sent
    std::atomic<uint64_t> nLanPeersAdded{0}; // LAN peers taken from 65
    std::atomic<uint64_t> nLanPeersLeft{0};  // LAN peers that left by 79
    std::atomic<uint64_t> nRelayed{0};       // server messages relayed (datagrams sent)
    std::atomic<uint64_t> nDebugAnswered{0}; // 209 sent
};

// A copy of one channel's state.
struct stLiveChannelView {
    uint32_t dwLogin;
    uint32_t dwRelogin;
    uint32_t dwUsers;
    uint32_t dwChUserId;
    uint32_t dwMissed;
    uint32_t dwLoginOnKey;
    uint32_t dwOwnBroadSeen;
    uint32_t dwLastMsgLen;
    int32_t nRetries;
    uint8_t bStartupSecs;
    long hMsg;
    char szServer[20];
    uint16_t wServerPort;
    unsigned nBlocks;
    stLiveLocalBlockInfo blocks[QAX_LOCAL_BLOCKS];
    stLiveLocalBlockInfo swap[QAX_LOCAL_BLOCKS];
    unsigned nPeers;
    unsigned nMsgedBlocks;
    stLiveDataSvr dataSvr;
    int64_t tLastNewBlock;
};

class CQaxCMDSocket;

// The tracker client of a command socket. It also creates and owns the
// viewing-quality report beacon, which measures what the player plays.
class CQMarLiveClient : public QaxNet::CQMsg, public CQaxLiveCmdClient {
public:
    enum {
        TIMER_NEWEST = 3125,
        TIMER_KEEPALIVE = 3139,
        TIMER_LOGIN = 3145,
        NEWEST_MS = 15000,
        KEEPALIVE_MS = 10000,
        LOGIN_MS = 2000,
        LOGIN_RETRIES = 3,
        KEEPALIVE_FROM_S = 50, // the client's own keep-alives start here
        DROP_AFTER_S = 90,     // no server keep-alive for longer: 502
        // A request to a server waiting this long has gone unanswered (one
        // login retry tick, less its lateness).
        ANSWER_MS = 1500,
        // A server that leaves a request unanswered and has said nothing for
        // longer than a keep-alive period has lost this client: its key is
        // asked for again and its channels log in again.
        SILENT_MS = KEEPALIVE_MS,
        MAX_TRUSTED = 16,      // command servers remembered (first one and redirects)
        MAX_PENDING_HOLES = 1024,
        MAX_PENDING_PER_CHANNEL = 128,
        PENDING_KEEP_MS = 60000, // a NAT source waits this long for its hole (the pool keeps an open one as long)
        PEERS_LOGOUT_EVICT = 5, // random picks when the peer map makes room
        DIRECT_STALE_S = 120,   // direct sources unseen this long give way when the map is full
        VPORT_ANSWER_MS = 10000, // a block port is taken this long after it was asked for
        SWAP_REPLY_MS = 5000,    // addresses of a swap reply are taken this long after the swap
        LISTED_MAX = 256,        // addresses per channel remembered as the server's
        LISTED_KEEP_S = 300,
        RELAY_PER_SECOND = 2,    // server messages a channel relays a second
        MSG_DELIVER = 3199,     // to itself: deliver the messages made for schedulers
    };

    explicit CQMarLiveClient(CQaxCMDSocket* skt);
    ~CQMarLiveClient() override;

    // The maker the command socket is given.
    static CQaxLiveCmdClient* Make(CQaxCMDSocket* skt);

    void OnMessage(unsigned msg, long wParam, long lParam) override;
    void OnTimer(unsigned id) override;

    // --- what the command socket hands over ------------------------------------
    int ParseLiveCmdRet(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len) override;
    int LStartLoginPushChl(uint32_t ipNet, uint32_t portNet) override;
    void LServerKeyLost(uint32_t ipNet, uint32_t portNet) override;
    int OnDigMessage(uint32_t holeId, const stQaxAddr& addr) override;
    int LSetChannelInfo(CQaxCMDSocket* skt, const char* host, unsigned port) override;
    int LChgLiveChannel(uint32_t oldChannel, uint32_t newChannel, long hMsg) override;
    int LPoPLiveChannel(uint32_t channel) override;
    int LStartDLBlock(uint32_t channel, const TreeKey& key, unsigned port) override;
    int LCompleteDLBlock(uint32_t channel, const TreeKey& key, int unused, int ok, const TreeKey* next) override;
    void LClearnAllChlInfo() override;

    // --- channel login ---------------------------------------------------------
    // 1 when the host resolved; its dotted text is then the command server.
    int CoverDNSToIpStr(const char* host);
    int LPushLiveChannel(uint32_t channel, long hMsg);
    // 1 when the login went out or the channel is logged in already.
    int LLogInChl(uint32_t channel);
    // 1 when the logout went to the server.
    int LLogOutChl(uint32_t channel);
    // A login retry: the key is asked for again first when the server left
    // the last request unanswered (the login then goes out with the key).
    void LRetryLogIn(stLiveClientCHLInfo& rec);
    long LGetChannelMsgHandle(uint32_t channel);
    // The channel first had buffered data after secs seconds.
    int LSetChl200OK(uint32_t channel, uint8_t secs) override;

    // --- the periodic passes (timers 3125, 3139, 3145) ---------------------------
    void LTimeGetNewestChannelBlock();
    void LTimeSendUserKeepLive();
    void tmCheckLogin();

    // --- blocks and sources ----------------------------------------------------
    // Asks the channel's direct sources of the second kind for a block's
    // port; 1 when the block is listed.
    int LAskBdServerVport(uint32_t channel, const TreeKey& key) override;
    // Adds a source or peer to the channel (key 0: computed), or refreshes
    // it: the one way into a channel's peer map. 1 when it is a peer
    // afterwards; 0 when the channel is unknown or the peer was not taken.
    int LUpdataConnectIP(uint32_t channel, const stQaxAddr& addr, uint32_t key);
    // A source holds a block at a port (direct 1: from its own reply; 0:
    // learned second-hand, the number must follow the source's last one).
    int LChangeDataSvrInfo(uint32_t channel, const stLiveLocalBlockInfo& entry, uint32_t key, const stQaxAddr& src,
                           int direct);

    // --- the report beacon -------------------------------------------------------
    // A "SetGSInfor:" text for the beacon: 1 accepted, 0 refused.
    int SetGsInfoStr(const char* text, int len) override;
    CRptInfo* GetRptInfo() const { return m_pRpt; }

    // --- inspection --------------------------------------------------------------
    // 1 and a copy of the channel's state when it is known.
    int GetChannelView(uint32_t channel, stLiveChannelView* pOut);
    unsigned GetChannelCount();
    int TimersArmed();
    unsigned PendingHoleCount();
    uint32_t GetClientID();
    // Copies up to max peer records of the channel; their number.
    int GetPeers(uint32_t channel, stLiveConnectIpInfo* out, int max);
    // Swaps of the local block list to the channel's peers (all 1) or to its
    // LAN peers only (all 0). 1 when any channel is known.
    int LLiveSwapSend(int all);
    const stMarLiveStat& GetStat() const { return m_Stat; }

    // The client's clock in seconds, and a way to move it forward (for
    // simulations and tests that must not wait minutes).
    int64_t NowSec() const;
    void ShiftClock(int64_t secs) { m_nClockShift.fetch_add(secs); }

private:
    // Holds the channel lock for a public entry; when the outermost holder
    // lets go, a delivery pass is asked for the messages made meanwhile.
    class CSection {
    public:
        explicit CSection(CQMarLiveClient* c) : m_c(c) { m_c->m_ChLock.Lock(); }
        ~CSection();
        CSection(const CSection&) = delete;
        CSection& operator=(const CSection&) = delete;

    private:
        CQMarLiveClient* m_c;
    };

    // --- received commands --------------------------------------------------------
    int LRecvLogInChl(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len);
    int LKeepLiveSToC(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len);
    int LRecvLiveS2CRd(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len);
    int LRetNewestMd5List(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len);
    int LRetMd5IpList(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len);
    int LRetMd5Vport(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len);
    // The commands peers exchange (LAN, swaps, logouts, debug, server
    // messages): the peer map's upkeep takes them here.
    int LRecvPeerCmd(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len);
    int LLiveSwapRecv(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len);
    int LRecvLogOut(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len);
    int LRecvBrdLogIn(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len);
    int LRecvBrdLGRet(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len);
    int LRecvBrdLogOut(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len);
    int LGetLocalDebugInfo(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len);
    int LRecvLiveMsgS2C(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len);

    // --- under the channel lock ----------------------------------------------------
    // The peer map's admission: the caps (QAX_PEERS_ROOM in all,
    // QAX_LAN_PEERS_MAX of the third kind), room made by expiry by kind and
    // by evicting peers behind NAT. True when addr is a peer afterwards.
    bool LAdmitPeer(stLiveClientCHLInfo& rec, const stQaxAddr& addr, uint32_t key);
    void MakePeerRoom(stLiveClientCHLInfo& rec, int64_t now);
    // The peer at src that was asked for a block port within VPORT_ANSWER_MS.
    stLiveConnectIpInfo* AskedPeer(stLiveClientCHLInfo& rec, const sockaddr_in& src);
    // The channel's server listed addr; whether it listed src lately.
    void NoteListed(stLiveClientCHLInfo& rec, const stQaxAddr& addr);
    bool Listed(const stLiveClientCHLInfo& rec, const sockaddr_in& src) const;
    // Whether ip is on one of this host's own /24 networks (the LAN).
    bool OnOwnLan(uint32_t ipNet) const;
    // Pending NAT sources: those older than PENDING_KEEP_MS leave (under the
    // pending lock), and those of a channel that is dropped.
    void PurgePending(uint64_t nowMs);
    void ForgetPending(uint32_t channel);
    stLiveClientCHLInfo* Find(uint32_t channel);
    // The logged-in channel a reply names (at offset 3); null, counted, when
    // it is unknown or not logged in.
    stLiveClientCHLInfo* FindLoggedIn(const unsigned char* reply);
    // The same, and the reply must come from the channel's server.
    stLiveClientCHLInfo* FindFromServer(const unsigned char* reply, const sockaddr_in& src);
    void LChgLogInChlFlag(stLiveClientCHLInfo& rec, const unsigned char* reply);
    int LKeepLiveCToS(stLiveClientCHLInfo& rec);
    void NewestPassOne(stLiveClientCHLInfo& rec, int64_t now);
    int LPushNewTsBlkMd5(stLiveClientCHLInfo& rec, const stLTsBlockInfo& blk, int replace, int ask);
    void LChangeLcTsBlkArr(stLiveClientCHLInfo& rec);
    int LSendAskMd5Vport(const stQaxAddr& addr, uint32_t channel, const stLTsBlockInfo& blk, unsigned ack);
    void LAskConnectIpVport(stLiveClientCHLInfo& rec, const stLTsBlockInfo& blk, int selector, unsigned ack);
    int LPushNextMd5ToDload(stLiveClientCHLInfo& rec, const TreeKey& key);
    // 0 when the source record may be posted.
    int LCheckMsgedAddr(stLiveClientCHLInfo& rec, uint32_t peerKey, const stChannelBlockAddr& src, int force);
    void PostSource(stLiveClientCHLInfo& rec, uint32_t peerKey, const stLiveLocalBlockInfo& entry,
                    const stQaxAddr& addr, int force);
    void PostChlError(stLiveClientCHLInfo& rec, long kind);
    void SendAddrReq(stLiveClientCHLInfo& rec, const stLTsBlockInfo& blk, unsigned ack);
    void SendNewestReq(stLiveClientCHLInfo& rec, unsigned ack);
    int SendToServer(const stLiveClientCHLInfo& rec, const unsigned char* pkt, int len, unsigned ack);
    int SendToPeer(const stQaxAddr& addr, const unsigned char* pkt, int len, unsigned ack);
    int LocalIndexOf(const stLiveClientCHLInfo& rec, const TreeKey& md5);
    void ArmTimers();
    void DisarmTimers();

    // --- whether the channel servers still answer ------------------------------------
    // The channel's server as ip and port in network order; false while it
    // has none.
    bool ServerOf(const stLiveClientCHLInfo& rec, uint32_t* pIp, uint16_t* pPort) const;
    // The channel's server has left a request unanswered for ANSWER_MS.
    bool ServerUnanswered(const stLiveClientCHLInfo& rec);
    // ... and has been silent for longer than SILENT_MS.
    bool ServerLost(const stLiveClientCHLInfo& rec);
    // Drops the key of the channel's server and asks for a new one; every
    // channel of that server logs in again when it comes.
    void LRenewServerKey(const stLiveClientCHLInfo& rec);

    // --- whom commands are taken from ------------------------------------------------
    bool FromChannelServer(const stLiveClientCHLInfo& rec, const sockaddr_in& src) const;
    bool FromTrustedServer(const sockaddr_in& src) const;
    void AddTrusted(uint32_t ipNet, uint16_t port);
    // Counts and drops a command whose class says it came plain when it
    // must come scrambled.
    bool Scrambled(const unsigned char* data);
    // Whether a command has the exact length its command demands (counted
    // when not); counts are multiplied in 64 bits.
    bool ExactLength(const unsigned char* data, int len);

    // --- the peer exchange (under the channel lock) -----------------------------------
    // A swap request to one new peer (not to direct sources); 1 when sent.
    int LLiveSwapSingeAddr(stLiveClientCHLInfo& rec, const stQaxAddr& addr);
    // The LAN announcement of a channel and its LAN logout.
    void LBroadLogInChl(stLiveClientCHLInfo& rec);
    void LBroadLogOutChl(stLiveClientCHLInfo& rec);
    void SwapPassOne(stLiveClientCHLInfo& rec, int all, int64_t now);
    // Sources the sender's six blocks name for blocks this client lists; a
    // newer block only makes the client ask its server.
    void LLiveChangeLTsList(stLiveClientCHLInfo& rec, const stQaxAddr& sender, uint32_t key,
                            const stLiveLocalBlockInfo* entries, int n);
    void LiveSwapGetNewServerVport(stLiveClientCHLInfo& rec, const unsigned char* pkt);
    // Answers a swap or a stranger with a peer logout through the socket the
    // datagram came on.
    void LTellLogOutChl(uint32_t channel, long hSocket, sockaddr_in& src, int userType, uint8_t kind);
    // The reply to a swap request (built in reply, which holds the request).
    void SwapAnswer(stLiveClientCHLInfo& rec, long hSocket, sockaddr_in& src, int userType, unsigned char* reply,
                    uint32_t senderKey);
    // An address of kind 2 handed over by middle: added when its hole is
    // open, otherwise handed to hole punching and remembered as pending.
    void LDigOrAddNat(stLiveClientCHLInfo& rec, const stQaxAddr& middle, const stQaxAddr& a,
                      const stLTsBlockInfo& blk);
    // Whether a plain command has its exact length (counted when not).
    bool PlainLength(const unsigned char* data, int len);
    // Whether src is a peer of the channel of one of the given kinds (mask
    // bit 1 << kind; 0: any kind).
    bool FromPeer(const stLiveClientCHLInfo& rec, const sockaddr_in& src, unsigned kinds) const;
    unsigned LanPeerCount(const stLiveClientCHLInfo& rec) const;
    // Broadcasts a LAN packet of the channel; false without a socket.
    bool BroadLan(const stLiveClientCHLInfo& rec, uint8_t cmd);
    // The channel a datagram names (at offset 3), counted when unknown.
    stLiveClientCHLInfo* FindNamed(const unsigned char* data);
    uint64_t NowMs() const;

    // Set by the owner (LSetChannelInfo) while the receive workers read it.
    std::atomic<CQaxCMDSocket*> m_pSkt;
    CQaxCMDSocket* Skt() const { return m_pSkt.load(std::memory_order_acquire); }
    CRptInfo* m_pRpt = nullptr; // owned
    CQaxOwnedLock m_ChLock;
    // Under the channel lock:
    uint32_t m_dwClientID = 0;
    char m_szCmdServer[20] = {};
    uint16_t m_wCmdPort = 0;
    QaxDS::Map<uint32_t, stLiveClientCHLInfo*> m_Channels;
    struct stTrusted {
        uint32_t dwIP;
        uint16_t wPort; // host order
    };
    QaxDS::List<stTrusted> m_Trusted;
    CQaxServerWatch m_Watch;
    std::minstd_rand m_Rand;

    // NAT sources whose hole is being punched, by hole id.
    struct stPendingHole {
        stChannleCRCAMD5 rec;
        uint64_t qwAddedMs;
    };
    SimpleMutex m_PendLock;
    std::unordered_map<uint32_t, stPendingHole> m_Pending;

    SimpleMutex m_TimerLock;
    uint32_t m_dwTimersArmed = 0;

    std::atomic<uint32_t> m_dwStopping{0};
    std::atomic<uint32_t> m_dwBusy{0};
    std::atomic<int64_t> m_nClockShift{0};
    uint32_t m_dwAddrMask;
    uint32_t m_dwSwapMask;
    CQaxLiveOutbox m_Outbox;
    stMarLiveStat m_Stat;
};

} // namespace QAX_MAR_CMD_SOCKET
