// The tracker client's sources: address lists from the server (231), the
// hand-off of sources behind NAT to hole punching and their return, block
// ports from the sources themselves (233), the per-channel map of sources
// and peers, and the source records posted to the scheduler (3026).
#include <arpa/inet.h>

#include <cstring>
#include <iterator>

#include "CQMarLiveClient.h"
#include "CQaxCMDSocket.h"
#include "QaxCmdRoute.h"
#include "QaxCrc.h"
#include "QaxDigHolePack.h"
#include "QaxHeader.h"
#include "QaxTrackerPack.h"

namespace QAX_MAR_CMD_SOCKET {

namespace {

bool KindKnown(uint8_t k)
{
    return k >= QAX_ADDR_KIND_DIRECT && k <= QAX_ADDR_KIND_DIRECT2;
}

} // namespace

// ---------------------------------------------------------------- the peer map

int CQMarLiveClient::LUpdataConnectIP(uint32_t channel, const stQaxAddr& addr, uint32_t key)
{
    CSection s(this);
    stLiveClientCHLInfo* rec = Find(channel);
    return rec && LAdmitPeer(*rec, addr, key) ? 1 : 0;
}

bool CQMarLiveClient::LAdmitPeer(stLiveClientCHLInfo& rec, const stQaxAddr& addr, uint32_t key)
{
    if (key == 0)
        key = QaxPeerKeyOf(addr);
    int64_t now = NowSec();
    if (rec.peers.Has(key)) {
        rec.peers.Get(key).tLastSeen = now;
        return true;
    }
    if (addr.dwIP == 0 || addr.wPort == 0 || !KindKnown(addr.bKind)) {
        ++m_Stat.nBadValue;
        return false;
    }
    // A LAN holds few viewers of a channel, however many addresses claim to
    // be on it; and the map holds no more than its room.
    if (addr.bKind == QAX_ADDR_KIND_LAN && LanPeerCount(rec) >= QAX_LAN_PEERS_MAX) {
        ++m_Stat.nPeersFull;
        return false;
    }
    if (rec.peers.Size() >= QAX_PEERS_ROOM)
        MakePeerRoom(rec, now);
    if (rec.peers.Size() >= QAX_PEERS_ROOM) {
        ++m_Stat.nPeersFull;
        return false;
    }
    stLiveConnectIpInfo p;
    memset(&p, 0, sizeof(p));
    p.dwKey = key;
    p.addr = addr;
    p.tLastSeen = now;
    rec.peers.Set(key, p);
    if (addr.bKind == QAX_ADDR_KIND_DIRECT || addr.bKind == QAX_ADDR_KIND_DIRECT2) {
        for (unsigned i = 0; i < rec.blocks.Size(); ++i) {
            const stLiveLocalBlockInfo& b = rec.blocks[i];
            if (b.dwState != QAX_BLK_ANNOUNCED && b.dwState != QAX_BLK_LOADING)
                continue;
            LSendAskMd5Vport(addr, rec.dwChannel, stLTsBlockInfo{b.md5, b.dwNumber}, 1);
        }
    }
    if (rec.blocks.Size() > 0 && LLiveSwapSingeAddr(rec, addr) && rec.peers.Has(key))
        rec.peers.Get(key).qwSwapSentMs = NowMs();
    return true;
}

void CQMarLiveClient::MakePeerRoom(stLiveClientCHLInfo& rec, int64_t now)
{
    // Expiry by kind first: peers behind NAT and on the LAN unseen for 61 s,
    // direct sources that have not answered for longer.
    for (unsigned i = rec.peers.Size(); i > 0; --i) {
        const stLiveConnectIpInfo& p = rec.peers[i - 1];
        uint8_t k = p.addr.bKind;
        int64_t age = now - p.tLastSeen;
        bool direct = k == QAX_ADDR_KIND_DIRECT || k == QAX_ADDR_KIND_DIRECT2;
        if (age >= (direct ? (int64_t)DIRECT_STALE_S : (int64_t)QAX_PEER_EXPIRE_S)) {
            rec.peers.RemoveAtIndex(i - 1);
            ++m_Stat.nPeersExpired;
        }
    }
    if (rec.peers.Size() < QAX_PEERS_ROOM)
        return;
    // Then a few random peers behind NAT are told to leave.
    unsigned char bye[QAX_LOGIN_LEN];
    QaxBuildChlPacket(bye, QAX_CMD_CLASS_PLAIN, QAX_CMD_LOGOUT, rec.dwChannel, 2, rec.dwChUserId);
    for (int i = 0; i < PEERS_LOGOUT_EVICT && rec.peers.Size() > 0; ++i) {
        unsigned at = (unsigned)(m_Rand() % rec.peers.Size());
        if (rec.peers[at].addr.bKind != QAX_ADDR_KIND_NAT)
            continue;
        SendToPeer(rec.peers[at].addr, bye, sizeof(bye), 0);
        rec.peers.RemoveAtIndex(at);
    }
}

// ---------------------------------------------------------------- address lists

void CQMarLiveClient::NoteListed(stLiveClientCHLInfo& rec, const stQaxAddr& addr)
{
    uint64_t k = (uint64_t)addr.dwIP << 16 | addr.wPort;
    int64_t now = NowSec();
    if (!rec.listed.Has(k) && rec.listed.Size() >= LISTED_MAX) {
        // The oldest gives way.
        unsigned oldest = 0;
        for (unsigned i = 1; i < rec.listed.Size(); ++i)
            if (rec.listed[i] < rec.listed[oldest])
                oldest = i;
        rec.listed.RemoveAtIndex(oldest);
    }
    rec.listed.Set(k, now);
}

bool CQMarLiveClient::Listed(const stLiveClientCHLInfo& rec, const sockaddr_in& src) const
{
    uint64_t k = (uint64_t)src.sin_addr.s_addr << 16 | src.sin_port;
    auto& listed = const_cast<QaxDS::Map<uint64_t, int64_t>&>(rec.listed);
    return listed.Has(k) && NowSec() - listed.Get(k) < LISTED_KEEP_S;
}

int CQMarLiveClient::LRetMd5IpList(long, sockaddr_in& src, int, unsigned char* data, int len)
{
    // 31 + 9 n with n not 0: the count is bounded by the datagram.
    if (!ExactLength(data, len) || !Scrambled(data))
        return 0;
    uint32_t n = QaxGetU32(data + 27);
    CSection s(this);
    stLiveClientCHLInfo* rec = FindFromServer(data, src);
    if (!rec)
        return 0;
    stLTsBlockInfo blk;
    memcpy(&blk, data + 7, sizeof(blk));
    stQaxAddr middle = QaxMakeAddr(src.sin_addr.s_addr, src.sin_port, QAX_ADDR_KIND_DIRECT);
    for (uint32_t i = 0; i < n; ++i) {
        stQaxAddr a;
        memcpy(&a, data + QAX_ADDR_RET_BASE + 9 * i, sizeof(a));
        a.dwIP ^= m_dwAddrMask;
        if (a.dwIP == 0 || a.wPort == 0) {
            ++m_Stat.nBadValue;
            continue;
        }
        if (!KindKnown(a.bKind))
            continue;
        NoteListed(*rec, a);
        uint32_t key = QaxPeerKeyOf(a);
        if (rec->peers.Has(key))
            continue;
        if (a.bKind == QAX_ADDR_KIND_DIRECT || a.bKind == QAX_ADDR_KIND_DIRECT2) {
            LAdmitPeer(*rec, a, key);
            continue;
        }
        if (a.bKind == QAX_ADDR_KIND_NAT)
            LDigOrAddNat(*rec, middle, a, blk);
    }
    return 1;
}

// ---------------------------------------------------------------- sources behind NAT

void CQMarLiveClient::LDigOrAddNat(stLiveClientCHLInfo& rec, const stQaxAddr& middle, const stQaxAddr& a,
                                   const stLTsBlockInfo& blk)
{
    if (!Skt())
        return;
    uint32_t id = QaxDigHoleId(middle, a);
    stQaxAddr open = a;
    if (Skt()->GETDIGUserState(&open, id) == QAX_DIG_OPEN) {
        LAdmitPeer(rec, open, 0);
        return;
    }
    CQaxAutoLock l(m_PendLock);
    uint64_t now = NowMs();
    PurgePending(now);
    if (m_Pending.count(id))
        return; // being punched
    unsigned mine = 0;
    for (const auto& e : m_Pending)
        mine += e.second.rec.dwChannel == rec.dwChannel ? 1 : 0;
    if (m_Pending.size() >= MAX_PENDING_HOLES || mine >= MAX_PENDING_PER_CHANNEL) {
        ++m_Stat.nPendingFull;
        return;
    }
    stLocalDIGHoleInfo hole;
    memset(&hole, 0, sizeof(hole));
    hole.A = middle;
    hole.B = a;
    hole.bInitiator = 1;
    if (!Skt()->AddDIGUser(&hole.B, hole)) {
        ++m_Stat.nPendingFull; // the pool is full
        return;
    }
    ++m_Stat.nHolePunch;
    stPendingHole pend;
    memset(&pend, 0, sizeof(pend));
    pend.rec.blk = blk;
    pend.rec.dwChannel = rec.dwChannel;
    pend.qwAddedMs = now;
    m_Pending[id] = pend;
}

void CQMarLiveClient::PurgePending(uint64_t nowMs)
{
    // A hole that has not opened by now has failed, or the pool has let go
    // of it: either way its source is not waited for any longer.
    for (auto it = m_Pending.begin(); it != m_Pending.end();) {
        if (nowMs - it->second.qwAddedMs >= PENDING_KEEP_MS) {
            ++m_Stat.nPendingExpired;
            it = m_Pending.erase(it);
        } else {
            ++it;
        }
    }
}

void CQMarLiveClient::ForgetPending(uint32_t channel)
{
    CQaxAutoLock l(m_PendLock);
    for (auto it = m_Pending.begin(); it != m_Pending.end();)
        it = it->second.rec.dwChannel == channel ? m_Pending.erase(it) : std::next(it);
}

int CQMarLiveClient::OnDigMessage(uint32_t holeId, const stQaxAddr& addr)
{
    if (m_dwStopping.load())
        return 0;
    uint32_t channel;
    {
        // Matched by the pair, not by the address: the source's NAT may
        // have answered from another port than the one listed.
        CQaxAutoLock l(m_PendLock);
        auto it = m_Pending.find(holeId);
        if (it == m_Pending.end())
            return 0;
        channel = it->second.rec.dwChannel;
        m_Pending.erase(it);
    }
    CSection s(this);
    stLiveClientCHLInfo* rec = Find(channel);
    if (!rec || rec->peers.Size() >= 49)
        return 0;
    ++m_Stat.nHoleOpened;
    // The address the OK came from is the usable one.
    return LAdmitPeer(*rec, addr, 0) ? 1 : 0;
}

// ---------------------------------------------------------------- block ports

stLiveConnectIpInfo* CQMarLiveClient::AskedPeer(stLiveClientCHLInfo& rec, const sockaddr_in& src)
{
    uint64_t now = NowMs();
    for (unsigned i = 0; i < rec.peers.Size(); ++i) {
        stLiveConnectIpInfo& p = rec.peers[i];
        if (p.addr.dwIP == src.sin_addr.s_addr && p.addr.wPort == src.sin_port && p.qwVportAskMs != 0 &&
            now - p.qwVportAskMs <= VPORT_ANSWER_MS)
            return &p;
    }
    return nullptr;
}

int CQMarLiveClient::LRetMd5Vport(long, sockaddr_in& src, int, unsigned char* data, int len)
{
    if (!ExactLength(data, len))
        return 0;
    uint32_t port = QaxGetU32(data + 27);
    uint8_t kind = data[31];
    uint32_t number = QaxGetU32(data + 23);
    if (!KindKnown(kind) || port == 0 || port > 0xFFFF || !QaxBlockNumberOk(number)) {
        ++m_Stat.nBadValue;
        return 0;
    }
    CSection s(this);
    stLiveClientCHLInfo* rec = FindLoggedIn(data);
    if (!rec)
        return 0;
    // A block port is taken for a block the channel lists, from a source it
    // asked lately; the source stays what it is in the map (a reply never
    // makes it a source of another kind).
    TreeKey md5;
    memcpy(md5.md5, data + 7, 16);
    int at = LocalIndexOf(*rec, md5);
    stLiveConnectIpInfo* p = at >= 0 && rec->blocks[(unsigned)at].dwNumber == number ? AskedPeer(*rec, src) : nullptr;
    if (!p) {
        ++m_Stat.nUntrusted;
        return 0;
    }
    p->tLastSeen = NowSec();
    uint32_t key = p->dwKey;
    stQaxAddr source = p->addr;
    stLiveLocalBlockInfo e;
    e.md5 = md5;
    e.dwNumber = number;
    e.nPort = (int32_t)port;
    e.dwState = QAX_BLK_DONE;
    LChangeDataSvrInfo(rec->dwChannel, e, key, source, 1);
    return 1;
}

int CQMarLiveClient::LChangeDataSvrInfo(uint32_t channel, const stLiveLocalBlockInfo& entry, uint32_t key,
                                        const stQaxAddr& src, int direct)
{
    CSection s(this);
    stLiveClientCHLInfo* rec = Find(channel);
    if (!rec || !rec->peers.Has(key))
        return 0;
    stLiveConnectIpInfo& p = rec->peers.Get(key);
    int last = -1;
    for (int i = 0; i < QAX_LOCAL_BLOCKS; ++i) {
        if (p.blocks[i].dwNumber != 0 && QaxSameKey(p.blocks[i].md5, entry.md5))
            return 0;
        if (p.blocks[i].dwNumber != 0)
            last = i;
    }
    if (!direct && last >= 0 && entry.dwNumber != QaxBlockNext(p.blocks[last].dwNumber))
        return 0;
    if (p.blocks[QAX_LOCAL_BLOCKS - 1].dwNumber != 0) {
        memmove(&p.blocks[0], &p.blocks[1], sizeof(p.blocks[0]) * (QAX_LOCAL_BLOCKS - 1));
        p.blocks[QAX_LOCAL_BLOCKS - 1] = entry;
    } else {
        // Wrap-around order: each entry newer than the one being placed
        // takes its place and is placed further on in turn.
        stLiveLocalBlockInfo cur = entry;
        for (int i = 0; i < QAX_LOCAL_BLOCKS; ++i) {
            if (p.blocks[i].dwNumber == 0) {
                p.blocks[i] = cur;
                break;
            }
            if (QaxBlockNewer(p.blocks[i].dwNumber, cur.dwNumber)) {
                stLiveLocalBlockInfo t = p.blocks[i];
                p.blocks[i] = cur;
                cur = t;
            }
        }
    }
    if (p.addr.bKind == QAX_ADDR_KIND_DIRECT) {
        static const stQaxAddr kNone = {};
        if (memcmp(&rec->dataSvr.addr, &kNone, sizeof(kNone)) == 0)
            rec->dataSvr.addr = p.addr;
        if (memcmp(&rec->dataSvr.addr, &p.addr, sizeof(p.addr)) == 0)
            memcpy(rec->dataSvr.blocks, p.blocks, sizeof(rec->dataSvr.blocks));
        if (rec->dataSvr.blocks[1].dwNumber == 0)
            LLiveSwapSend(0);
    }
    PostSource(*rec, key, entry, src, 0);
    return 1;
}

// ---------------------------------------------------------------- source records

int CQMarLiveClient::LCheckMsgedAddr(stLiveClientCHLInfo& rec, uint32_t peerKey, const stChannelBlockAddr& src,
                                     int force)
{
    return rec.msged.Check(src.md5, peerKey, src.addr, force);
}

void CQMarLiveClient::PostSource(stLiveClientCHLInfo& rec, uint32_t peerKey, const stLiveLocalBlockInfo& entry,
                                 const stQaxAddr& addr, int force)
{
    if (!rec.hMsg)
        return;
    // Whatever told of it, a source is posted only with a port and a number
    // that can be.
    if (entry.nPort <= 0 || entry.nPort > 0xFFFF || !QaxBlockNumberOk(entry.dwNumber)) {
        ++m_Stat.nBadValue;
        return;
    }
    stChannelBlockAddr* m = new stChannelBlockAddr();
    m->dwChannel = rec.dwChannel;
    m->md5 = entry.md5;
    m->dwPort = (uint32_t)entry.nPort;
    m->dwNumber = entry.dwNumber;
    m->addr = addr;
    if (LCheckMsgedAddr(rec, peerKey, *m, force) != 0) {
        delete m;
        return;
    }
    ++m_Stat.nSources;
    m_Outbox.Add(rec.hMsg, QAX_MSG_LIVE_BLOCK_ADDR, 0, (long)m, 0);
}

} // namespace QAX_MAR_CMD_SOCKET
