/*
 * Parses an HTTP request that may arrive in pieces of any size. addBytes appends to one buffer and
 * parseHeader runs the new bytes through a state table, ending names and values in place with
 * NULs. When the blank line is reached ReadContentLength fixes the body size, and once the body is
 * there parseRequestLine cuts out the target. Positions are kept as offsets, because the buffer
 * can move when it grows. The getters hand out pointers into that same buffer.
 */
#include "CQaxHttpParser.h"

#include <cstring>

namespace {

// CH_ANY lies above every byte value, so it cannot be mistaken for a real character.
enum {
    CH_ANY = 256,
    ACT_LOWER = 1,
    ACT_NUL = 2,
    ACT_HEADER_START = 4,
    ACT_NAME_START = 8,
    ACT_VALUE_START = 16,
    ACT_HEADER_DONE = 32,
    ACT_END_HEADERS = 64,
};

// state, character (256: any), next state, actions. Rows are tried in order;
// the first match wins; no match means a bad request.
const int s_Table[17][4] = {
    {0, '\r', 1, ACT_NUL},                                   // end of the request line
    {0, CH_ANY, 0, 0},
    {1, '\n', 2, 0},
    {2, '\r', 3, 0},                                         // blank line: no headers
    {2, CH_ANY, 4, ACT_LOWER | ACT_HEADER_START | ACT_NAME_START},
    {3, '\n', 11, ACT_END_HEADERS},
    {4, ':', 5, ACT_NUL},                                    // end of the name
    {4, CH_ANY, 4, ACT_LOWER},
    {5, ' ', 6, 0},
    {6, CH_ANY, 7, ACT_VALUE_START},
    {7, '\r', 8, ACT_NUL | ACT_HEADER_DONE},                 // end of the value
    {7, CH_ANY, 7, 0},
    {8, '\n', 9, 0},
    {9, '\r', 10, 0},
    {9, CH_ANY, 4, ACT_LOWER | ACT_NAME_START},
    {10, '\n', 11, ACT_END_HEADERS},
    {12, CH_ANY, 12, 0},
};

const int* FindRow(int state, int c)
{
    for (const auto& row : s_Table)
        if (row[0] == state && (row[1] == c || row[1] == CH_ANY))
            return row;
    return nullptr;
}

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

} // namespace

// The buffer starts with a single NUL, and addBytes keeps one behind the data from then on, so
// string functions stop inside it.
CQaxHttpParser::CQaxHttpParser()
    : m_Buf(1, '\0'), m_nLen(0), m_nHeaderStart(0), m_nParsedTo(0), m_iState(0), m_nNameStart(0),
      m_nValueStart(0), m_nContentLength(0), m_nBodyStart(0), m_nTargetOffset(0), m_iResult(RESULT_MORE)
{
}

int CQaxHttpParser::addBytes(const char* bytes, int count)
{
    // After a final result further bytes are dropped. The buffer then stays put, so pointers from
    // the getters remain valid, while one taken earlier may dangle after the next addBytes.
    if (m_iResult != RESULT_MORE)
        return m_iResult;
    if (!bytes || count <= 0)
        return m_iResult;
    // The closing NUL is taken off first, so the new bytes join the old ones without a gap.
    m_Buf.pop_back();
    m_Buf.insert(m_Buf.end(), bytes, bytes + count);
    m_Buf.push_back('\0');
    m_nLen += (uint32_t)count;

    // States up to 10 are still inside the headers; later calls add only body bytes, which need no
    // parsing.
    if (m_iState <= 10)
        parseHeader();
    if (m_iState == STATE_HEADERS_DONE) {
        // With a content length of 5 and 3 body bytes received the result stays RESULT_MORE; 2
        // more complete it. The difference cannot wrap, as the body start is at most m_nLen.
        if (m_nContentLength == 0 || m_nLen - m_nBodyStart >= m_nContentLength) {
            m_iResult = parseRequestLine() == 0 ? RESULT_COMPLETE : RESULT_BAD;
            // The body is handed out as text: end it behind its declared
            // length so no search runs into later bytes.
            if (m_iResult == RESULT_COMPLETE && m_nContentLength > 0)
                m_Buf[m_nBodyStart + m_nContentLength] = '\0';
        }
    }
    if (m_iState == STATE_BAD)
        m_iResult = RESULT_BAD;
    return m_iResult;
}

