#pragma once
// Bounds on what hole punching sends. Its answers go to addresses named by
// the datagrams it receives (an OK to the B a probe names, a relayed probe
// to the B a relay request names), so anybody could aim them elsewhere.
// The datagrams are no bigger than what asked for them, so they amplify
// nothing, but they are bounded all the same: a few answers per second per
// sender and per named address, and never to broadcast, multicast or
// unspecified addresses, nor to loopback or this host's own addresses
// unless the setting dighole_allow_nets names them (test set-ups). The
// client's own probes, whose addresses peers hand it in swap replies, share
// the per-address budget with the answers.
#include <cstdint>

#include "QaxDS.h"
#include "QaxLock.h"

class CQaxDigGuard {
public:
    enum {
        MAX_ANSWERS = 5,    // per sender and per named address ...
        WINDOW_MS = 1000,   // ... within this window
        MAX_TRACKED = 4096, // addresses followed at once; beyond it, refuse
        MAX_ALLOWED_NETS = 16,
    };

    // Reads the setting dighole_allow_nets.
    CQaxDigGuard();
    CQaxDigGuard(const CQaxDigGuard&) = delete;
    CQaxDigGuard& operator=(const CQaxDigGuard&) = delete;

    // Replaces the exempt blocks: "a.b.c.d/n" items separated by commas or
    // spaces ("none" or nothing: no block). 0 taken; -1 an item is not of that form (nothing changes).
    int SetAllowedNets(const char* text);

    // 1 when a hole-punching datagram may go to ip:port at all.
    int TargetAllowed(uint32_t ipNet, uint16_t portNet);

    // 1 when one more answer fits both the sender's and the named address's
    // budget (both are then charged); 0 when either is spent.
    int TakeAnswer(uint32_t senderIpNet, uint32_t targetIpNet, uint64_t nowMs);

    // Both tests for one answer from a sender to a named ip:port, the
    // address first (a refused address spends no budget).
    enum { ANSWER_OK = 0, ANSWER_BAD_ADDR = 1, ANSWER_OVER_RATE = 2 };
    int CheckAnswer(uint32_t senderIpNet, uint32_t targetIpNet, uint16_t targetPortNet, uint64_t nowMs);
    // The same for a probe this client starts itself: the named address's
    // budget only (the sender is this client).
    int CheckOwnProbe(uint32_t targetIpNet, uint16_t targetPortNet, uint64_t nowMs);

private:
    struct stBucket {
        uint64_t qwStart;
        uint32_t dwCount;
    };
    typedef QaxDS::Map<uint32_t, stBucket> BucketMap;

    int Allowed(uint32_t ipNet);
    static int Fits(BucketMap& m, uint32_t key, uint64_t nowMs);
    static void Charge(BucketMap& m, uint32_t key, uint64_t nowMs);
    static int MakeRoom(BucketMap& m, uint32_t key, uint64_t nowMs);

    SimpleMutex m_lock;
    uint32_t m_Nets[MAX_ALLOWED_NETS]; // host order
    uint32_t m_Masks[MAX_ALLOWED_NETS];
    int m_nNets = 0;
    BucketMap m_BySender;
    BucketMap m_ByTarget;
};
