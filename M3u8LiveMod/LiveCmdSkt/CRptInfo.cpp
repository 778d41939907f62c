// The beacon's life, its plays and their events. The texts are read in
// CRptInfoKeys.cpp, the request is built in CRptInfoPack.cpp and sent in
// CRptInfoSend.cpp.
#include "CRptInfo.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "CQaxEDCode.h"
#include "CQaxMd5.h"
#include "QaxRandom.h"
#include "QaxSettings.h"
#include "QaxThread.h"
#include "RptUrlEncode.h"

namespace {

void ReadEndpoint(const char* hostKey, const char* portKey, char* host, int size, unsigned* port)
{
    snprintf(host, (size_t)size, "%s", QaxSettings::Get(hostKey).c_str());
    // A port outside 1..65535 is stored as 0; 70000, for example, gives 0.
    long p = QaxSettings::GetInt(portKey);
    *port = p > 0 && p < 65536 ? (unsigned)p : 0;
}

// Writes two digits per byte and a NUL, so out needs 2 * n + 1 bytes: a 16-byte digest exactly
// fills the 33 of m_szV.
void Hex(const unsigned char* d, int n, char* out)
{
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < n; ++i) {
        out[2 * i] = digits[d[i] >> 4];
        out[2 * i + 1] = digits[d[i] & 15];
    }
    out[2 * n] = 0;
}

} // namespace

CRptInfo::CRptInfo() : CRptInfo(stRptHooks())
{
}

CRptInfo::CRptInfo(const stRptHooks& hooks) : m_Hooks(hooks)
{
    if (m_Hooks.nTickCallMs == 0)
        m_Hooks.nTickCallMs = REPORT_MS;
    if (m_Hooks.nChangeCallMs == 0)
        m_Hooks.nChangeCallMs = CHANGE_MS;
    ReadEndpoint("report_host", "report_port", m_szHost, sizeof(m_szHost), &m_nPort);
    ReadEndpoint("geo_host", "geo_port", m_szGeoHost, sizeof(m_szGeoHost), &m_nGeoPort);
    ReadEndpoint("samplerate_host", "samplerate_port", m_szSrHost, sizeof(m_szSrHost), &m_nSrPort);

    // These must be empty before InitCRpt runs, because it tests m_szGe, m_szOs and (through
    // GenericLocalID) m_szV to decide whether to fill them.
    m_szGe[0] = 0;
    m_szOs[0] = 0;
    m_szV[0] = 0;
    m_szVd[0] = 0;
    m_szCookie[0] = 0;
    m_szReferer[0] = 0;
    m_dSr = -1;
    // Reporting starts switched on. ApplySampleRate can only switch it off, and InitCRpt does not
    // switch it back on for a new play.
    m_bSampled = 1;
    m_bChgArmed = 0;
    m_bChgSent = 0;
    m_tLastChg = 0;
    InitCRpt();
    // The visitor id waits for the application's setpath (or the first play).
    m_szV[0] = 0;
    m_dSr = -1;
    // Comes last, so that the fetch threads find every field already set up.
    StartFetches(true, true);
}

CRptInfo::~CRptInfo()
{
    // Set before the wake-up below, so that a thread woken by it finds the stop flag already up.
    m_nStop = 1;
    {
        std::lock_guard<std::mutex> q(m_QueueLock);
        m_QueueCond.notify_all();
    }
    // No handler runs after this; a report under way sees the stop within
    // one wait slice.
    UnRegMsgMap();
    {
        // The joins happen with m_FetchLock held, so a fetch thread must not take that lock, or
        // both sides would wait forever.
        std::lock_guard<std::mutex> g(m_FetchLock);
        if (m_GeoThread.joinable())
            m_GeoThread.join();
        if (m_SrThread.joinable())
            m_SrThread.join();
    }
    // The sender has to be gone before the connection is closed and the members it uses are
    // destroyed.
    if (m_Sender.joinable())
        m_Sender.join();
    {
        std::lock_guard<std::recursive_mutex> g(m_SendLock);
        m_Conn.Close();
    }
    CQaxAutoLock l(m_Lock);
    m_Stalls.clear();
}

uint64_t CRptInfo::Now()
{
    return m_Hooks.pfnNowMs ? m_Hooks.pfnNowMs(m_Hooks.pCtx) : GetTimeMS();
}

