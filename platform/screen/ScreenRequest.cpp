/*
 * Turns the bytes of a connection into one parsed request, using a state machine that can pause
 * and resume at any byte. The feed loop passes head lines to headLine; the blank line that ends
 * them leads to endOfHead, which picks how the body is framed. A counted body, or a cycle of chunk
 * size, data and end, then follows until the request is complete. Lines are gathered in m_line, so
 * one may span several feeds. Errors are recorded through bad, whose change of m_state ends the
 * loop. Once complete, the request is collected with take, which also readies the reader for the
 * next one.
 */
#include "ScreenRequest.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace ui {

namespace {

// A chunk-size line: hex digits and extensions nobody reads.
constexpr size_t kMaxChunkLine = 1024;

std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = (char)std::tolower((unsigned char)c);
    return s;
}

// Bytes are compared as unsigned, so those from 128 up fail the upper bound. The test against ' '
// must come before strchr, which would otherwise match a zero byte with its string's terminator.
bool isToken(const std::string& s)
{
    if (s.empty())
        return false;
    for (unsigned char c : s)
        if (c <= ' ' || c >= 127 || std::strchr("()<>@,;:\\\"/[]?={}", c))
            return false;
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = (char)std::tolower((unsigned char)c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Decodes in one pass: "%41" gives 4 * 16 + 1 = 65, 'A'. A '%' without two hex digits after it, as
// in "%4" or "%zz", is kept as it stands rather than refused.
std::string percentDecoded(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += (char)(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

} // namespace

std::string ScreenRequest::header(const std::string& name) const
{
    for (const auto& [n, v] : headers)
        if (n == name)
            return v;
    return "";
}

// Splits at '&' and '=' before decoding, so an encoded separator stays inside its value: with
// "a=1%262&b", "a" gives "1&2". The first match wins, and a name without '=' gives "", the same as
// an absent one.
std::string ScreenRequest::param(const std::string& name) const
{
    size_t at = 0;
    while (at <= query.size()) {
        size_t amp = query.find('&', at);
        std::string pair = query.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
        size_t eq = pair.find('=');
        if (percentDecoded(pair.substr(0, eq)) == name)
            return eq == std::string::npos ? "" : percentDecoded(pair.substr(eq + 1));
        if (amp == std::string::npos)
            break;
        at = amp + 1;
    }
    return "";
}

ScreenRequestReader::ScreenRequestReader(ScreenRequestLimits limits) : m_limits(limits) {}

void ScreenRequestReader::reset()
{
    *this = ScreenRequestReader(m_limits);
}

// Call this once the state is Complete; it doesn't check. The request is moved out before the
// reset, which would otherwise wipe it.
ScreenRequest ScreenRequestReader::take()
{
    ScreenRequest r = std::move(m_request);
    reset();
    return r;
}

bool ScreenRequestReader::takeContinue()
{
    bool c = m_continue;
    m_continue = false;
    return c;
}

// Returns the new state so that a caller can record the error and leave in one statement.
ScreenRequestReader::State ScreenRequestReader::bad(int status, const std::string& why)
{
    m_state = State::Bad;
    m_errorStatus = status;
    m_errorText = why;
    return m_state;
}

// Adds bytes to m_line until a newline, moving *at past what it used. False means either that the
// data ran out, with the partial line kept for the next feed, or that a bound was passed; only
// *tooLong tells them apart.
bool ScreenRequestReader::takeLine(const char* data, size_t size, size_t* at, std::string* line, size_t bound,
                                   bool* tooLong)
{
    *tooLong = false;
    while (*at < size) {
        char c = data[(*at)++];
        if (m_phase == Phase::Head || m_phase == Phase::Trailers)
            m_headBytes++;
        if (c == '\n') {
            // The '\r' is looked for in the gathered line, not in data, so "\r\n" may be split
            // between two feeds. A bare '\n' ends a line too.
            if (!m_line.empty() && m_line.back() == '\r')
                m_line.pop_back();
            *line = std::move(m_line);
            m_line.clear();
            return true;
        }
        m_line += c;
        // Checked at each byte, so an endless line is refused without waiting for its end.
        // m_headBytes adds up over lines, which bounds the head as a whole.
        if (m_line.size() > bound || ((m_phase == Phase::Head || m_phase == Phase::Trailers) &&
                                      m_headBytes > m_limits.maxHead)) {
            *tooLong = true;
            return false;
        }
    }
    return false;
}

ScreenRequestReader::State ScreenRequestReader::headLine(const std::string& line)
{
    // An empty method marks that the request line is still to come; isToken refuses an empty one,
    // so this branch is taken successfully just once.
    if (m_request.method.empty()) {
        if (line.empty())
            return State::More; // blank lines before a request are passed over
        // The first and last spaces must differ: "GET /a HTTP/1.1" splits at 3 and 6, while "GET
        // /a" has one space and is refused.
        size_t a = line.find(' '), b = line.rfind(' ');
        if (a == std::string::npos || a == b)
            return bad(400, "not a request line");
        std::string method = line.substr(0, a), target = line.substr(a + 1, b - a - 1), version = line.substr(b + 1);
        if (!isToken(method) || target.empty() || target[0] != '/' || target.find(' ') != std::string::npos)
            return bad(400, "not a request line");
        if (version == "HTTP/1.0")
            m_request.http10 = true;
        else if (version != "HTTP/1.1")
            return bad(version.rfind("HTTP/", 0) == 0 ? 505 : 400, "HTTP/1.1 only");
        size_t q = target.find('?');
        m_request.method = method;
        m_request.path = target.substr(0, q);
        m_request.query = q == std::string::npos ? "" : target.substr(q + 1);
        size_t hash = m_request.query.find('#');
        if (hash != std::string::npos)
            m_request.query.resize(hash);
        return State::More;
    }
    if (line.empty())
        return endOfHead();
    if (line[0] == ' ' || line[0] == '\t')
        return bad(400, "folded header lines are not read");
    // Only the first colon splits, so "Host: a:80" keeps "a:80" as its value. A space before the
    // colon fails isToken.
    size_t colon = line.find(':');
    if (colon == std::string::npos || !isToken(line.substr(0, colon)))
        return bad(400, "not a header line");
    if (m_request.headers.size() >= m_limits.maxHeaders)
        return bad(431, "too many header lines");
    m_request.headers.emplace_back(lower(line.substr(0, colon)), trim(line.substr(colon + 1)));
    return State::More;
}

// Runs after the whole head is in, since length and encoding headers may come in any order and
// must be judged together.
ScreenRequestReader::State ScreenRequestReader::endOfHead()
{
    ScreenRequest& r = m_request;
    std::string length;
    for (const auto& [name, value] : r.headers) {
        if (name == "content-length") {
            if (value.empty() || value.size() > 19 || value.find_first_not_of("0123456789") != std::string::npos)
                return bad(400, "a bad Content-Length");
            // Repeated lengths are compared as text: "5" twice passes, but "5" and "05" are
            // refused.
            if (m_sawLength && value != length)
                return bad(400, "two different Content-Lengths");
            m_sawLength = true;
            length = value;
        } else if (name == "transfer-encoding") {
            if (strcasecmp(value.c_str(), "chunked") != 0 || m_chunked)
                return bad(501, "only a chunked body is read");
            m_chunked = true;
        }
    }
    if (m_sawLength && m_chunked)
        return bad(400, "both a length and chunks");
    std::string connection = lower(r.header("connection"));
    bool close = connection.find("close") != std::string::npos;
    bool keep = connection.find("keep-alive") != std::string::npos;
    // HTTP/1.0 must ask for keep-alive, while HTTP/1.1 has it unless it says close. When both
    // words appear, close wins.
    r.keepAlive = r.http10 ? keep && !close : !close;
    // Eighteen digits fit in 64 bits, so stoull can't overflow here; a 19-digit value skips the
    // conversion and gets 413 below. The limit is checked before the size is used to reserve
    // memory.
    size_t size = m_sawLength && length.size() <= 18 ? (size_t)std::stoull(length) : 0;
    if (m_sawLength && (length.size() > 18 || size > m_limits.maxBody))
        return bad(413, "the body is larger than " + std::to_string(m_limits.maxBody) + " bytes");
    bool body = m_chunked || size > 0;
    m_continue = body && strcasecmp(r.header("expect").c_str(), "100-continue") == 0;
    if (m_chunked) {
        m_phase = Phase::ChunkSize;
    } else if (size > 0) {
        m_phase = Phase::Body;
        m_remaining = size;
        r.body.reserve(size);
    } else {
        m_phase = Phase::Done;
        m_state = State::Complete;
    }
    return m_state;
}

ScreenRequestReader::State ScreenRequestReader::feed(const char* data, size_t size, size_t* used)
{
    size_t at = 0;
    if (size > 0)
        m_started = true;
    std::string line;
    bool tooLong = false;
    while (m_state == State::More && at < size) {
        switch (m_phase) {
        case Phase::Head:
            if (takeLine(data, size, &at, &line, m_limits.maxHead, &tooLong))
                headLine(line);
            else if (tooLong)
                bad(431, "the request's head is larger than " + std::to_string(m_limits.maxHead) + " bytes");
            break;
        case Phase::Body: {
            // Takes no more than the body still needs, so bytes of a following request stay unread
            // and out of *used.
            size_t n = std::min(m_remaining, size - at);
            m_request.body.append(data + at, n);
            at += n;
            m_remaining -= n;
            if (m_remaining == 0) {
                m_phase = Phase::Done;
                m_state = State::Complete;
            }
            break;
        }
        case Phase::ChunkSize:
            if (takeLine(data, size, &at, &line, kMaxChunkLine, &tooLong)) {
                std::string digits = trim(line.substr(0, line.find(';')));
                size_t n = 0;
                // At most 15 hex digits, 60 bits, so the sum below can't overflow a 64-bit size_t.
                // For "1A;x" the digits are "1A", giving 1 * 16 + 10 = 26. The early returns set
                // *used themselves because they skip the assignment at the end.
                if (digits.empty() || digits.size() > 15)
                    return *used = at, bad(400, "a bad chunk size");
                for (char c : digits) {
                    int v = hexValue(c);
                    if (v < 0)
                        return *used = at, bad(400, "a bad chunk size");
                    n = n * 16 + (size_t)v;
                }
                // The subtraction can't wrap, as this same check keeps the body within maxBody.
                // With a limit of 65536 and 60000 bytes held, a chunk of 6000 exceeds the 5536
                // left.
                if (n > m_limits.maxBody - m_request.body.size())
                    return *used = at,
                           bad(413, "the body is larger than " + std::to_string(m_limits.maxBody) + " bytes");
                m_remaining = n;
                m_phase = n == 0 ? Phase::Trailers : Phase::ChunkData;
            } else if (tooLong) {
                bad(400, "a bad chunk size");
            }
            break;
        case Phase::ChunkData: {
            size_t n = std::min(m_remaining, size - at);
            m_request.body.append(data + at, n);
            at += n;
            m_remaining -= n;
            if (m_remaining == 0)
                m_phase = Phase::ChunkEnd;
            break;
        }
        case Phase::ChunkEnd:
            // Only a line end may follow the data. The bound of 2 leaves room for '\r' and refuses
            // at the third byte without a newline.
            if (takeLine(data, size, &at, &line, 2, &tooLong)) {
                if (!line.empty())
                    bad(400, "a chunk runs past its size");
                else
                    m_phase = Phase::ChunkSize;
            } else if (tooLong) {
                bad(400, "a chunk runs past its size");
            }
            break;
        case Phase::Trailers:
            // Trailer lines are read and dropped, not added to the headers, but their bytes count
            // on top of the head's in m_headBytes.
            if (takeLine(data, size, &at, &line, m_limits.maxHead, &tooLong)) {
                if (line.empty()) {
                    m_phase = Phase::Done;
                    m_state = State::Complete;
                }
            } else if (tooLong) {
                bad(431, "the request's head is larger than " + std::to_string(m_limits.maxHead) + " bytes");
            }
            break;
        case Phase::Done:
            break;
        }
    }
    *used = at;
    return m_state;
}

} // namespace ui
