#pragma once
// What the command socket hands to the tracker client it owns: the received
// commands routed to it and the calls it forwards from the block scheduler
// and from hole punching. The tracker client implements this; the command
// socket makes it through the maker given to its constructor.
#include <netinet/in.h>

#include <cstdint>

#include "QaxLiveAddr.h"
#include "QaxTreeKey.h"

namespace QAX_MAR_CMD_SOCKET {

class CQaxCMDSocket;

class CQaxLiveCmdClient {
public:
    virtual ~CQaxLiveCmdClient() = default;

    // A received command of the routing table's tracker rows. Scrambled
    // datagrams arrive descrambled; the exact length was checked already.
    virtual int ParseLiveCmdRet(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len) = 0;
    // A key reply from that server (ip, port in network order) was stored.
    virtual int LStartLoginPushChl(uint32_t ipNet, uint32_t portNet) = 0;
    // The key of that server was dropped and a new one asked for: its
    // channels must log in again once the new key came.
    virtual void LServerKeyLost(uint32_t ipNet, uint32_t portNet) {}
    // Hole punching opened the pair holeId: addr is the source as its OK
    // came.
    virtual int OnDigMessage(uint32_t holeId, const stQaxAddr& addr) = 0;

    // From the block scheduler, through the command socket.
    virtual int LSetChannelInfo(CQaxCMDSocket* skt, const char* host, unsigned port) = 0;
    virtual int LChgLiveChannel(uint32_t oldChannel, uint32_t newChannel, long hMsg) = 0;
    virtual int LPoPLiveChannel(uint32_t channel) = 0;
    virtual int LStartDLBlock(uint32_t channel, const TreeKey& key, unsigned port) = 0;
    virtual int LCompleteDLBlock(uint32_t channel, const TreeKey& key, int unused, int ok, const TreeKey* next) = 0;
    // Called by the block scheduler on the tracker client itself: ask the
    // direct sources for a block's port (1 when the block is listed); the
    // channel first had buffered data after secs seconds (1 when known).
    virtual int LAskBdServerVport(uint32_t channel, const TreeKey& key) { return 0; }
    virtual int LSetChl200OK(uint32_t channel, uint8_t secs) { return 0; }

    // The player's quality-report settings ("SetGSInfor:" and what
    // follows) for the report beacon: 1 taken; 0 refused or no beacon.
    virtual int SetGsInfoStr(const char* text, int len) { return 0; }

    // The command socket is going away: drop every channel.
    virtual void LClearnAllChlInfo() = 0;
};

// Makes the tracker client of a command socket (called once, from its
// constructor).
typedef CQaxLiveCmdClient* (*PFN_MAKE_LIVE_CLIENT)(CQaxCMDSocket* skt);

} // namespace QAX_MAR_CMD_SOCKET
