#include "LiveModEntry.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "CQaxCMDSocket.h"
#include "CQMarLiveClient.h"
#include "CQaxDyLib2SLib.h"
#include "CQaxP2PLiveClient.h"
#include "ExeParam.h"
#include "LiveFlvJob.h"
#include "LiveM3u8Reply.h"
#include "LiveRequestOrigin.h"
#include "CQaxSocket.h"
#include "QaxPeerAdmission.h"
#include "QaxSettings.h"

std::atomic<uint8_t> g_bCanExit{0};

namespace {

std::atomic<CQaxP2PLiveClient*> g_pClient{nullptr};
// The tracker client's maker: the real one unless a test gives its own.
std::atomic<QAX_MAR_CMD_SOCKET::PFN_MAKE_LIVE_CLIENT> g_pfnMakeTracker{QAX_MAR_CMD_SOCKET::CQMarLiveClient::Make};
// Init and Destroy one at a time.
std::mutex g_LifeLock;
// Jobs now inside DoJob; Destroy frees the client only once none is left.
std::mutex g_JobLock;
std::condition_variable g_JobDone;
int g_nJobs = 0;
std::atomic<void (*)(int)> g_pfnTestHook{nullptr};

void TestHook(int where)
{
    if (void (*fn)(int) = g_pfnTestHook.load())
        fn(where);
}

const int kValueSize = 128;
const int kStateOutSize = 16;
const int kStopOutSize = 128;

void ClearOutput(ExeParam* p)
{
    p->iOutLen = 0;
    p->pOutData = nullptr;
}

// A zeroed buffer of size bytes whose first four hold code (little-endian).
void CodeOutput(ExeParam* p, int code, int size)
{
    char* out = new (std::nothrow) char[(size_t)size]();
    if (!out) {
        ClearOutput(p);
        return;
    }
    uint32_t v = (uint32_t)code;
    for (int i = 0; i < 4; i++)
        out[i] = (char)(v >> (8 * i));
    p->pOutData = out;
    p->iOutLen = 4;
}

int StopChannel(CQaxP2PLiveClient* c, const char* text, ExeParam* p)
{
    char client[kValueSize], channel[kValueSize];
    int code;
    if (ParseOneValue(text, client, sizeof(client), "ClientID=") != 0)
        code = LIVE_ST_WAIT;
    else if (ParseOneValue(text, channel, sizeof(channel), "ChannelID=") != 0)
        code = LIVE_ST_STOP_NO_CHANNEL;
    else
        code = c->StopChannel(LiveTextId(client), LiveTextId(channel)) != 0 ? LIVE_ST_STOP_FAILED : LIVE_ST_OK;
    CodeOutput(p, code, kStopOutSize);
    return 0;
}

void FreeSharedSegment(void* ctx)
{
    delete static_cast<TSDataInf*>(ctx);
}

// Whether a job comes from the device itself: a command text (no
// connection) or a request from the device's own addresses.
bool FromDevice(const ExeParam* p)
{
    return !p->pSocket || QaxIsDevicePeer(p->pSocket->m_RemoteAddr.sin_addr.s_addr);
}

int Dispatch(CQaxP2PLiveClient* c, ExeParam* p)
{
    if (p->wType == EXE_TYPE_CALLBACK) {
        c->SetCallBakInf(reinterpret_cast<const stCallParam*>(p->pInData));
        ClearOutput(p);
        return 0;
    }
    // The text as a string of its own (the input need not end in a NUL).
    int len = p->iInLen > 0 ? p->iInLen : 0;
    std::string text(p->pInData, strnlen(p->pInData, (size_t)len));
    const char* t = text.c_str();
    // Hosts of the LAN get playlists, segments and streams; the command
    // texts (state, stop, report settings) are the device's alone, as is
    // the loader's control: a client number is easily guessed.
    bool device = FromDevice(p);
    CLiveRequestOrigin origin(!device);
    const char* gs = device ? strstr(t, "SetGSInfor:") : nullptr;
    if (gs && CQaxP2PLiveClient::m_pCmdSkt && CQaxP2PLiveClient::m_pCmdSkt->GetLiveClient()) {
        ClearOutput(p);
        return c->SetGsInfoStr(gs, (int)strlen(gs)) == 1 ? 0 : LIVE_ST_GS_REFUSED;
    }
    if (strstr(t, "LiveStream.m3u8") || LiveIsSegmentTarget(t)) {
        CQaxP2PLiveClient::ReadCliVer(t);
        char* out = nullptr;
        int outLen = 0;
        // A caller that takes a shared tail gets the segment's bytes where
        // the ring holds them; the record it keeps holds the block buffer.
        TSDataInf* shared = (p->dwOutFlags & EXE_OUT_SHARED_OK) ? new (std::nothrow) TSDataInf() : nullptr;
        int r = DoM3U8(t, (int)text.size(), *c, &out, &outLen, shared);
        p->pOutData = out;
        p->iOutLen = outLen;
        if (shared && r == 0 && shared->pBlock) {
            p->pOutTail = reinterpret_cast<const char*>(shared->data);
            p->iOutTailLen = (int32_t)shared->length;
            p->pfnOutTailDone = FreeSharedSegment;
            p->pOutTailCtx = shared;
        } else {
            delete shared;
        }
        return r;
    }
    const char* st = device ? strstr(t, "GetBufferState:") : nullptr;
    if (st) {
        const char* rest = st + strlen("GetBufferState:");
        CodeOutput(p, c->GetBufferState(rest, (int)strlen(rest)), kStateOutSize);
        return 0;
    }
    if (device && strstr(t, "StopChannel:"))
        return StopChannel(c, t, p);
    if (strstr(t, "LiveStream.flv")) {
        CQaxP2PLiveClient::ReadCliVer(t);
        return DoTS2Flv(p);
    }
    ClearOutput(p);
    return LIVE_ST_NOT_COMMAND;
}

} // namespace

