#pragma once
// What an HTTP request carries and what comes back.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace net {

using RequestId = uint64_t;

// Header lines in their order; names compare without regard to case.
class HttpHeaders {
public:
    void add(const std::string& name, const std::string& value);
    // Replaces every line of that name (an empty value removes them).
    void set(const std::string& name, const std::string& value);
    void remove(const std::string& name);
    // The first value of that name, or "".
    std::string get(const std::string& name) const;
    std::vector<std::string> all(const std::string& name) const;
    bool has(const std::string& name) const;
    const std::vector<std::pair<std::string, std::string>>& lines() const { return m_lines; }
    size_t size() const { return m_lines.size(); }

private:
    std::vector<std::pair<std::string, std::string>> m_lines;
};

// One part of a multipart/form-data body.
struct MultipartPart {
    std::string name;
    std::string data;
    std::string filename;    // a file part when not empty
    std::string contentType; // optional
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    // Sent as it is; the caller sets its Content-Type header.
    std::string body;
    // When not empty the body is multipart/form-data made of these.
    std::vector<MultipartPart> parts;
    // Seconds for the whole exchange (connect, send, receive); <= 0: 60.
    double timeout = 60;
    // Send the cookie store's cookies for the address and keep the cookies
    // the reply sets.
    bool handleCookies = true;
    bool followRedirects = true;
    // The request carries a secret (password, token, client secret, code):
    // it goes only where mayCarryCredentials allows, else it fails at once
    // (BadUrl), and no redirect takes it from https to plain http.
    bool carriesCredentials = false;
    // A reply larger than this fails instead of filling memory.
    size_t maxBodyBytes = 64u << 20;
    // The caller's cache policy, handed to the image cache hooks.
    int cachePolicy = 0;
    // On a virtual main clock time stands still while a request runs, for
    // at most this many real seconds (< 0: until it completes). A player
    // sets it so that a slow server still makes it run dry.
    double clockHoldSeconds = -1;
    // When set, runs on the client's worker thread with each piece of the
    // final 2xx reply's body as it arrives (a player decodes a segment while
    // the rest of it comes); the completion still carries the whole body.
    std::function<void(const char* data, size_t size)> onBody;
};

struct HttpError {
    enum class Kind {
        None,
        Transport, // connection refused, dropped, timed out ... (code: libcurl's)
        Status,    // the server answered outside 200-299 (code: the status)
        BadUrl,    // not an http or https address
        NotImage,  // image loading: the bytes are not an image
        ShutDown,  // the client was shut down before the request started
    };
    Kind kind = Kind::None;
    int code = 0;
    std::string message;
    explicit operator bool() const { return kind != Kind::None; }
};

struct HttpResponse {
    std::string url; // the address that answered (after redirects)
    int status = 0;  // 0 when no response came
    HttpHeaders headers;
    std::string body;
    HttpError error;

    bool ok() const { return !error; }
    // The body as UTF-8, decoded by the charset the Content-Type declares;
    // without one, UTF-8 when it is valid UTF-8, else Latin-1.
    std::string text() const;
};

// key=value pairs joined by '&', each side escaped for a form body.
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& params);

} // namespace net