int CRptInfo::Rand()
{
    int r = m_Hooks.pfnRand ? m_Hooks.pfnRand(m_Hooks.pCtx) : QaxRand();
    // Maps a negative number to a non-negative one without overflow: -1 becomes 0 and INT_MIN
    // becomes INT_MAX, where a plain negation of INT_MIN would overflow. Callers rely on this when
    // they use the remainder as an index.
    return r < 0 ? -(r + 1) : r;
}

void CRptInfo::OnTimer(unsigned id)
{
    if (m_nStop)
        return;
    if (id == TIMER_REPORT)
        SendHttpUrl(1);
    else if (id == TIMER_CHANGE)
        SendChgUrl();
}

void CRptInfo::OnMessage(unsigned msg, long, long)
{
    if (msg == MSG_TICK_AGAIN && !m_nStop)
        SendHttpUrl(1);
}

// What a new play starts from. The visitor id, the sampling state and rate,
// a fetched geo code and an os value survive plays; everything else the
// report carries goes back to its default.
void CRptInfo::InitCRpt()
{
    // beginLoadingChl calls this with the lock already held, and GenericLocalID takes it once more
    // below, so the lock has to be recursive.
    CQaxAutoLock l(m_Lock);
    uint64_t now = Now();
    // The stalls of the previous play must not count into this one.
    m_Stalls.clear();
    m_bPlaying = 0;
    m_tStallStart = 0;
    m_bPaused = 0;
    m_tPauseStart = 0;
    m_nPauseTotal = 0;
    m_bChgPending = 0;
    m_tLoadStart = now;
    m_Sched.Start(now);
    m_szP[0] = 0;

    CopyEncoded(m_szGsve, sizeof(m_szGsve), "1.3.1.0", -1);
    CopyEncoded(m_szVp, sizeof(m_szVp), QaxSettings::Get("report_vp").c_str(), -1);
    CopyEncoded(m_szSp, sizeof(m_szSp), QaxSettings::Get("report_sp").c_str(), -1);
    CopyEncoded(m_szGscm, sizeof(m_szGscm), "lvpl", -1);
    m_nSn = 1;
    m_nAdc = m_nAb = m_nBa = m_nL = 0;
    // 1 means the play is still loading: OnStateLocked ignores every state until endLoadingChl
    // sets this to 0.
    m_nF = 1;
    m_nS = 0;
    m_nSs = 0;
    m_nFl = 100;
    m_nRs = 0;
    m_nRss = 0;
    m_nRf = 100;
    m_nB = 1;
    m_nTz = 8;
    if (!m_szGe[0])
        strcpy(m_szGe, "-");
    m_szVd[0] = 0;
    strcpy(m_szOn, "P2P_Client");
    strcpy(m_szN, "default");
    strcpy(m_szCh, "default");
    strcpy(m_szWch, "default");
    strcpy(m_szFo, "default");
    strcpy(m_szTg, "default");
    strcpy(m_szEd, "-~-~-~-~-~-~");
    m_nPc = 1;
    strcpy(m_szCdn, "P2P");
    m_nPt = 0;
    strcpy(m_szPf, "TeskLive2Client");
    m_nR = m_nCr = m_nFr = 0;
    m_dAf = 0;
    strcpy(m_szAc, "-");
    strcpy(m_szE, "-");
    if (!m_szOs[0])
        strcpy(m_szOs, "MAC_IOS");
    strcpy(m_szBs, "default");
    strcpy(m_szT, "default");
    strcpy(m_szU, "default");
    strcpy(m_szPu, "default");
    GenericLocalID();
}

