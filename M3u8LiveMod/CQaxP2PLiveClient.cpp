// The live client's scheduling side: start and stop, the messages of the
// tracker client and of the data connections, the timer pass over the
// channels. The command side is in CQaxP2PLiveCmd.cpp.
#include "CQaxP2PLiveClient.h"

#include <cstring>

#include "CQaxCMDSocket.h"
#include "CQaxLiveData.h"
#include "CQaxLiveJob.h"
#include "CQaxOneP2PChannel.h"
#include "LiveClock.h"
#include "LivePostQueue.h"
#include "LiveTrackerMsgs.h"
#include "QaxLog.h"

using QAX_MAR_CMD_SOCKET::CQaxCMDSocket;
using QAX_MAR_CMD_SOCKET::CQaxLiveCmdClient;

CQaxLiveData* CQaxP2PLiveClient::m_pTServer = nullptr;
CQaxCMDSocket* CQaxP2PLiveClient::m_pCmdSkt = nullptr;
std::atomic<int> CQaxP2PLiveClient::m_iCliVer{-1};

CQaxP2PLiveClient::CQaxP2PLiveClient(QAX_MAR_CMD_SOCKET::PFN_MAKE_LIVE_CLIENT makeTracker)
    : m_bRunning(0), m_bTimerFree(1), m_tmLastCheck(0), m_bReportDelay(1), m_bHasCall(0), m_bOwnStatics(false)
{
    memset(&m_Call, 0, sizeof(m_Call));
    LiveRegisterTrackerMsgDrop();
    if (!m_pTServer) {
        m_pTServer = new CQaxLiveData();
        m_pCmdSkt = new CQaxCMDSocket(makeTracker);
        m_bOwnStatics = true;
    }
    CQaxOneP2PChannel::m_kLCMsgHdl = GetMsgHandle();
}

CQaxP2PLiveClient::~CQaxP2PLiveClient()
{
    Stop();
    // From here on messages for this client reach nobody; the message loop
    // frees their records.
    UnRegMsgMap();
    FreeInbox();
    Stop();
    if (CQaxOneP2PChannel::m_kLCMsgHdl == GetMsgHandle())
        CQaxOneP2PChannel::m_kLCMsgHdl = 0;
    if (m_bOwnStatics) {
        // The tracker client goes first: it may still post to the scheduler.
        delete m_pCmdSkt;
        m_pCmdSkt = nullptr;
        delete m_pTServer;
        m_pTServer = nullptr;
    }
}

CQaxLiveCmdClient* CQaxP2PLiveClient::Tracker()
{
    return m_pCmdSkt ? m_pCmdSkt->GetLiveClient() : nullptr;
}

// ------------------------------------------------------------------ start, stop

int CQaxP2PLiveClient::StartUp(const char* host, unsigned port)
{
    if (m_bRunning.load())
        return 1;
    if (m_pCmdSkt) {
        m_pCmdSkt->Create();
        m_pCmdSkt->LSetChannelInfo(host, port);
    }
    m_bRunning = 1;
    SetTimer(LIVE_TIMER_SCHEDULE, LIVE_TIMER_PERIOD_MS);
    return 0;
}

void CQaxP2PLiveClient::Stop()
{
    KillTimer(LIVE_TIMER_SCHEDULE);
    m_bRunning = 0;
    CQaxAutoLock lk(m_ChannelLock);
    for (unsigned i = 0; i < m_ChannelMap.Size(); i++) {
        m_ChannelMap[i]->ClearSocket();
        delete m_ChannelMap[i];
    }
    m_ChannelMap.Clear();
}

// ------------------------------------------------------------------ channels

CQaxOneP2PChannel* CQaxP2PLiveClient::AddOneChannel(uint32_t channelId)
{
    CQaxAutoLock lk(m_ChannelLock);
    if (m_ChannelMap.Has(channelId))
        return m_ChannelMap.Get(channelId);
    CQaxOneP2PChannel* ch = new CQaxOneP2PChannel(channelId);
    m_ChannelMap.Set(channelId, ch);
    return ch;
}

