// One connection of the local server: read one request, route it, answer
// once, close.
#include <errno.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CQaxHttProcess.h"
#include "CQaxHttpParser.h"
#include "CQaxMiniWeb.h"
#include "CQaxModLoader.h"
#include "CQaxSocket.h"
#include "QaxPeerAdmission.h"
#include "QaxThread.h"

const char* const QAX_NOT_FOUND_REPLY = "HTTP/1.1 404 Not Found\r\nContent-Length: 15\r\nCache-Control: no-cache\r\n"
                                        "Connection: close\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n"
                                        "File Not Found.";

namespace {

// The longest wait in one poll: the running flag is looked at this often.
const int kReadPollMs = 100;
const int kRetryPauseMs = 20;
const int kMaxEmptyReads = 3;

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The number after "bytes=" up to the '-'; 0 without one. Too large a number
// stays too large (the responder answers 416).
uint64_t RangeStart(const char* range)
{
    const char* p = range ? strstr(range, "bytes=") : nullptr;
    if (!p)
        return 0;
    uint64_t n = 0;
    for (p += 6; *p >= '0' && *p <= '9'; ++p) {
        uint64_t d = (uint64_t)(*p - '0');
        if (n > (UINT64_MAX - d) / 10)
            return UINT64_MAX;
        n = n * 10 + d;
    }
    return n;
}

} // namespace

THREAD_PARAM::THREAD_PARAM(CQaxSocket* s, CQaxMiniWeb* server)
    : pSocket(s), pServer(server), pParser(new CQaxHttpParser()), pProcess(new CQaxHttProcess())
{
}

THREAD_PARAM::~THREAD_PARAM()
{
    delete pProcess;
    delete pParser;
    delete pSocket;
}

// Reads the one request and answers it; the caller closes the connection.
void CQaxMiniWeb::ServeConnection(THREAD_PARAM* tp)
{
    tp->pProcess->SetAlloc(m_pFuncTable.load());
    AddLiveSocket(tp->pSocket, tp);
    if (ReadRequest(tp) == CQaxHttpParser::RESULT_COMPLETE)
        Route(tp);
}

