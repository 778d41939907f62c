/*
 * Keeps a ring of recent segments for each live channel and a reading position for each client,
 * and writes playlists from them. The download side feeds PushTSData and takes back failed blocks
 * with PopTSData; a player goes through GetM3u8Msg to get its playlist and then GetTSData for the
 * segments. A channel lives as long as clients hold uses of it, unless idleness, lack of room or
 * EndChannel removes it first. The maps are guarded by m_Lock, which nested calls take again, so
 * it must allow that. Once Stop has cleared m_bRunning, requests are refused.
 */
#include "CQaxLiveData.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "CQaxTStoFLV.h"
#include "LiveClock.h"
#include "LiveRequestOrigin.h"
#include "QaxCrc.h"
#include "QaxLog.h"
#include "QaxSettings.h"
#include "QaxThread.h"

namespace {

const int kIdleReleaseSec = LIVE_IDLE_RELEASE_SEC;
const size_t kDroppedMax = 256; // channels let go of, waiting for the caller
const int kMaxFirstDelay = 254;
const int kListed = 3;            // entries of a playlist
const int kSpecialDuration = 10;  // the special client's extra entry
const int kDefaultTarget = 6;
const int kUrgentGapSec = 6;
const int kRecordsPerPage = 8;

} // namespace

CQaxLiveData::CQaxLiveData() : m_dwSpecialClient(0), m_bSpecial(false), m_bRunning(1)
{
    // The configured name is matched by its CRC32 against client numbers. The separate flag keeps
    // a client from being matched when no name is set.
    std::string name = QaxSettings::Get("live_special_client");
    if (!name.empty()) {
        m_dwSpecialClient = GetCRC32(reinterpret_cast<const unsigned char*>(name.data()), (unsigned)name.size());
        m_bSpecial = true;
    }
    m_TSPool.SetPageSize(kRecordsPerPage * (unsigned)(sizeof(TSDataInf) + sizeof(void*)));
}

CQaxLiveData::~CQaxLiveData()
{
    if (m_bRunning)
        Stop();
}

// The caller must hold m_Lock, and the pointer is good only until the channel is dropped.
TSMapNode* CQaxLiveData::Channel(uint32_t channelId)
{
    return m_ChannelMap.Has(channelId) ? m_ChannelMap.Get(channelId) : nullptr;
}

ClientInf* CQaxLiveData::Client(uint32_t clientId)
{
    return m_ClientMap.Has(clientId) ? m_ClientMap.Get(clientId) : nullptr;
}

// Counterpart of the placement new in PushTSData: the pool hands out raw memory, so the destructor
// has to be called by hand.
void CQaxLiveData::FreeRecord(TSDataInf* t)
{
    // Drops the record's hold on its block buffer.
    t->~TSDataInf();
    m_TSPool.Release(t);
}

// Does not touch m_ChannelMap; the caller has to remove the entry itself.
void CQaxLiveData::FreeChannel(TSMapNode* node)
{
    while (!node->tsQueue.IsEmpty())
        FreeRecord(node->tsQueue.Pop());
    if (node->pFlv) {
        node->pFlv->Close();
        delete node->pFlv;
    }
    delete node;
}

int CQaxLiveData::GetM3u8Msg(uint32_t clientId, uint32_t channelId, uint32_t* pPrev, char* buf, int* pLen)
{
    CQaxAutoLock lk(m_Lock);
    if (!m_bRunning)
        return -1;
    int level = 1, isNew = 0;
    ClientInf* c = GetClient(clientId, channelId, pPrev, &level, &isNew);
    if (!c)
        return -1;
    return GetCurM3u8(channelId, buf, pLen, level, c, isNew);
}

