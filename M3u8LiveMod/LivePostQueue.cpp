/*
 * Delivers a block's start, segments and completion to a receiver in order, one message at a time.
 * A Post call allocates a record and Add queues it; SendNextLocked links the front record to the
 * queue and posts it. LiveFreeMsg frees a handled record and lets OnHandled post the next. Where
 * both locks are needed, m_StoreLock is taken before m_Lock.
 */
#include "LivePostQueue.h"

#include "CQMsg.h"

namespace {

// The records as allocated: the part the receiver reads comes first, then
// the link that lets the next event go once this one is freed. The link is
// set only while a record is on its way, so a queue and its waiting records
// never hold each other.
struct stLiveStartMsg : stLiveStartRec {
    std::shared_ptr<CQaxLivePostQueue> pPostQ;
};
struct stLiveTSMsg : TSDataInf {
    std::shared_ptr<CQaxLivePostQueue> pPostQ;
};
struct stLiveDoneMsg : TreeKey {
    std::shared_ptr<CQaxLivePostQueue> pPostQ;
};

// The message carries a pointer to the record's base part, so the cast goes to that type first and
// then to the allocated one. Null for an unknown message or a null record.
std::shared_ptr<CQaxLivePostQueue>* LinkOf(unsigned msg, long wParam, long lParam)
{
    switch (msg) {
    case LIVE_MSG_BLOCK_START:
        return wParam ? &static_cast<stLiveStartMsg*>(reinterpret_cast<stLiveStartRec*>(wParam))->pPostQ : nullptr;
    case LIVE_MSG_TSDATA:
        return lParam ? &static_cast<stLiveTSMsg*>(reinterpret_cast<TSDataInf*>(lParam))->pPostQ : nullptr;
    case LIVE_MSG_BLOCK_DONE:
        return lParam ? &static_cast<stLiveDoneMsg*>(reinterpret_cast<TreeKey*>(lParam))->pPostQ : nullptr;
    default:
        return nullptr;
    }
}

void DeleteRecord(unsigned msg, long wParam, long lParam)
{
    switch (msg) {
    case LIVE_MSG_BLOCK_START:
        delete static_cast<stLiveStartMsg*>(reinterpret_cast<stLiveStartRec*>(wParam));
        break;
    case LIVE_MSG_TSDATA:
        delete static_cast<stLiveTSMsg*>(reinterpret_cast<TSDataInf*>(lParam));
        break;
    case LIVE_MSG_BLOCK_DONE:
        delete static_cast<stLiveDoneMsg*>(reinterpret_cast<TreeKey*>(lParam));
        break;
    default:
        break;
    }
}

} // namespace

void LiveFreeMsg(unsigned msg, long wParam, long lParam)
{
    std::shared_ptr<CQaxLivePostQueue>* link = LinkOf(msg, wParam, lParam);
    if (!link)
        return;
    // Moved out before the record is deleted: the link may be the last owner of the queue, which
    // must outlive OnHandled.
    std::shared_ptr<CQaxLivePostQueue> q = std::move(*link);
    DeleteRecord(msg, wParam, lParam);
    if (q)
        q->OnHandled();
}

int LiveStoreTSMsg(long lParam, const std::function<int(const TSDataInf&)>& push)
{
    const TSDataInf* seg = reinterpret_cast<const TSDataInf*>(lParam);
    if (!seg)
        return -1;
    // A copy, not a move: LiveFreeMsg still needs the link to send the next record.
    std::shared_ptr<CQaxLivePostQueue> q = static_cast<const stLiveTSMsg*>(seg)->pPostQ;
    return q ? q->Store(*seg, push) : push(*seg);
}

int LiveMsgLive(unsigned msg, long wParam, long lParam)
{
    std::shared_ptr<CQaxLivePostQueue>* link = LinkOf(msg, wParam, lParam);
    return link && *link && (*link)->IsCancelled() ? 0 : 1;
}

const CQaxLivePostQueue* LiveMsgSender(unsigned msg, long wParam, long lParam)
{
    std::shared_ptr<CQaxLivePostQueue>* link = LinkOf(msg, wParam, lParam);
    return link ? link->get() : nullptr;
}

bool CQaxLivePostQueue::IsCancelled()
{
    std::lock_guard<std::mutex> lk(m_Lock);
    return m_bCancelled;
}

bool CQaxLivePostQueue::HasLost()
{
    std::lock_guard<std::mutex> lk(m_Lock);
    return m_bLost;
}

std::shared_ptr<CQaxLivePostQueue> CQaxLivePostQueue::New(long target)
{
    // Records for a receiver that is gone are freed by the message loop.
    static std::once_flag once;
    std::call_once(once, [] {
        QaxNet::CQMsg::SetDropHandler(LIVE_MSG_TSDATA, LiveFreeMsg);
        QaxNet::CQMsg::SetDropHandler(LIVE_MSG_BLOCK_DONE, LiveFreeMsg);
        QaxNet::CQMsg::SetDropHandler(LIVE_MSG_BLOCK_START, LiveFreeMsg);
    });
    // SendNextLocked calls shared_from_this, so a queue must be owned by a shared_ptr.
    return std::shared_ptr<CQaxLivePostQueue>(new CQaxLivePostQueue(target));
}

