/*
 * Downloads one channel's blocks one at a time. DoNewJob takes the head of the job queue, gives it
 * a socket bound to the block's key and connects to its holders; CheckState then watches the
 * attempt, reconnects, and on a timeout queues the block again or gives it up. SetFinishSkt ends a
 * job by moving its connection to the finished queue, where CtrSpeed limits what it sends and
 * GetFreeSocket retires the oldest. Current job, waiting jobs and finished connections have a lock
 * each; where two are held together, m_CurJobLock is taken first.
 */
#include "CQaxOneP2PChannel.h"

#include <cstring>

#include "CQaxCMDSocket.h"
#include "CQaxLiveClientSkt.h"
#include "CQaxLiveData.h"
#include "CQaxLiveJob.h"
#include "CQaxP2PLiveClient.h"
#include "LiveClock.h"
#include "QSASocketTable.h"
#include "QaxLog.h"

using QAX_MAR_CMD_SOCKET::CQaxCMDSocket;

long CQaxOneP2PChannel::m_kLCMsgHdl = 0;
uint16_t CQaxOneP2PChannel::m_wVPort = LIVE_VPORT_FIRST;

namespace {

SimpleMutex g_VPortLock;

CQaxLiveData* Store()
{
    return CQaxP2PLiveClient::m_pTServer;
}

CQaxCMDSocket* CmdSkt()
{
    return CQaxP2PLiveClient::m_pCmdSkt;
}

// The store's level of the channel: 0 urgent, 1 relaxed (and when there is
// no store).
int LevelOf(uint32_t channelId)
{
    CQaxLiveData* s = Store();
    return s ? s->GetLevel(channelId) : 1;
}

} // namespace

SimpleMutex* const CQaxOneP2PChannel::m_pVPortLock = &g_VPortLock;

// The counter is shared by all channel objects, hence a lock outside them. It moves before it is
// returned, so LIVE_VPORT_FIRST itself is handed out only after the range has wrapped.
uint16_t CQaxOneP2PChannel::NextVPort()
{
    CQaxAutoLock lk(*m_pVPortLock);
    if (m_wVPort >= LIVE_VPORT_LAST)
        m_wVPort = LIVE_VPORT_FIRST;
    else
        m_wVPort++;
    return m_wVPort;
}

CQaxOneP2PChannel::CQaxOneP2PChannel(uint32_t channelId)
    : m_dwChannelID(channelId), m_bBusy(0), m_pCurJob(nullptr), m_bUrgent(0), m_iRetryCount(0), m_iGiveUpCount(0),
      m_iCheckCount(0), m_iConnectPasses(0)
{
}

CQaxOneP2PChannel::~CQaxOneP2PChannel()
{
    ClearSocket();
}

// ------------------------------------------------------------------ job queue

void CQaxOneP2PChannel::PushJob(CQaxLiveJob* job)
{
    if (!job)
        return;
    CQaxAutoLock lk(m_JobLock);
    job->tmQueued = LiveNowSec();
    m_JobQueue.Push(job);
}

CQaxLiveJob* CQaxOneP2PChannel::PopJob()
{
    CQaxAutoLock lk(m_JobLock);
    return m_JobQueue.IsEmpty() ? nullptr : m_JobQueue.Pop();
}

void CQaxOneP2PChannel::ResetJob(CQaxLiveJob* job)
{
    if (!job)
        return;
    CQaxAutoLock lk(m_JobLock);
    // At the head, so that a block put back is tried again before the later ones; tmQueued stays
    // as it was.
    m_JobQueue.PushAtHead(job, 0);
}

