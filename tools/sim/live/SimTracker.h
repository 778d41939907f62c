#pragma once
// The simulator's tracker: channel logins and their replies (client id,
// user count), keep-alives both ways, logouts with their statistics, the
// newest blocks of a channel (227) as its block directory grows, address
// lists (231: its sources, then the channel's other viewers, newest first;
// those viewers are told of the asker in turn),
// block ports (233) for the blocks it holds itself, and, on demand,
// refusals, channel closes, silence and redirects.
#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QaxLiveAddr.h"
#include "SimBlockDir.h"
#include "SimCmdHub.h"

namespace simlive {

struct stSimTrackerOpts {
    sockaddr_in self{};     // this server: listed as the source when a channel names none
    bool bPushBlocks = false; // send a 227 to every logged-in client when a block appears
    int nKeepAliveS = 30;   // 239 to every logged-in client this often; 0: only as answers to 238
    int nFirstBlocks = 3;   // blocks a client that lists none (or an unknown one) is given
    uint32_t dwVportBase = 2000; // a block's virtual port: base + block number
    int nScanMs = 500;      // how often block directories are read
    int nListViewers = 141; // other viewers a 231 may list (0: none; all that fit by default)
};

class CSimTracker : public CSimLiveJob {
public:
    // MAX_SOURCES: the most addresses one 231 carries (31 + 9 n bytes within
    // a command datagram's 1300). PEER_QUIET_S: a viewer not heard from for
    // this long is no longer listed to others (an active one asks for new
    // blocks every 15 s).
    enum { MAX_CLIENTS = 65536, MAX_BLOCKS_KEPT = 1000, MAX_LIST = 6, MAX_SOURCES = 141, PEER_QUIET_S = 120 };

    explicit CSimTracker(const stSimTrackerOpts& opts);

    // Setup, before the server runs. False (with pErr) on a bad value.
    bool AddChannel(uint32_t channel, const std::string& dir, std::string* pErr);
    bool AddSource(uint32_t channel, const stQaxAddr& a, std::string* pErr);
    bool SetUsers(uint32_t channel, uint32_t users, std::string* pErr);
    void SetRedirect(const sockaddr_in* to);

    int OnCommand(CSimCmdHub& hub, const stSimCmd& cmd) override;
    // Reads block directories, announces new blocks, sends due keep-alives.
    void Tick(CSimCmdHub& hub);
    // A stdin control line of the tracker; false when it is not one.
    bool Control(CSimCmdHub& hub, const std::string& line);

private:
    struct stBlock {
        TreeKey md5;
        uint32_t number;
        uint64_t size;
    };
    struct stMember {
        uint64_t qwLoginSeq;      // order of logins: the newest has the highest
        uint64_t qwHeardMs;       // the client's last command on the channel
        uint64_t qwIntroducedMs;  // when the viewers listed to it last learned of it; 0: never
    };
    struct stChannel {
        uint32_t id = 0;
        std::unique_ptr<CSimBlockDir> dir;
        std::vector<stBlock> blocks; // oldest first
        uint32_t nextNumber = 1;
        std::vector<stQaxAddr> sources; // network order, unmasked
        uint32_t extraUsers = 0;
        uint32_t refuse = 0; // login status to answer with; 0: accept
        bool silent = false; // neither answers nor sends keep-alives
        std::map<uint64_t, stMember> clients; // logged-in clients by KeyOf
    };
    struct stClient {
        sockaddr_in addr;
        uint32_t id;
    };

    static uint64_t KeyOf(const sockaddr_in& a) { return ((uint64_t)a.sin_addr.s_addr << 16) | a.sin_port; }
    stChannel* Find(uint32_t channel);
    uint32_t Users(const stChannel& c) const;
    bool LoggedIn(const stChannel& c, const sockaddr_in& a) const { return c.clients.count(KeyOf(a)) != 0; }
    // The channel a command names (at offset 3) when its sender is logged in
    // to it; null (and a NOTIN line) otherwise.
    stChannel* SendersChannel(const stSimCmd& cmd);

    void OnLogin(CSimCmdHub& hub, const stSimCmd& cmd);
    void OnKeepAlive(CSimCmdHub& hub, const stSimCmd& cmd);
    void OnLogout(const stSimCmd& cmd);
    void OnNewest(CSimCmdHub& hub, const stSimCmd& cmd);
    void OnAddrReq(CSimCmdHub& hub, const stSimCmd& cmd);
    // What a 231 lists to client asker: the channel's sources (or this
    // server), then its other logged-in clients as kind 2, newest first
    // (*pViewers of them).
    std::vector<stQaxAddr> AddrList(const stChannel& c, const sockaddr_in& asker, size_t* pViewers) const;
    // Tells the viewers (the last n of list) of the asker in a 231 each.
    void Introduce(CSimCmdHub& hub, stChannel& c, const sockaddr_in& asker, const std::vector<stQaxAddr>& list,
                   size_t n);
    void OnVportReq(CSimCmdHub& hub, const stSimCmd& cmd);

    void SendNewest(CSimCmdHub& hub, const sockaddr_in& to, const stChannel& c, size_t from, size_t count);
    void SendAlive(CSimCmdHub& hub, const sockaddr_in& to, const stChannel& c, bool closed);
    void ScanChannel(CSimCmdHub& hub, stChannel& c);

    stSimTrackerOpts m_Opts;
    uint32_t m_dwMask;
    std::mutex m_lock;
    std::map<uint32_t, stChannel> m_Channels;
    std::map<uint64_t, stClient> m_Clients;
    uint32_t m_dwNextClient = 1001;
    uint64_t m_qwLoginSeq = 0;
    bool m_bRedirect = false;
    sockaddr_in m_Redirect{};
    uint64_t m_qwLastScanMs = 0;
    uint64_t m_qwLastAliveMs = 0;
};

// "IP:PORT:KIND" to a source address (network order); false when malformed.
bool SimParseSource(const std::string& text, stQaxAddr* pOut);

} // namespace simlive
