// The tracker client's block side: the newest-block pass every 15 s, the
// local list of the six newest blocks with their download state, the new
// blocks handed to the scheduler (3025), and what the scheduler reports
// back (download started, succeeded, failed or timed out).
#include <cstring>

#include "CQMarLiveClient.h"
#include "CQaxCMDSocket.h"
#include "QaxCmdRoute.h"
#include "QaxHeader.h"
#include "QaxTrackerPack.h"

namespace QAX_MAR_CMD_SOCKET {

// ---------------------------------------------------------------- requests to the server

void CQMarLiveClient::SendNewestReq(stLiveClientCHLInfo& rec, unsigned ack)
{
    unsigned char pkt[QAX_NEWEST_REQ_LEN];
    unsigned n = rec.blocks.Size();
    // The last entry counts as the newest block held; an empty list asks with no digest and number
    // 0.
    if (n)
        QaxBuildNewestReq(pkt, rec.dwChannel, &rec.blocks[n - 1].md5, rec.blocks[n - 1].dwNumber);
    else
        QaxBuildNewestReq(pkt, rec.dwChannel, nullptr, 0);
    if (SendToServer(rec, pkt, sizeof(pkt), ack))
        ++m_Stat.nNewestAsked;
}

void CQMarLiveClient::SendAddrReq(stLiveClientCHLInfo& rec, const stLTsBlockInfo& blk, unsigned ack)
{
    unsigned char pkt[QAX_ADDR_REQ_LEN];
    QaxBuildAddrReq(pkt, rec.dwChannel, blk);
    if (SendToServer(rec, pkt, sizeof(pkt), ack))
        ++m_Stat.nAddrAsked;
}

// ---------------------------------------------------------------- the newest-block pass

void CQMarLiveClient::LTimeGetNewestChannelBlock()
{
    if (m_dwStopping.load())
        return;
    {
        // The inner scope releases m_PendLock before the section is entered, so this pass never
        // holds both.
        CQaxAutoLock l(m_PendLock);
        PurgePending(NowMs());
    }
    CSection s(this);
    int64_t now = NowSec();
    for (unsigned i = 0; i < m_Channels.Size(); ++i)
        NewestPassOne(*m_Channels[i], now);
}

void CQMarLiveClient::NewestPassOne(stLiveClientCHLInfo& rec, int64_t now)
{
    // Without a login nothing is asked for; a new login is tried only after more than 10 seconds
    // and while retries remain.
    if (!rec.dwLogin) {
        if (now - rec.tStart > 10 && rec.nRetries > 0)
            LRetryLogIn(rec);
        return;
    }
    unsigned n = rec.blocks.Size();
    unsigned ack = n == 0 ? 1 : 0;
    unsigned peers = rec.peers.Size();
    // When the last of two or more blocks has not been started yet, asking for newer ones is held
    // back. The address request at the end is not.
    bool newestWaiting = n >= 2 && rec.blocks[n - 1].dwState == QAX_BLK_ANNOUNCED;
    if (!newestWaiting) {
        // Zero means no block was ever taken in, so every pass asks; after that QaxNewestDue
        // decides from users, peers, elapsed time and a random number.
        if (rec.tLastNewBlock == 0) {
            SendNewestReq(rec, ack);
            if (peers == 0 && rec.dwUsers <= 99)
                SendAddrReq(rec, QaxAnyBlockEntry(), 1);
        } else {
            int64_t since = now - rec.tLastNewBlock;
            // If the clock went back, the negative difference becomes 0 instead of a huge unsigned
            // value.
            if (QaxNewestDue(rec.dwUsers, peers, since > 0 ? (uint64_t)since : 0, (uint32_t)m_Rand()))
                SendNewestReq(rec, ack);
        }
    }
    // Few known peers on a channel with more than 10 users: ask for more addresses, whatever block
    // they hold.
    if (peers <= 5 && rec.dwUsers > 10 && n > 0)
        SendAddrReq(rec, QaxAnyBlockEntry(), 1);
}

// ---------------------------------------------------------------- the newest-block reply

int CQMarLiveClient::LRetNewestMd5List(long, sockaddr_in& src, int, unsigned char* data, int len)
{
    // 11 + 20 n: the count is bounded by the datagram.
    if (!ExactLength(data, len) || !Scrambled(data))
        return 0;
    CSection s(this);
    stLiveClientCHLInfo* rec = FindFromServer(data, src);
    if (!rec)
        return 0;
    unsigned n = (unsigned)((len - QAX_NEWEST_RET_BASE) / 20);
    // The first block of the reply serves to ask for addresses while at most 9 peers are known and
    // they do not outnumber the users.
    if (n > 0 && rec->peers.Size() <= 9 && rec->peers.Size() <= rec->dwUsers) {
        stLTsBlockInfo first;
        // Entries lie at odd offsets in the datagram, so they are copied out rather than read
        // through a cast pointer.
        memcpy(&first, data + QAX_NEWEST_RET_BASE, sizeof(first));
        SendAddrReq(*rec, first, 1);
    }
    for (unsigned i = 0; i < n; ++i) {
        stLTsBlockInfo b;
        memcpy(&b, data + QAX_NEWEST_RET_BASE + 20 * i, sizeof(b));
        LPushNewTsBlkMd5(*rec, b, 1, 1);
    }
    // One refresh after the loop covers all the blocks just pushed.
    LChangeLcTsBlkArr(*rec);
    return 1;
}

int CQMarLiveClient::LocalIndexOf(const stLiveClientCHLInfo& rec, const TreeKey& md5)
{
    // The index holds only until the list next changes, since removing the first entry shifts the
    // others.
    for (unsigned i = 0; i < rec.blocks.Size(); ++i)
        if (QaxSameKey(rec.blocks[i].md5, md5))
            return (int)i;
    return -1;
}

// Returns 0 only for a bad number; a block already held or passed over still gives 1. The caller
// refreshes rec.swap afterwards, as this method leaves it alone.
int CQMarLiveClient::LPushNewTsBlkMd5(stLiveClientCHLInfo& rec, const stLTsBlockInfo& blk, int replace, int ask)
{
    // Number 0 marks an empty entry and nothing counts above 500.
    if (!QaxBlockNumberOk(blk.dwNumber)) {
        ++m_Stat.nBadValue;
        return 0;
    }
    int at = LocalIndexOf(rec, blk.md5);
    if (at >= 0) {
        // The same digest with the same number is a plain repeat. Only a different number, with
        // replace set, restarts the list.
        if (!replace || rec.blocks[(unsigned)at].dwNumber == blk.dwNumber)
            return 1;
        // The channel started again under the same digests: so does the list.
        rec.blocks.Clear(false);
        // The marks belong to the blocks just cleared and must go with them. The block then falls
        // through and is inserted as the only entry.
        rec.msged.Clear();
    } else if (rec.blocks.Size() == 2 && rec.blocks[0].dwNumber == QaxBlockNext(blk.dwNumber)) {
        // Of two blocks held, the first directly follows this one, so this one is older than both
        // and is not taken back in.
        return 1;
    }
    stLiveLocalBlockInfo e;
    e.md5 = blk.md5;
    e.dwNumber = blk.dwNumber;
    // No port is known until LStartDLBlock sets one.
    e.nPort = -1;
    e.dwState = QAX_BLK_ANNOUNCED;
    rec.blocks.Insert(e);
    rec.tLastNewBlock = NowSec();
    if (rec.blocks.Size() > QAX_LOCAL_BLOCKS) {
        // The entry is copied first because its digest and state are still needed after removal.
        // Any state but done counts as missed, a skipped or failed block included.
        stLiveLocalBlockInfo old = rec.blocks[0];
        rec.blocks.RemoveAtIndex(0);
        rec.msged.Free(old.md5);
        if (old.dwState != QAX_BLK_DONE)
            ++rec.dwMissed;
    }
    if (ask) {
        unsigned peers = rec.peers.Size();
        // With 14 peers both direct kinds are asked with acknowledgement; from 15 on only
        // QAX_ADDR_KIND_DIRECT is asked, without it, which keeps the traffic down.
        LAskConnectIpVport(rec, blk, peers > 14 ? 1 : 0, peers < 15 ? 1 : 0);
    }
    if (rec.hMsg) {
        // The message travels as a pointer in the long argument, so it is made on the heap and not
        // freed here.
        stLiveNewBlockMsg* m = new stLiveNewBlockMsg();
        m->md5 = blk.md5;
        m->dwNumber = blk.dwNumber;
        m->dwChannel = rec.dwChannel;
        m->dwUsers = rec.dwUsers;
        m->pFirstHolder = nullptr;
        ++m_Stat.nNewBlocks;
        m_Outbox.Add(rec.hMsg, QAX_MSG_LIVE_NEW_BLOCK, 0, (long)m, 1);
    }
    return 1;
}

void CQMarLiveClient::LChangeLcTsBlkArr(stLiveClientCHLInfo& rec)
{
    // Clearing first leaves the slots past the last block with number 0, the mark of an empty
    // entry.
    memset(rec.swap, 0, sizeof(rec.swap));
    for (unsigned i = 0; i < rec.blocks.Size() && i < QAX_LOCAL_BLOCKS; ++i)
        rec.swap[i] = rec.blocks[i];
}

// ---------------------------------------------------------------- asking sources for ports

int CQMarLiveClient::LSendAskMd5Vport(const stQaxAddr& addr, uint32_t channel, const stLTsBlockInfo& blk,
                                      unsigned ack)
{
    unsigned char pkt[QAX_VPORT_LEN];
    QaxBuildVportReq(pkt, channel, blk);
    int r = SendToPeer(addr, pkt, sizeof(pkt), ack);
    if (r == (int)sizeof(pkt))
        ++m_Stat.nVportAsked;
    // Its answer is taken for a while (an acknowledged request may go again).
    stLiveClientCHLInfo* rec = Find(channel);
    uint32_t key = QaxPeerKeyOf(addr);
    // The address may belong to no listed peer, and the channel may be gone, so both are checked
    // before the time is noted.
    if (rec && rec->peers.Has(key))
        rec->peers.Get(key).qwVportAskMs = NowMs();
    return r;
}

void CQMarLiveClient::LAskConnectIpVport(stLiveClientCHLInfo& rec, const stLTsBlockInfo& blk, int selector,
                                         unsigned ack)
{
    for (unsigned i = 0; i < rec.peers.Size(); ++i) {
        const stLiveConnectIpInfo& p = rec.peers[i];
        uint8_t k = p.addr.bKind;
        // Selector 0 takes both direct kinds, 1 only the first and any other value only the
        // second. LAN and NAT peers are never asked here.
        bool match = selector == 0 ? (k == QAX_ADDR_KIND_DIRECT || k == QAX_ADDR_KIND_DIRECT2)
                     : selector == 1 ? k == QAX_ADDR_KIND_DIRECT
                                     : k == QAX_ADDR_KIND_DIRECT2;
        if (!match)
            continue;
        bool known = false;
        // A peer whose entry for this digest already has a port needs no question.
        for (int j = 0; j < QAX_LOCAL_BLOCKS && !known; ++j)
            known = p.blocks[j].nPort != 0 && QaxSameKey(p.blocks[j].md5, blk.md5);
        if (!known)
            LSendAskMd5Vport(p.addr, rec.dwChannel, blk, ack);
    }
}

int CQMarLiveClient::LAskBdServerVport(uint32_t channel, const TreeKey& key)
{
    CSection s(this);
    stLiveClientCHLInfo* rec = Find(channel);
    if (!rec)
        return 0;
    int at = LocalIndexOf(*rec, key);
    // The request carries the number beside the digest, and the number comes from the local list,
    // so a block no longer held cannot be asked for.
    if (at < 0 || rec->blocks[(unsigned)at].dwNumber == 0)
        return 0;
    stLTsBlockInfo b{key, rec->blocks[(unsigned)at].dwNumber};
    LAskConnectIpVport(*rec, b, 2, 1);
    return 1;
}

// ---------------------------------------------------------------- what the scheduler reports

int CQMarLiveClient::LStartDLBlock(uint32_t channel, const TreeKey& key, unsigned port)
{
    CSection s(this);
    stLiveClientCHLInfo* rec = Find(channel);
    if (!rec)
        return 0;
    bool found = false;
    for (unsigned i = 0; i < rec->blocks.Size(); ++i) {
        if (!QaxSameKey(rec->blocks[i].md5, key))
            continue;
        rec->blocks[i].nPort = (int32_t)port;
        rec->blocks[i].dwState = QAX_BLK_LOADING;
        found = true;
    }
    if (!found)
        return 0;
    // The copy is refreshed before LLiveSwapSend so that it already shows the port and the loading
    // state.
    LChangeLcTsBlkArr(*rec);
    LLiveSwapSend(1);
    return 1;
}

int CQMarLiveClient::LCompleteDLBlock(uint32_t channel, const TreeKey& key, int, int ok, const TreeKey* next)
{
    CSection s(this);
    stLiveClientCHLInfo* rec = Find(channel);
    if (!rec)
        return 0;
    // Set once, by the first download to end, whether it succeeded or not. 0 to 254 seconds are
    // stored as they are; 300, or a negative difference, becomes 253.
    if (rec->bStartupSecs == QAX_STARTUP_UNSET) {
        int64_t d = NowSec() - rec->tStart;
        rec->bStartupSecs = d >= 0 && d < 255 ? (uint8_t)d : 253;
    }
    // Stays -1 when the block has left the list while it was downloading; then no following block
    // is looked for.
    int at = -1;
    for (unsigned i = 0; i < rec->blocks.Size(); ++i) {
        if (!QaxSameKey(rec->blocks[i].md5, key))
            continue;
        rec->blocks[i].dwState = ok == 1 ? QAX_BLK_DONE : QAX_BLK_FAILED;
        if (at < 0)
            at = (int)i;
    }
    // The mark is released even for a block no longer listed.
    rec->msged.Free(key);
    if (!next) {
        LChangeLcTsBlkArr(*rec);
        LLiveSwapSend(1);
        // With no next block named, the entry right after the finished one is offered, but only if
        // nobody has started or skipped it.
        if (at >= 0 && (unsigned)at + 1 < rec->blocks.Size() &&
            rec->blocks[(unsigned)at + 1].dwState == QAX_BLK_ANNOUNCED) {
            // The key is copied so that the call does not depend on a reference into the list.
            TreeKey after = rec->blocks[(unsigned)at + 1].md5;
            LPushNextMd5ToDload(*rec, after);
        }
        return 1;
    }
    TreeKey want = *next;
    if (LPushNextMd5ToDload(*rec, want)) {
        // Blocks before the wanted one that were never started are given up. With 10 done, 11 and
        // 12 announced and 13 wanted, 11 and 12 become skipped and 10 stays done. If the push was
        // refused, nothing is skipped.
        int upto = LocalIndexOf(*rec, want);
        for (int i = 0; i < upto; ++i) {
            stLiveLocalBlockInfo& b = rec->blocks[(unsigned)i];
            if (b.dwState != QAX_BLK_ANNOUNCED)
                continue;
            b.dwState = QAX_BLK_SKIPPED;
            rec->msged.Free(b.md5);
        }
    }
    LChangeLcTsBlkArr(*rec);
    LLiveSwapSend(1);
    return 1;
}

// Posts the known sources of a held block in order of preference. Returns 0 if the block is not
// held or the channel has no hMsg; 1 does not promise that a source was posted. Callers hold the
// section.
int CQMarLiveClient::LPushNextMd5ToDload(stLiveClientCHLInfo& rec, const TreeKey& key)
{
    int at = LocalIndexOf(rec, key);
    if (at < 0 || !rec.hMsg)
        return 0;
    if (rec.peers.Size() == 0)
        return 1;
    stLiveLocalBlockInfo blk = rec.blocks[(unsigned)at];
    // The peer's entry for the block, or null.
    auto entryOf = [&](stLiveConnectIpInfo& p) -> stLiveLocalBlockInfo* {
        // Number 0 is tested first so that an empty slot never matches by its digest.
        for (int j = 0; j < QAX_LOCAL_BLOCKS; ++j)
            if (p.blocks[j].dwNumber != 0 && QaxSameKey(p.blocks[j].md5, key))
                return &p.blocks[j];
        return nullptr;
    };
    // Counts only LAN and NAT peers that have the whole block; those still loading are posted but
    // not counted.
    unsigned counted = 0;
    // LAN peers that have it or are getting it; then peers behind NAT that
    // have it (forced), then those getting it.
    for (unsigned i = 0; i < rec.peers.Size(); ++i) {
        stLiveConnectIpInfo& p = rec.peers[i];
        stLiveLocalBlockInfo* e = p.addr.bKind == QAX_ADDR_KIND_LAN ? entryOf(p) : nullptr;
        if (!e || (e->dwState != QAX_BLK_LOADING && e->dwState != QAX_BLK_DONE))
            continue;
        if (e->dwState == QAX_BLK_DONE)
            ++counted;
        PostSource(rec, p.dwKey, *e, p.addr, 0);
    }
    for (unsigned i = 0; i < rec.peers.Size(); ++i) {
        stLiveConnectIpInfo& p = rec.peers[i];
        stLiveLocalBlockInfo* e = p.addr.bKind == QAX_ADDR_KIND_NAT ? entryOf(p) : nullptr;
        if (!e || e->dwState != QAX_BLK_DONE)
            continue;
        ++counted;
        PostSource(rec, p.dwKey, *e, p.addr, 1);
    }
    for (unsigned i = 0; i < rec.peers.Size(); ++i) {
        stLiveConnectIpInfo& p = rec.peers[i];
        stLiveLocalBlockInfo* e = p.addr.bKind == QAX_ADDR_KIND_NAT ? entryOf(p) : nullptr;
        if (e && e->dwState == QAX_BLK_LOADING)
            PostSource(rec, p.dwKey, *e, p.addr, 0);
    }
    // Ten complete holders are enough: 4 on the LAN and 6 behind NAT end it here, while 9 in all
    // go on to the direct peers.
    if (counted > 9)
        return 1;
    unsigned peers = rec.peers.Size();
    stLTsBlockInfo b{key, blk.dwNumber};
    for (unsigned i = 0; i < rec.peers.Size(); ++i) {
        stLiveConnectIpInfo& p = rec.peers[i];
        uint8_t k = p.addr.bKind;
        if (k != QAX_ADDR_KIND_DIRECT && k != QAX_ADDR_KIND_DIRECT2)
            continue;
        // A direct peer with an entry is posted whatever its state. One without is asked for its
        // port, except that the second direct kind is left alone once there are 16 peers or more.
        stLiveLocalBlockInfo* e = entryOf(p);
        if (e)
            PostSource(rec, p.dwKey, *e, p.addr, 0);
        else if (!(k == QAX_ADDR_KIND_DIRECT2 && peers > 15))
            LSendAskMd5Vport(p.addr, rec.dwChannel, b, 1);
    }
    return 1;
}

} // namespace QAX_MAR_CMD_SOCKET