int CQaxP2PLiveClient::DelChannelJob(uint32_t channelId)
{
    int had = 0;
    {
        CQaxAutoLock lk(m_ChannelLock);
        if (m_ChannelMap.Has(channelId)) {
            CQaxOneP2PChannel* ch = m_ChannelMap.Pop(channelId);
            ch->ClearSocket();
            delete ch;
            had = 1;
        }
    }
    if (m_pCmdSkt)
        m_pCmdSkt->LPoPLiveChannel(channelId);
    return had;
}

void CQaxP2PLiveClient::EndDroppedChannels()
{
    if (!m_pTServer)
        return;
    for (uint32_t ch : m_pTServer->TakeDropped())
        DelChannelJob(ch);
}

int CQaxP2PLiveClient::GetChannelCount()
{
    CQaxAutoLock lk(m_ChannelLock);
    DrainInbox();
    return (int)m_ChannelMap.Size();
}

int CQaxP2PLiveClient::LivePushTSData(const TSDataInf& seg)
{
    int r = m_pTServer ? m_pTServer->PushTSData(seg) : -1;
    if (r == -2)
        DelChannelJob(seg.id);
    return r;
}

// ------------------------------------------------------------------ new blocks

void CQaxP2PLiveClient::OnNewBlock(stLiveNewBlockMsg* rec)
{
    CQaxLiveJob* job = new CQaxLiveJob();
    job->dwChannelID = rec->dwChannel;
    job->stMD5 = rec->md5;
    job->dwUserCount = rec->dwUsers;
    job->dwBlockNo = rec->dwNumber;
    if (rec->pFirstHolder)
        job->PushIP(*rec->pFirstHolder);
    std::lock_guard<std::mutex> lk(m_InboxLock);
    m_Inbox.push_back(job);
}

void CQaxP2PLiveClient::DrainInbox()
{
    std::vector<CQaxLiveJob*> jobs;
    {
        std::lock_guard<std::mutex> lk(m_InboxLock);
        jobs.swap(m_Inbox);
    }
    for (CQaxLiveJob* job : jobs) {
        // A block of a channel nobody plays any more (it was released while
        // the block was on its way) starts no download.
        if (!m_bRunning.load() || !m_pTServer || m_pTServer->GetBufTime(job->dwChannelID) < 0) {
            delete job;
            continue;
        }
        AddOneChannel(job->dwChannelID)->PushJob(job);
    }
}

void CQaxP2PLiveClient::FreeInbox()
{
    std::lock_guard<std::mutex> lk(m_InboxLock);
    for (CQaxLiveJob* job : m_Inbox)
        delete job;
    m_Inbox.clear();
}

// ------------------------------------------------------------------ messages

void CQaxP2PLiveClient::OnBlockAddr(const stChannelBlockAddr& rec)
{
    CQaxAutoLock lk(m_ChannelLock);
    DrainInbox();
    if (!m_ChannelMap.Has(rec.dwChannel))
        return;
    m_ChannelMap.Get(rec.dwChannel)->PushAddr(rec.md5, QaxMakeAddrVp(rec.addr, rec.dwPort));
}

CQaxOneP2PChannel* CQaxP2PLiveClient::SenderChannel(uint32_t channelId, unsigned msg, long wParam, long lParam)
{
    // Time-outs give connections up under this lock: decided here, the
    // answer holds while the caller keeps it.
    if (!m_bRunning.load() || !m_ChannelMap.Has(channelId) || !LiveMsgLive(msg, wParam, lParam))
        return nullptr;
    CQaxOneP2PChannel* ch = m_ChannelMap.Get(channelId);
    return ch->IsCurrentSender(LiveMsgSender(msg, wParam, lParam)) ? ch : nullptr;
}

void CQaxP2PLiveClient::OnBlockDone(uint32_t channelId, long wParam, long lParam)
{
    CQaxAutoLock lk(m_ChannelLock);
    DrainInbox();
    // A completion from a connection given up meanwhile must not finish the
    // block's retry, which runs under the same key.
    CQaxOneP2PChannel* ch = SenderChannel(channelId, LIVE_MSG_BLOCK_DONE, wParam, lParam);
    const TreeKey& key = *reinterpret_cast<const TreeKey*>(lParam);
    TreeKey cur;
    if (!ch || !ch->GetCurrentKey(&cur) || memcmp(cur.md5, key.md5, 16) != 0)
        return;
    if (m_pCmdSkt)
        m_pCmdSkt->LCompleteDLBlock(channelId, key, 0, 1, nullptr);
    ch->SetFinishSkt(nullptr);
}