CQaxLiveJob* CQaxOneP2PChannel::DiscardJob(int keep, int* pRemain)
{
    CQaxAutoLock lk(m_JobLock);
    // CheckState passes its queue count minus 2, which is negative after a failure with nothing
    // waiting; the floor of 1 keeps the newest waiting job in any case.
    int most = keep > 1 ? keep : 1;
    while ((int)m_JobQueue.Size() > most) {
        CQaxLiveJob* old = m_JobQueue.Pop();
        old->ClearIP();
        delete old;
    }
    if (pRemain)
        *pRemain = (int)m_JobQueue.Size();
    return m_JobQueue.IsEmpty() ? nullptr : m_JobQueue.Peek();
}

int CQaxOneP2PChannel::GetJobCount()
{
    CQaxAutoLock lk(m_JobLock);
    return (int)m_JobQueue.Size();
}

// ------------------------------------------------------------------ holders

void CQaxOneP2PChannel::ConnectAll(CQaxLiveJob* job)
{
    CQaxAutoLock lk(m_JobLock);
    m_iConnectPasses++;
    // The count is taken once, because PopIP puts addresses back and the queue may not run empty.
    // With 40 addresses and a limit of 30, the first ten are tried and dropped, the other thirty
    // tried and kept.
    int n = job->GetIPCount();
    for (int i = 0; i < n && job->pSocket; i++) {
        stQaxAddrVp a;
        if (!job->PopIP(&a, LIVE_JOB_KEEP_ADDR))
            break;
        QaxAddr to = QaxAddrOfVp(a);
        if (job->pSocket->Connect(to, LIVE_CONNECT_TIMEOUT) == QSAENOTSOCK)
            break;
    }
}

int CQaxOneP2PChannel::PushAddr(const TreeKey& key, const stQaxAddrVp& addr)
{
    {
        CQaxAutoLock ck(m_CurJobLock);
        // A holder of the block under download is dialled at once, not at the next pass, and also
        // kept for later passes. The result tells only whether it was kept: with 50 held it is 0
        // even if the connect was made.
        if (m_pCurJob && memcmp(m_pCurJob->stMD5.md5, key.md5, 16) == 0) {
            if (m_pCurJob->pSocket) {
                QaxAddr to = QaxAddrOfVp(addr);
                m_pCurJob->pSocket->Connect(to, LIVE_CONNECT_TIMEOUT);
            }
            m_bUrgent = GetJobCount() > 0 && LevelOf(m_dwChannelID) == 0;
            CQaxAutoLock jk(m_JobLock);
            return m_pCurJob->PushIP(addr);
        }
    }
    CQaxAutoLock jk(m_JobLock);
    for (unsigned i = 0; i < m_JobQueue.Size(); i++) {
        CQaxLiveJob* j = m_JobQueue[i];
        if (memcmp(j->stMD5.md5, key.md5, 16) == 0)
            return j->PushIP(addr);
    }
    return 0;
}

// ------------------------------------------------------------------ connections

CQaxLiveClientSkt* CQaxOneP2PChannel::GetFreeSocket()
{
    CQaxAutoLock lk(m_FinishLock);
    int n = (int)m_FinishQueue.Size();
    // Finished connections are retired oldest first, in two steps: at LIVE_FINISHED_KEEP the
    // oldest gets Release, and a later call that finds more than that deletes it. n is the count
    // before the delete, so such a call also releases the next one.
    if (n > LIVE_FINISHED_KEEP)
        delete m_FinishQueue.Pop();
    CQaxLiveClientSkt* skt = new CQaxLiveClientSkt();
    if (n >= LIVE_FINISHED_KEEP && !m_FinishQueue.IsEmpty())
        m_FinishQueue.Peek()->Release();
    skt->Init();
    if (n == 0 && CQaxP2PLiveClient::m_iCliVer.load() < 1)
        skt->FastData(1);
    return skt;
}

