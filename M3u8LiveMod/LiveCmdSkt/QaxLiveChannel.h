#pragma once
// What the tracker client keeps per watched channel: the login state, the
// newest blocks with their download state, the known sources and peers,
// and which sources the block scheduler has been given.
#include <cstdint>

#include "CQaxMsgedSources.h"
#include "QaxDS.h"
#include "QaxLiveAddr.h"
#include "QaxLiveBlock.h"

enum {
    QAX_LOCAL_BLOCKS = 6, // the newest blocks listed per channel
    QAX_PEERS_ROOM = 50,  // the peer map makes room from this many peers on, and holds no more
    QAX_LAN_PEERS_MAX = 16, // peers of the third kind (LAN) a channel holds
    QAX_STARTUP_UNSET = 255,
    QAX_RELAY_SEEN = 16,  // server messages a channel remembers having relayed
    QAX_PEER_EXPIRE_S = 61, // peers behind NAT and on the LAN unseen this long leave
};

// A source or peer of a channel, keyed by the CRC-32 of its 9 address bytes.
struct stLiveConnectIpInfo {
    uint32_t dwKey;
    stQaxAddr addr;
    int64_t tLastSeen; // seconds
    // Its block list from its last swap, or for a direct source the blocks
    // its block-port replies named.
    stLiveLocalBlockInfo blocks[QAX_LOCAL_BLOCKS];
    uint64_t qwSwapSentMs;
    uint64_t qwResponseMs;
    uint64_t qwVportAskMs; // when a block-port request last went to it (0: never)
};

// A source behind NAT waiting for its hole (32 bytes): the block it was
// listed for and its channel.
#pragma pack(push, 1)
struct stChannleCRCAMD5 {
    stLTsBlockInfo blk;
    uint32_t dwChannel;
    unsigned char res[8];
};
#pragma pack(pop)
static_assert(sizeof(stChannleCRCAMD5) == 32, "a pending hole-punch entry is 32 bytes");

// The channel's data server and the blocks known of it.
struct stLiveDataSvr {
    stQaxAddr addr; // all zero: none yet
    stLiveLocalBlockInfo blocks[QAX_LOCAL_BLOCKS];
};

struct stLiveClientCHLInfo {
    uint32_t dwLogin = 0;
    // Was logged in and logs in again: its server lost this client (or the
    // key's socket went away). Such a channel is still dropped after 90 s
    // without a server keep-alive, and keeps trying until then.
    uint32_t dwRelogin = 0;
    uint32_t dwChannel = 0;
    long hMsg = 0; // the block scheduler's message handle
    int32_t nRetries = 3;
    uint32_t dwLoginOnKey = 0;
    uint32_t dwUsers = 0;
    int64_t tStart = 0; // seconds
    uint8_t bStartupSecs = QAX_STARTUP_UNSET;
    stLiveLocalBlockInfo swap[QAX_LOCAL_BLOCKS] = {};
    stLiveDataSvr dataSvr = {};
    uint32_t dwLastMsgLen = 0;
    uint32_t dwOwnBroadSeen = 0;
    int64_t tLastAnnounce = 0; // seconds: this client's last LAN announcement (0: none)
    int64_t tLastSwapHint = 0; // seconds: a swap last named a block newer than the list
    uint64_t qwRecvBase = 0;
    uint64_t qwSendBase = 0;
    QaxDS::List<stLiveLocalBlockInfo> blocks; // oldest first, at most 6
    QaxDS::Map<uint32_t, stLiveConnectIpInfo> peers;
    // Addresses the channel's server listed (ip << 16 | port, network
    // order), with when: their swap requests are answered.
    QaxDS::Map<uint64_t, int64_t> listed;
    CQaxMsgedSources msged;
    // Server messages relayed: CRCs of the last contents, and the budget of
    // the current second.
    uint32_t relaySeen[QAX_RELAY_SEEN] = {};
    unsigned nRelaySeen = 0;
    uint64_t qwRelayWindowMs = 0;
    unsigned nRelayInWindow = 0;
    int64_t tLastSvrKeepAlive = 0;
    int64_t tCounterBase = 0;
    int64_t tLastNewBlock = 0; // 0: never
    uint32_t dwMissed = 0;
    uint32_t dwChUserId = 0;
    char szServer[20] = {};
    uint16_t wServerPort = 0; // host order
};
