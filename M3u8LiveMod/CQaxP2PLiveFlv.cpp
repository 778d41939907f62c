// The live client's FLV stream: one player connection fed segment by
// segment through a converter of its own, paced to stay within about 30 s
// of real time.
#include <memory>
#include <new>

#include "CQaxLiveData.h"
#include "CQaxP2PLiveClient.h"
#include "CQaxTStoFLV.h"
#include "LiveFlvJob.h"
#include "LiveModEntry.h"
#include "QaxLog.h"
#include "QaxThread.h"

namespace {

const char kFlvHead[] =
    "HTTP/1.1 206 OK\r\nContent-Type: video/x-flv\r\nAccept-Ranges: bytes\r\nConnection: keep-alive\r\n"
    "Pragma: no-cache\r\nCache-Control: no-cache\r\nServer: zezozaz-er 2.0\r\n\r\n";

} // namespace

int CQaxP2PLiveClient::LiveGetFLVStream(uint32_t clientId, uint32_t channelId, CQaxSocket* socket)
{
    if (!socket)
        return -1;
    std::unique_ptr<unsigned char[]> work(new (std::nothrow) unsigned char[LIVE_FLV_WORK_BUF]);
    std::unique_ptr<CQaxTStoFLV> flv(new (std::nothrow) CQaxTStoFLV());
    if (!work || !flv || flv->Create(nullptr) != 0)
        return -1;
    // Registers the client, makes the channel and joins it, as a state
    // query does.
    int none = 0;
    LiveGetM3u8Msg(clientId, channelId, nullptr, &none);

    int headLen = (int)sizeof(kFlvHead) - 1;
    if (Send2(socket, kFlvHead, headLen, &g_bCanExit) != headLen) {
        LogPrint("send head error:%s", kFlvHead);
        return -1;
    }
    // The loop goes on while the module and this client run and the player
    // is there; pauses are cut into steps so a stop is seen within 50 ms.
    auto going = [&] { return m_bRunning.load() && g_bCanExit.load() && LiveFlvConnected(socket); };
    auto pause = [&](int steps, int ms) {
        for (int i = 0; i < steps && going(); i++)
            QaxSleep((unsigned)ms);
    };
    CQaxLiveData* store = m_pTServer;
    int state = store ? store->GetUsrState(clientId, channelId) : -1;
    // The channel may have just been asked for: until its first segment the
    // stream waits for it, as a player polling the playlist does (a tracker
    // error, a switch or the module stopping end the wait).
    while (store && state == LIVE_ST_WAIT && going()) {
        pause(4, 50);
        state = store->GetUsrState(clientId, channelId);
    }
    while (store && state == LIVE_ST_OK && going()) {
        state = store->GetUsrState(clientId, channelId);
        if (store->SendTooFast(clientId)) {
            pause(6, 50);
            continue;
        }
        if (state != LIVE_ST_OK) {
            LogPrint("GetUsrState(ClientID=%08x,ChannelID=%08x State=%d)\n", clientId, channelId, state);
            break;
        }
        int len = LIVE_FLV_WORK_BUF;
        store->GetM3u8Msg(clientId, channelId, nullptr, reinterpret_cast<char*>(work.get()), &len);
        if (store->NextTSData(clientId, channelId, flv.get()) != 0) {
            pause(4, 50);
            continue;
        }
        for (;;) {
            len = LIVE_FLV_WORK_BUF;
            store->GetTS2FlvStream(channelId, flv.get(), work.get(), &len);
            if (len < 1)
                break;
            if (Send2(socket, reinterpret_cast<const char*>(work.get()), len, &g_bCanExit) < 1)
                break;
        }
        pause(10, 10);
    }
    work.reset();
    flv->Close();
    {
        CQaxAutoLock lk(m_ClientLock);
        if (store && store->DelClient(clientId, channelId) == 0)
            DelChannelJob(channelId);
    }
    {
        CQaxAutoLock ek(m_ErrLock);
        if (m_ErrMap.Has(channelId))
            m_ErrMap.Delete(channelId);
    }
    LogPrint("@3 LiveGetFLVStream(ClientID=%08x,ChannelID=%08x State=%d)---out\n", clientId, channelId, state);
    return 0;
}
