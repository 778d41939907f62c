// The tracker client's sources: address lists from the server (231), the
// hand-off of sources behind NAT to hole punching and their return, block
// ports from the sources themselves (233), the per-channel map of sources
// and peers, and the source records posted to the scheduler (3026).
#include <arpa/inet.h>

#include <cstring>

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
    if (!rec)
        return 0;
    if (key == 0)
        key = QaxPeerKeyOf(addr);
    int64_t now = NowSec();
    if (rec->peers.Has(key)) {
        rec->peers.Get(key).tLastSeen = now;
        return 1;
    }
    if (rec->peers.Size() >= QAX_PEERS_ROOM) {
        unsigned char bye[QAX_LOGIN_LEN];
        QaxBuildChlPacket(bye, QAX_CMD_CLASS_PLAIN, QAX_CMD_LOGOUT, channel, 2, rec->dwChUserId);
        for (int i = 0; i < PEERS_LOGOUT_EVICT && rec->peers.Size() > 0; ++i) {
            unsigned at = (unsigned)(m_Rand() % rec->peers.Size());
            if (rec->peers[at].addr.bKind != QAX_ADDR_KIND_NAT)
                continue;
            SendToPeer(rec->peers[at].addr, bye, sizeof(bye), 0);
            rec->peers.RemoveAtIndex(at);
        }
    }
    stLiveConnectIpInfo p;
    memset(&p, 0, sizeof(p));
    p.dwKey = key;
    p.addr = addr;
    p.tLastSeen = now;
    rec->peers.Set(key, p);
    if (addr.bKind == QAX_ADDR_KIND_DIRECT || addr.bKind == QAX_ADDR_KIND_DIRECT2) {
        for (unsigned i = 0; i < rec->blocks.Size(); ++i) {
            const stLiveLocalBlockInfo& b = rec->blocks[i];
            if (b.dwState != QAX_BLK_ANNOUNCED && b.dwState != QAX_BLK_LOADING)
                continue;
            LSendAskMd5Vport(addr, channel, stLTsBlockInfo{b.md5, b.dwNumber}, 1);
        }
    }
    if (rec->blocks.Size() > 0)
        LLiveSwapSingeAddr(*rec, addr);
    return 1;
}

// ---------------------------------------------------------------- address lists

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
    uint32_t channel = rec->dwChannel;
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
        uint32_t key = QaxPeerKeyOf(a);
        if (rec->peers.Has(key))
            continue;
        if (a.bKind == QAX_ADDR_KIND_DIRECT || a.bKind == QAX_ADDR_KIND_DIRECT2) {
            LUpdataConnectIP(channel, a, key);
            continue;
        }
        if (a.bKind == QAX_ADDR_KIND_NAT)
            LDigOrAddNat(*rec, middle, a, blk);
    }
    return 1;
}

void CQMarLiveClient::LDigOrAddNat(stLiveClientCHLInfo& rec, const stQaxAddr& middle, const stQaxAddr& a,
                                   const stLTsBlockInfo& blk)
{
    if (!m_pSkt)
        return;
    stQaxAddr open = a;
    if (m_pSkt->GETDIGUserState(&open, QaxDigHoleId(middle, a)) == QAX_DIG_OPEN) {
        LUpdataConnectIP(rec.dwChannel, open, 0);
        return;
    }
    CQaxAutoLock l(m_PendLock);
    if (!m_Pending.Has(a) && m_Pending.Size() >= MAX_PENDING_HOLES) {
        ++m_Stat.nPendingFull;
        return;
    }
    stLocalDIGHoleInfo hole;
    memset(&hole, 0, sizeof(hole));
    hole.A = middle;
    hole.B = a;
    hole.bInitiator = 1;
    m_pSkt->AddDIGUser(&hole.B, hole);
    ++m_Stat.nHolePunch;
    stChannleCRCAMD5 pend;
    memset(&pend, 0, sizeof(pend));
    pend.blk = blk;
    pend.dwChannel = rec.dwChannel;
    m_Pending.Set(a, pend);
}

int CQMarLiveClient::OnDigMessage(const stQaxAddr& addr)
{
    if (m_dwStopping.load())
        return 0;
    uint32_t channel;
    {
        CQaxAutoLock l(m_PendLock);
        if (!m_Pending.Has(addr))
            return 0;
        channel = m_Pending.Pop(addr).dwChannel;
    }
    CSection s(this);
    stLiveClientCHLInfo* rec = Find(channel);
    if (!rec || rec->peers.Size() >= 49)
        return 0;
    ++m_Stat.nHoleOpened;
    return LUpdataConnectIP(channel, addr, 0);
}

// ---------------------------------------------------------------- block ports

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
    uint32_t channel = rec->dwChannel;
    // A block port makes its sender a source: taken from the channel's
    // server and from the sources the channel already knows (those it asks).
    bool known = FromChannelServer(*rec, src);
    for (unsigned i = 0; i < rec->peers.Size() && !known; ++i)
        known = rec->peers[i].addr.dwIP == src.sin_addr.s_addr && rec->peers[i].addr.wPort == src.sin_port;
    if (!known) {
        ++m_Stat.nUntrusted;
        return 0;
    }
    stQaxAddr source = QaxMakeAddr(src.sin_addr.s_addr, src.sin_port, kind);
    uint32_t key = QaxPeerKeyOf(source);
    LUpdataConnectIP(channel, source, key);
    stLiveLocalBlockInfo e;
    memcpy(e.md5.md5, data + 7, 16);
    e.dwNumber = number;
    e.nPort = (int32_t)port;
    e.dwState = QAX_BLK_DONE;
    LChangeDataSvrInfo(channel, e, key, source, 1);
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
