/*
 * Builds, configures and starts HttpRequest objects for the push-server client. make() prepares
 * what GET and POST share, and the public calls add the receiver and any body before start(). The
 * outcome goes to a delegate or to a completion block, depending on the overload.
 */
#include "vulNet.h"

#include "foundation/Reachability.h"

// Allocated once and not freed, so it stays usable while other static objects are destroyed at
// exit.
vulNet& vulNet::sharedInstance()
{
    static vulNet* net = new vulNet();
    return *net;
}

// Returns the request unstarted, so that the caller can still set its receiver and body.
std::shared_ptr<HttpRequest> vulNet::make(const std::string& url, const std::string& requestId,
                                          const Headers& headers, int timeout, const std::string& method)
{
    std::shared_ptr<HttpRequest> r = HttpRequest::requestWithString(url);
    r->contentId = requestId;
    for (const auto& [field, value] : headers)
        r->addValue(value, field);
    r->setHTTPMethod(method);
    // 0 becomes 20 and 5 stays 5; a negative value passes through unchanged.
    r->setTimeoutInterval(timeoutFor(timeout));
    return r;
}

std::shared_ptr<HttpRequest> vulNet::httpPost(const std::string& url, const std::string& requestId,
                                              const Headers& headers, const std::string& body, int timeout,
                                              std::shared_ptr<HttpRequestDelegate> delegate)
{
    return httpPostData(url, requestId, headers, body, timeout, std::move(delegate));
}

// A bare nullptr as the last argument fits both overloads equally and does not compile.
std::shared_ptr<HttpRequest> vulNet::httpPost(const std::string& url, const std::string& requestId,
                                              const Headers& headers, const std::string& body, int timeout,
                                              HttpRequest::Finish finish)
{
    std::shared_ptr<HttpRequest> r = make(url, requestId, headers, timeout, "POST");
    // The request keeps the block after reporting, so a block that captures its own request's
    // shared_ptr would keep both alive.
    r->blockFinish = std::move(finish);
    r->setHTTPBody(body);
    r->start();
    return r;
}

std::shared_ptr<HttpRequest> vulNet::httpPostData(const std::string& url, const std::string& requestId,
                                                  const Headers& headers, const std::string& data, int timeout,
                                                  std::shared_ptr<HttpRequestDelegate> delegate)
{
    std::shared_ptr<HttpRequest> r = make(url, requestId, headers, timeout, "POST");
    // Must be set before start(), which locks this weak reference to hold the delegate for the
    // run. Afterwards the caller may let go of the delegate.
    r->delegate = delegate;
    r->setHTTPBody(data);
    r->start();
    return r;
}

std::shared_ptr<HttpRequest> vulNet::httpGet(const std::string& url, const std::string& requestId,
                                             const Headers& headers, int timeout,
                                             std::shared_ptr<HttpRequestDelegate> delegate)
{
    std::shared_ptr<HttpRequest> r = make(url, requestId, headers, timeout, "GET");
    r->delegate = delegate;
    r->start();
    return r;
}

std::shared_ptr<HttpRequest> vulNet::httpGet(const std::string& url, const std::string& requestId,
                                             const Headers& headers, int timeout, HttpRequest::Finish finish)
{
    std::shared_ptr<HttpRequest> r = make(url, requestId, headers, timeout, "GET");
    r->blockFinish = std::move(finish);
    r->start();
    return r;
}

// The reply collects in memory, in the request's receivedData; nothing is written to a file.
std::shared_ptr<HttpRequest> vulNet::httpDownload(const std::string& url, const std::string& requestId, int timeout,
                                                  HttpRequest::Finish finish)
{
    return httpGet(url, requestId, {}, timeout, std::move(finish));
}

bool vulNet::isNetworkAvailable() const
{
    return fnd::Reachability::networkStatus() != fnd::NetworkStatus::NotReachable;
}

// False without a network too, so it does not by itself mean that another kind of connection is
// up.
bool vulNet::isNetworkWWAN() const
{
    return fnd::Reachability::networkStatus() == fnd::NetworkStatus::Cellular;
}