void CRptInfo::GenericLocalID()
{
    CQaxAutoLock l(m_Lock);
    // Seconds since 00:00:00 local time on 31 December 1979.
    struct tm epoch;
    memset(&epoch, 0, sizeof(epoch));
    epoch.tm_year = 80;
    epoch.tm_mon = 0;
    // Day 0 of January is out of range on purpose; mktime normalises it to the last day of
    // December before.
    epoch.tm_mday = 0;
    epoch.tm_isdst = -1;
    long e = (long)(time(nullptr) - mktime(&epoch));
    static const char chars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Builds an id from the seconds and eight random characters of 36. With ten digits of seconds
    // that makes 18 characters, well within both id fields; the random tail separates ids made in
    // the same second.
    auto idOf = [&](char* out, int size) {
        char tail[9];
        for (int i = 0; i < 8; ++i)
            tail[i] = chars[Rand() % 36];
        tail[8] = 0;
        snprintf(out, (size_t)size, "%ld%s", e, tail);
    };

    if (!m_szV[0]) {
        // The machine's login-key digest names the visitor where the
        // machine tells anything about itself; here it tells nothing, and
        // the digest of nothing would name every visitor alike.
        unsigned char rec[QAX_MINFO_LEN];
        memset(rec, 0, sizeof(rec));
        CQaxEDCode ed;
        ed.GeneLogInKey(rec);
        unsigned char zero[QAX_MINFO_KEY_AT];
        memset(zero, 0, sizeof(zero));
        unsigned char none[16];
        CQaxMd5 md5;
        md5.Init();
        md5.Append(zero, sizeof(zero));
        md5.Finish(none);
        // A match means the digest covered only zero bytes, so the id is made from time and
        // chance; otherwise the digest becomes 32 hex digits.
        if (memcmp(rec + QAX_MINFO_KEY_AT, none, 16) == 0)
            idOf(m_szV, sizeof(m_szV));
        else
            Hex(rec + QAX_MINFO_KEY_AT, 16, m_szV);
    }
    idOf(m_szP, sizeof(m_szP));
}

void CRptInfo::EndPlay()
{
    CQaxAutoLock l(m_Lock);
    // An empty m_szVd is what marks that no play is current; later events for the old address no
    // longer match and are dropped.
    m_szVd[0] = 0;
    m_szP[0] = 0;
    ++m_nPlaySerial;
    KillTimer(TIMER_REPORT);
    CloseConn();
}

void CRptInfo::CloseConn()
{
    // Only tries the lock. EndPlay comes here holding m_Lock, and waiting for a sender to finish
    // would block everyone who needs the report values. When the lock is taken, the flag leaves
    // the closing to the connection's next user.
    std::unique_lock<std::recursive_mutex> g(m_SendLock, std::try_to_lock);
    if (g.owns_lock()) {
        m_Conn.Close();
        m_bDropConn = 0;
    } else {
        m_bDropConn = 1;
    }
}

void CRptInfo::beginLoadingChl(const char* addr)
{
    // The address is encoded into a buffer as large as m_szVd, so the comparison sees the same
    // encoded and cut form that is stored, and the strcpy below fits.
    char enc[sizeof(m_szVd)];
    URLEncodeText(addr, -1, enc, sizeof(enc));
    CQaxAutoLock l(m_Lock);
    // A repeated beginload for the current play changes nothing: its load start and counters stay.
    if (m_szVd[0] && strcmp(enc, m_szVd) == 0)
        return;
    if (m_szVd[0])
        EndPlay();
    // Clears m_szVd among the rest, so the new address can be stored only after it.
    InitCRpt();
    strcpy(m_szVd, enc);
    m_bPlaying = 0;
    ++m_nPlaySerial;
    // Its first call comes at once: the report of the play's start.
    SetTimer(TIMER_REPORT, m_Hooks.nTickCallMs);
}

void CRptInfo::endLoadingChl(const char* addr, int flag)
{
    (void)flag;
    char enc[sizeof(m_szVd)];
    URLEncodeText(addr, -1, enc, sizeof(enc));
    {
        CQaxAutoLock l(m_Lock);
        // Accepts only the address of the current play, and only while it loads; a second endload
        // finds m_nF at 0 and is dropped.
        if (!m_szVd[0] || strcmp(enc, m_szVd) != 0 || m_nF != 1)
            return;
        uint64_t now = Now();
        // Loading that began at 10000 and ended at 12500 gives 2500 ms.
        m_nL = (int)(now - m_tLoadStart);
        m_Sched.Loaded(now);
        m_bPlaying = 1;
        m_nF = 0;
        m_nB = 1;
    }
    // The report is built within this call, so the loading time and playing state must be set
    // first.
    QueueReport(TICK_WAIT_MS, false);
}

void CRptInfo::onStateChanged(const char* state)
{
    CQaxAutoLock l(m_Lock);
    OnStateLocked(state, Now());
}

