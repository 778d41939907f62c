#pragma once
// Delegate-style loading, as some screens use it directly: the delegate is
// told of the response, the data, and then the end or the failure, on the
// main run loop. Only a failed exchange (no reply, time-out, bad address)
// is a failure; a reply with any status is a response followed by its data.
// The delegate is not owned; destroying the connection cancels it, also
// from inside a delegate call.
#include <memory>
#include <string>

#include "net/HttpClient.h"

namespace net {

class UrlConnection;

class UrlConnectionDelegate {
public:
    virtual ~UrlConnectionDelegate() = default;
    virtual void connectionDidReceiveResponse(UrlConnection& c, const HttpClient::ResponseHead& response) {}
    virtual void connectionDidReceiveData(UrlConnection& c, const std::string& data) {}
    virtual void connectionDidFinishLoading(UrlConnection& c) {}
    virtual void connectionDidFail(UrlConnection& c, const HttpError& error) {}
};

class UrlConnection {
public:
    // Starts at once unless told otherwise; client null: the shared client.
    UrlConnection(HttpRequest request, UrlConnectionDelegate* delegate, bool startNow = true,
                  HttpClient* client = nullptr);
    ~UrlConnection();
    UrlConnection(const UrlConnection&) = delete;
    UrlConnection& operator=(const UrlConnection&) = delete;

    void start();
    // Tests: the body reaches every delegate in pieces of at most n bytes,
    // as a network may deliver it (0: in one piece).
    static void setDeliveryChunkSize(size_t n);
    // No delegate call follows.
    void cancel();
    bool isLoading() const { return m_id != 0; }
    const HttpRequest& request() const { return m_request; }

private:
    HttpRequest m_request;
    UrlConnectionDelegate* m_delegate;
    HttpClient* m_client;
    RequestId m_id = 0;
    std::shared_ptr<bool> m_alive;
};

} // namespace net
