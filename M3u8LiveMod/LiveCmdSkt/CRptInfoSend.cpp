// Sending reports and the two background fetches. No network wait happens
// under the beacon lock, and every wait is bounded: a collector that never
// answers costs one worker at most TICK_WAIT_MS per report, and the next
// report still goes out.
#include <cstring>

#include "CRptInfo.h"
#include "RptHttp.h"

int CRptInfo::SendHttpUrl(int flag)
{
    if (m_nStop)
        return 0;
    if (flag != 1)
        return SendReport(NOW_WAIT_MS);
    // One timer report at a time. A tick that finds one under way leaves a
    // note first (so the ending report cannot miss it) and is tried again
    // once that report ends, instead of a whole timer period later.
    m_bTickWaiting = 1;
    if (m_bTimerSending.exchange(1))
        return 0;
    m_bTickWaiting = 0;
    struct stClear {
        CRptInfo* self;
        ~stClear()
        {
            self->m_bTimerSending = 0;
            // One retry per report that ended; the schedule decides whether
            // anything is due then.
            if (self->m_bTickWaiting.exchange(0) && !self->m_nStop)
                self->PostMsg(MSG_TICK_AGAIN, 0, 0);
        }
    } clear{this};

    char req[REQ_BUF_SIZE];
    int len = 0;
    unsigned serial = 0;
    bool geo = false, rate = false;
    {
        CQaxAutoLock l(m_Lock);
        if (!m_bSampled) {
            if (m_szVd[0])
                EndPlay();
            else
                CloseConn();
            return 0;
        }
        if (!m_szVd[0]) {
            CloseConn();
            return 0;
        }
        uint64_t now = Now();
        if (m_nF == 1) {
            if (now - m_tLoadStart > LOAD_LIMIT_MS) {
                EndPlay();
                return 0;
            }
            if (!m_Sched.DueLoading(now))
                return 0;
        } else if (!m_Sched.DuePlaying(now)) {
            return 0;
        }
        int tick = m_Sched.TickAt(now);
        geo = strlen(m_szGe) < 2 && tick <= 7;
        rate = m_dSr == -1 && tick <= 3;
        len = BuildRequest(req, sizeof(req), now);
        serial = m_nPlaySerial;
    }
    StartFetches(geo, rate);
    return len > 0 ? Transmit(req, len, TICK_WAIT_MS, serial) : 0;
}

int CRptInfo::SendReport(int waitMs)
{
    if (m_nStop)
        return 0;
    char req[REQ_BUF_SIZE];
    int len = 0;
    unsigned serial = 0;
    {
        CQaxAutoLock l(m_Lock);
        if (!m_bSampled) {
            if (m_szVd[0])
                EndPlay();
            return 0;
        }
        if (!m_szVd[0])
            return 0;
        len = BuildRequest(req, sizeof(req), Now());
        serial = m_nPlaySerial;
    }
    return len > 0 ? Transmit(req, len, waitMs, serial) : 0;
}

void CRptInfo::QueueReport(int waitMs, bool closeAfter)
{
    if (m_nStop)
        return;
    char req[REQ_BUF_SIZE];
    int len = 0;
    {
        CQaxAutoLock l(m_Lock);
        if (!m_bSampled) {
            if (m_szVd[0])
                EndPlay();
            return;
        }
        if (!m_szVd[0])
            return;
        len = BuildRequest(req, sizeof(req), Now());
    }
    if (len <= 0)
        return;
    std::lock_guard<std::mutex> q(m_QueueLock);
    // The application could send texts faster than a silent collector lets
    // reports go: the queue is bounded, and what does not fit is dropped.
    if ((int)m_Queue.size() >= MAX_QUEUED)
        return;
    // The sender starts with the first report: a beacon that never reports
    // (a client made and dropped) costs no thread. The stop is looked at
    // again under the queue's lock, which the teardown takes before its join.
    if (!m_Sender.joinable()) {
        if (m_nStop)
            return;
        try {
            m_Sender = std::thread([this] { SenderLoop(); });
        } catch (...) {
            return;
        }
    }
    m_Queue.push_back({std::string(req, (size_t)len), waitMs, closeAfter});
    m_QueueCond.notify_one();
}

void CRptInfo::SenderLoop()
{
    std::unique_lock<std::mutex> q(m_QueueLock);
    for (;;) {
        m_QueueCond.wait(q, [&] { return m_nStop.load() || !m_Queue.empty(); });
        if (m_nStop)
            return;
        stQueued job = std::move(m_Queue.front());
        m_Queue.pop_front();
        m_nSending = 1;
        q.unlock();
        // Each report tells of something that happened: it goes out even
        // when its play has ended since (only the beacon's stop cuts it).
        Transmit(job.req.data(), (int)job.req.size(), job.waitMs, 0, false);
        if (job.closeAfter)
            CloseConn();
        q.lock();
        m_nSending = 0;
    }
}

int CRptInfo::QueuedReports()
{
    std::lock_guard<std::mutex> q(m_QueueLock);
    return (int)m_Queue.size() + m_nSending;
}