// 0 complete; anything else ends the connection without a reply.
int CQaxMiniWeb::ReadRequest(THREAD_PARAM* tp)
{
    CQaxSocket* s = tp->pSocket;
    const int64_t deadline = NowMs() + REQUEST_LIMIT_MS;
    int emptyReads = 0;
    // The request has usually arrived with the connection: read it at once
    // and wait only when it has not.
    bool wait = false;
    char buf[RECV_CHUNK];
    while (m_bRunning.load()) {
        int64_t left = deadline - NowMs();
        if (left <= 0)
            return -1; // the request did not complete in time
        bool waited = wait;
        if (wait) {
            pollfd pfd = {s->m_hSocket, POLLIN, 0};
            int ready = poll(&pfd, 1, (int)(left < kReadPollMs ? left : kReadPollMs));
            if (ready == 0 || (ready < 0 && errno == EINTR))
                continue;
            if (ready < 0)
                return -1;
        }
        wait = true;
        int n = s->Receive(buf, sizeof(buf), MSG_DONTWAIT);
        if (n < 0 && !waited && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue; // nothing yet: wait for it
        if (n > 0) {
            int r = tp->pParser->addBytes(buf, n);
            if (r != CQaxHttpParser::RESULT_MORE)
                return r;
            continue;
        }
        if (n == 0) {
            if (++emptyReads >= kMaxEmptyReads)
                return -1;
            QaxSleep(kRetryPauseMs);
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            QaxSleep(kRetryPauseMs);
            continue;
        }
        return -1;
    }
    return -1;
}

void CQaxMiniWeb::Route(THREAD_PARAM* tp)
{
    CQaxHttpParser* parser = tp->pParser;
    char* target = parser->getUri();
    if (!target)
        return;
    const char* ctrl = parser->getValue("tesk-mod");
    if (ctrl) {
        ServeLoaderControl(tp, ctrl);
        return;
    }
    if (strstr(target, "plug_in")) {
        ServeModule(tp, target);
        return;
    }
    if (strstr(target, ".cmt") && (strstr(target, ".mp4") || strstr(target, ".asf") || strstr(target, ".wmv")) &&
        OfferMediaServer(tp, target))
        return;
    ServeStatic(tp, target);
}

// Loading, unloading and calling modules is for the device itself; peers on
// a private network only fetch.
void CQaxMiniWeb::ServeLoaderControl(THREAD_PARAM* tp, const char* ctrl)
{
    int len = (int)tp->pParser->getContentLength();
    char* reply;
    if (QaxIsDevicePeer(tp->pSocket->m_RemoteAddr.sin_addr.s_addr)) {
        reply = m_pLoader->Porcess(ctrl, tp->pParser->getBody(), &len);
    } else {
        const char* refused = "result=failed&";
        reply = CQaxModLoader::MakeReply(refused, (int)strlen(refused), "text/html; charset=utf-8", &len);
    }
    if (reply && len >= 1)
        Send2(tp->pSocket, reply, len, &m_bRunning);
    free(reply);
}

void CQaxMiniWeb::FillModuleCall(ExeParam* rec, THREAD_PARAM* tp, char* target)
{
    memset(rec, 0, sizeof(*rec));
    rec->wMagic = EXEPARAM_MAGIC;
    rec->wType = EXE_TYPE_TEXT;
    rec->iInLen = (int32_t)strlen(target);
    rec->pInData = target;
    rec->pSocket = tp->pSocket;
    rec->pszHost = tp->pParser->getValue("host");
    rec->pfnGetModState = &CQaxModLoader::GetModState;
    rec->pLoader = m_pLoader;
    rec->dwReserved = 0;
    rec->pszWorkPath = g_WorkPath;
}

void CQaxMiniWeb::ServeModule(THREAD_PARAM* tp, const char* target)
{
    // The module name follows "plug_in" and one separator, up to the next
    // '/' or '\' (".../plug_in/M3u8Mod/LiveStream.m3u8" names "M3u8Mod").
    const char* p = strstr(target, "plug_in") + 7;
    if (*p)
        ++p;
    size_t nameLen = strcspn(p, "/\\");
    if (nameLen > MAX_MODULE_NAME)
        return;
    std::string key = std::string(p, nameLen) + ".mod&";
    ExeParam rec;
    FillModuleCall(&rec, tp, (char*)target);
    // A segment goes out from the channel's ring itself, not from a copy
    // per request: memory stays flat however many players read at once.
    rec.dwOutFlags = EXE_OUT_SHARED_OK;
    m_pLoader->Execute(key.c_str(), &rec);
    const char* tail = rec.pOutTail;
    int tailLen = tail && rec.iOutTailLen > 0 ? rec.iOutTailLen : 0;
    if (rec.iOutLen >= 1 && rec.pOutData)
        Send2(tp->pSocket, rec.pOutData, rec.iOutLen, tail, tailLen, &m_bRunning);
    if (rec.pfnOutTailDone)
        rec.pfnOutTailDone(rec.pOutTailCtx);
    free(rec.pOutData);
}

// Media targets are first offered to a media-server module; none is linked
// into this system, so the loader refuses and the static path answers.
bool CQaxMiniWeb::OfferMediaServer(THREAD_PARAM* tp, const char* target)
{
    ExeParam rec;
    FillModuleCall(&rec, tp, (char*)target);
    int rc = m_pLoader->Execute("MediaSvr.mod&", &rec);
    bool answered = rc >= 0 && rec.iOutLen >= 1 && rec.pOutData;
    if (answered)
        Send2(tp->pSocket, rec.pOutData, rec.iOutLen, &m_bRunning);
    free(rec.pOutData);
    return answered;
}

void CQaxMiniWeb::ServeStatic(THREAD_PARAM* tp, const char* target)
{
    CQaxHttProcess* proc = tp->pProcess;
    if (!proc->Init(target, tp->pSocket)) {
        SendNotFound(tp->pSocket);
        return;
    }
    uint64_t start = RangeStart(tp->pParser->getValue("range"));
    if (!proc->Process(m_bRunning, start, target))
        SendNotFound(tp->pSocket);
}

void CQaxMiniWeb::SendNotFound(CQaxSocket* s)
{
    Send2(s, QAX_NOT_FOUND_REPLY, (int)strlen(QAX_NOT_FOUND_REPLY), &m_bRunning);
}