int CQaxHttpParser::parseHeader()
{
    // m_iState and m_nParsedTo survive between calls, so a request cut anywhere, even between CR
    // and LF, goes on where it stopped.
    for (uint32_t i = m_nParsedTo; i < m_nLen; ++i) {
        // The limit covers the request line and headers only, since the loop ends at the blank
        // line.
        if (i >= MAX_HEADER_BYTES) {
            m_iState = STATE_BAD;
            break;
        }
        const int* row = FindRow(m_iState, (unsigned char)m_Buf[i]);
        if (!row) {
            m_iState = STATE_BAD;
            break;
        }
        int act = row[3];
        if (act & ACT_LOWER)
            m_Buf[i] = LowerAscii(m_Buf[i]);
        if (act & ACT_NUL)
            m_Buf[i] = '\0';
        if (act & ACT_HEADER_START)
            m_nHeaderStart = i;
        if (act & ACT_NAME_START)
            m_nNameStart = i;
        if (act & ACT_VALUE_START)
            m_nValueStart = i;
        // Stored only when the value has ended, so getValue finds complete names and values, even
        // while the request is unfinished.
        if (act & ACT_HEADER_DONE)
            m_Headers.push_back({m_nNameStart, m_nValueStart});
        m_iState = row[2];
        if (act & ACT_END_HEADERS) {
            // The body begins right behind the blank line's LF. Leaving the loop here keeps body
            // bytes that came along from being lowercased or cut.
            m_nBodyStart = i + 1;
            if (!ReadContentLength())
                m_iState = STATE_BAD;
            break;
        }
        if (m_iState == STATE_BAD)
            break; // the rest is swallowed
    }
    m_nParsedTo = m_nLen;
    return m_iState;
}

// Only a plain decimal number within the body limit is a content length.
bool CQaxHttpParser::ReadContentLength()
{
    m_nContentLength = 0;
    const char* v = getValue("content-length");
    // No such header means no body, whereas an empty value makes the request bad.
    if (!v)
        return true;
    if (!*v)
        return false;
    uint64_t n = 0;
    for (const char* p = v; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        n = n * 10 + (uint64_t)(*p - '0');
        // Checked after each digit, so a long run of digits is refused well before n could
        // overflow.
        if (n > MAX_BODY_BYTES)
            return false;
    }
    m_nContentLength = (uint32_t)n;
    return true;
}

// Cuts the line at its first two spaces. For "GET /a?b=1 HTTP/1.1" these are at 3 and 10, so the
// target starts at offset 4 and reads "/a?b=1". A line with fewer than two spaces is refused.
int CQaxHttpParser::parseRequestLine()
{
    // The request line ends at the NUL written over its CR.
    char* line = m_Buf.data();
    size_t len = strlen(line);
    char* first = (char*)memchr(line, ' ', len);
    if (!first)
        return -1;
    char* second = (char*)memchr(first + 1, ' ', (size_t)(line + len - (first + 1)));
    if (!second)
        return -1;
    *first = '\0';
    *second = '\0';
    m_nTargetOffset = (uint32_t)(first + 1 - line);
    return 0;
}

const char* CQaxHttpParser::getValue(const char* name) const
{
    if (!name)
        return nullptr;
    // Names were lowercased while parsing and strcmp is exact, so callers must ask in lower case.
    // When a name occurs twice, the first one answers.
    for (const stHeader& h : m_Headers)
        if (strcmp(m_Buf.data() + h.nName, name) == 0)
            return m_Buf.data() + h.nValue;
    return nullptr;
}

char* CQaxHttpParser::getUri()
{
    return m_iResult == RESULT_COMPLETE ? m_Buf.data() + m_nTargetOffset : nullptr;
}

char* CQaxHttpParser::getBody()
{
    // A request without a content length has no body here, even if more bytes followed its
    // headers.
    if (m_iResult != RESULT_COMPLETE || m_nContentLength == 0)
        return nullptr;
    return m_Buf.data() + m_nBodyStart;
}
