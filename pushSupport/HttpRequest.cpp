/*
 * Runs one HTTP exchange over a net::UrlConnection and turns its callbacks into one report.
 * start() clears the last results and takes references that keep the request and its delegate
 * alive; the callbacks then fill httpResponse and receivedData. Both endings call finish() before
 * they report, so a receiver already sees the request as idle and may start it again.
 */
#include "HttpRequest.h"

#include <cstdio>

#include "foundation/Digest.h"

std::shared_ptr<HttpRequest> HttpRequest::requestWithString(const std::string& url)
{
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<HttpRequest> r(new HttpRequest());
    r->url = fnd::percentEscape(url);
    r->request.url = r->url;
    return r;
}

HttpRequest::~HttpRequest() = default;

void HttpRequest::addValue(const std::string& value, const std::string& field)
{
    request.headers.add(field, value);
}

void HttpRequest::setHTTPBody(std::string body)
{
    request.body = std::move(body);
}

void HttpRequest::setTimeoutInterval(double seconds)
{
    request.timeout = seconds;
}

void HttpRequest::setHTTPMethod(const std::string& method)
{
    request.method = method;
}

void HttpRequest::start()
{
    if (m_connection)
        return;
    receivedData.clear();
    _error = net::HttpError();
    httpResponse = net::HttpClient::ResponseHead();
    // Needs a shared_ptr owner, which the factory guarantees. The caller may now drop its own
    // reference while the exchange runs.
    m_self = shared_from_this();
    m_runningDelegate = delegate.lock();
    // The push server keeps no session: no cookies either way.
    request.handleCookies = false;
    // The base is private, so the conversion has to happen here, not inside make_unique.
    net::UrlConnectionDelegate* self = this;
    m_connection = std::make_unique<net::UrlConnection>(request, self);
}

// Hands the references to the caller instead of dropping them here, where the last one would
// destroy this object in mid-call.
std::shared_ptr<void> HttpRequest::finish()
{
    m_connection.reset();
    auto kept = std::make_shared<std::pair<std::shared_ptr<HttpRequest>, std::shared_ptr<HttpRequestDelegate>>>(
        std::move(m_self), std::move(m_runningDelegate));
    return kept;
}

void HttpRequest::cancel()
{
    // Declared outside the if, so the request outlives the delegate call below.
    std::shared_ptr<void> kept;
    if (m_connection)
        kept = finish();
    if (auto d = delegate.lock())
        d->httpCancel();
}

void HttpRequest::connectionDidReceiveResponse(net::UrlConnection&, const net::HttpClient::ResponseHead& response)
{
    httpResponse = response;
    receivedData.clear();
}

void HttpRequest::connectionDidReceiveData(net::UrlConnection&, const std::string& data)
{
    receivedData += data;
}

void HttpRequest::connectionDidFail(net::UrlConnection&, const net::HttpError& error)
{
    std::shared_ptr<void> kept = finish();
    _error = error;
    fprintf(stderr, "连结服务器错误：%s\n", error.message.c_str());
    if (auto d = delegate.lock())
        d->disConnect(*this);
    else if (blockFinish)
        blockFinish(-1, *this);
}

void HttpRequest::connectionDidFinishLoading(net::UrlConnection&)
{
    std::shared_ptr<void> kept = finish();
    auto d = delegate.lock();
    // Only 200 is a success: a 204 goes to requestFailed, or to the block with code 204.
    if (httpResponse.status == 200) {
        if (d)
            d->requestSuccess(*this);
        else if (blockFinish)
            blockFinish(0, *this);
        return;
    }
    fprintf(stderr, "%d\n", httpResponse.status);
    if (d)
        d->requestFailed(*this);
    else if (blockFinish)
        blockFinish(httpResponse.status, *this);
}