// Handles three cases: a client that changes channel, one that asks again, and a new one. The
// level is 0 when the client needs segments urgently, else 1. pPrev gets the old channel only when
// that channel no longer exists, and 0 while others still use it. Null out-pointers are replaced
// by locals, so the code below can write through them freely.
ClientInf* CQaxLiveData::GetClient(uint32_t clientId, uint32_t channelId, uint32_t* pPrev, int* pLevel, int* pNew)
{
    CQaxAutoLock lk(m_Lock);
    uint32_t prev = 0;
    int level = 1, isNew = 0;
    if (!pPrev)
        pPrev = &prev;
    if (!pLevel)
        pLevel = &level;
    if (!pNew)
        pNew = &isNew;
    *pPrev = 0;
    *pNew = 0;
    if (!m_bRunning)
        return nullptr;
    bool lan = CLiveRequestOrigin::FromLan();
    int asked = LiveNowSec();
    ClientInf* c = Client(clientId);
    // Client numbers are few and easily guessed: a LAN host's request never
    // moves the device's own client to another channel.
    if (c && lan && !c->bLan)
        return nullptr;
    if (c && c->dwChannelID != channelId) {
        uint32_t old = c->dwChannelID;
        // Saved before the memset wipes it. The listed and served positions are meant to go, since
        // segment numbers belong to one channel.
        int counted = c->iCounted;
        memset(c, 0, sizeof(*c));
        c->dwClientID = clientId;
        c->dwChannelID = channelId;
        c->dwPrevChannelID = old;
        c->iState = LIVE_STATE_WAIT;
        c->tmLastAsk = asked;
        c->bLan = lan ? 1 : 0;
        *pLevel = 0;
        // The client gives up the use it held of the old channel and takes
        // one of the new channel (GetCurM3u8).
        *pNew = 1;
        // The client already carries its new channel here, so if this drops the old one,
        // DropChannel leaves the client's record alone.
        int left = counted ? Release(old) : (Channel(old) ? 1 : -1);
        *pPrev = left == 1 ? 0 : old;
        return c;
    }
    if (c) {
        c->tmLastAsk = asked;
        if (!lan)
            c->bLan = 0; // the device's own from now on
        // A client whose channel was dropped under it takes a use again.
        *pNew = c->iCounted ? 0 : 1;
        // tmMedia is the time up to which the fetched segments last; GetTSData moves it on by each
        // duration. If it stands at 100 and now is 107, the player has run dry for 7 seconds,
        // which reaches kUrgentGapSec. It is then set to now, so the same gap is not counted
        // twice.
        int now = asked, gap = 0;
        if (c->tmMedia < now) {
            gap = now - c->tmMedia;
            c->tmMedia = now;
        }
        if (GetFreeTSCount(channelId) < 2 || gap >= kUrgentGapSec)
            *pLevel = 0;
        return c;
    }
    // Room is made before the new record goes in, so the limit for this kind of client is not
    // exceeded.
    if (!MakeClientRoom(lan))
        return nullptr;
    c = new (std::nothrow) ClientInf();
    if (!c)
        return nullptr;
    memset(c, 0, sizeof(*c));
    c->dwClientID = clientId;
    c->dwChannelID = channelId;
    c->iState = LIVE_STATE_WAIT;
    c->tmLastAsk = asked;
    c->bLan = lan ? 1 : 0;
    m_ClientMap.Set(clientId, c);
    *pNew = 1;
    return c;
}

