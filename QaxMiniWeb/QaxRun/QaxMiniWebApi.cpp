// The exported functions over the current CQaxRunMiniWeb.
//
// Starts and stops are serialised by g_P2PStartMutex. The holder itself is
// guarded by a reader-writer lock: the polling functions read it under a
// shared hold, and a stop takes it out under an exclusive hold before it is
// stopped and deleted, so a poll racing a stop either finishes first or sees
// no holder.
#include "QaxMiniWebApi.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "CQaxRunMiniWeb.h"
#include "QaxLock.h"
#include "QaxLog.h"
#include "QaxWebPaths.h"

CQaxRunMiniWeb* pQaxRunMiniWeb = nullptr;
SimpleMutex g_P2PStartMutex;
int g_P2PStartState = 0;

namespace {

std::shared_mutex g_HolderLock;

void SetPath(char*& buf, const char* text)
{
    if (!buf)
        buf = (char*)calloc(QAX_PATH_SIZE, 1);
    if (!buf)
        return;
    // Rewritten in place: a running server may still hold the pointer.
    memset(buf, 0, QAX_PATH_SIZE);
    if (text)
        strncpy(buf, text, QAX_PATH_SIZE - 1);
}

} // namespace

extern "C" void SetMiniWebWorkPath(const char* workPath, const char* appPath, const char* tmpPath)
{
    CQaxAutoLock lk(g_P2PStartMutex);
    SetPath(g_WorkPath, workPath);
    if (appPath)
        SetPath(g_AppPath, appPath);
    if (tmpPath)
        SetPath(g_TmpPath, tmpPath);
    LogPrint("set path:%s\n%s\n%s\n", g_WorkPath ? g_WorkPath : "", g_AppPath ? g_AppPath : "",
             g_TmpPath ? g_TmpPath : "");
}

extern "C" int MiniWebStart(const char* localAddr)
{
    CQaxAutoLock lk(g_P2PStartMutex);
    LogPrint("$$$$$$$$ In MiniWebStart $$$$$$$$$ %s\n", localAddr ? localAddr : "");
    if (g_P2PStartState == 1)
        return -1;
    {
        // An engine runs: the start is refused as its UDP stack start would
        // be (2), and the running engine is left as it is, still the one
        // the application's commands reach.
        std::shared_lock<std::shared_mutex> r(g_HolderLock);
        if (pQaxRunMiniWeb && pQaxRunMiniWeb->HasServer()) {
            LogPrint("$$$$$$$$ Out MiniWebStart $$$$$$$$$ (running)\n");
            return QAX_START_UDP_UP;
        }
    }
    g_P2PStartState = 1;
    CQaxRunMiniWeb* fresh = new CQaxRunMiniWeb();
    CQaxRunMiniWeb* old;
    {
        std::unique_lock<std::shared_mutex> w(g_HolderLock);
        old = pQaxRunMiniWeb;
        pQaxRunMiniWeb = fresh;
    }
    // A holder of a failed start owns nothing but itself.
    delete old;
    int rc = fresh->Start(localAddr);
    g_P2PStartState = 0;
    LogPrint("$$$$$$$$ Out MiniWebStart $$$$$$$$$\n");
    return rc;
}

extern "C" int GetMiniWebRunState(void)
{
    std::shared_lock<std::shared_mutex> r(g_HolderLock);
    return pQaxRunMiniWeb && pQaxRunMiniWeb->IsRunning() ? 1 : 0;
}

extern "C" int GetMiniWebPort(void)
{
    std::shared_lock<std::shared_mutex> r(g_HolderLock);
    return pQaxRunMiniWeb ? pQaxRunMiniWeb->GetPort() : QAX_WEB_PORT;
}

extern "C" void MiniWebStop(void)
{
    CQaxAutoLock lk(g_P2PStartMutex);
    LogPrint("$$$$$$$$ In MiniWebStop $$$$$$$$$ %d\n", g_P2PStartState == 1 ? 0 : 1);
    if (g_P2PStartState == 1)
        return;
    g_P2PStartState = 1;
    CQaxRunMiniWeb* h;
    {
        std::unique_lock<std::shared_mutex> w(g_HolderLock);
        h = pQaxRunMiniWeb;
        pQaxRunMiniWeb = nullptr;
    }
    if (h) {
        h->Stop();
        delete h;
    }
    g_P2PStartState = 0;
    LogPrint("$$$$$$$$ Out MiniWebStop $$$$$$$$$%d\n", 1);
}

extern "C" int GetP2PState(const char* command, int length)
{
    std::shared_lock<std::shared_mutex> r(g_HolderLock);
    if (!pQaxRunMiniWeb)
        return QAX_P2P_NO_SERVER;
    return pQaxRunMiniWeb->GetP2PState(command, length);
}
