#pragma once
// One HTTP exchange of the push-server client, reported to a delegate or,
// without one, to a completion block. Replies and failures arrive on the
// main loop. A running request keeps itself and its delegate alive until it
// has reported.
#include <functional>
#include <memory>
#include <string>

#include "net/UrlConnection.h"

class HttpRequest;

class HttpRequestDelegate {
public:
    virtual ~HttpRequestDelegate() = default;
    // Status 200.
    virtual void requestSuccess(HttpRequest& request) {}
    // Any other status.
    virtual void requestFailed(HttpRequest& request) {}
    // No reply: refused, dropped, timed out.
    virtual void disConnect(HttpRequest& request) {}
    virtual void httpCancel() {}
};

class HttpRequest : public std::enable_shared_from_this<HttpRequest>, private net::UrlConnectionDelegate {
public:
    // code: 0 for status 200, the status otherwise, -1 without a reply.
    using Finish = std::function<void(int code, HttpRequest& request)>;

    // The address is percent-escaped (UTF-8) before use: blanks, quotes,
    // non-ASCII bytes; the reserved characters stay.
    static std::shared_ptr<HttpRequest> requestWithString(const std::string& url);
    static std::shared_ptr<HttpRequest> initWithURLString(const std::string& url) { return requestWithString(url); }

    ~HttpRequest() override;

    void addValue(const std::string& value, const std::string& field);
    void setHTTPBody(std::string body);
    void setTimeoutInterval(double seconds);
    void setHTTPMethod(const std::string& method);
    // Nothing while it runs.
    void start();
    // Drops the running exchange (nothing is reported of it), then tells
    // the delegate's httpCancel.
    void cancel();
    bool isRunning() const { return m_connection != nullptr; }

    std::string url;
    net::HttpRequest request;
    std::string receivedData;
    net::HttpError _error;
    net::HttpClient::ResponseHead httpResponse;
    std::weak_ptr<HttpRequestDelegate> delegate;
    Finish blockFinish;
    std::string contentId; // the caller's request id
    std::string type;      // not read

private:
    HttpRequest() = default;
    void connectionDidReceiveResponse(net::UrlConnection& c, const net::HttpClient::ResponseHead& response) override;
    void connectionDidReceiveData(net::UrlConnection& c, const std::string& data) override;
    void connectionDidFinishLoading(net::UrlConnection& c) override;
    void connectionDidFail(net::UrlConnection& c, const net::HttpError& error) override;
    // Ends the exchange; what it kept alive goes when the caller returns.
    std::shared_ptr<void> finish();

    std::unique_ptr<net::UrlConnection> m_connection;
    std::shared_ptr<HttpRequest> m_self;
    std::shared_ptr<HttpRequestDelegate> m_runningDelegate;
};