int LiveModInit(ExeParam*)
{
    std::lock_guard<std::mutex> lk(g_LifeLock);
    if (g_pClient.load())
        return 0;
    CQaxP2PLiveClient* c = new CQaxP2PLiveClient(g_pfnMakeTracker.load());
    c->StartUp(QaxSettings::Get("tracker_host").c_str(), (unsigned)QaxSettings::GetInt("tracker_port"));
    g_pClient = c;
    g_bCanExit = 1;
    return 0;
}

int LiveModDoJob(ExeParam* p)
{
    if (!p)
        return -1;
    // The flag, then the client, and the count, all under the job lock:
    // Destroy clears the flag first and forgets the client under the same
    // lock once no job is counted, so a job either runs on a client that
    // Destroy waits for, or is refused. (Reading the client before the flag
    // could pick up a client that an unload and a reload in between freed.)
    CQaxP2PLiveClient* c = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_JobLock);
        if (g_bCanExit.load() && p->pInData)
            c = g_pClient.load();
        if (c)
            g_nJobs++;
    }
    if (!c) {
        ClearOutput(p);
        return -1;
    }
    TestHook(LIVE_HOOK_JOB_HAS_CLIENT);
    int r = Dispatch(c, p);
    {
        std::lock_guard<std::mutex> lk(g_JobLock);
        g_nJobs--;
    }
    g_JobDone.notify_all();
    return r;
}

int LiveModDestroy(ExeParam*)
{
    std::lock_guard<std::mutex> lk(g_LifeLock);
    g_bCanExit = 0;
    CQaxP2PLiveClient* c = g_pClient.load();
    if (!c)
        return 0;
    // Ends running channels (FLV jobs watch the flag and the client), then
    // waits for every job to leave before anything is freed.
    c->Stop();
    {
        std::unique_lock<std::mutex> jl(g_JobLock);
        g_JobDone.wait(jl, [] { return g_nJobs == 0; });
        g_pClient = nullptr;
    }
    TestHook(LIVE_HOOK_UNLOAD_JOBS_LEFT);
    delete c;
    QaxNet::CQMsg::StopMsgLoop();
    return 0;
}

int LiveModRelease(ExeParam* p)
{
    // The caller reads the length and puts its own copy in afterwards.
    if (p && p->pOutData && p->iOutLen > 0)
        delete[] p->pOutData;
    return 0;
}

int LiveModBind()
{
    return CQaxDyLib2SLib::D2SBind(CQaxDyLib2SLib::LIVE_MOD_NAME, LiveModInit, LiveModDoJob, LiveModDestroy,
                                   LiveModRelease);
}

void LiveModSetTrackerMaker(QAX_MAR_CMD_SOCKET::PFN_MAKE_LIVE_CLIENT fn)
{
    g_pfnMakeTracker = fn ? fn : QAX_MAR_CMD_SOCKET::CQMarLiveClient::Make;
}

CQaxP2PLiveClient* LiveModClient()
{
    return g_pClient.load();
}

int LiveModRunningJobs()
{
    std::lock_guard<std::mutex> lk(g_JobLock);
    return g_nJobs;
}

void LiveModSetTestHook(void (*fn)(int where))
{
    g_pfnTestHook = fn;
}
