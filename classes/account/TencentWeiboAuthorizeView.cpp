#include "TencentWeiboAuthorizeView.h"

#include "foundation/Settings.h"
#include "services/OAuthRedirect.h"

namespace {

constexpr const char* kOAuthPath = "/cgi-bin/oauth2/";

std::string openPlatform()
{
    return fnd::Settings::get("tweibo_open_platform");
}

// url goes to redirect or below it: scheme, host and port exactly, the path
// at a segment boundary.
bool underAddress(const std::string& url, const std::string& redirect)
{
    auto u = svc::splitAddress(url), r = svc::splitAddress(redirect);
    if (!u || !r || u->scheme != r->scheme || u->authority != r->authority)
        return false;
    std::string up = u->path.empty() ? "/" : u->path, rp = r->path.empty() ? "/" : r->path;
    if (up == rp)
        return true;
    return up.compare(0, rp.size(), rp) == 0 && (rp.back() == '/' || up[rp.size()] == '/');
}

bool startsWith(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

std::shared_ptr<TencentWeiboAuthorizeView> TencentWeiboAuthorizeView::initWithAuthParams(
    const SocialParams& params, std::shared_ptr<TencentWeiboAuthorizeViewDelegate> delegate)
{
    return std::make_shared<TencentWeiboAuthorizeView>(params, std::move(delegate));
}

TencentWeiboAuthorizeView::TencentWeiboAuthorizeView(const SocialParams& params,
                                                     std::shared_ptr<TencentWeiboAuthorizeViewDelegate> d)
    : AuthorizeView(params, std::move(d))
{
}

std::string TencentWeiboAuthorizeView::authorizePage() const
{
    return openPlatform() + "/cgi-bin/oauth2/authorize";
}

bool TencentWeiboAuthorizeView::isRedirect(const std::string& url) const
{
    if (underAddress(url, appRedirectURI))
        return true;
    // The platform's own form: its oauth2 path followed by the redirect address.
    std::string platform = openPlatform();
    auto u = svc::splitAddress(url), p = svc::splitAddress(platform);
    if (!u || !p || u->scheme != p->scheme || u->authority != p->authority || !startsWith(u->path, kOAuthPath))
        return false;
    size_t at = url.find(kOAuthPath);
    return at != std::string::npos && underAddress(url.substr(at + std::string(kOAuthPath).size()), appRedirectURI);
}

bool TencentWeiboAuthorizeView::navigationAllowed(const std::string& url)
{
    if (!isRedirect(url)) {
        // An address that only begins like the redirect is another site's:
        // it is not a result and it is not loaded either.
        bool lookalike = !appRedirectURI.empty() && (startsWith(url, appRedirectURI) ||
                                                     startsWith(url, openPlatform() + kOAuthPath + appRedirectURI));
        return !lookalike;
    }
    if (SocialRequest::getParamValueFromUrl(url, "error_code")) {
        fnd::Json info = fnd::Json::object();
        for (const char* key : {"error", "error_uri", "error_code", "error_description"})
            if (auto v = SocialRequest::getParamValueFromUrl(url, key))
                info.set(key, *v);
        finishWithFailure(info);
        return false;
    }
    if (auto code = SocialRequest::getParamValueFromUrl(url, "code")) {
        // Another sign-in's code (sign-in forgery) does not carry our state.
        if (stateMatches(url))
            finishWithCode(*code);
        else
            finishWithFailure(fnd::Json());
        return false;
    }
    // Neither: the page stays, the navigation does not.
    return false;
}