// The caller holds m_Lock. An event counts only if it changes the state: bufwait needs a running
// play, bufend a halted one, pause an unpaused one and play a paused one. Repeats therefore
// neither count a stall twice nor restart its clock.
void CRptInfo::OnStateLocked(const char* state, uint64_t now)
{
    if (m_nF == 1 || !state)
        return;
    if (strcmp(state, "bufwait") == 0) {
        if (!m_bPlaying)
            return;
        m_tStallStart = now;
        m_bPlaying = 0;
        ++m_nS;
        // A text sender could make stalls without end; the newest count.
        if (m_Stalls.size() >= MAX_STALL_RECORDS)
            m_Stalls.pop_front();
        m_Stalls.push_back({now, 0, 0});
        m_bChgPending = 1;
        ArmChange();
    } else if (strcmp(state, "bufend") == 0) {
        if (m_bPlaying)
            return;
        m_bPlaying = 1;
        // Normally the newest record is the stall now ending: from 20000 to 23000 it gets a
        // duration of 3000, and m_nSs grows by the same. If it is not, every record still open is
        // closed, so that none keeps an end of 0.
        if (!m_Stalls.empty() && m_Stalls.back().tStart == m_tStallStart) {
            m_Stalls.back().tEnd = now;
            m_Stalls.back().nDur = now - m_Stalls.back().tStart;
        } else {
            for (stBufStatTm& r : m_Stalls) {
                if (r.tEnd == 0) {
                    r.tEnd = now;
                    r.nDur = now - r.tStart;
                }
            }
        }
        if (m_tStallStart)
            m_nSs += (int64_t)(now - m_tStallStart);
        m_tStallStart = 0;
        m_bChgPending = 1;
    } else if (strcmp(state, "pause") == 0) {
        if (m_bPaused)
            return;
        m_tPauseStart = now;
        m_bPaused = 1;
        m_bChgPending = 1;
        ArmChange();
    } else if (strcmp(state, "play") == 0) {
        if (!m_bPaused)
            return;
        // A pause enters the total only when it ends; one from 30000 to 34000 adds 4000.
        m_nPauseTotal += now - m_tPauseStart;
        m_tPauseStart = 0;
        m_bPaused = 0;
        m_bChgPending = 1;
    }
}

void CRptInfo::ArmChange()
{
    // Armed once per play: arming again would add a second timer.
    if (m_bChgArmed)
        return;
    // The flag is set only when SetTimer returns 0; after any other result the next stall or pause
    // tries again.
    if (SetTimer(TIMER_CHANGE, m_Hooks.nChangeCallMs) == 0)
        m_bChgArmed = 1;
}

void CRptInfo::ApplySampleRate(double sr, bool fromKey)
{
    if (sr != sr)
        return; // not a number
    CQaxAutoLock l(m_Lock);
    bool off = false;
    if (sr <= 0) {
        off = true;
        sr = 0;
    } else if (sr < 1) {
        // With a rate of 0.25 the draw of 0..999 switches reporting off above 250, so 251 of the
        // 1000 values keep it on.
        off = Rand() % 1000 > sr * 1000;
    } else {
        sr = 1;
    }
    m_dSr = sr;
    if (!off)
        return;
    m_bSampled = 0;
    // A rate set by key ends the current play at once; a fetched one leaves the play current.
    if (fromKey && m_szVd[0])
        EndPlay();
}

bool CRptInfo::IsSampled()
{
    CQaxAutoLock l(m_Lock);
    return m_bSampled != 0;
}

bool CRptInfo::IsPlaying()
{
    CQaxAutoLock l(m_Lock);
    // True from beginload on, including while the play loads or stalls, unlike m_bPlaying.
    return m_szVd[0] != 0;
}

double CRptInfo::GetSampleRate()
{
    CQaxAutoLock l(m_Lock);
    return m_dSr;
}

void CRptInfo::GetIds(char v[33], char p[32])
{
    CQaxAutoLock l(m_Lock);
    // Copies the whole fields, so the caller's buffers must really hold 33 and 32 bytes; the sizes
    // in the parameter list are not enforced by the language.
    memcpy(v, m_szV, sizeof(m_szV));
    memcpy(p, m_szP, sizeof(m_szP));
}

void CRptInfo::GetGeo(char out[32])
{
    CQaxAutoLock l(m_Lock);
    memcpy(out, m_szGe, sizeof(m_szGe));
}

void CRptInfo::GetEd(char* out, int size)
{
    CQaxAutoLock l(m_Lock);
    snprintf(out, (size_t)size, "%s", m_szEd);
}