void CQaxP2PLiveClient::OnBlockStart(long wParam)
{
    const stLiveStartRec* r = reinterpret_cast<const stLiveStartRec*>(wParam);
    if (!r || !m_pCmdSkt)
        return;
    CQaxAutoLock lk(m_ChannelLock);
    // After a time-out closed the block's port the tracker must not be told
    // that this device serves it.
    if (!SenderChannel(r->dwChannelID, LIVE_MSG_BLOCK_START, wParam, 0))
        return;
    m_pCmdSkt->LStartDLBlock(r->dwChannelID, r->key, r->wVPort);
}

void CQaxP2PLiveClient::OnTSData(long lParam)
{
    const TSDataInf* seg = reinterpret_cast<const TSDataInf*>(lParam);
    if (!seg || seg->length == 0 || !m_pTServer)
        return;
    // Stored unless its connection was given up meanwhile; the channel is
    // ended outside that guard (ending it cancels connections).
    int r = LiveStoreTSMsg(lParam, [this](const TSDataInf& s) { return m_pTServer->PushTSData(s); });
    if (r == -2)
        DelChannelJob(seg->id);
}

void CQaxP2PLiveClient::OnMessage(unsigned msg, long wParam, long lParam)
{
    switch (msg) {
    case QAX_MSG_LIVE_NEW_BLOCK:
        if (m_bRunning.load() && lParam)
            OnNewBlock(reinterpret_cast<stLiveNewBlockMsg*>(lParam));
        LiveFreeTrackerMsg(msg, wParam, lParam);
        break;
    case QAX_MSG_LIVE_BLOCK_ADDR:
        if (m_bRunning.load() && lParam)
            OnBlockAddr(*reinterpret_cast<const stChannelBlockAddr*>(lParam));
        LiveFreeTrackerMsg(msg, wParam, lParam);
        break;
    case QAX_MSG_LIVE_CHL_ERROR:
        if (m_bRunning.load())
            OnChannelError((int)wParam, (uint32_t)lParam);
        break;
    case LIVE_MSG_BLOCK_START:
        OnBlockStart(wParam);
        LiveFreeMsg(msg, wParam, lParam);
        break;
    case LIVE_MSG_TSDATA:
        if (m_bRunning.load())
            OnTSData(lParam);
        LiveFreeMsg(msg, wParam, lParam);
        break;
    case LIVE_MSG_BLOCK_DONE:
        if (lParam)
            OnBlockDone((uint32_t)wParam, wParam, lParam);
        LiveFreeMsg(msg, wParam, lParam);
        break;
    default:
        break;
    }
}

// ------------------------------------------------------------------ timer

void CQaxP2PLiveClient::OnTimer(unsigned id)
{
    if (id != LIVE_TIMER_SCHEDULE || !m_bRunning.load())
        return;
    int expected = 1;
    if (!m_bTimerFree.compare_exchange_strong(expected, 0))
        return;
    DoBlock();
    m_bTimerFree = 1;
}

void CQaxP2PLiveClient::DoBlock()
{
    CQaxAutoLock lk(m_ChannelLock);
    DrainInbox();
    int now = LiveNowSec();
    // Decided once per pass, so that every channel is checked, not only the
    // first one the pass meets.
    bool check = now - m_tmLastCheck > LIVE_CHECK_EVERY_SEC;
    if (check)
        m_tmLastCheck = now;
    for (unsigned i = 0; i < m_ChannelMap.Size(); i++) {
        CQaxOneP2PChannel* ch = m_ChannelMap[i];
        ch->DoNewJob();
        if (check)
            ch->CheckState();
        if (m_bReportDelay.load() && m_pTServer) {
            int delay = m_pTServer->GetBufTime(ch->GetChannelID());
            CQaxLiveCmdClient* t = Tracker();
            if (delay > 0 && t && t->LSetChl200OK(ch->GetChannelID(), (uint8_t)delay) == 1)
                m_bReportDelay = 0;
        }
    }
    // Channels nobody asks for are released here too, not only when one of
    // their segments arrives: one that never gets data would stay for ever.
    if (check && m_pTServer)
        m_pTServer->ReleaseIdle();
    EndDroppedChannels();
}
