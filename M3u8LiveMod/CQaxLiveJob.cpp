/*
 * Keeps a block's holder addresses in a bounded queue that connect passes rotate through, and owns
 * the block's connection while pSocket points to it.
 */
#include "CQaxLiveJob.h"

#include <cstring>

#include "CQaxLiveClientSkt.h"

CQaxLiveJob::CQaxLiveJob()
    : dwChannelID(0), dwUserCount(0), dwBlockNo(0), pSocket(nullptr), tmQueued(0), tmLastConnect(0),
      tmLastAskPort(0), iFastFirst(0)
{
    memset(&stMD5, 0, sizeof(stMD5));
}

CQaxLiveJob::~CQaxLiveJob()
{
    delete pSocket;
}

int CQaxLiveJob::PushIP(const stQaxAddrVp& addr)
{
    if (m_Addrs.Size() >= LIVE_JOB_MAX_ADDR)
        return 0;
    m_Addrs.Push(addr);
    return 1;
}

int CQaxLiveJob::PopIP(stQaxAddrVp* out, int limit)
{
    if (!out || m_Addrs.IsEmpty())
        return 0;
    // Counted before the pop: at limit 30, 31 addresses shrink to 30, which then rotate.
    bool keep = (int)m_Addrs.Size() <= limit;
    *out = m_Addrs.Pop();
    if (keep)
        m_Addrs.Push(*out);
    return 1;
}

void CQaxLiveJob::ClearIP()
{
    m_Addrs.Clear();
}