// Returns 0 with a playlist, 1 while the channel has no segment yet, 100 when the channel has
// segments but no usable buffer was given, and -1 when refused. An unknown channel is created
// here, with this client as its first user.
int CQaxLiveData::GetCurM3u8(uint32_t channelId, char* buf, int* pLen, int level, ClientInf* pClient, int newFlag)
{
    int start = LiveNowSec();
    CQaxAutoLock lk(m_Lock);
    if (!m_bRunning || !pClient)
        return -1;
    uint32_t clientId = pClient->dwClientID;
    bool lan = CLiveRequestOrigin::FromLan();
    TSMapNode* n = Channel(channelId);
    if (n) {
        // Each client holds at most one use of its channel.
        if (newFlag == 1 && !pClient->iCounted) {
            n->iUseCount++;
            pClient->iCounted = 1;
        }
        n->iLevel = level;
        n->tmLastAsk = start;
        if (!lan)
            n->bLan = 0;
        if (!n->tsQueue.IsEmpty())
            pClient->iState = LIVE_STATE_READY;
    } else {
        if (!MakeChannelRoom(lan))
            return -1;
        n = new (std::nothrow) TSMapNode();
        CQaxTStoFLV* flv = new (std::nothrow) CQaxTStoFLV();
        // If one step fails both objects are deleted; deleting a null pointer does nothing. After
        // success the node owns the converter, and FreeChannel closes it.
        if (!n || !flv || flv->Create(nullptr) != 0) {
            delete n;
            delete flv;
            return -1;
        }
        n->dwChannelID = channelId;
        n->dwNewestID = 0;
        n->dwMaxServedID = 0;
        n->dwSpare = 0;
        n->tmLastActive = LiveNowSec();
        // A new channel starts at level 0 whatever level was passed in.
        n->iLevel = 0;
        // Goes with iCounted set to 1 below; the two must change together or Release would
        // miscount.
        n->iUseCount = 1;
        n->iFirstDelay = 0;
        memset(n->szSpare, 0, sizeof(n->szSpare));
        n->pFlv = flv;
        n->bFlvReady = 0;
        n->tmLastAsk = start;
        n->bLan = lan ? 1 : 0;
        m_ChannelMap.Set(channelId, n);
        pClient->iCounted = 1;
    }

    // Other requests may run between the two phases; the channel and the
    // client are looked up again afterwards, either may be gone.
    m_Lock.Unlock();
    m_Lock.Lock();
    if (!m_bRunning)
        return -1;
    // From here on only n and c are used: pClient may point to a deleted record.
    n = Channel(channelId);
    ClientInf* c = Client(clientId);
    if (!n || !c)
        return -1;
    if (n->tsQueue.IsEmpty()) {
        if (pLen)
            *pLen = 0;
        c->iState = LIVE_STATE_WAIT;
        return 1;
    }
    // Still 0 means that this client has had no playlist from this channel, so its media clock
    // starts with this request.
    if (c->dwNewestAtM3u8 == 0) {
        c->tmMedia = start;
        c->iState = LIVE_STATE_READY;
    }
    if (!buf || !pLen || *pLen < 1)
        return 100;
    WritePlaylist(n, c, buf, pLen);
    return 0;
}

