// The store's side of the FLV streams: the next segment of a stream, its
// conversion and the pacing check. The converters belong to the streams
// and are used outside the store's lock; the segment copies keep their
// bytes alive through their block buffer.
#include "CQaxLiveData.h"

#include "CQaxTStoFLV.h"
#include "LiveClock.h"
#include "LiveFlvJob.h"

uint32_t CQaxLiveData::GetOldestTSID(uint32_t channelId)
{
    CQaxAutoLock lk(m_Lock);
    if (!m_bRunning)
        return 0;
    TSMapNode* n = Channel(channelId);
    if (!n || n->tsQueue.IsEmpty())
        return 0;
    return n->tsQueue[0]->id;
}

int CQaxLiveData::NextTSData(uint32_t clientId, uint32_t channelId, CQaxTStoFLV* stream)
{
    uint32_t next;
    {
        CQaxAutoLock lk(m_Lock);
        if (!m_bRunning)
            return -1;
        TSMapNode* n = Channel(channelId);
        ClientInf* c = Client(clientId);
        if (!n || !c || n->tsQueue.IsEmpty())
            return -1;
        next = c->dwLastServedID + 1;
        uint32_t oldest = n->tsQueue[0]->id;
        // The ring has moved past the client (it came late or fell
        // behind): it goes on at the oldest segment held, or it would wait
        // for a number that never comes. (A channel made anew has reset its
        // clients' numbers; segments taken back after a failed block come
        // again under the same numbers, so a client beyond the newest
        // waits.)
        if (next < oldest) {
            c->dwLastServedID = oldest - 1;
            next = oldest;
        }
    }
    TSDataInf copy;
    if (GetTSData(clientId, channelId, next, nullptr, nullptr, &copy) != 0)
        return -1;
    copy.id = channelId;
    return PushFlvStream(copy, stream);
}

int CQaxLiveData::PushFlvStream(const TSDataInf& seg, CQaxTStoFLV* stream)
{
    {
        CQaxAutoLock lk(m_Lock);
        if (!m_bRunning || !stream || !Channel(seg.id))
            return -1;
    }
    bool wasReady = stream->IsHeadOK();
    int r = stream->AddTSData(seg.data, (int)seg.length, wasReady ? 0 : 1);
    if (r != 0 || wasReady)
        return r;
    bool ready = stream->IsHeadOK();
    {
        CQaxAutoLock lk(m_Lock);
        if (!m_bRunning)
            return -1;
        TSMapNode* n = Channel(seg.id);
        if (n && ready)
            n->bFlvReady = 1;
        // A channel whose segments give no FLV header goes; a new playlist
        // request makes it afresh.
        if (n && !ready && !n->bFlvReady)
            DropChannel(seg.id);
    }
    if (!ready)
        return -1;
    // Converts the segment once more from its start, now in the body pass.
    return stream->AddTSData(seg.data, (int)seg.length, 1);
}

int CQaxLiveData::GetTS2FlvStream(uint32_t channelId, CQaxTStoFLV* stream, unsigned char* buf, int* pLen)
{
    {
        CQaxAutoLock lk(m_Lock);
        if (!m_bRunning || !Channel(channelId) || !stream || !buf) {
            *pLen = 0;
            return -1;
        }
    }
    int n = stream->Read(buf, *pLen);
    *pLen = n > 0 ? n : 0;
    return 0;
}

bool CQaxLiveData::SendTooFast(uint32_t clientId)
{
    CQaxAutoLock lk(m_Lock);
    if (!m_bRunning)
        return false;
    ClientInf* c = Client(clientId);
    return c && c->tmMedia > LiveNowSec() + LIVE_FLV_AHEAD_SEC;
}
