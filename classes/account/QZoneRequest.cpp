/*
 * Passes the events of a social request on to a QZone delegate. The base class calls the private
 * tell and failure hooks, and each one forwards its data with the request itself as the first
 * argument. A request built without a delegate drops these events silently.
 */
#include "QZoneRequest.h"

std::shared_ptr<QZoneRequest> QZoneRequest::requestWithURL(const std::string& url, const std::string& httpMethod,
                                                           const SocialParams& params,
                                                           std::shared_ptr<QZoneRequestDelegate> delegate)
{
    return std::make_shared<QZoneRequest>(url, httpMethod, params, std::move(delegate));
}

QZoneRequest::QZoneRequest(std::string url, std::string httpMethod, SocialParams params,
                           std::shared_ptr<QZoneRequestDelegate> d)
    : SocialRequest(std::move(url), std::move(httpMethod), std::move(params)), delegate(std::move(d))
{
}

void QZoneRequest::tellResponse(const net::HttpClient::ResponseHead& response)
{
    // The local copy holds a reference for the length of the call, so the delegate stays alive
    // even if releaseParties clears the field from inside the callback.
    if (auto d = delegate)
        d->qzonerequestDidReceiveResponse(this, response);
}

void QZoneRequest::tellRawData(const std::string& data)
{
    if (auto d = delegate)
        d->qzonerequestDidReceiveRawData(this, data);
}

void QZoneRequest::failedWithError(const SocialError& error)
{
    if (auto d = delegate)
        d->qzonerequestDidFailWithError(this, error);
}

void QZoneRequest::tellResult(const SocialResult& result)
{
    if (auto d = delegate)
        d->qzonerequestDidFinishLoadingWithResult(this, result);
}