// The ring must not be empty, as the entry at h is read without a test.
void CQaxLiveData::WritePlaylist(TSMapNode* n, ClientInf* c, char* buf, int* pLen)
{
    int t = (int)n->tsQueue.Size();
    c->dwNewestAtM3u8 = n->dwNewestID;
    // The window starts one past the newest segment listed before. Signed
    // 64-bit: a client whose highest listed number is above the channel's
    // newest (the channel was made again and counts from 1) gets the newest
    // segments, not a window wrapped around to nothing.
    int64_t h = 0;
    // Segment numbers in the ring run without gaps, so the window moves on by one new segment.
    // With 10 entries, newest 30 and highest listed 28, ahead is 2 and h is 6, which lists 27, 28
    // and 29; the next call gives 28, 29 and 30. A new client has listed 0, so h falls below 0 and
    // it starts at the oldest entry. Rings of fewer than four are listed from their start.
    if (t >= 4) {
        int64_t ahead = (int64_t)n->dwNewestID - (int64_t)c->dwMaxListedID;
        if (ahead < 1)
            ahead = 1;
        h = t - ahead - 2;
        if (h < 0)
            h = 0;
    }
    int count = t - (int)h < kListed ? t - (int)h : kListed;
    // The special client gets one more entry, numbered t + 1, while the ring holds a single
    // segment.
    bool extra = m_bSpecial && c->dwClientID == m_dwSpecialClient && t <= 1;
    // Players refuse a target duration below any listed duration: the
    // longest one listed, the special client's extra entry included.
    uint32_t longest = extra ? kSpecialDuration : 0;
    for (int i = 0; i < count; i++)
        if (n->tsQueue[(unsigned)h + i]->duration > longest)
            longest = n->tsQueue[(unsigned)h + i]->duration;
    int target = (int)longest;
    // Used when the listed durations are all 0.
    if (target < 1)
        target = kDefaultTarget;

    int cap = *pLen, used = 0;
    // Appends text and cuts it at the buffer's end. snprintf returns the length it wanted, so used
    // is held at cap - 1: with cap 100 and used 90, a 30-byte piece leaves used at 99, and later
    // calls write nothing.
    auto put = [&](const char* fmt, auto... args) {
        if (used >= cap - 1)
            return;
        int r = snprintf(buf + used, (size_t)(cap - used), fmt, args...);
        if (r > 0)
            used = used + r < cap - 1 ? used + r : cap - 1;
    };
    put("#EXTM3U\n#EXT-X-ALLOW-CACHE:NO\n#EXT-X-TARGETDURATION:%d\n#EXT-X-MEDIA-SEQUENCE:%d\n", target,
        (int)n->tsQueue[(unsigned)h]->id);
    for (int i = 0; i < count; i++) {
        const TSDataInf* r = n->tsQueue[(unsigned)h + i];
        put("#EXTINF:%d,\n/plug_in/M3u8Mod/%d.ts?ChannelID=%08x&ClientID=%08x\n", (int)r->duration, (int)r->id,
            n->dwChannelID, c->dwClientID);
        if (r->id > c->dwMaxListedID)
            c->dwMaxListedID = r->id;
    }
    if (extra)
        put("#EXTINF:%d,\n/plug_in/M3u8Mod/%d.ts?ChannelID=%08x&ClientID=%08x\n", kSpecialDuration, t + 1,
            n->dwChannelID, c->dwClientID);
    if (cap > 0)
        buf[used] = 0;
    // The client's own copy of the playlist is cut to fit its field and always terminated.
    size_t keep = (size_t)used < sizeof(c->szM3u8) - 1 ? (size_t)used : sizeof(c->szM3u8) - 1;
    memcpy(c->szM3u8, buf, keep);
    c->szM3u8[keep] = 0;
    *pLen = used;
}

// On entry seg.id is the channel; in the ring id becomes the segment's number. Returns 0 when
// stored, -1 when refused and -2 when the channel was dropped as idle, in which case the segment
// is not stored.
int CQaxLiveData::PushTSData(const TSDataInf& seg)
{
    CQaxAutoLock lk(m_Lock);
    if (!m_bRunning)
        return -1;
    TSMapNode* n = Channel(seg.id);
    if (!n)
        return -1;
    // A ring entry must own what it points to: the bytes live in a block
    // buffer the record holds.
    if (seg.length < 1 || !seg.pBlock || !seg.pBlock->Holds(seg.data, seg.length))
        return -1;
    int now = LiveNowSec();
    // Seconds the channel waited for its first segment, held to 1 to 254 because 0 means that none
    // has come: a wait of 0 is stored as 1, one of 300 as 254. Its waiting clients become ready at
    // the same time.
    if (n->iFirstDelay == 0 && n->tsQueue.IsEmpty()) {
        int d = now - n->tmLastActive;
        n->iFirstDelay = d < 1 ? 1 : (d > kMaxFirstDelay ? kMaxFirstDelay : d);
        SetUsrState(0, seg.id, LIVE_STATE_READY);
    }
    // Only tmLastActive counts here, so a playlist request alone does not put this off;
    // ReleaseIdle goes by the later of both times.
    if (now - n->tmLastActive >= kIdleReleaseSec && !n->bFlvReady) {
        // Nobody has asked for a long time: the channel goes whatever its
        // uses; a client that asks again makes it anew.
        uint32_t ch = seg.id;
        DropChannel(ch);
        SetUsrState(0, ch, LIVE_STATE_IDLE);
        return -2;
    }
    TSDataInf* r;
    if (n->tsQueue.Size() < LIVE_RING_MAX) {
        r = m_TSPool.Allocate();
        if (!r)
            return -1;
        new (r) TSDataInf();
    } else {
        // A full ring reuses its oldest record. The assignment below replaces that record's block
        // reference, and its number can no longer be fetched.
        r = n->tsQueue.Pop();
    }
    n->dwNewestID++;
    *r = seg;
    // Must follow the copy, which has just put the channel's number into id.
    r->id = n->dwNewestID;
    n->tsQueue.Push(r);
    return 0;
}

