#include "CQaxRunMiniWeb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CQaxFile.h"
#include "CQaxMiniWeb.h"
#include "CQaxModLoader.h"
#include "ExeParam.h"
#include "FuncTable.h"
#include "LiveModEntry.h"
#include "QSA.h"
#include "QaxLog.h"
#include "QaxSettings.h"
#include "QaxWebPaths.h"

std::atomic<int> g_iState{-1};

namespace {

// Handed to the server at a successful start; it reads it as long as it
// runs, so it lives as long as the process.
FuncTable g_FuncTable;

void FillFuncTable()
{
    memset(&g_FuncTable, 0, sizeof(g_FuncTable));
    g_FuncTable.aEntry[0].pfnCreate = &CQaxCommFile::GetInstance;
    strcpy(g_FuncTable.aEntry[0].szExt, ".htm");
}

void FreePath(char*& p)
{
    free(p);
    p = nullptr;
}

} // namespace

void QaxFreeWebPaths()
{
    FreePath(g_WorkPath);
    FreePath(g_AppPath);
    FreePath(g_TmpPath);
}

CQaxRunMiniWeb::CQaxRunMiniWeb() : m_bRunning(0), m_bStopped(0), m_iPort(0), m_pServer(nullptr)
{
    g_iState = 0;
}

CQaxRunMiniWeb::~CQaxRunMiniWeb()
{
    // A holder that still owns a server (never stopped) takes it down.
    CQaxMiniWeb* web = m_pServer.exchange(nullptr);
    if (web) {
        web->Destroy();
        delete web;
    }
}

int CQaxRunMiniWeb::Start(const char* localAddr)
{
    if (g_iState.load() == 1)
        return QAX_START_BUSY;
    g_iState = 1;

    std::string host = QaxSettings::Get("tracker_host");
    int rc = QSA::QSAStartup(1, QAX_ENGINE_UDP_PORT, host.c_str(),
                             (unsigned short)QaxSettings::GetInt("tracker_port"), localAddr);
    if (rc != 0) {
        // A stack that was up already belongs to an earlier start: only
        // MiniWebStop brings it down.
        if (rc != QAX_START_UDP_UP)
            QSA::QSACleanup();
        printf("QSA::QSAStartup(MAKEWORD(1,0),8091,P2P_LIVE_TRACK_IP)=%d\n", rc);
        fflush(stdout);
        g_iState = 0;
        return rc;
    }

    // The server loads "M3u8Mod.mod" as it starts: the live module must be
    // bound first.
    LiveModBind();
    CQaxMiniWeb* web = new CQaxMiniWeb();
    std::string root = std::string(g_WorkPath ? g_WorkPath : "") + "WWWROOT";
    rc = web->Create(QAX_WEB_PORT, root.c_str());
    if (rc != 0) {
        // The server goes first: its connection threads read the paths.
        web->Destroy();
        delete web;
        QaxFreeWebPaths();
        m_bStopped = 1;
        g_iState = 0;
        return rc;
    }
    m_iPort = web->GetListenPort();
    FillFuncTable();
    web->SetAlloc(&g_FuncTable);
    m_pServer = web;
    printf(".............. ......................\r");
    fflush(stdout);
    m_bRunning = 1;
    g_iState = 0;
    return QAX_START_OK;
}

void CQaxRunMiniWeb::Stop()
{
    CQaxMiniWeb* web = m_pServer.exchange(nullptr);
    if (web) {
        // Unloads the live module; its jobs end before this returns.
        web->Destroy();
        delete web;
    }
    // Only now: connection threads read the paths until Destroy has waited
    // for them.
    QaxFreeWebPaths();
    m_bRunning = 0;
    m_bStopped = 1;
    QSA::QSACleanup();
    g_iState = 0;
    LogPrint("------QSA::QSACleanup------\n");
}

int CQaxRunMiniWeb::GetP2PState(const char* command, int length)
{
    if (g_iState.load() == 1)
        return QAX_START_BUSY;
    CQaxMiniWeb* web = m_pServer.load();
    if (!web)
        return QAX_P2P_NO_SERVER;
    // A negative length is as wrong as one that is too long.
    if (length > QAX_P2P_MAX_TEXT || length < 0)
        return QAX_P2P_TOO_LONG;
    char* copy = (char*)calloc(QAX_P2P_MAX_TEXT + 1, 1);
    if (!copy)
        return 0;
    if (command && length > 0)
        memcpy(copy, command, (size_t)length);
    int answer = 0;
    if (strncmp(copy, "GetWebPort:", 11) == 0) {
        answer = web->GetListenPort();
    } else {
        ExeParam rec;
        memset(&rec, 0, sizeof(rec));
        rec.wMagic = EXEPARAM_MAGIC;
        rec.wType = EXE_TYPE_TEXT;
        rec.iInLen = (int32_t)strlen(copy);
        rec.pInData = copy;
        rec.pfnGetModState = &CQaxModLoader::GetModState;
        rec.pLoader = web->GetLoader();
        web->DirectExecute("M3u8Mod.mod&", &rec);
        if (rec.iOutLen >= 1 && rec.pOutData) {
            // Little-endian; a reply shorter than four bytes counts as
            // zero-padded rather than read past its end.
            const unsigned char* b = reinterpret_cast<const unsigned char*>(rec.pOutData);
            uint32_t v = 0;
            for (int i = 0; i < 4 && i < rec.iOutLen; i++)
                v |= (uint32_t)b[i] << (8 * i);
            answer = (int)v;
        }
        free(rec.pOutData);
    }
    free(copy);
    return answer;
}
