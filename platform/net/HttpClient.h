#pragma once
// The HTTP client: one worker thread drives every transfer through
// libcurl's multi interface; each completion (status, headers, body, error)
// is delivered on the main run loop. The worker never touches application
// state. A cancelled request's completion never runs. Destroying (or
// shutting down) the client cancels what is pending and joins the worker.
//
// A reply outside 200-299 is a failure with its status (HttpError::Status),
// never an empty success. Redirects are followed by the client itself so
// that cookies are chosen afresh for each address.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/HttpTypes.h"

namespace fnd {
class Json;
}

namespace net {

class CookieStore;

class HttpClient {
public:
    using Completion = std::function<void(const HttpResponse&)>;

    // The head of the final response, before its body.
    struct ResponseHead {
        std::string url;
        int status = 0;
        HttpHeaders headers;
    };
    // Runs on the worker thread for each request's final response.
    using ResponseHook = std::function<void(const ResponseHead&)>;

    // The application's client (with the shared cookie store).
    static HttpClient& shared();

    // cookies: the store requests that handle cookies use (the shared one
    // when null).
    explicit HttpClient(CookieStore* cookies = nullptr);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts a request; done runs later on the main run loop, never inside
    // start. Returns the id to cancel it by.
    RequestId start(HttpRequest request, Completion done);
    RequestId get(const std::string& url, Completion done, HttpHeaders headers = {});
    // A URL-encoded form body.
    RequestId postForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>& params,
                       Completion done, HttpHeaders headers = {});
    // A JSON body.
    RequestId postJson(const std::string& url, const fnd::Json& body, Completion done, HttpHeaders headers = {});
    RequestId postMultipart(const std::string& url, std::vector<MultipartPart> parts, Completion done,
                            HttpHeaders headers = {});

    // True when the request was still pending; its completion will not run.
    bool cancel(RequestId id);
    void cancelAll();
    // Cancels everything, stops the worker and closes the connections kept
    // for reuse. Later requests fail with HttpError::ShutDown.
    void shutdown();

    // Requests started whose completion has not run and that were not cancelled.
    size_t pendingCount() const;

    void setResponseHook(ResponseHook hook);
    // The User-Agent of requests that do not set one.
    void setDefaultUserAgent(const std::string& userAgent);

private:
    struct Shared;
    struct Worker;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<Worker> m_worker;
};

} // namespace net