// Takes records from the newest end and steps the numbering back. With newest 12 and count 2,
// segments 12 and 11 go and the next push is 11 again. If the ring holds fewer than count, nothing
// is removed and -1 is returned.
int CQaxLiveData::PopTSData(uint32_t channelId, int count)
{
    CQaxAutoLock lk(m_Lock);
    if (!m_bRunning)
        return -1;
    TSMapNode* n = Channel(channelId);
    if (!n || (int)n->tsQueue.Size() < count)
        return -1;
    // Exactly the records the failed block stored, whatever its size (a
    // first segment handed on early counts once per part): its retry stores
    // them again under the same numbers.
    for (int i = 0; i < count && !n->tsQueue.IsEmpty(); i++) {
        unsigned last = n->tsQueue.Size() - 1;
        TSDataInf* r = n->tsQueue[last];
        n->tsQueue.RemoveAtIndex(last);
        FreeRecord(r);
        // A take-back counts as activity, so retries of a failing block do not make the channel
        // look idle.
        n->tmLastActive = LiveNowSec();
        n->dwNewestID--;
    }
    return 0;
}

// Returns 0 once the segment is found, even if nothing was copied: pLen then tells the length
// needed, and the caller can come back with a larger buffer.
int CQaxLiveData::GetTSData(uint32_t clientId, uint32_t channelId, uint32_t number, unsigned char* dst, int* pLen,
                            TSDataInf* pCopy)
{
    CQaxAutoLock lk(m_Lock);
    if (!m_bRunning)
        return -1;
    TSMapNode* n = Channel(channelId);
    ClientInf* c = Client(clientId);
    if (!n || !c || (!c->bLan && CLiveRequestOrigin::FromLan())) {
        if (pLen)
            *pLen = 0;
        return -1;
    }
    TSDataInf* r = nullptr;
    // Searched from the newest entry backwards.
    for (unsigned i = n->tsQueue.Size(); i > 0 && !r; i--)
        if (n->tsQueue[i - 1]->id == number)
            r = n->tsQueue[i - 1];
    if (!r)
        return -1;
    bool copied = false;
    // The copy holds its own block reference, so the reader can use the bytes after the lock is
    // released and the ring has moved on.
    if (pCopy) {
        *pCopy = *r;
        copied = true;
    }
    if (dst && pLen && *pLen >= (int)r->length) {
        memcpy(dst, r->data, r->length);
        copied = true;
    }
    // Only a real delivery moves the served positions and the clocks; a call that just asks for
    // the length leaves them alone.
    if (copied) {
        n->tmLastActive = LiveNowSec();
        if (number > n->dwMaxServedID)
            n->dwMaxServedID = number;
        if (number > c->dwLastServedID)
            c->dwLastServedID = number;
        c->tmMedia += (int)r->duration;
    }
    if (pLen)
        *pLen = (int)r->length;
    return 0;
}

