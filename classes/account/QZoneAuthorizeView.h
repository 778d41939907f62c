#pragma once
// The QZone sign-in page (QQ Connect's mobile authorization, implicit
// grant): the token comes back in the fragment of the navigation to the
// redirect address.
#include "AuthorizeView.h"

class QZoneAuthorizeView : public AuthorizeView {
public:
    // initWithAuthParams:delegate:. The "redirect_uri" parameter holds the
    // redirect address percent-encoded once (the page's query encodes it
    // again).
    static std::shared_ptr<QZoneAuthorizeView> initWithAuthParams(const SocialParams& params,
                                                                  std::shared_ptr<QZoneAuthorizeViewDelegate> delegate);
    QZoneAuthorizeView(const SocialParams& params, std::shared_ptr<QZoneAuthorizeViewDelegate> delegate);
    const char* className() const override { return "QZoneAuthorizeView"; }

private:
    std::string authorizePage() const override;
    bool navigationAllowed(const std::string& url) override;
};
