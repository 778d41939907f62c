// The live client's command side: channel state, stop, playlists and
// segments for the player, tracker errors, the user event callback.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CQaxCMDSocket.h"
#include "CQaxLiveData.h"
#include "CQaxP2PLiveClient.h"
#include "LiveM3u8Reply.h"
#include "QaxLiveSchedMsg.h"

void CQaxP2PLiveClient::ReadCliVer(const char* text)
{
    if (m_iCliVer.load() >= 0)
        return;
    char v[LIVE_VER_SIZE];
    int ver = ParseOneValue(text, v, sizeof(v), "Ver=") == 0 ? atoi(v) : 0;
    int expected = -1;
    m_iCliVer.compare_exchange_strong(expected, ver);
}

int CQaxP2PLiveClient::GetBufferState(const char* text, int len)
{
    CQaxAutoLock lk(m_ClientLock);
    if (!text || len < 0 || len >= LIVE_CMD_MAX_TEXT)
        return LIVE_ST_TOO_LONG;
    // The text as a bounded string of its own.
    char cmd[LIVE_CMD_MAX_TEXT];
    memcpy(cmd, text, (size_t)len);
    cmd[len] = 0;
    char clientText[LIVE_VALUE_SIZE], channelText[LIVE_VALUE_SIZE];
    if (ParseOneValue(cmd, clientText, sizeof(clientText), "ClientID=") != 0)
        return LIVE_ST_NO_CLIENT;
    if (ParseOneValue(cmd, channelText, sizeof(channelText), "ChannelID=") != 0)
        return LIVE_ST_NO_CHANNEL;
    ReadCliVer(cmd);
    CQaxLiveData* store = m_pTServer;
    if (!store)
        return -1;
    uint32_t client = LiveTextId(clientText), channel = LiveTextId(channelText);
    int st = store->GetUsrState(client, channel);
    if (st == 0) {
        int none = 0;
        LiveGetM3u8Msg(client, channel, nullptr, &none);
        // The join may have met a refusal already (a tracker on loopback
        // answers within ms): its code stays. Decided under the error
        // handler's lock, so that one arriving now waits for this.
        CQaxAutoLock ek(m_ErrLock);
        if (!m_ErrMap.Has(channel))
            store->SetUsrState(0, channel, LIVE_ST_WAIT);
        return LIVE_ST_WAIT;
    }
    if (st >= LIVE_ST_WAIT || st == LIVE_ST_OK || st == -1)
        return st;
    int none = 0;
    LiveGetM3u8Msg(client, channel, nullptr, &none);
    return st;
}

int CQaxP2PLiveClient::StopChannel(uint32_t clientId, uint32_t channelId)
{
    CQaxAutoLock lk(m_ClientLock);
    if (!m_pTServer)
        return -1;
    int r = m_pTServer->DelClient(clientId, channelId);
    if (r == 0)
        DelChannelJob(channelId);
    return r;
}

int CQaxP2PLiveClient::LiveGetM3u8Msg(uint32_t clientId, uint32_t channelId, char* buf, int* pLen)
{
    uint32_t prev = 0;
    CQaxAutoLock ek(m_ErrLock);
    if (m_ErrMap.Has(channelId)) {
        RetStateMapNode n = m_ErrMap.Pop(channelId);
        return n.iKind == 1 ? -1 : n.iCode;
    }
    if (!m_pTServer)
        return -1;
    // A channel the tracker gave up stays given up for its clients until
    // they ask for it afresh (stop, then ask again).
    int ended = m_pTServer->GetEndedState(clientId, channelId);
    if (ended)
        return ended;
    int r = m_pTServer->GetM3u8Msg(clientId, channelId, &prev, buf, pLen);
    if (prev != 0) {
        // The client left its previous channel, which nobody uses now:
        // its next playlist request is answered once with code 500.
        if (!m_ErrMap.Has(prev))
            NoteChannelError(prev, LIVE_ST_CHANNEL_GONE);
        DelChannelJob(prev);
        m_bReportDelay = 1;
    }
    // Channels the store let go of to make room end their downloads.
    EndDroppedChannels();
    if (r != 1)
        return r;
    // The join too, under the same lock: another request may make the store
    // let go of this channel, and its download must not be ended before the
    // channel is joined (the tracker would keep a channel nobody has).
    return m_pCmdSkt && m_pCmdSkt->LChangeChannel(prev, channelId, GetMsgHandle()) ? 1 : -100;
}

int CQaxP2PLiveClient::LiveGetTSData(uint32_t clientId, uint32_t channelId, uint32_t number, unsigned char* dst,
                                     int* pLen)
{
    return m_pTServer ? m_pTServer->GetTSData(clientId, channelId, number, dst, pLen, nullptr) : -1;
}

int CQaxP2PLiveClient::LiveGetTSRecord(uint32_t clientId, uint32_t channelId, uint32_t number, TSDataInf* pRec)
{
    return m_pTServer ? m_pTServer->GetTSData(clientId, channelId, number, nullptr, nullptr, pRec) : -1;
}

void CQaxP2PLiveClient::OnChannelError(int kind, uint32_t channelId)
{
    int code = QaxChlErrorStatus(kind);
    {
        CQaxAutoLock ek(m_ErrLock);
        if (m_ErrMap.Has(channelId))
            return;
        NoteChannelError(channelId, code);
        CallEvtoUsr(code);
        // The tracker refused or dropped the channel: segments left in its
        // ring must not make it look alive.
        if (m_pTServer)
            m_pTServer->EndChannel(channelId, code);
    }
    // Its download and its tracker record go too, so that asking for it
    // again logs in afresh.
    DelChannelJob(channelId);
}

void CQaxP2PLiveClient::NoteChannelError(uint32_t channelId, int code)
{
    // One record per channel, and no more than a few: each is answered once
    // to the next playlist request, and channels come and go by request.
    if (m_ErrMap.Size() >= LIVE_ERR_RECORDS_MAX)
        m_ErrMap.RemoveAtIndex(0);
    m_ErrMap.Set(channelId, RetStateMapNode{2, code});
}

void CQaxP2PLiveClient::SetCallBakInf(const stCallParam* p)
{
    if (!p || !p->pBuf || p->iBufSize < 32)
        return;
    CQaxAutoLock lk(m_CallLock);
    m_Call = *p;
    m_bHasCall = 1;
}

void CQaxP2PLiveClient::CallEvtoUsr(int code)
{
    CQaxAutoLock lk(m_CallLock);
    if (!m_bHasCall || !m_Call.pfnCallBack)
        return;
    snprintf(m_Call.pBuf, (size_t)m_Call.iBufSize, "%d", code);
    m_Call.pfnCallBack(m_Call.lContext);
}

int CQaxP2PLiveClient::SetGsInfoStr(const char* text, int len)
{
    QAX_MAR_CMD_SOCKET::CQaxLiveCmdClient* t = Tracker();
    return t && t->SetGsInfoStr(text, len) == 1 ? 1 : 0;
}