int CRptInfo::Transmit(const char* req, int len, int waitMs, unsigned serial, bool followPlay)
{
    stRptAbort abort;
    abort.pStop = &m_nStop;
    abort.pSerial = followPlay ? &m_nPlaySerial : nullptr;
    abort.nSerial = serial;
    if (m_Hooks.nAnswerWaitMs)
        waitMs = (int)m_Hooks.nAnswerWaitMs;

    std::unique_lock<std::recursive_mutex> g(m_SendLock, std::try_to_lock);
    if (!g.owns_lock()) {
        // The kept connection is busy with another report: this one goes on
        // a connection of its own rather than wait or be lost.
        CQaxSocket s;
        if (!RptOpen(s, m_szHost, m_nPort))
            return 0;
        return RptExchange(s, req, len, waitMs, abort) == RPT_ANSWERED ? 1 : 0;
    }
    if (m_bDropConn.exchange(0))
        m_Conn.Close();
    bool reused = RptKeptAlive(m_Conn) == 1;
    if (!reused && !RptOpen(m_Conn, m_szHost, m_nPort))
        return 0;
    int rc = RptExchange(m_Conn, req, len, waitMs, abort);
    if (reused && (rc == RPT_FAILED || rc == RPT_PEER_CLOSED)) {
        // The collector let the idle connection go just as this report
        // went out: once more on a new one.
        if (!RptOpen(m_Conn, m_szHost, m_nPort))
            return 0;
        rc = RptExchange(m_Conn, req, len, waitMs, abort);
    }
    if (rc == RPT_ANSWERED)
        return 1;
    // A late answer must not be taken for the next report's.
    if (rc != RPT_ABORTED)
        m_Conn.Close();
    return 0;
}

int CRptInfo::SendChgUrl()
{
    if (m_nStop)
        return 0;
    char req[REQ_BUF_SIZE];
    int len = 0;
    {
        CQaxAutoLock l(m_Lock);
        if (!m_bSampled || !m_szVd[0]) {
            KillTimer(TIMER_CHANGE);
            m_bChgArmed = 0;
            m_bChgSent = 0;
            m_bChgPending = 0;
            return 0;
        }
        if (!m_bChgPending)
            return 0;
        uint64_t now = Now();
        if (m_bChgSent && now - m_tLastChg < CHANGE_GAP_MS)
            return 0;
        m_bChgPending = 0;
        m_bChgSent = 1;
        m_tLastChg = now;
        len = BuildRequest(req, sizeof(req), now);
    }
    if (len <= 0)
        return 0;
    stRptAbort abort;
    abort.pStop = &m_nStop;
    CQaxSocket s;
    if (!RptOpen(s, m_szHost, m_nPort))
        return 0;
    return RptExchange(s, req, len, CHANGE_WAIT_MS, abort) == RPT_ANSWERED ? 1 : 0;
}

void CRptInfo::StartFetches(bool geo, bool rate)
{
    std::lock_guard<std::mutex> g(m_FetchLock);
    if (m_nStop)
        return;
    auto start = [this](std::atomic<int>& busy, std::thread& t, void (CRptInfo::*fetch)()) {
        if (busy.exchange(1))
            return;
        if (t.joinable())
            t.join();
        try {
            t = std::thread([this, &busy, fetch]() {
                (this->*fetch)();
                busy = 0;
            });
        } catch (...) {
            busy = 0;
        }
    };
    // A service with no host or port set could not be asked anyway: no
    // thread for it.
    if (geo && m_szGeoHost[0] && m_nGeoPort)
        start(m_bGeoBusy, m_GeoThread, &CRptInfo::GeoFetch);
    if (rate && m_szSrHost[0] && m_nSrPort)
        start(m_bSrBusy, m_SrThread, &CRptInfo::RateFetch);
}

void CRptInfo::GeoFetch()
{
    stRptAbort abort;
    abort.pStop = &m_nStop;
    char body[RPT_FETCH_MAX + 1];
    char code[sizeof(m_szGe)];
    if (!RptFetch(m_szGeoHost, m_nGeoPort, "/geoservice/g.aspx", "Tesk-Live2.0-GetIp", FETCH_WAIT_MS, abort, body,
                  sizeof(body)) ||
        !RptParseGeo(body, code, sizeof(code)))
        return;
    CQaxAutoLock l(m_Lock);
    memcpy(m_szGe, code, sizeof(m_szGe));
}

void CRptInfo::RateFetch()
{
    stRptAbort abort;
    abort.pStop = &m_nStop;
    char body[RPT_FETCH_MAX + 1];
    double sr = 0;
    if (!RptFetch(m_szSrHost, m_nSrPort, "/download/liveplayerda/appSR.txt", "Tesk-Live2.0-GetIp", FETCH_WAIT_MS, abort,
                  body, sizeof(body)) ||
        !RptParseSampleRate(body, &sr))
        return;
    ApplySampleRate(sr, false);
}
