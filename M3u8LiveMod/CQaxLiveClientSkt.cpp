/*
 * Joins a piece-exchange socket to the block receiver and the event queue. Each receive event runs
 * m_Recv over the socket's buffer under m_Lock and posts what comes out through m_pPostQ. An error
 * code, a failed MD5 or an event that could not be posted leads to Fail, whose flag the owner sees
 * through IsErrorDownLoad and TimeOut. SetJobInf should come before the first event, which
 * otherwise creates a queue with handle 0.
 */
#include "CQaxLiveClientSkt.h"

#include <cstdint>
#include <cstring>

#include "CUMTP.h"
#include "LiveClock.h"
#include "QSA.h"
#include "QSASocketTable.h"
#include "QaxHeader.h"
#include "QaxLog.h"

namespace {

const int kBlockTimeOutSec = 45;
const int kOptConnCount = 13;

// The piece-exchange socket's own buffer, read under its lock so that the
// complete-byte count and the bytes agree.
class CSktBlockSrc : public CQaxBlockSrc {
public:
    explicit CSktBlockSrc(long id) : m_lId(id) {}
    bool View(const ViewFn& fn) override
    {
        if (m_lId < 0)
            return false;
        // The socket is looked up by number on each call and no pointer is kept, so one that has
        // gone or closed simply yields false.
        QaxNet::CQSAPin pin = QaxNet::QSAPinSocket(m_lId, QaxNet::QSA_UMTP);
        QaxNet::CUMTP* u = dynamic_cast<QaxNet::CUMTP*>(pin.get());
        if (!u || u->IsClose())
            return false;
        QaxNet::BufBlock& b = u->GetBufBlock();
        b.Lock();
        int len = 0;
        const unsigned char* p = b.GetBuf(&len);
        int ok = b.GetOKBufLen();
        // Runs with the buffer locked: p is good only until fn returns.
        fn(p, len, ok);
        b.Unlock();
        return true;
    }
    // The finished connection stays to serve the block to other peers: from
    // the receiver's buffer, so that the block is held once.
    void Keep(const std::shared_ptr<unsigned char>& bytes, int64_t len) override
    {
        // A refusal by ShareBuf is only logged: the block is complete either way and just takes up
        // memory twice.
        QaxNet::CQSAPin pin = QaxNet::QSAPinSocket(m_lId, QaxNet::QSA_UMTP);
        QaxNet::CUMTP* u = dynamic_cast<QaxNet::CUMTP*>(pin.get());
        if (u && len <= INT32_MAX && !u->GetBufBlock().ShareBuf(bytes, (int)len))
            LogPrint("block of %d bytes kept twice: the socket's buffer differs\n", (int)len);
    }

private:
    long m_lId;
};

} // namespace

CQaxLiveClientSkt::CQaxLiveClientSkt() : m_dwChannelID(0), m_dwBlockNo(0), m_lMsgHdl(0)
{
    memset(&m_Key, 0, sizeof(m_Key));
    Init();
}

CQaxLiveClientSkt::~CQaxLiveClientSkt()
{
    // No receive event may run on a half-destroyed object.
    UnRegMsgMap();
    CancelEvents();
    CQaxAutoLock lk(m_Lock);
    m_Recv.Init();
    m_pPostQ.reset();
}

// Resets the progress only. Key, channel, block number and queue stay, and the start will be
// reported again.
void CQaxLiveClientSkt::Init()
{
    CQaxAutoLock lk(m_Lock);
    m_tmBegin = 0;
    m_iStartFlag = -1;
    m_bSktClosed = 0;
    m_bDownLoadError = 0;
    m_Recv.Init();
}

void CQaxLiveClientSkt::SetJobInf(uint32_t blockNo, long msgHandle)
{
    CQaxAutoLock lk(m_Lock);
    m_dwBlockNo = blockNo;
    // The same handle keeps the same queue, so events still outstanding there go on being counted
    // and can be cancelled.
    if (!m_pPostQ || m_lMsgHdl != msgHandle)
        m_pPostQ = CQaxLivePostQueue::New(msgHandle);
    m_lMsgHdl = msgHandle;
}

// Key, channel and start time are stored even when there is no socket and -1 is returned, so
// TimeOut counts from here in that case too.
int CQaxLiveClientSkt::Bind2MD5(const TreeKey& key, uint32_t channelId, unsigned bindValue)
{
    CQaxAutoLock lk(m_Lock);
    m_Key = key;
    m_dwChannelID = channelId;
    m_tmBegin = LiveNowSec();
    if (GetSocketId() == -1)
        return -1;
    // BindMD5 takes a non-const pointer, so it gets a local copy.
    TreeKey k = key;
    return BindMD5(reinterpret_cast<char*>(k.md5), bindValue);
}

// Release takes m_Lock again while the caller holds it, so the lock must be one that a thread can
// take twice. The error flag stays set until Init.
void CQaxLiveClientSkt::Fail()
{
    m_bSktClosed = 1;
    m_bDownLoadError = 1;
    Release();
}

