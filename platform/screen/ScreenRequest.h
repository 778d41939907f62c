#pragma once
// One HTTP/1.1 request as the screen server reads it off a connection,
// piece by piece as the bytes come, within fixed bounds: the head (request
// line and header lines together) and the body, however the body is
// framed (a length or chunks). Anything outside them is refused with the
// status to answer.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace ui {

struct ScreenRequest {
    std::string method;
    std::string path;  // the target before '?'
    std::string query; // after '?', as sent
    bool http10 = false;
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case
    std::string body;
    bool keepAlive = true;
    std::string remoteAddress;

    // The first header of that name (lower case), or "".
    std::string header(const std::string& name) const;
    // A query parameter, percent-decoded; "" when absent.
    std::string param(const std::string& name) const;
};

struct ScreenRequestLimits {
    size_t maxHead = 16 * 1024; // request line and header lines
    size_t maxHeaders = 100;
    size_t maxBody = 64 * 1024; // decoded
};

class ScreenRequestReader {
public:
    enum class State { More, Complete, Bad };

    explicit ScreenRequestReader(ScreenRequestLimits limits = {});

    // Reads from data what belongs to this request and says how much that
    // was in *used (the rest is the next request's). Once Complete or Bad,
    // it takes nothing more until reset.
    State feed(const char* data, size_t size, size_t* used);
    State state() const { return m_state; }
    // Whether any byte of the request has come.
    bool started() const { return m_started; }
    // The head asked for "100 Continue" before its body: true once, when
    // the head has been read and the body is still to come.
    bool takeContinue();
    // For a Bad request: the status to answer (400, 413, 431, 501, 505)
    // and why.
    int errorStatus() const { return m_errorStatus; }
    const std::string& errorText() const { return m_errorText; }

    // The complete request (once); then reset for the next one.
    ScreenRequest take();
    void reset();

private:
    enum class Phase { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Done };
    State bad(int status, const std::string& why);
    State headLine(const std::string& line);
    State endOfHead();
    // A line of the head or of the chunked framing, without its end; false
    // while it is not complete.
    bool takeLine(const char* data, size_t size, size_t* at, std::string* line, size_t bound, bool* tooLong);

    ScreenRequestLimits m_limits;
    State m_state = State::More;
    Phase m_phase = Phase::Head;
    bool m_started = false;
    bool m_continue = false;
    size_t m_headBytes = 0;
    std::string m_line;
    ScreenRequest m_request;
    bool m_sawLength = false, m_chunked = false;
    size_t m_remaining = 0; // of the body or of the chunk
    int m_errorStatus = 0;
    std::string m_errorText;
};

} // namespace ui