// An unknown client gets 0, and so does a LAN request that names one of the device's own clients.
// Otherwise ready wins as soon as the channel has something to play, whatever state was stored.
int CQaxLiveData::GetUsrState(uint32_t clientId, uint32_t channelId)
{
    CQaxAutoLock lk(m_Lock);
    if (!m_bRunning)
        return -1;
    if (clientId == 0)
        LogPrint("clientid=%08x", 0u);
    ClientInf* c = Client(clientId);
    if (!c || (!c->bLan && CLiveRequestOrigin::FromLan()))
        return 0;
    TSMapNode* n = Channel(channelId);
    // The device's player asking keeps its channel from the idle release.
    c->tmLastAsk = LiveNowSec();
    if (n && c->dwChannelID == channelId)
        n->tmLastAsk = c->tmLastAsk;
    if (n && (!n->tsQueue.IsEmpty() || n->bFlvReady)) {
        c->iState = LIVE_STATE_READY;
        return LIVE_STATE_READY;
    }
    return c->dwChannelID == channelId ? c->iState : 0;
}

// Client number 0 stands for all clients of the channel; the result then tells whether there was
// at least one.
bool CQaxLiveData::SetUsrState(uint32_t clientId, uint32_t channelId, int state)
{
    CQaxAutoLock lk(m_Lock);
    if (!m_bRunning)
        return false;
    if (clientId == 0) {
        LogPrint("clientid=%08x\n", 0u);
        bool any = false;
        for (unsigned i = 0; i < m_ClientMap.Size(); i++) {
            ClientInf* c = m_ClientMap[i];
            if (c->dwChannelID == channelId) {
                c->iState = state;
                any = true;
            }
        }
        return any;
    }
    ClientInf* c = Client(clientId);
    if (!c || c->dwChannelID != channelId)
        return false;
    c->iState = state;
    return true;
}

// Returns 1 while the channel still exists, 0 when this client's use was the last and the channel
// went with it, and -1 when there is no such channel. Since the result tells the caller, the drop
// is not noted in m_Dropped.
int CQaxLiveData::DelClient(uint32_t clientId, uint32_t channelId)
{
    CQaxAutoLock lk(m_Lock);
    if (!m_bRunning)
        return -1;
    ClientInf* c = Client(clientId);
    if (!c || c->dwChannelID != channelId || (!c->bLan && CLiveRequestOrigin::FromLan()))
        return Channel(channelId) ? 1 : -1;
    int counted = c->iCounted;
    m_ClientMap.Delete(clientId);
    delete c;
    if (counted)
        return Release(channelId);
    return Channel(channelId) ? 1 : -1;
}

// Gives back one use: 1 while others remain, 0 when the channel was dropped, -1 when it was not
// there.
int CQaxLiveData::Release(uint32_t channelId)
{
    CQaxAutoLock lk(m_Lock);
    if (!m_bRunning)
        return -1;
    TSMapNode* n = Channel(channelId);
    if (!n)
        return -1;
    if (--n->iUseCount > 0)
        return 1;
    DropChannel(channelId);
    return 0;
}

// The clients stay in their map with the given state, from which GetEndedState can later tell them
// why the channel ended.
int CQaxLiveData::EndChannel(uint32_t channelId, int state)
{
    CQaxAutoLock lk(m_Lock);
    if (!m_bRunning)
        return -1;
    bool had = Channel(channelId) != nullptr;
    DropChannel(channelId);
    SetUsrState(0, channelId, state);
    return had ? 0 : -1;
}

// Gives 0 while the channel exists, and also after an idle release, because asking again simply
// creates the channel anew.
int CQaxLiveData::GetEndedState(uint32_t clientId, uint32_t channelId)
{
    CQaxAutoLock lk(m_Lock);
    if (!m_bRunning || Channel(channelId))
        return 0;
    ClientInf* c = Client(clientId);
    if (!c || c->dwChannelID != channelId || c->iState <= LIVE_STATE_GONE || c->iState == LIVE_STATE_IDLE)
        return 0;
    return c->iState;
}