CQaxLivePostQueue::CQaxLivePostQueue(long target)
    : m_bCancelled(false), m_bLost(false), m_nStored(0), m_hTarget(target), m_bInFlight(false)
{
}

int CQaxLivePostQueue::Cancel()
{
    // Waits for a running Store, so once Cancel has returned nothing more is pushed and the count
    // is final. push must not call Cancel, which would wait for itself.
    std::lock_guard<std::mutex> sl(m_StoreLock);
    std::deque<stItem> drop;
    {
        std::lock_guard<std::mutex> lk(m_Lock);
        m_bCancelled = true;
        drop.swap(m_Wait);
    }
    // Freed outside m_Lock. A record already posted stays with the receiver, which can ask
    // LiveMsgLive about it.
    for (const stItem& i : drop)
        DeleteRecord(i.nMsg, i.wParam, i.lParam);
    return m_nStored;
}

int CQaxLivePostQueue::Store(const TSDataInf& seg, const std::function<int(const TSDataInf&)>& push)
{
    std::lock_guard<std::mutex> sl(m_StoreLock);
    // Read without m_Lock, because Cancel sets the flag while it also holds m_StoreLock.
    if (m_bCancelled)
        return -3;
    int r = push(seg);
    if (r == 0)
        m_nStored++;
    return r;
}

CQaxLivePostQueue::~CQaxLivePostQueue()
{
    // Waiting records have no link yet, and a posted one would have kept the queue alive, so none
    // is in flight here.
    for (const stItem& i : m_Wait)
        DeleteRecord(i.nMsg, i.wParam, i.lParam);
}

void CQaxLivePostQueue::PostStart(const TreeKey& key, uint32_t channelId, uint16_t vport)
{
    stLiveStartMsg* m = new stLiveStartMsg();
    m->key = key;
    m->dwChannelID = channelId;
    m->wVPort = vport;
    // The cast to the base precedes the one to long, matching the way LinkOf and DeleteRecord cast
    // back.
    Add({LIVE_MSG_BLOCK_START, (long)static_cast<stLiveStartRec*>(m), 0});
}

void CQaxLivePostQueue::PostTSData(const TSDataInf& seg)
{
    stLiveTSMsg* m = new stLiveTSMsg();
    // Assigns the TSDataInf part alone; pPostQ stays empty until the record is sent.
    static_cast<TSDataInf&>(*m) = seg;
    Add({LIVE_MSG_TSDATA, 0, (long)static_cast<TSDataInf*>(m)});
}

void CQaxLivePostQueue::PostBlockDone(uint32_t channelId, const TreeKey& key)
{
    stLiveDoneMsg* m = new stLiveDoneMsg();
    static_cast<TreeKey&>(*m) = key;
    Add({LIVE_MSG_BLOCK_DONE, (long)channelId, (long)static_cast<TreeKey*>(m)});
}

size_t CQaxLivePostQueue::Outstanding()
{
    std::lock_guard<std::mutex> lk(m_Lock);
    return m_Wait.size() + (m_bInFlight ? 1 : 0);
}

void CQaxLivePostQueue::Add(const stItem& item)
{
    std::lock_guard<std::mutex> lk(m_Lock);
    // Add owns the record from here on, so a refused one is freed at once.
    if (m_bCancelled || m_bLost) {
        DeleteRecord(item.nMsg, item.wParam, item.lParam);
        return;
    }
    m_Wait.push_back(item);
    SendNextLocked();
}

void CQaxLivePostQueue::OnHandled()
{
    std::lock_guard<std::mutex> lk(m_Lock);
    m_bInFlight = false;
    SendNextLocked();
}

void CQaxLivePostQueue::SendNextLocked()
{
    // A successful post ends the loop; it goes round again after a record that could not be
    // delivered.
    while (!m_bInFlight && !m_Wait.empty()) {
        stItem i = m_Wait.front();
        m_Wait.pop_front();
        // Link and flag are set before the post, because the receiver may free the record at once;
        // its OnHandled then waits for m_Lock.
        std::shared_ptr<CQaxLivePostQueue>* link = LinkOf(i.nMsg, i.wParam, i.lParam);
        *link = shared_from_this();
        m_bInFlight = true;
        if (m_hTarget != 0 && QaxNet::CQMsg::PostUgtMsg(m_hTarget, i.nMsg, i.wParam, i.lParam) == 0)
            return;
        // Nobody can take it: the record is freed here.
        link->reset();
        DeleteRecord(i.nMsg, i.wParam, i.lParam);
        m_bInFlight = false;
        // A lost start record, or a queue without a target, does not set m_bLost. If a segment
        // fails with two records waiting, all three are freed and Add refuses later ones.
        if (m_hTarget != 0 && i.nMsg != LIVE_MSG_BLOCK_START) {
            // A segment or the completion is lost: what follows would make
            // a block with a hole look whole. The rest goes too.
            m_bLost = true;
            for (const stItem& w : m_Wait)
                DeleteRecord(w.nMsg, w.wParam, w.lParam);
            m_Wait.clear();
        }
    }
}
