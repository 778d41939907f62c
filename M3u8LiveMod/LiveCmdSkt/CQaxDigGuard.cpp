/*
 * Decides whether a hole-punching datagram may go to a target address, and how often. CheckAnswer
 * and CheckOwnProbe first test the address, then take from a budget of MAX_ANSWERS per window.
 * Answers are charged to both sender and target, own probes to the target alone, so both kinds
 * share the target's budget. m_lock guards the allowed nets and both maps.
 */
#include "CQaxDigGuard.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "QSA.h"
#include "QaxNetPeer.h"
#include "QaxSettings.h"

CQaxDigGuard::CQaxDigGuard()
{
    SetAllowedNets(QaxSettings::Get("dighole_allow_nets").c_str());
}

// Replaces the list of allowed nets, or returns -1 and leaves the old one in force, since parsing
// fills local arrays only. Empty text or "none" clears the list.
int CQaxDigGuard::SetAllowedNets(const char* text)
{
    uint32_t nets[MAX_ALLOWED_NETS], masks[MAX_ALLOWED_NETS];
    int n = 0;
    std::string s = text ? text : "";
    if (s == "none")
        s.clear();
    size_t i = 0;
    while (i < s.size()) {
        size_t end = s.find_first_of(", \t", i);
        if (end == std::string::npos)
            end = s.size();
        std::string item = s.substr(i, end - i);
        i = end + 1;
        // Two separators in a row, as in a comma and a space, give an empty item.
        if (item.empty())
            continue;
        size_t slash = item.find('/');
        // The slash is required, so a single host has to be written with /32.
        if (slash == std::string::npos || n >= MAX_ALLOWED_NETS)
            return -1;
        std::string ip = item.substr(0, slash), bits = item.substr(slash + 1);
        in_addr a;
        char* stop = nullptr;
        long b = strtol(bits.c_str(), &stop, 10);
        if (inet_pton(AF_INET, ip.c_str(), &a) != 1 || bits.empty() || *stop || b < 0 || b > 32)
            return -1;
        // /24 gives 0xFFFFFFFF << 8 = 0xFFFFFF00. /0 is handled apart because shifting a 32-bit
        // value by 32 is undefined.
        masks[n] = b == 0 ? 0 : 0xFFFFFFFFu << (32 - b);
        // Host bits are cleared, as Allowed compares masked values: 0x0A010203 with /24 is stored
        // as 0x0A010200.
        nets[n] = ntohl(a.s_addr) & masks[n];
        ++n;
    }
    CQaxAutoLock l(m_lock);
    memcpy(m_Nets, nets, sizeof(uint32_t) * (size_t)n);
    memcpy(m_Masks, masks, sizeof(uint32_t) * (size_t)n);
    m_nNets = n;
    return 0;
}

// Under the lock.
int CQaxDigGuard::Allowed(uint32_t ipNet)
{
    uint32_t h = ntohl(ipNet);
    for (int i = 0; i < m_nNets; ++i)
        if ((h & m_Masks[i]) == m_Nets[i])
            return 1;
    return 0;
}

int CQaxDigGuard::TargetAllowed(uint32_t ipNet, uint16_t portNet)
{
    uint32_t h = ntohl(ipNet);
    if (portNet == 0)
        return 0;
    // Unspecified, multicast, reserved and the limited broadcast: never.
    if ((h >> 24) == 0 || (h >> 28) == 0xE || (h >> 28) == 0xF)
        return 0;
    bool loopback = (h >> 24) == 127;
    // Our own addresses include the /24 broadcast twins the engine binds.
    QaxNet::QaxNetPeer* peer = QSA::QSAGetPeer();
    bool own = peer && peer->IsIPInLocalSocketList(ipNet);
    // Other hosts need no entry; the list only opens loopback and our own addresses, which an
    // empty list refuses.
    if (!loopback && !own)
        return 1;
    CQaxAutoLock l(m_lock);
    return Allowed(ipNet);
}

// Under the lock: 1 when key has an answer left in its window.
int CQaxDigGuard::Fits(BucketMap& m, uint32_t key, uint64_t nowMs)
{
    if (!m.Has(key))
        return 1;
    const stBucket& b = m.Get(key);
    // The window runs from its first charge and does not slide.
    return nowMs - b.qwStart >= WINDOW_MS || b.dwCount < MAX_ANSWERS;
}

// Does not test the limit itself, so callers must have asked Fits first.
void CQaxDigGuard::Charge(BucketMap& m, uint32_t key, uint64_t nowMs)
{
    if (!m.Has(key)) {
        m.Set(key, stBucket{nowMs, 1});
        return;
    }
    stBucket& b = m.Get(key);
    if (nowMs - b.qwStart >= WINDOW_MS) {
        b.qwStart = nowMs;
        b.dwCount = 0;
    }
    ++b.dwCount;
}

// Under the lock: 1 when key is tracked or there is room to track it, after
// forgetting the addresses whose windows have passed.
int CQaxDigGuard::MakeRoom(BucketMap& m, uint32_t key, uint64_t nowMs)
{
    if (m.Has(key) || m.Size() < MAX_TRACKED)
        return 1;
    // Runs from the end, so a removal leaves the lower indexes still to be visited in place.
    for (unsigned i = m.Size(); i > 0; --i)
        if (nowMs - m[i - 1].qwStart >= WINDOW_MS)
            m.RemoveAtIndex(i - 1);
    return m.Size() < MAX_TRACKED;
}

int CQaxDigGuard::TakeAnswer(uint32_t senderIpNet, uint32_t targetIpNet, uint64_t nowMs)
{
    CQaxAutoLock l(m_lock);
    // Both keys are checked before either is charged, so a refused answer uses up no budget.
    // MakeRoom is needed as well, because Fits accepts every untracked key and the maps would
    // otherwise grow past MAX_TRACKED.
    if (!MakeRoom(m_BySender, senderIpNet, nowMs) || !MakeRoom(m_ByTarget, targetIpNet, nowMs))
        return 0;
    if (!Fits(m_BySender, senderIpNet, nowMs) || !Fits(m_ByTarget, targetIpNet, nowMs))
        return 0;
    Charge(m_BySender, senderIpNet, nowMs);
    Charge(m_ByTarget, targetIpNet, nowMs);
    return 1;
}

int CQaxDigGuard::CheckAnswer(uint32_t senderIpNet, uint32_t targetIpNet, uint16_t targetPortNet, uint64_t nowMs)
{
    if (!TargetAllowed(targetIpNet, targetPortNet))
        return ANSWER_BAD_ADDR;
    return TakeAnswer(senderIpNet, targetIpNet, nowMs) ? ANSWER_OK : ANSWER_OVER_RATE;
}

int CQaxDigGuard::CheckOwnProbe(uint32_t targetIpNet, uint16_t targetPortNet, uint64_t nowMs)
{
    if (!TargetAllowed(targetIpNet, targetPortNet))
        return ANSWER_BAD_ADDR;
    CQaxAutoLock l(m_lock);
    if (!MakeRoom(m_ByTarget, targetIpNet, nowMs) || !Fits(m_ByTarget, targetIpNet, nowMs))
        return ANSWER_OVER_RATE;
    Charge(m_ByTarget, targetIpNet, nowMs);
    return ANSWER_OK;
}