// Clears iCounted on the clients left behind, so GetClient reports them as new and they take a use
// of the remade channel. dwMaxListedID is kept; WritePlaylist copes with a value above the new
// numbering.
void CQaxLiveData::DropChannel(uint32_t channelId)
{
    TSMapNode* n = Channel(channelId);
    if (!n)
        return;
    m_ChannelMap.Delete(channelId);
    FreeChannel(n);
    for (unsigned i = 0; i < m_ClientMap.Size(); i++)
        if (m_ClientMap[i]->dwChannelID == channelId) {
            m_ClientMap[i]->iCounted = 0;
            // A channel made anew counts its segments from 1 again: a
            // stream's position in the old one means nothing there.
            m_ClientMap[i]->dwLastServedID = 0;
        }
}

// Each channel is noted once. When the list is full, the oldest note gives way to the new one.
void CQaxLiveData::NoteDropped(uint32_t channelId)
{
    for (uint32_t d : m_Dropped)
        if (d == channelId)
            return;
    if (m_Dropped.size() >= kDroppedMax)
        m_Dropped.erase(m_Dropped.begin());
    m_Dropped.push_back(channelId);
}

void CQaxLiveData::EvictChannel(uint32_t channelId, int state)
{
    EndChannel(channelId, state);
    NoteDropped(channelId);
}

void CQaxLiveData::RemoveClient(ClientInf* c)
{
    // Copied first, as both values are needed after the record is deleted.
    uint32_t channelId = c->dwChannelID;
    int counted = c->iCounted;
    m_ClientMap.Delete(c->dwClientID);
    delete c;
    // Noted because this happens while another client's request is served, whose caller would not
    // otherwise learn that the channel has gone.
    if (counted && Channel(channelId) && Release(channelId) == 0)
        NoteDropped(channelId);
}

namespace {

// When a channel was last of use: asked for, or a segment of it served.
int LastUse(const TSMapNode* n)
{
    return n->tmLastAsk > n->tmLastActive ? n->tmLastAsk : n->tmLastActive;
}

} // namespace

// LAN clients and the device's own are counted against separate limits, so neither kind can push
// out the other. Each pass removes the client of that kind that has been silent longest, until
// there is room for one more.
bool CQaxLiveData::MakeClientRoom(bool lan)
{
    unsigned cap = lan ? LIVE_LAN_CLIENTS_MAX : LIVE_CLIENTS_MAX - LIVE_LAN_CLIENTS_MAX;
    for (;;) {
        unsigned count = 0;
        ClientInf* oldest = nullptr;
        for (unsigned i = 0; i < m_ClientMap.Size(); i++) {
            ClientInf* c = m_ClientMap[i];
            if ((c->bLan != 0) != lan)
                continue;
            ++count;
            if (!oldest || c->tmLastAsk < oldest->tmLastAsk)
                oldest = c;
        }
        if (count < cap)
            return true;
        // Reached only with a limit of 0, where there is nothing to remove.
        if (!oldest)
            return false;
        RemoveClient(oldest);
    }
}

// A LAN request is bound by the overall limit and by the LAN share, and can only displace LAN
// channels. A request from the device displaces the least recently used LAN channel first, even if
// one of its own has been idle longer.
bool CQaxLiveData::MakeChannelRoom(bool lan)
{
    for (;;) {
        unsigned lanCount = 0;
        TSMapNode *oldestLan = nullptr, *oldest = nullptr;
        for (unsigned i = 0; i < m_ChannelMap.Size(); i++) {
            TSMapNode* n = m_ChannelMap[i];
            if (n->bLan) {
                ++lanCount;
                if (!oldestLan || LastUse(n) < LastUse(oldestLan))
                    oldestLan = n;
            }
            if (!oldest || LastUse(n) < LastUse(oldest))
                oldest = n;
        }
        bool full = m_ChannelMap.Size() >= LIVE_CHANNELS_MAX || (lan && lanCount >= LIVE_LAN_CHANNELS_MAX);
        if (!full)
            return true;
        // LAN hosts' channels go first; the device's only for the device.
        TSMapNode* victim = oldestLan ? oldestLan : (lan ? nullptr : oldest);
        if (!victim)
            return false;
        EvictChannel(victim->dwChannelID, LIVE_STATE_IDLE);
    }
}

