#pragma once
// The Tencent Weibo sign-in page (authorization code): the code or the
// error comes back in the query of the navigation to the redirect address,
// which may also arrive behind the platform's "/cgi-bin/oauth2/" path.
#include "AuthorizeView.h"

class TencentWeiboAuthorizeView : public AuthorizeView {
public:
    // initWithAuthParams:delegate:
    static std::shared_ptr<TencentWeiboAuthorizeView> initWithAuthParams(
        const SocialParams& params, std::shared_ptr<TencentWeiboAuthorizeViewDelegate> delegate);
    TencentWeiboAuthorizeView(const SocialParams& params, std::shared_ptr<TencentWeiboAuthorizeViewDelegate> delegate);
    const char* className() const override { return "TencentWeiboAuthorizeView"; }

    // A navigation to the redirect address: scheme, host and port the same
    // and the path equal to it or below it, directly or behind the open
    // platform's "/cgi-bin/oauth2/".
    bool isRedirect(const std::string& url) const;

private:
    std::string authorizePage() const override;
    bool navigationAllowed(const std::string& url) override;
};
