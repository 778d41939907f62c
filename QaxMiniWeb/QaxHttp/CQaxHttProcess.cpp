/*
 * Answers one request for a static file over an already connected socket. Init checks the target,
 * lets MakeFile choose a file object from the function table and opens it under the web root;
 * Process then builds the header and SendDatas streams the rest. Init must succeed before Process,
 * and SetAlloc must come before Init if the table is to be used. m_nToSend links the last two
 * steps: Process sets it to the announced length, SendDatas counts it down, and UINT64_MAX means
 * no bound.
 */
#include "CQaxHttProcess.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "CQaxFile.h"
#include "CQaxSocket.h"
#include "FuncTable.h"
#include "QaxMimeTable.h"
#include "QaxThread.h"
#include "QaxWebPaths.h"

static const char* const kDefaultType = "text/html; charset=utf-8";

CQaxHttProcess::CQaxHttProcess() : m_pFile(nullptr), m_pSocket(nullptr), m_pTable(nullptr), m_nToSend(UINT64_MAX) {}

CQaxHttProcess::~CQaxHttProcess()
{
    delete m_pFile;
}

// Picks the creator by the target's last extension, or ".htm" when there is none. The first entry
// whose szExt contains that text wins, so the table's order matters, and entry 0 serves extensions
// that nothing matches. Without a table a plain CQaxFile is used.
CQaxFile* CQaxHttProcess::MakeFile(const char* target)
{
    if (!m_pTable)
        return new CQaxFile();
    const char* dot = strrchr(target, '.');
    const char* ext = dot ? dot : ".htm";
    const stFuncEntry* chosen = nullptr;
    // The list ends at the first entry without a creator, or one short of MAX_ENTRIES.
    for (int i = 0; i < FuncTable::MAX_ENTRIES - 1 && m_pTable->aEntry[i].pfnCreate; ++i) {
        const stFuncEntry& e = m_pTable->aEntry[i];
        if (strstr(std::string(e.szExt, strnlen(e.szExt, sizeof(e.szExt))).c_str(), ext)) {
            chosen = &e;
            break;
        }
    }
    if (!chosen)
        chosen = &m_pTable->aEntry[0];
    CQaxFile* f = chosen->pfnCreate ? chosen->pfnCreate() : new CQaxFile();
    if (f)
        f->m_dwTableWord = m_pTable->adwHead[0];
    return f;
}

int CQaxHttProcess::Init(const char* target, CQaxSocket* socket)
{
    // A target must name a path under the web root: no step up, and no text
    // that would extend the root's own name.
    if (!target || !socket || strstr(target, "..") || target[0] != '/')
        return 0;
    // The object can be used for several requests; the file of the previous one goes first.
    delete m_pFile;
    m_pFile = nullptr;
    m_pSocket = socket;
    m_pFile = MakeFile(target);
    if (!m_pFile)
        return 0;
    std::string path = std::string(g_szQaxServerPath) + target;
    if (m_pFile->Open(path.c_str()))
        return 1;
    // This one file may also live in the temporary directory, which is tried only after the web
    // root has failed.
    if (strstr(target, "lanuser.xml") && g_TmpPath) {
        std::string tmp = std::string(g_TmpPath) + "lanuser.xml";
        return m_pFile->Open(tmp.c_str());
    }
    return 0;
}

const char* CQaxHttProcess::GetConType(const char* target)
{
    if (!target)
        return kDefaultType;
    const char* dot = strrchr(target, '.');
    if (!dot)
        return kDefaultType;
    // The lookup takes the extension without its dot: "/v/a.ts" asks for "ts".
    const char* type = QaxMimeLookup(dot + 1);
    return type ? type : kDefaultType;
}

// The 416 is a complete reply, so success is PROCESS_SENT and the caller adds no 404 behind it.
int CQaxHttProcess::SendRangeNotSatisfiable(uint64_t length)
{
    char head[HEADER_BUF];
    int n = snprintf(head, sizeof(head),
                     "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n"
                     "Content-Range: bytes */%" PRIu64 "\r\nCache-Control: no-cache\r\n"
                     "Connection: close\r\n\r\n",
                     length);
    m_pFile->Close();
    return m_pSocket->Send(head, n) == n ? PROCESS_SENT : PROCESS_FAILED;
}