// Channels with bFlvReady set are spared. Returns the number released; their numbers are then
// waiting in TakeDropped.
int CQaxLiveData::ReleaseIdle()
{
    CQaxAutoLock lk(m_Lock);
    if (!m_bRunning)
        return 0;
    int now = LiveNowSec();
    // Collected first, because EvictChannel changes the map that the loop walks.
    std::vector<uint32_t> idle;
    for (unsigned i = 0; i < m_ChannelMap.Size(); i++) {
        TSMapNode* n = m_ChannelMap[i];
        if (!n->bFlvReady && now - LastUse(n) >= kIdleReleaseSec)
            idle.push_back(n->dwChannelID);
    }
    for (uint32_t ch : idle)
        EvictChannel(ch, LIVE_STATE_IDLE);
    return (int)idle.size();
}

// Hands over the noted channels and empties the list, so each note is delivered once.
std::vector<uint32_t> CQaxLiveData::TakeDropped()
{
    CQaxAutoLock lk(m_Lock);
    std::vector<uint32_t> out;
    out.swap(m_Dropped);
    return out;
}

unsigned CQaxLiveData::ClientCount()
{
    CQaxAutoLock lk(m_Lock);
    return m_ClientMap.Size();
}

unsigned CQaxLiveData::ChannelCount()
{
    CQaxAutoLock lk(m_Lock);
    return m_ChannelMap.Size();
}

// Segments newer than the highest one served to any client: newest 12 and served 9 give 3. A
// client that lags behind does not raise the count.
int CQaxLiveData::GetFreeTSCount(uint32_t channelId)
{
    CQaxAutoLock lk(m_Lock);
    if (!m_bRunning)
        return -1;
    TSMapNode* n = Channel(channelId);
    if (!n)
        return 0;
    // Taking back a failed block's segments can leave the newest number
    // below the highest served one: none are unserved then.
    int64_t d = (int64_t)n->dwNewestID - (int64_t)n->dwMaxServedID;
    return d < 0 ? 0 : (int)d;
}

// An unknown channel counts as level 1, the level without urgency.
int CQaxLiveData::GetLevel(uint32_t channelId)
{
    CQaxAutoLock lk(m_Lock);
    if (!m_bRunning)
        return -1;
    TSMapNode* n = Channel(channelId);
    return n ? n->iLevel : 1;
}

// Gives 0 while the channel still waits for its first segment.
int CQaxLiveData::GetBufTime(uint32_t channelId)
{
    CQaxAutoLock lk(m_Lock);
    if (!m_bRunning)
        return -1;
    TSMapNode* n = Channel(channelId);
    return n ? n->iFirstDelay : -1;
}

// With flag 1, id is a channel and the result is the highest number served from it; otherwise id
// is a client and the result is the highest number it has fetched.
int CQaxLiveData::GetCurrentTSID(uint32_t id, int flag)
{
    CQaxAutoLock lk(m_Lock);
    if (!m_bRunning)
        return -1;
    if (flag == 1) {
        TSMapNode* n = Channel(id);
        return n ? (int)n->dwMaxServedID : -1;
    }
    ClientInf* c = Client(id);
    return c ? (int)c->dwLastServedID : -1;
}

void CQaxLiveData::Stop()
{
    // Cleared before the lock is taken, so that calls still waiting for the lock find it and
    // return. It also keeps the destructor from stopping twice.
    m_bRunning = 0;
    // Lets operations that are already past their running check finish.
    QaxSleep(50);
    CQaxAutoLock lk(m_Lock);
    // Everything is freed directly, since Release refuses to work once m_bRunning is 0. Copies of
    // records that readers still hold keep their blocks alive.
    for (unsigned i = 0; i < m_ClientMap.Size(); i++)
        delete m_ClientMap[i];
    m_ClientMap.Clear();
    for (unsigned i = 0; i < m_ChannelMap.Size(); i++)
        FreeChannel(m_ChannelMap[i]);
    m_ChannelMap.Clear();
}
