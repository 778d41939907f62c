#pragma once
// CRptInfo: the viewing-quality report beacon. It measures one play at a
// time (loading time, stalls, pauses, play time, fluency) from the
// "SetGSInfor:" texts the application sends, and reports it as a GET of
// "/gs.gif" to the report host: at once when loading starts and ends, every
// 5 s while loading, then on a thinning schedule (RptSchedule.h), and half a
// second after a stall or pause began. Two background fetches bring a geo
// code and the sampling rate, which decides whether this client reports.
//
// Threads: texts come on the application's thread, the two timers on the
// message loop's workers, the fetches on threads of their own. A report a
// text brings about (end of loading, end of a play) is built at once and
// sent, in order, by the beacon's own sender thread: the application's call
// never waits for the network. Every report value and the stall records are
// read and written under one lock; no network wait happens under it, and
// every network wait is bounded.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "CQMsg.h"
#include "CQaxSocket.h"
#include "QaxLock.h"
#include "RptSchedule.h"

// One stall of the current play.
struct stBufStatTm {
    uint64_t tStart; // ms
    uint64_t tEnd;   // ms, 0 while the stall lasts
    uint64_t nDur;   // ms
};

// What a test may replace: the clock (ms, any monotonic origin), the random
// numbers of the sampling rule and the ids, and how often the two timers
// call in (the schedule itself always counts 5-s ticks of the clock).
struct stRptHooks {
    uint64_t (*pfnNowMs)(void* ctx) = nullptr; // null: the engine clock
    int (*pfnRand)(void* ctx) = nullptr;       // null: QaxRand
    void* pCtx = nullptr;
    unsigned nTickCallMs = 5000;  // timer 3140
    unsigned nChangeCallMs = 500; // timer 3141
    unsigned nAnswerWaitMs = 0;   // a report's answer wait; 0: the beacon's own
};

class CRptInfo : public QaxNet::CQMsg {
public:
    enum {
        TIMER_REPORT = 3140,
        TIMER_CHANGE = 3141,
        MSG_TICK_AGAIN = 3142, // to itself: a tick met a report under way
        REPORT_MS = 5000,
        CHANGE_MS = 500,
        CHANGE_GAP_MS = 5000, // least time between two change reports
        LOAD_LIMIT_MS = 60000,
        REQ_BUF_SIZE = 4096,
        TICK_WAIT_MS = 2000,  // answer wait of a timer report and of endload
        NOW_WAIT_MS = 1000,   // answer wait of the report at the end of a play
        CHANGE_WAIT_MS = 2000,
        FETCH_WAIT_MS = 5000, // a geo or sample-rate fetch in all
        MAX_STALL_RECORDS = 256,
        MAX_VALUE = 1023, // longest value a text may set
        MAX_KEY = 31,
        MAX_QUEUED = 32,  // reports waiting for the sender; more are dropped
    };

    CRptInfo();
    explicit CRptInfo(const stRptHooks& hooks);
    ~CRptInfo() override;

    void OnTimer(unsigned id) override;
    void OnMessage(unsigned msg, long wParam, long lParam) override;

    // A "SetGSInfor:" text (len bytes; it ends early at a NUL). 1 accepted,
    // 0 refused: not that prefix, or a pair without '=', with an empty key
    // or a key holding '&', or a '=' that ends the text. Pairs before the
    // fault stay applied.
    int SetGsInfoStr(const char* text, int len);
    // One key=value pair (unknown keys are ignored). 1.
    int SetLoacalStr(const char* key, const char* value);

    // Defaults of a new play (see the .cpp for what survives a play).
    void InitCRpt();
    // Visitor id (when empty) and a new play id.
    void GenericLocalID();
    // The request text at the clock's now into buf (NUL-terminated, never
    // longer than size - 1). Counts the report (sn). The length.
    int GeneRptGsPack(char* buf, int size);
    // flag 1: a report tick (the schedule decides); flag 0: the report at
    // the end of a play, sent now. 1 when a report was answered.
    int SendHttpUrl(int flag);
    // The change report of timer 3141. 1 when one was answered.
    int SendChgUrl();
    // Fluency (percent) of the current play at play time pt (s) with c ms of
    // stalls. The caller holds the lock.
    int Getm_fl(int pt, int64_t stallMs);

    void beginLoadingChl(const char* addr);
    void endLoadingChl(const char* addr, int flag);
    void onStateChanged(const char* state);

