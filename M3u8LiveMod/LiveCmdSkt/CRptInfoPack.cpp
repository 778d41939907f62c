// The report request: the play's figures at this moment and the GET line
// with its keys in their fixed order, and the head.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "CRptInfo.h"
#include "RptHttp.h"
#include "RptUrlEncode.h"

namespace {

// Turns the play's current figures into one GET request in the caller's buffer. BuildRequest works
// out play time and stall time, has Getm_fl and UpdateRecent derive the scores from them, appends
// the keys, then shortens or drops optional parts until the text fits. It works on shared members,
// so m_Lock must be held around it, as GeneRptGsPack does. A build also changes state: it advances
// m_nSn and may drop old entries from m_Stalls.
void Add(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

void Add(std::string& out, const char* fmt, ...)
{
    char tmp[1200];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(tmp, sizeof(tmp), fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted, not what it stored, so a longer text is clamped to
    // the 1199 bytes really in tmp.
    if (n > 0)
        out.append(tmp, (size_t)(n < (int)sizeof(tmp) ? n : (int)sizeof(tmp) - 1));
}

// Shortens an encoded value to at most n bytes without splitting an escape.
void CutEncoded(std::string& s, size_t n)
{
    if (s.size() <= n)
        return;
    s.resize(n);
    // An escape takes three bytes, so a '%' in either of the last two places has lost digits:
    // "ab%20c" cut to 4 gives "ab%2" and ends as "ab".
    if (n >= 1 && s[n - 1] == '%')
        s.resize(n - 1);
    else if (n >= 2 && s[n - 2] == '%')
        s.resize(n - 2);
}

} // namespace

int CRptInfo::GeneRptGsPack(char* buf, int size)
{
    CQaxAutoLock l(m_Lock);
    return BuildRequest(buf, size, Now());
}

int CRptInfo::Getm_fl(int pt, int64_t stallMs)
{
    if (m_nF != 0 || pt == 0)
        return 100;
    // Each stall weighs as 4 seconds and each stalled second as 2: pt 60 with 2 stalls and 6000 ms
    // gives 60 * 100 / (60 + 8 + 12) = 75.
    int64_t den = (int64_t)pt + 4 * (int64_t)m_nS + 2 * (stallMs / 1000);
    if (den <= 0)
        return 100;
    return (int)((int64_t)pt * 100 / den);
}

void CRptInfo::UpdateRecent(int pt, int64_t stallMs, int fl, uint64_t now)
{
    // Up to 300 seconds of play the recent figures are simply those of the whole play.
    if ((m_nB == 1 && pt < 61) || pt <= 300) {
        m_nRs = m_nS;
        m_nRss = stallMs;
        m_nRf = fl;
    }
    if (pt >= 61)
        m_nB = 0;
    if (pt <= 300)
        return;
    // The last five minutes only.
    const uint64_t window = 300000;
    int rs = 0;
    int64_t rss = 0;
    for (auto it = m_Stalls.begin(); it != m_Stalls.end();) {
        // A tEnd of 0 means the stall still runs, so it is never erased. Testing now > tEnd first
        // keeps the unsigned difference from wrapping.
        if (it->tEnd && now > it->tEnd && now - it->tEnd > window - 1) {
            it = m_Stalls.erase(it);
            continue;
        }
        ++rs;
        bool moved = false;
        if (now > it->tStart && now - it->tStart > window) {
            it->tStart = now - window;
            moved = true;
        }
        if (it->tEnd == 0) {
            rss += moved ? (int64_t)window : (int64_t)(now - it->tStart);
            break;
        }
        rss += (int64_t)it->nDur;
        ++it;
    }
    m_nRs = rs;
    m_nRss = rss;
    // Same weights as Getm_fl over a fixed 300 seconds: 3 stalls and 24000 ms give 30000 / (2 *
    // (24 + 6) + 300) = 83.
    m_nRf = rs ? (int)(30000 / (2 * (rss / 1000 + 2 * (int64_t)rs) + 300)) : 100;
}

int CRptInfo::BuildRequest(char* buf, int size, uint64_t now)
{
    if (!buf || size <= 0)
        return 0;
    buf[0] = 0;

    // Play time: what has passed since loading ended, less stalls and pauses.
    int64_t stallMs;
    int pt;
    if (m_nF == 1) {
        m_nL = (int)(now - m_tLoadStart);
        stallMs = m_nSs;
        pt = 0;
    } else {
        // A stall or pause still running is counted up to now without touching the stored totals,
        // so the next build can count it afresh.
        stallMs = m_nSs + (m_tStallStart ? (int64_t)(now - m_tStallStart) : 0);
        int64_t pause = (int64_t)m_nPauseTotal + (m_bPaused ? (int64_t)(now - m_tPauseStart) : 0);
        int64_t ms = (int64_t)(now - m_tLoadStart) - stallMs - pause - m_nL;
        pt = ms > 0 ? (int)(ms / 1000) : 0;
    }
    m_nPt = pt;
    m_nFl = Getm_fl(pt, stallMs);
    UpdateRecent(pt, stallMs, m_nFl, now);

    char ge[sizeof(m_szGe) * 3];
    if (strlen(m_szGe) < 2)
        strcpy(ge, "-");
    else
        URLEncodeText(m_szGe, -1, ge, sizeof(ge));

    std::string q = "GET /gs.gif?";
    Add(q, "gsve=%s&", m_szGsve);
    Add(q, "vp=%s&sp=%s&", m_szVp, m_szSp);
    Add(q, "gscm=%s&", m_szGscm);
    Add(q, "sr=%.03f&", m_dSr == -1 ? 1.0 : m_dSr);
    Add(q, "sn=%d&", m_nSn);
    // The number moves on even if the request then proves too long or is never answered.
    ++m_nSn;
    Add(q, "v=%s&p=%s&", m_szV, m_szP);
    Add(q, "adc=%d&ab=%d&", m_nAdc, m_nAb);
    if (m_nBa == 0)
        Add(q, "ba=-&");
    else
        Add(q, "ba=%d&", m_nBa);
    Add(q, "l=%d&", m_nL);
    Add(q, "f=%d&s=%d&ss=%d&fl=%d&", m_nF, m_nS, (int)(stallMs / 1000), m_nFl);
    Add(q, "rs=%d&rss=%d&rf=%d&b=%d&", m_nRs, (int)(m_nRss / 1000), m_nRf, m_nB);
    Add(q, "tz=%d&", m_nTz);
    Add(q, "ge=%s&", ge);
    Add(q, "vd=%s&", m_szVd);
    Add(q, "on=%s&n=%s&ch=%s&", m_szOn, m_szN, m_szCh);
    Add(q, "wch=%s&fo=%s&tg=%s&ed=%s&", m_szWch, m_szFo, m_szTg, m_szEd);
    Add(q, "pc=%d&cdn=%s&pt=%d&pf=%s&", m_nPc, m_szCdn, pt, m_szPf);
    if (m_nF == 1)
        Add(q, "r=%d&cr=%d&", 0, 0);
    else if (m_nR >= 1)
        Add(q, "r=%d!%d~&cr=%d&", m_nR, pt, m_nCr);
    else
        Add(q, "r=%d&cr=%d&", m_nR, m_nCr);
    Add(q, "fr=%d&af=%.02f&ac=%s&e=%s&", m_nFr, m_dAf, m_szAc, m_szE);
    Add(q, "os=%s&bs=%s&", m_szOs, m_szBs);
    Add(q, "t=%s&u=", m_szT);

    std::string u = m_szU, pu = m_szPu;
    char host[300];
    RptHostValue(m_szHost, m_nPort, host, sizeof(host));
    bool withReferer = m_szReferer[0] != 0, withCookie = m_szCookie[0] != 0;
    // The flags are captured by reference, so clearing one and calling head again gives the head
    // without that line.
    auto head = [&]() {
        std::string h = " HTTP/1.1\r\nAccept: */*\r\nUser-Agent: TeskLive2.0Client\r\n";
        if (withReferer)
            Add(h, "Referer: %s\r\n", m_szReferer);
        Add(h, "Host: %s\r\nConnection: Keep-Alive\r\n", host);
        if (withCookie)
            Add(h, "Cookie: %s\r\n", m_szCookie);
        h += "\r\n";
        return h;
    };

    // The request must fit its buffer. Long addresses give way first (they
    // are cut), then the Referer and the cookie lines; every key stays.
    const size_t limit = (size_t)size - 1;
    std::string h = head();
    auto total = [&]() { return q.size() + u.size() + 4 + pu.size() + h.size(); };
    // With a total of 8300 and a limit of 8191, 109 bytes must go: a pu of 500 is cut to 391,
    // while one of 60 is emptied and u gives the rest.
    if (total() > limit)
        CutEncoded(pu, pu.size() - std::min(pu.size(), total() - limit));
    if (total() > limit)
        CutEncoded(u, u.size() - std::min(u.size(), total() - limit));
    if (total() > limit && withReferer) {
        withReferer = false;
        h = head();
    }
    if (total() > limit && withCookie) {
        withCookie = false;
        h = head();
    }
    std::string all = q + u + "&pu=" + pu + h;
    if (all.size() > limit)
        return 0;
    memcpy(buf, all.data(), all.size());
    buf[all.size()] = 0;
    return (int)all.size();
}