void CQaxLiveClientSkt::OnReceive(int code)
{
    CQaxAutoLock lk(m_Lock);
    if (m_bSktClosed || LostEvent())
        return;
    if (code == 255) {
        m_tmBegin = LiveNowSec();
        Fail();
        LogPrint("error--->nErrorCode==0xFF\n");
        return;
    }
    // Everything of this block has been said.
    if (m_Recv.IsComplete())
        return;
    if (!m_pPostQ)
        m_pPostQ = CQaxLivePostQueue::New(0);
    // Reported once per Init, and ahead of the segment records of the same event.
    if (code == 1 && m_iStartFlag == -1) {
        m_pPostQ->PostStart(m_Key, m_dwChannelID, GetLocalPort());
        m_iStartFlag = 0;
    }
    stLiveRecvOut out;
    CSktBlockSrc src(GetSocketId());
    m_Recv.Receive(src, m_dwChannelID, out);
    // Posted before a failure is acted on: the segments ahead of a bad one are still delivered.
    // They also precede the block's completion message.
    for (const TSDataInf& s : out.segs)
        m_pPostQ->PostTSData(s);
    if (out.bFailed) {
        Fail();
        return;
    }
    if (out.bComplete)
        m_pPostQ->PostBlockDone(m_dwChannelID, m_Key);
}

// Marks the socket closed but not the download failed: later events are ignored, and TimeOut gives
// the block up only by its time limit.
void CQaxLiveClientSkt::OnClose(int err)
{
    CQaxAutoLock lk(m_Lock);
    m_bSktClosed = 1;
}

void CQaxLiveClientSkt::Release()
{
    CQaxAutoLock lk(m_Lock);
    m_bSktClosed = 1;
    Close();
}

int CQaxLiveClientSkt::GetConnCount()
{
    long id = GetSocketId();
    return id == -1 ? 0 : QSA::QSAGetSocketOpt(id, kOptConnCount);
}

// True for a failure of whatever cause, not only a lost event. Testing the flag first keeps Fail
// from running again on each call.
bool CQaxLiveClientSkt::LostEvent()
{
    if (!m_bDownLoadError && m_pPostQ && m_pPostQ->HasLost()) {
        LogPrint("an event of block %08x could not be posted\n", QaxGetU32(m_Key.md5));
        Fail();
    }
    return m_bDownLoadError != 0;
}

int CQaxLiveClientSkt::IsErrorDownLoad()
{
    CQaxAutoLock lk(m_Lock);
    LostEvent();
    return m_bDownLoadError;
}

int CQaxLiveClientSkt::TimeOut(int queuedJobs)
{
    CQaxAutoLock lk(m_Lock);
    int now = LiveNowSec();
    // Without a start time the clock starts now, and this call does not give the block up.
    if (m_tmBegin == 0) {
        LogPrint("TimeOut m_tmBegin==0\n");
        m_tmBegin = now;
        return 0;
    }
    if (LostEvent()) {
        LogPrint("TimeOut m_bDownLoadError==TRUE\n");
        return 1;
    }
    // A slow block is left alone while nothing else waits. With a start at 100 and a job queued,
    // it goes on at 144 and is given up at 145.
    if (queuedJobs >= 1 && now - m_tmBegin >= kBlockTimeOutSec) {
        m_bSktClosed = 1;
        LogPrint("TOut CHL=%08x MD=%08x LN=%08d/%08d TM=%02d CC=%02d TS=%d\n", m_dwChannelID,
                 QaxGetU32(m_Key.md5), (int)m_Recv.GetAvail(), m_Recv.GetBlockLen(), now - m_tmBegin,
                 GetConnCount(), m_Recv.GetPostTSCount());
        Release();
        // The error flag is not set here, so the next call allows another 45 seconds before it
        // says 1 again.
        m_tmBegin = now;
        return 1;
    }
    return 0;
}

void CQaxLiveClientSkt::FastData(int flag, int firstPart)
{
    CQaxAutoLock lk(m_Lock);
    m_Recv.FastData(flag, firstPart);
}

int CQaxLiveClientSkt::IsFastData()
{
    CQaxAutoLock lk(m_Lock);
    return m_Recv.IsFastData();
}

int CQaxLiveClientSkt::GetFastFirstPart()
{
    CQaxAutoLock lk(m_Lock);
    return m_Recv.GetFastFirstPart();
}

int CQaxLiveClientSkt::ParsePktHdr(const unsigned char* hdr, int len)
{
    CQaxAutoLock lk(m_Lock);
    return m_Recv.ParsePktHdr(hdr, len);
}

int CQaxLiveClientSkt::GetPostTSCount()
{
    CQaxAutoLock lk(m_Lock);
    return m_Recv.GetPostTSCount();
}

int CQaxLiveClientSkt::GetBlockLen()
{
    CQaxAutoLock lk(m_Lock);
    return m_Recv.GetBlockLen();
}

// The queue is copied under the lock and asked outside it; the copied pointer keeps it alive even
// if SetJobInf replaces it meanwhile.
size_t CQaxLiveClientSkt::GetPendingMsgs()
{
    std::shared_ptr<CQaxLivePostQueue> q;
    {
        CQaxAutoLock lk(m_Lock);
        q = m_pPostQ;
    }
    return q ? q->Outstanding() : 0;
}

std::shared_ptr<CQaxLivePostQueue> CQaxLiveClientSkt::GetPostQueue()
{
    CQaxAutoLock lk(m_Lock);
    return m_pPostQ;
}

// Cancel runs without m_Lock unless the caller holds it, so another thread can still enter this
// object meanwhile.
int CQaxLiveClientSkt::CancelEvents()
{
    std::shared_ptr<CQaxLivePostQueue> q;
    {
        CQaxAutoLock lk(m_Lock);
        q = m_pPostQ;
    }
    return q ? q->Cancel() : 0;
}