void CQaxOneP2PChannel::SetFinishSkt(CQaxLiveClientSkt* skt)
{
    CQaxAutoLock ck(m_CurJobLock);
    // Without skt, the current job's connection is the one that finished. It is detached first,
    // because the job's destructor deletes the socket it still points to.
    if (!skt && m_pCurJob) {
        skt = m_pCurJob->pSocket;
        m_pCurJob->pSocket = nullptr;
    }
    delete m_pCurJob;
    m_pCurJob = nullptr;
    m_bBusy = 0;
    if (!skt)
        return;
    skt->SetGetLevel(1);
    CQaxAutoLock fk(m_FinishLock);
    m_FinishQueue.Push(skt);
}

void CQaxOneP2PChannel::CtrSpeed(int percent, CQaxLiveClientSkt* running)
{
    int s = QSA::QSAGetPeerOpt(102);
    if (s < LIVE_SPEED_FLOOR)
        s = LIVE_SPEED_FLOOR;
    // percent works as a switch, its size does not count. If s is 5000, the running connection may
    // send 5000 and each finished one 500; at 0 they all get LIVE_SPEED_NO_CAP.
    int finished = percent ? s / 10 : LIVE_SPEED_NO_CAP;
    if (running)
        running->SetMaxSendSpeed(percent ? s : LIVE_SPEED_NO_CAP);
    CQaxAutoLock fk(m_FinishLock);
    for (unsigned i = 0; i < m_FinishQueue.Size(); i++)
        m_FinishQueue[i]->SetMaxSendSpeed(finished);
}

void CQaxOneP2PChannel::ClearSocket()
{
    {
        CQaxAutoLock jk(m_JobLock);
        while (!m_JobQueue.IsEmpty())
            delete m_JobQueue.Pop();
    }
    {
        CQaxAutoLock fk(m_FinishLock);
        while (!m_FinishQueue.IsEmpty())
            delete m_FinishQueue.Pop(); // closes its socket
    }
    CQaxAutoLock ck(m_CurJobLock);
    delete m_pCurJob; // with its connection
    m_pCurJob = nullptr;
    m_bBusy = 0;
}

// ------------------------------------------------------------------ scheduling

void CQaxOneP2PChannel::PutBackCurrent()
{
    // Called with m_CurJobLock held. The connection is thrown away but the job keeps its addresses
    // and iFastFirst, so the next attempt starts with a new socket and the same holders.
    if (m_pCurJob) {
        delete m_pCurJob->pSocket;
        m_pCurJob->pSocket = nullptr;
        ResetJob(m_pCurJob);
    }
    m_pCurJob = nullptr;
    m_bBusy = 0;
}

void CQaxOneP2PChannel::DoNewJob()
{
    CQaxAutoLock ck(m_CurJobLock);
    if (m_bBusy)
        return;
    if (m_pCurJob) {
        PutBackCurrent();
        LogPrint("ResetJob(m_pCurJob); \n");
        return;
    }
    CQaxLiveJob* job = PopJob();
    if (!job)
        return;
    m_pCurJob = job;
    CQaxLiveClientSkt* skt = GetFreeSocket();
    if (!skt) {
        ResetJob(job);
        m_pCurJob = nullptr;
        return;
    }
    job->pSocket = skt;
    skt->SetJobInf(job->dwBlockNo, m_kLCMsgHdl);
    // A retry whose first attempt handed the first segment on early cuts it
    // the same way (its records are stored again under the same numbers).
    if (job->iFastFirst > 0)
        skt->FastData(1, job->iFastFirst);

    int port = 0, created = 0;
    for (int i = 0; i < LIVE_CREATE_TRIES && !created; i++) {
        port = NextVPort();
        created = skt->Create((unsigned short)port, QaxNet::QSA_UMTP, 63);
        if (!created)
            LogPrint("FALSE==pSocket->Create(%d,QSA_UMTP)\n", port - 1);
    }
    if (!created) {
        PutBackCurrent();
        LogPrint("BOOL bRet = oNodeJob.pSocket->Create(%d,QSA_UMTP);\n", port);
        return;
    }
    if (skt->Bind2MD5(job->stMD5, m_dwChannelID, job->dwUserCount) != 0) {
        PutBackCurrent();
        LogPrint("int iRet = oNodeJob.pSocket->Bind2MD5(oNodeJob.stMD5);\n");
        return;
    }
    int queued = GetJobCount();
    int level = LevelOf(m_dwChannelID);
    // Urgent takes both, another block waiting and level 0: with two queued and level 0 the socket
    // gets 0, with an empty queue it gets 1 whatever the level.
    m_bUrgent = queued > 0 && level == 0;
    skt->SetGetLevel(m_bUrgent ? 0 : 1);
    job->tmLastConnect = LiveNowSec();
    ConnectAll(job);
    // Set last: each failure above leaves m_bBusy at 0 and the job at the head of the queue, so a
    // later call tries it again.
    m_bBusy = 1;
}

