#pragma once
// CQaxLiveJob: one block of a channel waiting for or under download, with
// the holders the tracker named for it.
#include <cstdint>

#include "QaxAddrVp.h"
#include "QaxDS.h"
#include "QaxTreeKey.h"

class CQaxLiveClientSkt;

enum {
    LIVE_JOB_MAX_ADDR = 50,  // holders kept per block
    LIVE_JOB_KEEP_ADDR = 30, // up to this many, a connect pass keeps them all
};

class CQaxLiveJob {
public:
    CQaxLiveJob();
    ~CQaxLiveJob(); // deletes the connection it still owns
    CQaxLiveJob(const CQaxLiveJob&) = delete;
    CQaxLiveJob& operator=(const CQaxLiveJob&) = delete;

    // 1 kept; 0 when 50 are kept already (the address is dropped).
    int PushIP(const stQaxAddrVp& addr);
    // Takes the oldest address; when the queue held no more than limit, it
    // goes back at the end, so that a pass over that many keeps them all.
    // 1 with an address; 0 when there is none.
    int PopIP(stQaxAddrVp* out, int limit);
    void ClearIP();
    int GetIPCount() const { return (int)m_Addrs.Size(); }

    uint32_t dwChannelID;
    TreeKey stMD5;
    uint32_t dwUserCount; // the bind value of the block's socket
    uint32_t dwBlockNo;   // handed to the connection, not used
    CQaxLiveClientSkt* pSocket;
    int tmQueued;
    int tmLastConnect;
    int tmLastAskPort;
    // Bytes of the first part a timed-out attempt handed on early (0: none);
    // the retry cuts its first segment the same way, so that the records it
    // stores again under the same numbers hold the same bytes.
    int iFastFirst;

private:
    QaxDS::Queue<stQaxAddrVp> m_Addrs;
};
