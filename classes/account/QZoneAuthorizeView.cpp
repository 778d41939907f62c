/*
 * Decides for each page the QZone sign-in dialog is about to open whether it loads or ends the
 * sign-in. navigationAllowed first looks for a cancel, then for the redirect address, and takes
 * the token only there. The redirect address is percent-decoded before it is compared, since
 * QZone::logIn passes it encoded.
 */
#include "QZoneAuthorizeView.h"

#include "foundation/Digest.h"
#include "foundation/Settings.h"
#include "services/OAuthRedirect.h"

std::shared_ptr<QZoneAuthorizeView> QZoneAuthorizeView::initWithAuthParams(
    const SocialParams& params, std::shared_ptr<QZoneAuthorizeViewDelegate> delegate)
{
    return std::make_shared<QZoneAuthorizeView>(params, std::move(delegate));
}

QZoneAuthorizeView::QZoneAuthorizeView(const SocialParams& params, std::shared_ptr<QZoneAuthorizeViewDelegate> d)
    : AuthorizeView(params, std::move(d))
{
}

std::string QZoneAuthorizeView::authorizePage() const
{
    return fnd::Settings::get("qq_authorize_url");
}

bool QZoneAuthorizeView::navigationAllowed(const std::string& url)
{
    // An empty address counts as a cancel too.
    if (url.empty() || url.find("usercancel=1") != std::string::npos) {
        cancel();
        return false;
    }
    bool carriesToken = url.find("access_token=") != std::string::npos;
    // Only the navigation to the registered address carries the result; a
    // token offered by any other page is neither taken nor loaded.
    if (!svc::isRedirectTo(url, fnd::percentDecode(appRedirectURI)))
        return !carriesToken;
    // The redirect address without a token is loaded like an ordinary page, and the dialog stays
    // open.
    if (!carriesToken)
        return true;
    auto token = SocialRequest::getParamValueFromUrl(url, "access_token");
    if (!stateMatches(url) || !token || token->empty())
        finishWithFailure(fnd::Json());
    else
        finishWithCode(*token);
    // The redirect page itself is not loaded, whether the token was accepted or refused.
    return false;
}
