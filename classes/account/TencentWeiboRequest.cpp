/*
 * Passes on what the base social request reports to two parties: the caller's delegate and the
 * client that issued the request. Either may be null, and its calls are then skipped. Both are
 * held strongly, so the request keeps them alive until releaseParties drops them.
 */
#include "TencentWeiboRequest.h"

#include "TencentWeibo.h"

std::shared_ptr<TencentWeiboRequest> TencentWeiboRequest::requestWithURL(
    const std::string& url, const std::string& httpMethod, const SocialParams& params,
    std::shared_ptr<TencentWeiboRequestDelegate> delegate)
{
    return std::make_shared<TencentWeiboRequest>(url, httpMethod, params, std::move(delegate));
}

TencentWeiboRequest::TencentWeiboRequest(std::string url, std::string httpMethod, SocialParams params,
                                         std::shared_ptr<TencentWeiboRequestDelegate> d)
    : SocialRequest(std::move(url), std::move(httpMethod), std::move(params)), delegate(std::move(d))
{
}

void TencentWeiboRequest::tellResponse(const net::HttpClient::ResponseHead& response)
{
    // The local copy keeps the delegate alive through the call, even if the callback clears the
    // member. The other forwarders do the same.
    if (auto d = delegate)
        d->trequestDidReceiveResponse(this, response);
}

void TencentWeiboRequest::tellRawData(const std::string& data)
{
    if (auto d = delegate)
        d->trequestDidReceiveRawData(this, data);
}

void TencentWeiboRequest::failedWithError(const SocialError& error)
{
    if (auto d = delegate)
        d->trequestDidFailWithError(this, error);
}

void TencentWeiboRequest::tellResult(const SocialResult& result)
{
    if (auto d = delegate)
        d->trequestDidFinishLoadingWithResult(this, result);
}

void TencentWeiboRequest::tellIssuerInvalidToken(const SocialError& error)
{
    if (auto client = Tencentweibo)
        client->requestDidFailWithInvalidToken(this, error);
}

void TencentWeiboRequest::tellIssuerFinished()
{
    if (auto client = Tencentweibo)
        client->requestDidFinish(this);
}

void TencentWeiboRequest::releaseParties()
{
    // The client lists its requests while a request points back at its client, so each would keep
    // the other alive if this were not cleared.
    delegate.reset();
    Tencentweibo.reset();
}
