// The "SetGSInfor:" texts: the pair syntax and what each key does. Every
// value that ends up in the request is stored URL-encoded and cut to its
// field, so no text can end the request line or add keys to it.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CQaxMd5.h"
#include "CRptInfo.h"
#include "RptHttp.h"
#include "RptUrlEncode.h"

namespace {

const char kPrefix[] = "SetGSInfor:";

int ToInt(const char* v)
{
    long long n = strtoll(v, nullptr, 10);
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return (int)n;
}

// Header values (cookie, Referer) go into lines of their own: a control
// byte there would end the line and start a header of the sender's choice.
bool HeaderSafe(const char* v)
{
    for (const unsigned char* p = (const unsigned char*)v; *p; ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;
    return true;
}

} // namespace

int CRptInfo::SetGsInfoStr(const char* text, int len)
{
    if (!text || len < (int)sizeof(kPrefix) - 1)
        return 0;
    int n = (int)strnlen(text, (size_t)len);
    if (n < (int)sizeof(kPrefix) - 1 || memcmp(text, kPrefix, sizeof(kPrefix) - 1) != 0)
        return 0;
    int at = sizeof(kPrefix) - 1;
    if (at < n && text[at] == '&')
        ++at;
    while (at < n) {
        const char* eq = (const char*)memchr(text + at, '=', (size_t)(n - at));
        if (!eq)
            return 0;
        int keyLen = (int)(eq - (text + at));
        if (keyLen == 0 || memchr(text + at, '&', (size_t)keyLen))
            return 0;
        int valAt = keyLen + at + 1;
        if (valAt >= n)
            return 0; // the '=' ends the text
        const char* amp = (const char*)memchr(text + valAt, '&', (size_t)(n - valAt));
        int valEnd = amp ? (int)(amp - text) : n;
        // Keys no known key is as long as, and values past the longest
        // field, are passed over.
        if (keyLen <= MAX_KEY && valEnd - valAt <= MAX_VALUE) {
            std::string key(text + at, (size_t)keyLen);
            std::string value(text + valAt, (size_t)(valEnd - valAt));
            SetLoacalStr(key.c_str(), value.c_str());
        }
        at = amp ? valEnd + 1 : n;
    }
    return 1;
}

void CRptInfo::CopyEncoded(char* field, int size, const char* value, int maxIn)
{
    URLEncodeText(value, maxIn, field, size);
}

int CRptInfo::SetLoacalStr(const char* key, const char* value)
{
    if (!key || !value)
        return 1;
    if (strcmp(key, "state") == 0) {
        OnPlayEvent(value);
        return 1;
    }
    if (strcmp(key, "code") == 0) {
        OnCode(value);
        return 1;
    }
    if (strcmp(key, "sr") == 0) {
        // Read as the sample-rate file is: a text that is no number must not
        // turn reporting off for good.
        double sr = 0;
        if (RptParseSampleRate(value, &sr))
            ApplySampleRate(sr, true);
        return 1;
    }

    struct stIntKey {
        const char* pKey;
        int CRptInfo::*pField;
    };
    static const stIntKey ints[] = {
        {"abc", &CRptInfo::m_nAdc}, {"ab", &CRptInfo::m_nAb}, {"ba", &CRptInfo::m_nBa}, {"l", &CRptInfo::m_nL},
        {"f", &CRptInfo::m_nF},     {"s", &CRptInfo::m_nS},   {"fl", &CRptInfo::m_nFl}, {"rs", &CRptInfo::m_nRs},
        {"rf", &CRptInfo::m_nRf},   {"b", &CRptInfo::m_nB},   {"pc", &CRptInfo::m_nPc}, {"pt", &CRptInfo::m_nPt},
        {"r", &CRptInfo::m_nR},     {"cr", &CRptInfo::m_nCr}, {"fr", &CRptInfo::m_nFr},
    };
    // Texts: the field, its size, how much of the value is taken (-1: all).
    struct stTextKey {
        const char* pKey;
        char* pField;
        int nSize;
        int nMaxIn;
    };
    const stTextKey texts[] = {
        {"gsve", m_szGsve, (int)sizeof(m_szGsve), -1}, {"vp", m_szVp, (int)sizeof(m_szVp), -1},
        {"sp", m_szSp, (int)sizeof(m_szSp), -1},       {"gscm", m_szGscm, (int)sizeof(m_szGscm), -1},
        {"ac", m_szAc, (int)sizeof(m_szAc), -1},       {"e", m_szE, (int)sizeof(m_szE), -1},
        {"on", m_szOn, (int)sizeof(m_szOn), 32},       {"n", m_szN, (int)sizeof(m_szN), 32},
        {"cdn", m_szCdn, (int)sizeof(m_szCdn), 32},    {"ch", m_szCh, (int)sizeof(m_szCh), -1},
        {"fo", m_szFo, (int)sizeof(m_szFo), -1},       {"pf", m_szPf, (int)sizeof(m_szPf), -1},
        {"os", m_szOs, (int)sizeof(m_szOs), -1},       {"bs", m_szBs, (int)sizeof(m_szBs), -1},
        {"t", m_szT, (int)sizeof(m_szT), -1},          {"tg", m_szTg, (int)sizeof(m_szTg), -1},
        {"pu", m_szPu, (int)sizeof(m_szPu), -1},
    };

    CQaxAutoLock l(m_Lock);
    for (const stIntKey& k : ints) {
        if (strcmp(key, k.pKey) == 0) {
            this->*k.pField = ToInt(value);
            return 1;
        }
    }
    for (const stTextKey& k : texts) {
        if (strcmp(key, k.pKey) == 0) {
            CopyEncoded(k.pField, k.nSize, value, k.nMaxIn);
            return 1;
        }
    }
    if (strcmp(key, "ss") == 0) {
        m_nSs = ToInt(value);
    } else if (strcmp(key, "rss") == 0) {
        m_nRss = ToInt(value);
    } else if (strcmp(key, "af") == 0) {
        double af = strtod(value, nullptr);
        // Printed with two decimals: a huge value would fill the request.
        if (af == af)
            m_dAf = af > 1e12 ? 1e12 : (af < -1e12 ? -1e12 : af);
    } else if (strcmp(key, "setpath") == 0) {
        // The visitor id is made once; a later path leaves it alone.
        if (!m_szV[0]) {
            unsigned char d[16];
            CQaxMd5 md5;
            md5.Init();
            md5.Append((const unsigned char*)value, (int)strlen(value));
            md5.Finish(d);
            static const char digits[] = "0123456789abcdef";
            for (int i = 0; i < 16; ++i) {
                m_szV[2 * i] = digits[d[i] >> 4];
                m_szV[2 * i + 1] = digits[d[i] & 15];
            }
            m_szV[32] = 0;
        }
    } else if (strcmp(key, "wch") == 0) {
        EncodeWchList(value, (int)strlen(value), m_szWch, sizeof(m_szWch));
    } else if (strcmp(key, "ed") == 0) {
        EncodeEdList(value, (int)strlen(value), m_szEd, sizeof(m_szEd));
    } else if (strcmp(key, "u") == 0) {
        // Scheme and host only: cut before the third '/'.
        int cut = (int)strlen(value);
        int slashes = 0;
        for (int i = 0; value[i]; ++i) {
            if (value[i] == '/' && ++slashes == 3) {
                cut = i;
                break;
            }
        }
        URLEncode(value, cut, m_szU, sizeof(m_szU));
    } else if (strcmp(key, "cookie") == 0 || strcmp(key, "Referer") == 0) {
        if (strlen(value) <= MAX_VALUE && HeaderSafe(value))
            strcpy(key[0] == 'c' ? m_szCookie : m_szReferer, value);
    }
    return 1;
}

void CRptInfo::OnPlayEvent(const char* value)
{
    size_t len = strlen(value);
    if (len > 63)
        return;
    const char* plus = strchr(value, '+');
    if (!plus || plus - value > 32)
        return;
    std::string addr(value, (size_t)(plus - value));
    if (strstr(value, "+beginload")) {
        beginLoadingChl(addr.c_str());
        return;
    }
    if (strstr(value, "+endload")) {
        endLoadingChl(addr.c_str(), 1);
        return;
    }
    static const char* const states[] = {"play", "pause", "bufwait", "bufend"};
    char enc[sizeof(m_szVd)];
    URLEncodeText(addr.c_str(), -1, enc, sizeof(enc));
    unsigned serial;
    {
        CQaxAutoLock l(m_Lock);
        if (!m_szVd[0] || strcmp(enc, m_szVd) != 0)
            return;
        for (const char* s : states) {
            std::string ev = std::string("+") + s;
            if (strstr(value, ev.c_str())) {
                OnStateLocked(s, Now());
                return;
            }
        }
        if (!strstr(value, "+end"))
            return;
        serial = m_nPlaySerial;
    }
    EndWithReport(serial);
}

void CRptInfo::OnCode(const char* value)
{
    int code = ToInt(value);
    if (code == 200 || code == 404)
        return;
    unsigned serial;
    {
        CQaxAutoLock l(m_Lock);
        char* last = strrchr(m_szEd, '-');
        size_t len = strlen(m_szEd);
        if (last && last[1] && len + 2 < sizeof(m_szEd)) {
            std::string tail(last + 1);
            strcpy(last, "503");
            strcat(m_szEd, tail.c_str());
        }
        serial = m_nPlaySerial;
    }
    EndWithReport(serial);
}

void CRptInfo::EndWithReport(unsigned serial)
{
    // The report is built now, with the play as it ended; the play ends at
    // once, so that the application's next text meets it ended.
    QueueReport(NOW_WAIT_MS, true);
    CQaxAutoLock l(m_Lock);
    if (m_nPlaySerial == serial && m_szVd[0])
        EndPlay();
}
