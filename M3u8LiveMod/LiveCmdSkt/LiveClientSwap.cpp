// The tracker client's swaps: every peer of a channel is told, now and then,
// which of the newest blocks this client has, in which state and on which
// port, and answers in kind with addresses of further peers. What a swap
// says about blocks is a hint: it can make a peer a source of a block the
// server listed, and it can make the client ask its server sooner, but it
// never adds a block to the list by itself.
#include <cstring>

#include "CQMarLiveClient.h"
#include "CQaxCMDSocket.h"
#include "QaxCmdRoute.h"
#include "QaxHeader.h"
#include "QaxSwapPack.h"
#include "QaxTrackerPack.h"

namespace QAX_MAR_CMD_SOCKET {

namespace {

enum {
    ACK_AGE_S = 35,        // older peers get acknowledged swaps
    ACK_RESPONSE_MS = 300, // so do slow ones
    RESPONSE_MAX_MS = 3000,
    SWAP_HINT_GAP_S = 3,   // a swap naming a newer block asks the server at most this often
    FEW_PEERS = 41,        // a new peer is asked for 7 addresses below this many peers
};

bool IsZeroAddr(const unsigned char* p)
{
    static const unsigned char kZero[sizeof(stQaxAddr)] = {};
    return memcmp(p, kZero, sizeof(kZero)) == 0;
}

bool SameEntry(const stLiveLocalBlockInfo& a, const stLiveLocalBlockInfo& b)
{
    return a.dwNumber == b.dwNumber && QaxSameKey(a.md5, b.md5);
}

// Whether e counts as newer than r: a greater number, or 1 after 500.
bool NewerThan(const stLiveLocalBlockInfo& e, const stLiveLocalBlockInfo& r)
{
    return e.dwNumber > r.dwNumber || (e.dwNumber == 1 && r.dwNumber == QAX_BLOCK_NUM_MAX);
}

} // namespace

// ---------------------------------------------------------------- sending swaps

int CQMarLiveClient::LLiveSwapSingeAddr(stLiveClientCHLInfo& rec, const stQaxAddr& addr)
{
    if (addr.bKind == QAX_ADDR_KIND_DIRECT || addr.bKind == QAX_ADDR_KIND_DIRECT2)
        return 0;
    unsigned char pkt[QAX_SWAP_LEN];
    uint8_t kind = addr.bKind == QAX_ADDR_KIND_LAN ? QAX_ADDR_KIND_LAN : QAX_ADDR_KIND_NAT;
    uint32_t want = rec.peers.Size() < FEW_PEERS ? 7 : 0;
    QaxBuildSwapReq(pkt, rec.dwChannel, rec.swap, kind, want, nullptr, rec.dwChUserId);
    if (SendToPeer(addr, pkt, sizeof(pkt), 1) != (int)sizeof(pkt))
        return 0;
    ++m_Stat.nSwapSent;
    return 1;
}

int CQMarLiveClient::LLiveSwapSend(int all)
{
    CSection s(this);
    int64_t now = NowSec();
    for (unsigned i = 0; i < m_Channels.Size(); ++i)
        SwapPassOne(*m_Channels[i], all, now);
    return m_Channels.Size() > 0 ? 1 : 0;
}

void CQMarLiveClient::SwapPassOne(stLiveClientCHLInfo& rec, int all, int64_t now)
{
    unsigned peers = rec.peers.Size();
    if (rec.blocks.Size() == 0 || peers == 0)
        return;
    uint32_t users = rec.dwUsers, want;
    if (peers > 40 || (users != 0 && peers >= users + 1))
        want = 0;
    else if (peers < 40 && users >= 1 && users <= 49)
        want = 10;
    else
        want = 3;
    unsigned char pkt[QAX_SWAP_LEN];
    QaxBuildSwapReq(pkt, rec.dwChannel, rec.swap, QAX_ADDR_KIND_NAT, want, &rec.dataSvr, rec.dwChUserId);
    // Peers that expired leave after the walk (removing during it would
    // skip the record after each one removed).
    QaxDS::List<uint32_t> gone;
    for (unsigned i = 0; i < rec.peers.Size(); ++i) {
        stLiveConnectIpInfo& p = rec.peers[i];
        uint8_t k = p.addr.bKind;
        if (k != QAX_ADDR_KIND_NAT && k != QAX_ADDR_KIND_LAN)
            continue;
        if (!all && k != QAX_ADDR_KIND_LAN)
            continue;
        int64_t age = now - p.tLastSeen;
        if (age >= QAX_PEER_EXPIRE_S) {
            gone.Insert(p.dwKey);
            continue;
        }
        pkt[QAX_SWAP_KIND_AT] = k;
        unsigned ack = p.qwResponseMs >= ACK_RESPONSE_MS || age >= ACK_AGE_S || k == QAX_ADDR_KIND_LAN ? 1 : 0;
        if (SendToPeer(p.addr, pkt, sizeof(pkt), ack) == (int)sizeof(pkt))
            ++m_Stat.nSwapSent;
        p.qwSwapSentMs = NowMs();
    }
    for (unsigned i = 0; i < gone.Size(); ++i) {
        rec.peers.Delete(gone[i]);
        ++m_Stat.nPeersExpired;
    }
}

// ---------------------------------------------------------------- receiving swaps

int CQMarLiveClient::LLiveSwapRecv(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len)
{
    // 373, or 373 + 9 n for a reply (n multiplied in 64 bits and bounded by
    // the datagram); whatever the caller, nothing is read before this.
    if (!PlainLength(data, len))
        return 0;
    bool request = data[1] == QAX_CMD_SWAP_REQ;
    uint32_t n = request ? 0 : (uint32_t)((len - QAX_SWAP_LEN) / 9);
    uint8_t kind = data[QAX_SWAP_KIND_AT];
    if (kind != QAX_ADDR_KIND_NAT && kind != QAX_ADDR_KIND_LAN) {
        ++m_Stat.nBadValue;
        return 0;
    }
    // The reply is built in a buffer of its own: the request with room for
    // the addresses it asks for.
    unsigned char pkt[QAX_SWAP_REPLY_MAX];
    memcpy(pkt, data, QAX_SWAP_LEN);
    QaxPutU32(pkt + QAX_SWAP_MAGIC_AT, QAX_SWAP_MAGIC);
    uint32_t channel = QaxGetU32(pkt + 3);

    CSection s(this);
    stLiveClientCHLInfo* rec = Find(channel);
    if (!rec || !rec->dwLogin) {
        ++m_Stat.nNoChannel;
        LTellLogOutChl(channel, hSocket, src, userType, kind);
        return 0;
    }
    // A request gets an answer as big as itself and may make its sender a
    // peer, which is then sent swaps: only from an address that proved
    // itself (a peer, one the server listed, or a host on this LAN asking as
    // a LAN peer), not from any address a datagram claims.
    if (request && !FromPeer(*rec, src, 0) && !Listed(*rec, src) &&
        !(kind == QAX_ADDR_KIND_LAN && OnOwnLan(src.sin_addr.s_addr))) {
        ++m_Stat.nUntrusted;
        return 0;
    }
    unsigned local = rec->blocks.Size();
    if (rec->peers.Size() == 0 || local < 3)
        return 0;
    stLiveLocalBlockInfo entries[QAX_LOCAL_BLOCKS];
    memcpy(entries, pkt + QAX_SWAP_BLOCKS_AT, sizeof(entries));
    unsigned g = 0;
    for (const stLiveLocalBlockInfo& e : entries)
        if (e.dwNumber != 0)
            ++g;
    if (g < 3)
        return 0;
    unsigned need = g < local - 1 ? g : local - 1;
    if (need < 2)
        return 0;
    unsigned count = 0;
    for (const stLiveLocalBlockInfo& e : entries) {
        if (e.dwNumber == 0)
            break;
        for (unsigned j = 0; j < local; ++j)
            if (rec->blocks[j].dwNumber == e.dwNumber && QaxSameKey(rec->blocks[j].md5, e.md5))
                ++count;
    }
    bool match = count >= need;

    stQaxAddr sender = QaxMakeAddr(src.sin_addr.s_addr, src.sin_port, kind);
    uint32_t key = QaxPeerKeyOf(sender);
    bool dataSvr = !IsZeroAddr(pkt + QAX_SWAP_DSVR_AT);
    bool asked = false;
    if (!rec->peers.Has(key)) {
        if (!match || !request) {
            LTellLogOutChl(channel, hSocket, src, userType, kind);
            return 0;
        }
        if (dataSvr)
            LAdmitPeer(*rec, sender, key);
    } else if (!match) {
        LTellLogOutChl(channel, hSocket, src, userType, QAX_ADDR_KIND_NAT);
        rec->peers.Delete(key);
        return 0;
    } else {
        stLiveConnectIpInfo& p = rec->peers.Get(key);
        p.tLastSeen = NowSec();
        memcpy(p.blocks, entries, sizeof(p.blocks));
        if (!request && p.qwSwapSentMs != 0) {
            uint64_t took = NowMs() - p.qwSwapSentMs;
            if (took < RESPONSE_MAX_MS)
                p.qwResponseMs = took;
            // The reply this client asked for: its addresses are taken.
            asked = took < SWAP_REPLY_MS;
            p.qwSwapSentMs = 0;
        }
    }
    ++m_Stat.nSwapMatched;
    LLiveChangeLTsList(*rec, sender, key, entries, QAX_LOCAL_BLOCKS);
    if (dataSvr)
        LiveSwapGetNewServerVport(*rec, pkt);
    if (request) {
        SwapAnswer(*rec, hSocket, src, userType, pkt, key);
        return 1;
    }
    // The addresses of a reply: only of a reply to a swap this client sent
    // lately (each one sets off probes), only the first ones, and only those
    // behind NAT that are not peers yet.
    if (n > 0 && !asked) {
        ++m_Stat.nUnasked;
        return 1;
    }
    stLTsBlockInfo newest{rec->blocks[local - 1].md5, rec->blocks[local - 1].dwNumber};
    stQaxAddr middle = QaxMakeAddr(src.sin_addr.s_addr, src.sin_port, QAX_ADDR_KIND_NAT);
    for (uint32_t i = 0; i < n && i < QAX_SWAP_ADDRS_TAKEN; ++i) {
        stQaxAddr a;
        memcpy(&a, data + QAX_SWAP_LEN + 9 * i, sizeof(a));
        a.dwIP ^= m_dwSwapMask;
        if (a.bKind != QAX_ADDR_KIND_NAT)
            continue;
        if (a.dwIP == 0 || a.wPort == 0) {
            ++m_Stat.nBadValue;
            continue;
        }
        if (!rec->peers.Has(QaxPeerKeyOf(a)))
            LDigOrAddNat(*rec, middle, a, newest);
    }
    return 1;
}

void CQMarLiveClient::SwapAnswer(stLiveClientCHLInfo& rec, long hSocket, sockaddr_in& src, int userType,
                                 unsigned char* reply, uint32_t senderKey)
{
    // At most as many addresses as any client asks for, however many the
    // request claims to want.
    uint32_t want = QaxGetU32(reply + QAX_SWAP_COUNT_AT);
    if (want > QAX_SWAP_WANT_MAX)
        want = QAX_SWAP_WANT_MAX;
    uint8_t kind = reply[QAX_SWAP_KIND_AT];
    reply[1] = QAX_CMD_SWAP_RET;
    memcpy(reply + QAX_SWAP_BLOCKS_AT, rec.swap, sizeof(rec.swap));
    memcpy(reply + QAX_SWAP_DSVR_AT, &rec.dataSvr.addr, sizeof(stQaxAddr));
    memcpy(reply + QAX_SWAP_DSVR_BLOCKS_AT, rec.dataSvr.blocks, sizeof(rec.dataSvr.blocks));
    QaxPutU32(reply + QAX_SWAP_USERID_AT, rec.dwChUserId);
    uint32_t listed = 0;
    unsigned peers = rec.peers.Size();
    if (want >= 1 && peers > 0 && kind == QAX_ADDR_KIND_NAT) {
        unsigned start = want < peers ? (unsigned)(m_Rand() % peers) : 0;
        for (unsigned step = 0; step < peers && listed < want; ++step) {
            const stLiveConnectIpInfo& p = rec.peers[(start + step) % peers];
            if (p.addr.bKind != QAX_ADDR_KIND_NAT || p.dwKey == senderKey || p.blocks[0].dwNumber == 0)
                continue;
            stQaxAddr a = p.addr;
            a.dwIP ^= m_dwSwapMask;
            memcpy(reply + QAX_SWAP_LEN + 9 * listed, &a, sizeof(a));
            ++listed;
        }
    }
    QaxPutU32(reply + QAX_SWAP_COUNT_AT, listed);
    int len = QAX_SWAP_LEN + 9 * (int)listed;
    if (Skt() && Skt()->SendTo(hSocket, src, userType, reinterpret_cast<const char*>(reply), len, 0) == len)
        ++m_Stat.nSwapAnswered;
}

void CQMarLiveClient::LLiveChangeLTsList(stLiveClientCHLInfo& rec, const stQaxAddr& sender, uint32_t key,
                                         const stLiveLocalBlockInfo* entries, int n)
{
    unsigned local = rec.blocks.Size();
    if (local == 0)
        return;
    // A newer block than the list's newest: only the server may add it, so
    // it is asked now rather than at its next pass.
    const stLiveLocalBlockInfo r = rec.blocks[local - 1];
    bool after = false, newer = false;
    for (int i = 0; i < n; ++i) {
        if (after && QaxBlockNumberOk(entries[i].dwNumber) && NewerThan(entries[i], r))
            newer = true;
        if (SameEntry(entries[i], r))
            after = true;
    }
    int64_t now = NowSec();
    if (newer && now - rec.tLastSwapHint >= SWAP_HINT_GAP_S) {
        rec.tLastSwapHint = now;
        ++m_Stat.nSwapHints;
        SendNewestReq(rec, 0);
    }
    // Sources of the oldest block still wanted.
    const stLiveLocalBlockInfo* w = nullptr;
    for (unsigned i = 0; i < local && !w; ++i)
        if (rec.blocks[i].dwState == QAX_BLK_ANNOUNCED || rec.blocks[i].dwState == QAX_BLK_LOADING)
            w = &rec.blocks[i];
    if (!w)
        return;
    stLiveLocalBlockInfo want = *w;
    for (int i = 0; i < n; ++i) {
        const stLiveLocalBlockInfo& e = entries[i];
        if (e.nPort <= 0 || !QaxSameKey(e.md5, want.md5))
            continue;
        if (e.dwState == QAX_BLK_FAILED || e.dwState == QAX_BLK_ANNOUNCED)
            break;
        if (e.nPort > 0xFFFF || !QaxBlockNumberOk(e.dwNumber)) {
            ++m_Stat.nBadValue;
            continue;
        }
        PostSource(rec, key, e, sender, e.dwState == QAX_BLK_DONE ? 1 : 0);
    }
}

void CQMarLiveClient::LiveSwapGetNewServerVport(stLiveClientCHLInfo& rec, const unsigned char* pkt)
{
    const stQaxAddr own = rec.dataSvr.addr;
    uint32_t ownKey = QaxPeerKeyOf(own);
    if (IsZeroAddr(reinterpret_cast<const unsigned char*>(&own)) || !rec.peers.Has(ownKey))
        return;
    stLiveLocalBlockInfo entries[QAX_LOCAL_BLOCKS];
    memcpy(entries, pkt + QAX_SWAP_DSVR_BLOCKS_AT, sizeof(entries));
    int matched = 0;
    for (const stLiveLocalBlockInfo& e : entries) {
        bool inRecord = false;
        for (const stLiveLocalBlockInfo& d : rec.dataSvr.blocks)
            inRecord = inRecord || (d.dwNumber != 0 && QaxSameKey(d.md5, e.md5));
        if (e.dwNumber != 0 && inRecord) {
            ++matched;
            continue;
        }
        if (e.nPort != 0 && matched >= 3) {
            // The port of a block the data server holds that this client
            // did not know of there yet: taken only for a block the server
            // listed.
            if (e.nPort > 0 && e.nPort <= 0xFFFF && QaxBlockNumberOk(e.dwNumber) && LocalIndexOf(rec, e.md5) >= 0)
                LChangeDataSvrInfo(rec.dwChannel, e, ownKey, own, 0);
            return;
        }
    }
}

void CQMarLiveClient::LTellLogOutChl(uint32_t channel, long hSocket, sockaddr_in& src, int userType, uint8_t kind)
{
    if (!Skt())
        return;
    unsigned char bye[QAX_LOGIN_LEN];
    QaxBuildChlPacket(bye, QAX_CMD_CLASS_PLAIN, QAX_CMD_LOGOUT, channel, kind, m_dwClientID);
    if (Skt()->SendTo(hSocket, src, userType, reinterpret_cast<const char*>(bye), sizeof(bye), 0) ==
        (int)sizeof(bye))
        ++m_Stat.nPeerLogoutSent;
}

} // namespace QAX_MAR_CMD_SOCKET