int CQaxHttProcess::Process(const QaxRunFlag& running, uint64_t start, const char* target)
{
    if (!m_pFile || !m_pSocket)
        return PROCESS_FAILED;
    uint64_t length = m_pFile->GetLength();
    // Nothing has been sent yet, so the caller can still answer an empty file with its 404.
    if (length == 0)
        return PROCESS_FAILED;
    int headLen = 0;
    char* head = m_pFile->ReadHead(&headLen);

    char buf[HEADER_BUF];
    int n;
    if (start > 0) {
        // Valid positions run from 0 to length - 1, so a start equal to the length is already
        // outside.
        if (start >= length)
            return SendRangeNotSatisfiable(length);
        uint64_t pos = m_pFile->SeekPosition(start);
        // With length 1000 and start 200 this announces 800 bytes and the range 200-999/1000.
        n = snprintf(buf, sizeof(buf),
                     "HTTP/1.1 206 Partial Content\r\n"
                     "Content-Length: %" PRIu64 "\r\nContent-Range: bytes %" PRIu64 "-%" PRIu64 "/%" PRIu64 "\r\n",
                     length - pos, pos, length - 1, length);
    } else {
        n = snprintf(buf, sizeof(buf), "HTTP/1.1 200 OK\r\nContent-Length: %" PRIu64 "\r\nCache-Control: no-cache\r\n",
                     length);
    }
    n += snprintf(buf + n, sizeof(buf) - (size_t)n,
                  "Server: QaxMiniServer/cd-zemfo:1.01\r\n"
                  "Pragma: features=\"seekable,stridable\", no-cache\r\n"
                  "Accept-Ranges: bytes\r\nConnection: close\r\nContent-Type: %s\r\n\r\n",
                  GetConType(target));
    // n is the length snprintf wanted, so a cut header shows up here as n at or above the buffer
    // size.
    if (n <= 0 || n >= (int)sizeof(buf))
        return PROCESS_FAILED;
    // Reads stop at the length the header announced: no read is made only
    // to learn that the file has ended.
    m_nToSend = start > 0 ? length - start : length;
    // A file that fits behind the header goes out with it in one send (one
    // packet for the player to wake for instead of two); the bytes are the
    // same.
    int body = 0;
    // With a 300 byte header, a body of up to 3796 bytes fits into the 4096 byte buffer. A file
    // that has head data to send first is left out, since that must come between header and body.
    if (!(head && headLen > 0) && m_nToSend <= (uint64_t)(sizeof(buf) - (size_t)n)) {
        body = m_pFile->Read(buf + n, (int)m_nToSend);
        if (body < 0)
            body = 0;
        // After a short read the remainder stays in m_nToSend and SendDatas fetches it; after a
        // full one SendDatas only closes the file.
        m_nToSend -= (uint64_t)body;
    }
    int sent = m_pSocket->Send(buf, n + body);
    // An incomplete header counts as a failure. Once the header is out whole, a shortfall in the
    // body still counts as sent, since a 404 could no longer follow it.
    if (sent < n) {
        m_nToSend = UINT64_MAX;
        return PROCESS_FAILED;
    }
    int rc = PROCESS_SENT;
    if (sent < n + body)
        m_pFile->Close(); // the player went away
    else
        rc = SendDatas(running, buf, head, headLen);
    m_nToSend = UINT64_MAX;
    return rc;
}

int CQaxHttProcess::SendDatas(const QaxRunFlag& running, char* buf, const char* head, int headLen)
{
    if (!buf) {
        if (m_pFile)
            m_pFile->Close();
        return 0;
    }
    if (head && headLen > 0 && m_pSocket->Send(head, headLen) != headLen)
        return 0;
    while (running.load() && m_nToSend > 0) {
        // The last block shrinks to what is left: 5000 bytes go out as 4096 and then 904.
        int want = m_nToSend < (uint64_t)READ_CHUNK ? (int)m_nToSend : READ_CHUNK;
        int got = m_pFile->Read(buf, want);
        if (got == 0)
            break;
        // A negative read is not taken as the end of the file; it is tried again after a pause for
        // as long as the running flag holds.
        if (got < 0) {
            QaxSleep(100);
            continue;
        }
        // Without a bound the count must stay at UINT64_MAX, and a read of 0 bytes ends the loop
        // instead.
        if (m_nToSend != UINT64_MAX)
            m_nToSend -= (uint64_t)got;
        if (m_pSocket->Send(buf, got) != got)
            break;
    }
    m_pFile->Close();
    return 1;
}