// With unserved at 2 or more the window follows the clock: for 3 it is now % 30, so 10 at second
// 1000 and 29 at second 1019, but not less than LIVE_RECONNECT_SEC. It drops to that minimum
// whenever the clock reaches a multiple of 30, so a pass is not put off for good.
bool CQaxOneP2PChannel::ReconnectDue(int now, int lastConnect, int unserved, int conns)
{
    int window = LIVE_RECONNECT_SEC;
    if (unserved >= 2) {
        window = now % (10 * unserved);
        if (window < LIVE_RECONNECT_SEC)
            window = LIVE_RECONNECT_SEC;
    }
    int since = now - lastConnect;
    // Without a connection, LIVE_RECONNECT_IDLE_SEC is enough, whatever the window says.
    return since >= window || (since >= LIVE_RECONNECT_IDLE_SEC && conns <= 0);
}

void CQaxOneP2PChannel::CheckState()
{
    CQaxAutoLock ck(m_CurJobLock);
    if (!m_pCurJob || !m_bBusy)
        return;
    m_iCheckCount++;
    CQaxLiveJob* job = m_pCurJob;
    CQaxLiveClientSkt* skt = job->pSocket;
    if (!skt) {
        PutBackCurrent();
        LogPrint("pSkt==NULL\n");
        return;
    }
    CQaxLiveData* store = Store();
    int queued = GetJobCount();
    int conns = skt->GetConnCount();
    int unserved = store ? store->GetFreeTSCount(m_dwChannelID) : 0;
    int level = LevelOf(m_dwChannelID);
    int addrs;
    {
        CQaxAutoLock jk(m_JobLock);
        addrs = job->GetIPCount();
    }
    int now = LiveNowSec();

    m_bUrgent = queued > 0 && level == 0;
    if (m_bUrgent && now - job->tmLastAskPort >= LIVE_ASK_PORT_SEC && addrs <= LIVE_ASK_PORT_MAX_ADDR) {
        job->tmLastAskPort = now;
        CQaxCMDSocket* cmd = CmdSkt();
        if (cmd && cmd->GetLiveClient())
            cmd->GetLiveClient()->LAskBdServerVport(m_dwChannelID, job->stMD5);
    }
    skt->SetGetLevel(m_bUrgent ? 0 : 1);

    if (ReconnectDue(now, job->tmLastConnect, unserved, conns)) {
        {
            CQaxAutoLock jk(m_JobLock);
            job->tmQueued = now;
            job->tmLastConnect = now;
        }
        ConnectAll(job);
    }

    CtrSpeed(m_bUrgent ? 50 : 0, skt);

    if (skt->TimeOut(queued) != 1)
        return;
    // Nothing more of this attempt is stored from here on.
    int stored = skt->CancelEvents();
    int failed = skt->IsErrorDownLoad();
    // With up to three blocks waiting the block is tried again; with more, or after a download
    // error, it is skipped.
    bool giveUp = queued > 3 || failed;
    if (!giveUp) {
        // The retry stores the block again: exactly the records this
        // attempt stored are taken back, so that each segment is in the
        // ring once, under the numbers it had.
        if (stored > 0 && store)
            store->PopTSData(m_dwChannelID, stored);
        // A cut once handed on holds for every later attempt, also one
        // after an attempt that handed nothing on.
        if (skt->GetFastFirstPart() > 0)
            job->iFastFirst = skt->GetFastFirstPart();
    }
    // A block given up keeps what it stored: players may have fetched those
    // numbers, and the next block's segments must not take them over.
    delete skt;
    job->pSocket = nullptr;
    CQaxCMDSocket* cmd = CmdSkt();
    if (giveUp) {
        int left = 0;
        // With five queued, keep is 3: the two oldest are deleted and the third gives the next
        // key. With none queued the block's own key is sent. The head still belongs to the queue,
        // so its key is copied.
        CQaxLiveJob* head = DiscardJob(queued - 2, &left);
        TreeKey next = head ? head->stMD5 : job->stMD5;
        if (cmd)
            cmd->LCompleteDLBlock(m_dwChannelID, job->stMD5, 0, 0, &next);
        delete job;
        m_iGiveUpCount++;
    } else {
        TreeKey same = job->stMD5;
        if (cmd)
            cmd->LCompleteDLBlock(m_dwChannelID, job->stMD5, 0, 0, &same);
        // Back in the queue, the job can be deleted by ClearSocket under m_JobLock, so nothing
        // here touches it after this line.
        ResetJob(job);
        m_iRetryCount++;
    }
    DispInfo(52, 0, "EC=%02d/%02d", m_iRetryCount.load(), m_iGiveUpCount.load());
    m_pCurJob = nullptr;
    m_bBusy = 0;
}

