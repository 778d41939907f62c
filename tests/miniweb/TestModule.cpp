/*
 * Provides a scripted module whose behaviour each request picks by the words in its input text, so
 * tests can drive the local server into chosen situations. Bind registers four callbacks under a
 * fixed module name; DoJob records the call, may wait at a gate, then answers with a copied reply,
 * a lent tail, raw bytes, a stream or nothing. Counters and sequence numbers let a test follow the
 * callbacks from outside. Bind resets that state and opens the gate, so CloseGate and
 * SetInitResult must come after it.
 */
#include "TestModule.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "CQaxDyLib2SLib.h"
#include "CQaxMiniWeb.h"
#include "CQaxModLoader.h"

namespace testmod {

namespace {

std::atomic<int> g_inits{0}, g_jobs{0}, g_destroys{0}, g_releases{0}, g_running{0}, g_blocked{0};
// One shared ticket counter orders events: if a job ends with 1 and Destroy then takes 2,
// comparing the two stored values proves the job finished first.
std::atomic<int> g_seq{0}, g_jobEndSeq{0}, g_destroySeq{0};
std::atomic<int> g_initRc{0};
std::atomic<bool> g_initOutput{false};
std::atomic<int> g_streamEnds{0}, g_streamTimeouts{0};
std::atomic<int> g_tailsGiven{0}, g_tailsDone{0};

std::mutex g_lock;
std::condition_variable g_gateCv;
bool g_gateOpen = true;
stLastCall g_last;

// Allocates with malloc because Release hands the buffer to free.
void SetOutput(ExeParam* p, const std::string& bytes)
{
    char* out = (char*)malloc(bytes.size());
    memcpy(out, bytes.data(), bytes.size());
    p->pOutData = out;
    p->iOutLen = (int32_t)bytes.size();
}

std::string Reply(const std::string& body)
{
    return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The static string keeps its address for the rest of the run, which Shared relies on when it
// lends the bytes without copying.
const std::string& HugeBodyRef()
{
    static const std::string body = [] {
        std::string b(HUGE_BODY, '\0');
        // The i / 4093 term shifts the letters by one every 4093 bytes; without it the text would
        // repeat every 26 bytes and hide a displaced chunk.
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = (char)('a' + (i * 7 + i / 4093) % 26);
        return b;
    }();
    return body;
}

const std::string& BigBodyRef()
{
    static const std::string body = BigBody();
    return body;
}

void TailDone(void* ctx)
{
    // Counts only when the context comes back exactly as Shared gave it.
    if (ctx == &g_tailsGiven)
        ++g_tailsDone;
}

// The head in the output and the body as a shared tail when the caller
// takes one; else the whole reply copied.
void Shared(ExeParam* p, const std::string& body)
{
    std::string head = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n";
    if (!(p->dwOutFlags & EXE_OUT_SHARED_OK)) {
        SetOutput(p, head + body);
        return;
    }
    SetOutput(p, head);
    p->pOutTail = body.data();
    p->iOutTailLen = (int32_t)body.size();
    p->pfnOutTailDone = TailDone;
    p->pOutTailCtx = &g_tailsGiven;
    ++g_tailsGiven;
}

// The count rises under g_lock, which wait then releases, so a test that sees Blocked() at 1 knows
// the job has really reached the wait. With the gate open the lock is never let go in between.
void WaitAtGate()
{
    std::unique_lock<std::mutex> l(g_lock);
    ++g_blocked;
    g_gateCv.wait(l, [] { return g_gateOpen; });
    --g_blocked;
}

// Sends until the connection is shut down; bounded so a broken server
// cannot hold the test for ever (the test then sees the time-out).
void Stream(ExeParam* p)
{
    if (!p->pSocket)
        return;
    std::string chunk(4096, 's');
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        // A short count is taken as the end of the connection; the deadline is checked only
        // between sends.
        if (CQaxMiniWeb::Send2(p->pSocket, chunk.data(), (int)chunk.size(), nullptr) < (int)chunk.size()) {
            ++g_streamEnds;
            return;
        }
    }
    ++g_streamTimeouts;
}

int Init(ExeParam* p)
{
    ++g_inits;
    if (g_initOutput.load())
        SetOutput(p, "init-out");
    return g_initRc.load();
}

int DoJob(ExeParam* p)
{
    ++g_jobs;
    ++g_running;
    std::string in = p->pInData ? std::string(p->pInData, p->iInLen > 0 ? (size_t)p->iInLen : 0) : std::string();
    {
        // Recorded before the gate, so LastCall already describes a job that is still held there.
        std::lock_guard<std::mutex> l(g_lock);
        g_last.wMagic = p->wMagic;
        g_last.wType = p->wType;
        g_last.iInLen = p->iInLen;
        g_last.input = in;
        g_last.hasSocket = p->pSocket != nullptr;
        g_last.host = p->pszHost ? p->pszHost : "(none)";
        g_last.getStateIsLoaders = p->pfnGetModState == &CQaxModLoader::GetModState;
        g_last.hasLoader = p->pLoader != nullptr;
        g_last.dwReserved = p->dwReserved;
    }
    // Not part of the chain below: "block" can be combined with another word, whose answer then
    // follows once the gate opens.
    if (in.find("block") != std::string::npos)
        WaitAtGate();
    if (in.find("silent") != std::string::npos) {
        // nothing
    } else if (in.find("raw4") != std::string::npos) {
        SetOutput(p, "ABCD");
        if (in.find("type") != std::string::npos)
            strcpy(p->szConType, "application/x-test");
    } else if (in.find("sharehuge") != std::string::npos) {
        Shared(p, HugeBodyRef());
    } else if (in.find("share") != std::string::npos) {
        Shared(p, BigBodyRef());
    } else if (in.find("huge") != std::string::npos) {
        SetOutput(p, Reply(HugeBodyRef()));
    } else if (in.find("big") != std::string::npos) {
        SetOutput(p, Reply(BigBody()));
    } else if (in.find("stream") != std::string::npos) {
        Stream(p);
    } else {
        SetOutput(p, Reply(in));
    }
    // Stored before g_running drops, so whoever sees Running() at 0 also sees the final sequence
    // number.
    g_jobEndSeq = ++g_seq;
    --g_running;
    return 0;
}

int Destroy(ExeParam*)
{
    g_destroySeq = ++g_seq;
    ++g_destroys;
    return 0;
}

// Frees only the copied output; a lent tail is given back through its own callback.
int Release(ExeParam* p)
{
    ++g_releases;
    if (p->pOutData && p->iOutLen > 0)
        free(p->pOutData);
    p->pOutData = nullptr;
    return 0;
}

} // namespace

// Borrows the text, which must outlive the call. Zeroed flags mean that a "share" request made
// this way gets a full copy.
ExeParam TextCall(const char* text)
{
    ExeParam p;
    memset(&p, 0, sizeof(p));
    p.wMagic = EXEPARAM_MAGIC;
    p.wType = EXE_TYPE_TEXT;
    p.pInData = (char*)text;
    p.iInLen = (int32_t)strlen(text);
    return p;
}

// Leaves g_running and g_blocked alone, since a job still inside DoJob lowers them itself and
// would take them below zero.
void Reset()
{
    g_inits = g_jobs = g_destroys = g_releases = 0;
    g_seq = g_jobEndSeq = g_destroySeq = 0;
    g_initRc = 0;
    g_initOutput = false;
    g_streamEnds = g_streamTimeouts = 0;
    g_tailsGiven = g_tailsDone = 0;
    OpenGate();
}

void Bind()
{
    Reset();
    CQaxDyLib2SLib::D2SBind("M3u8Mod.mod", Init, DoJob, Destroy, Release);
}

int Inits() { return g_inits.load(); }
int Jobs() { return g_jobs.load(); }
int Destroys() { return g_destroys.load(); }
int Releases() { return g_releases.load(); }
int Running() { return g_running.load(); }
int Blocked()
{
    std::lock_guard<std::mutex> l(g_lock);
    return g_blocked.load();
}
int StreamsEndedBySendFailure() { return g_streamEnds.load(); }
int TailsGiven() { return g_tailsGiven.load(); }
int TailsDone() { return g_tailsDone.load(); }
std::string HugeBody() { return HugeBodyRef(); }
int StreamsTimedOut() { return g_streamTimeouts.load(); }
int LastJobEndSeq() { return g_jobEndSeq.load(); }
int LastDestroySeq() { return g_destroySeq.load(); }

stLastCall LastCall()
{
    std::lock_guard<std::mutex> l(g_lock);
    return g_last;
}

void SetInitResult(int rc, bool withOutput)
{
    g_initRc = rc;
    g_initOutput = withOutput;
}

void OpenGate()
{
    std::lock_guard<std::mutex> l(g_lock);
    g_gateOpen = true;
    g_gateCv.notify_all();
}

void CloseGate()
{
    std::lock_guard<std::mutex> l(g_lock);
    g_gateOpen = false;
}

std::string BigBody()
{
    std::string b(BIG_BODY, '\0');
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = (char)('a' + (i * 7) % 26);
    return b;
}

} // namespace testmod
