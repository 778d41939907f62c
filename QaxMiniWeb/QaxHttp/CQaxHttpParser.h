#pragma once
// One HTTP request, taken in as its bytes arrive, split in place by a
// 17-row transition table: header names are lower-cased and the bytes that
// end the request line, each name and each value become NULs, so the target,
// names and values are handed out as texts inside the parser's own buffer.
#include <cstdint>
#include <vector>

class CQaxHttpParser {
public:
    enum {
        RESULT_COMPLETE = 0,
        RESULT_BAD = 1,
        RESULT_MORE = 2,
    };
    enum {
        STATE_HEADERS_DONE = 11,
        STATE_BAD = 12,
    };
    enum {
        // A request line plus headers (with the blank line) longer than this
        // is bad: the connection would otherwise grow without end.
        MAX_HEADER_BYTES = 8192,
        // Bodies only carry loader-control commands; a larger declared
        // length is bad.
        MAX_BODY_BYTES = 65536,
    };

    CQaxHttpParser();
    CQaxHttpParser(const CQaxHttpParser&) = delete;
    CQaxHttpParser& operator=(const CQaxHttpParser&) = delete;

    // Takes count bytes. Answers 2 read on, 0 complete, 1 bad; once 0 or 1
    // the answer stays and further bytes are ignored.
    int addBytes(const char* bytes, int count);

    // Value of the first header whose (lower-case) name equals name exactly,
    // or none.
    const char* getValue(const char* name) const;
    // The request target; none unless the request is complete.
    char* getUri();
    // The body (NUL-terminated behind its declared length); none when the
    // content length is 0 or the request is not complete.
    char* getBody();
    uint32_t getContentLength() const { return m_nContentLength; }

    // The two steps of addBytes: the table walk over new header bytes
    // (answers the state it leaves), and the split of the request line
    // (0 done, -1 no target between two blanks).
    int parseHeader();
    int parseRequestLine();

    int getState() const { return m_iState; }
    int getResult() const { return m_iResult; }

private:
    struct stHeader {
        uint32_t nName;
        uint32_t nValue;
    };
    bool ReadContentLength();

    // Received bytes, always followed by one NUL (m_Buf.size() == m_nLen + 1).
    std::vector<char> m_Buf;
    uint32_t m_nLen;
    uint32_t m_nHeaderStart;
    uint32_t m_nParsedTo;
    int m_iState;
    uint32_t m_nNameStart;
    uint32_t m_nValueStart;
    uint32_t m_nContentLength;
    uint32_t m_nBodyStart;
    uint32_t m_nTargetOffset;
    std::vector<stHeader> m_Headers;
    int m_iResult;
};