// ------------------------------------------------------------------ for tests

int CQaxOneP2PChannel::GetCurrentKey(TreeKey* out)
{
    CQaxAutoLock ck(m_CurJobLock);
    if (!m_pCurJob)
        return 0;
    if (out)
        *out = m_pCurJob->stMD5;
    return 1;
}

int CQaxOneP2PChannel::IsCurrentSender(const CQaxLivePostQueue* q)
{
    CQaxAutoLock ck(m_CurJobLock);
    CQaxLiveClientSkt* skt = CurrentSocket();
    // q is compared by address and not dereferenced, so it may belong to a connection that is
    // already gone.
    return q && skt && skt->GetPostQueue().get() == q;
}

int CQaxOneP2PChannel::IsBusy()
{
    CQaxAutoLock ck(m_CurJobLock);
    return m_bBusy;
}

int CQaxOneP2PChannel::GetFinishedCount()
{
    CQaxAutoLock fk(m_FinishLock);
    return (int)m_FinishQueue.Size();
}

CQaxLiveClientSkt* CQaxOneP2PChannel::GetFinished(int i)
{
    // The connection still belongs to the queue: once the lock is released GetFreeSocket may
    // delete it, so the pointer must not be kept.
    CQaxAutoLock fk(m_FinishLock);
    return i >= 0 && i < (int)m_FinishQueue.Size() ? m_FinishQueue[(unsigned)i] : nullptr;
}

int CQaxOneP2PChannel::GetJobAddrCount(const TreeKey& key)
{
    CQaxAutoLock ck(m_CurJobLock);
    CQaxAutoLock jk(m_JobLock);
    if (m_pCurJob && memcmp(m_pCurJob->stMD5.md5, key.md5, 16) == 0)
        return m_pCurJob->GetIPCount();
    for (unsigned i = 0; i < m_JobQueue.Size(); i++)
        if (memcmp(m_JobQueue[i]->stMD5.md5, key.md5, 16) == 0)
            return m_JobQueue[i]->GetIPCount();
    // -1 means no job has the key; a job without addresses gives 0.
    return -1;
}

// Takes no lock itself: the caller holds m_CurJobLock, as IsCurrentSender does.
CQaxLiveClientSkt* CQaxOneP2PChannel::CurrentSocket()
{
    return m_pCurJob ? m_pCurJob->pSocket : nullptr;
}