    // Inspection for tests and the owner.
    bool IsSampled();
    bool IsPlaying(); // a play is current (vd set)
    double GetSampleRate();
    void GetIds(char v[33], char p[32]);
    void GetGeo(char out[32]);
    void GetEd(char* out, int size);
    // Reports the texts brought about that the sender has not finished
    // (queued or going out).
    int QueuedReports();

private:
    uint64_t Now();
    int Rand();
    void StartFetches(bool geo, bool rate);
    void GeoFetch();
    void RateFetch();
    // The sampling rule for a rate from a fetch or from the key sr.
    void ApplySampleRate(double sr, bool fromKey);

    // Ends the current play without a report. Lock held.
    void EndPlay();
    // Closes the kept connection now, or has its next user close it.
    void CloseConn();
    void ArmChange();
    void OnStateLocked(const char* state, uint64_t now);
    void OnPlayEvent(const char* value);
    void OnCode(const char* value);
    // The report at the end of a play, then the end of that play (serial).
    void EndWithReport(unsigned serial);

    int BuildRequest(char* buf, int size, uint64_t now); // lock held
    void UpdateRecent(int pt, int64_t stallMs, int fl, uint64_t now);
    // Sends a built request: over the kept connection when it is free,
    // otherwise over one of its own. A wait ends early when the beacon
    // stops and, with followPlay, when the play of serial ends. 1 answered.
    int Transmit(const char* req, int len, int waitMs, unsigned serial, bool followPlay = true);
    int SendReport(int waitMs); // builds and transmits at once
    // Builds the report now and hands it to the sender thread; closeAfter:
    // the kept connection is let go once it is out (the end of a play).
    void QueueReport(int waitMs, bool closeAfter);
    void SenderLoop();

    void CopyEncoded(char* field, int size, const char* value, int maxIn);

    stRptHooks m_Hooks;
    char m_szHost[256];
    unsigned m_nPort;
    char m_szGeoHost[256];
    unsigned m_nGeoPort;
    char m_szSrHost[256];
    unsigned m_nSrPort;

    SimpleMutex m_Lock; // every field below up to the stall records

    // Report values.
    char m_szGsve[8];
    char m_szVp[32];
    char m_szSp[32];
    char m_szGscm[33];
    double m_dSr;
    int m_nSn;
    char m_szV[33];
    char m_szP[32];
    int m_nAdc, m_nAb, m_nBa, m_nL, m_nF, m_nS;
    int64_t m_nSs; // ms
    int m_nFl, m_nRs;
    int64_t m_nRss; // ms
    int m_nRf, m_nB, m_nTz;
    char m_szGe[32]; // the geo code as fetched (encoded when sent)
    char m_szVd[64];
    char m_szOn[97];
    char m_szN[97];
    char m_szCh[32];
    char m_szWch[256];
    char m_szFo[32];
    char m_szTg[96];
    char m_szEd[256];
    int m_nPc;
    char m_szCdn[32];
    int m_nPt;
    char m_szPf[32];
    int m_nR, m_nCr, m_nFr;
    double m_dAf;
    char m_szAc[32];
    char m_szE[32];
    char m_szOs[32];
    char m_szBs[32];
    char m_szT[128];
    char m_szU[1024];
    char m_szPu[1024];
    char m_szCookie[1024];
    char m_szReferer[1024];

    // Play state.
    int m_bSampled;
    uint64_t m_tLoadStart;
    CRptSchedule m_Sched;
    int m_bPlaying;
    uint64_t m_tStallStart;
    int m_bPaused;
    uint64_t m_tPauseStart;
    uint64_t m_nPauseTotal;
    int m_bChgPending;
    int m_bChgSent; // m_tLastChg is valid
    uint64_t m_tLastChg;
    int m_bChgArmed;
    std::deque<stBufStatTm> m_Stalls;

    std::atomic<int> m_nStop{0};
    std::atomic<unsigned> m_nPlaySerial{0}; // changes when a play begins or ends
    std::atomic<int> m_bTimerSending{0};
    // A tick came while a timer report was under way: it is tried again as
    // soon as that report ends.
    std::atomic<int> m_bTickWaiting{0};
    std::atomic<int> m_bGeoBusy{0};
    std::atomic<int> m_bSrBusy{0};
    std::mutex m_FetchLock; // the two thread objects
    std::thread m_GeoThread;
    std::thread m_SrThread;

    // The sender thread and the reports it has still to send, in order.
    struct stQueued {
        std::string req;
        int waitMs;
        bool closeAfter;
    };
    std::mutex m_QueueLock;
    std::condition_variable m_QueueCond;
    std::deque<stQueued> m_Queue;
    int m_nSending = 0; // taken by the sender, not yet finished
    std::thread m_Sender;

    std::recursive_mutex m_SendLock; // m_Conn
    std::atomic<int> m_bDropConn{0};
    CQaxSocket m_Conn;
};
