#pragma once
// The Tencent Weibo face of the social request: its delegate's callbacks,
// its error domain, and the client that issued it (API requests only),
// which hears when it ended and when the platform refused the token.
#include <memory>

#include "SocialRequest.h"

class TencentWeibo;
class TencentWeiboRequest;

// Every callback is optional (the default does nothing).
class TencentWeiboRequestDelegate {
public:
    virtual ~TencentWeiboRequestDelegate() = default;
    virtual void trequestDidReceiveResponse(TencentWeiboRequest* request, const net::HttpClient::ResponseHead& response) {}
    // The whole body, before it is read.
    virtual void trequestDidReceiveRawData(TencentWeiboRequest* request, const std::string& data) {}
    // The exchange failed, or the platform answered with an error. request is
    // null when the call was refused before any request was made.
    virtual void trequestDidFailWithError(TencentWeiboRequest* request, const SocialError& error) {}
    virtual void trequestDidFinishLoadingWithResult(TencentWeiboRequest* request, const SocialResult& result) {}
};

class TencentWeiboRequest : public SocialRequest {
public:
    static std::shared_ptr<TencentWeiboRequest> requestWithURL(const std::string& url, const std::string& httpMethod,
                                                               const SocialParams& params,
                                                               std::shared_ptr<TencentWeiboRequestDelegate> delegate);

    std::shared_ptr<TencentWeiboRequestDelegate> delegate;
    // The issuing client of an API request, until it has been told the end.
    std::shared_ptr<TencentWeibo> Tencentweibo;

    TencentWeiboRequest(std::string url, std::string httpMethod, SocialParams params,
                        std::shared_ptr<TencentWeiboRequestDelegate> delegate);

private:
    const char* errorDomain() const override { return kTencentWeiboErrorDomain; }
    void tellResponse(const net::HttpClient::ResponseHead& response) override;
    void tellRawData(const std::string& data) override;
    void failedWithError(const SocialError& error) override;
    void tellResult(const SocialResult& result) override;
    void tellIssuerInvalidToken(const SocialError& error) override;
    void tellIssuerFinished() override;
    void releaseParties() override;
};
