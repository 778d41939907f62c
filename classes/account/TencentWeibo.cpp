/*
 * Signs the user in through a web page and issues API requests with the token gained. logIn opens
 * the page, the page returns a code, and a POST trades the code for a token; the reply is checked,
 * kept in m_auth and saved before the delegate hears of it. The sign-in exchange sits in
 * m_request, API requests in m_requests until they finish. The client passes itself to the page
 * and to requests with shared_from_this, so it must be owned by a shared_ptr. Its own delegate is
 * held weakly and skipped once gone.
 */
#include "TencentWeibo.h"

#include <algorithm>

#include "foundation/Device.h"
#include "foundation/RunLoop.h"
#include "foundation/Settings.h"
#include "foundation/TextNumbers.h"
#include "services/OAuthRedirect.h"

namespace {

std::string platformAddress(const std::string& path)
{
    // Plain joining: the path must bring its own leading slash.
    return fnd::Settings::get("tweibo_open_platform") + path;
}

} // namespace

std::shared_ptr<TencentWeibo> TencentWeibo::initWithTeskWithDelegate(std::weak_ptr<TencentWeiboDelegate> delegate)
{
    return initWithAppKey(fnd::Settings::get("tweibo_app_key"), fnd::Settings::get("tweibo_app_secret"),
                          fnd::Settings::get("tweibo_redirect_uri"), std::move(delegate));
}

std::shared_ptr<TencentWeibo> TencentWeibo::initWithAppKey(const std::string& appKey, const std::string& appSecret,
                                                           const std::string& appRedirectURI,
                                                           std::weak_ptr<TencentWeiboDelegate> delegate)
{
    return std::make_shared<TencentWeibo>(appKey, appSecret, appRedirectURI, std::move(delegate));
}

TencentWeibo::TencentWeibo(std::string appKey, std::string appSecret, std::string appRedirectURI,
                           std::weak_ptr<TencentWeiboDelegate> d)
    : m_appKey(std::move(appKey)),
      m_appSecret(std::move(appSecret)),
      m_appRedirectURI(std::move(appRedirectURI)),
      m_delegate(std::move(d))
{
    readAuthData();
}

void TencentWeibo::logIn()
{
    // With a valid sign-in no page opens, and the delegate is told before logIn returns.
    if (isAuthValid()) {
        if (auto d = delegate())
            d->tencentweiboDidLogIn(*this);
        return;
    }
    // Clears the old token and the platform's cookies before the page opens, so the page can't
    // continue a remembered session.
    removeAuthData();
    SocialParams params;
    params.set("client_id", m_appKey)
        .set("response_type", "code")
        .set("redirect_uri", m_appRedirectURI)
        // Ties the code to this sign-in: another page's code is refused.
        .set("state", svc::randomHex(16));
    auto dialog = TencentWeiboAuthorizeView::initWithAuthParams(params, shared_from_this());
    if (!dialog->show())
        logInDidFailWithErrorInfo(fnd::Json());
}

void TencentWeibo::logOut()
{
    removeAuthData();
    if (auto d = delegate())
        d->tencentweiboDidLogOut(*this);
}

void TencentWeibo::removeAuthData()
{
    m_auth.accessToken.clear();
    m_auth.openid.clear();
    // The expiry is set to now, not removed; the empty token and openid are what make isLoggedIn
    // false.
    m_auth.expirationDate = fnd::Date::now();
    saveAuthData();
    removeCookiesOfAddress(fnd::Settings::get("tweibo_open_platform"));
}

void TencentWeibo::authorizeViewDidRecieveAuthorizationCode(AuthorizeView&, const std::string& code)
{
    requestAccessTokenWithAuthorizationCode(code);
}

void TencentWeibo::authorizeViewDidFailWithErrorInfo(AuthorizeView&, const fnd::Json& info)
{
    logInDidFailWithErrorInfo(info);
}

void TencentWeibo::authorizeViewDidCancel(AuthorizeView&)
{
    logInDidCancel();
}

void TencentWeibo::requestAccessTokenWithAuthorizationCode(const std::string& code)
{
    // A second code replaces the exchange under way. disconnect reports nothing, so the delegate
    // hears of the new one alone.
    if (m_request)
        m_request->disconnect();
    SocialParams params;
    params.set("client_id", m_appKey)
        .set("client_secret", m_appSecret)
        .set("grant_type", "authorization_code")
        .set("redirect_uri", m_appRedirectURI)
        .set("code", code);
    m_request = TencentWeiboRequest::requestWithURL(platformAddress("/cgi-bin/oauth2/access_token"), "POST", params,
                                                    shared_from_this());
    m_request->connect();
}

void TencentWeibo::trequestDidReceiveRawData(TencentWeiboRequest* request, const std::string& data)
{
    // Replies of an exchange that has since been replaced are ignored.
    if (request != m_request.get())
        return;
    // access_token=...&expires_in=...&refresh_token=...&openid=...
    auto errorCode = SocialRequest::getParamValueFromUrl(data, "errorCode");
    // No errorCode counts as success for now; logInDidFinishWithAuthInfo still checks the fields.
    // "errorCode=5&errorMsg=no" becomes error_code "5" with the description "no", both as texts.
    if (!errorCode || *errorCode == "0")
        return logInDidFinishWithAuthInfo(data);
    fnd::Json info = fnd::Json::object();
    info.set("error_code", *errorCode);
    if (auto msg = SocialRequest::getParamValueFromUrl(data, "errorMsg"))
        info.set("error_description", *msg);
    logInDidFailWithErrorInfo(info);
}

void TencentWeibo::trequestDidFailWithError(TencentWeiboRequest* request, const SocialError& error)
{
    // The null test matters: notifyTokenExpired reports with a null request, which would otherwise
    // equal an empty m_request.
    if (!request || request != m_request.get())
        return;
    if (auto d = delegate())
        d->tencentweiboLogInDidFailWithError(*this, error);
}

void TencentWeibo::logInDidFinishWithAuthInfo(const std::string& reply)
{
    auto token = SocialRequest::getParamValueFromUrl(reply, "access_token");
    auto expiresIn = SocialRequest::getParamValueFromUrl(reply, "expires_in");
    auto openid = SocialRequest::getParamValueFromUrl(reply, "openid");
    auto refresh = SocialRequest::getParamValueFromUrl(reply, "refresh_token");
    // A sign-in needs a token, an openid and an expiry still to come (0: it
    // never expires); anything less is a failure, and nothing is stored.
    std::optional<fnd::Date> expiry;
    // "7776000" gives an expiry 90 days from now and "0" the distant future. A negative number
    // gives a past date, which the check below refuses, as it does a missing expires_in.
    if (expiresIn) {
        long long n = fnd::leadingInteger(*expiresIn);
        expiry = n == 0 ? fnd::Date::distantFuture() : fnd::Date::now().plus((double)n);
    }
    if (!token || token->empty() || !openid || openid->empty() || !expiry || !(fnd::Date::now() < *expiry))
        return logInDidFailWithErrorInfo(fnd::Json());
    m_auth.accessToken = *token;
    m_auth.openid = *openid;
    m_auth.expirationDate = expiry;
    m_auth.refreshToken = refresh.value_or("");
    // Saved before the delegate is told, so it can issue requests from within its callback.
    saveAuthData();
    if (auto d = delegate())
        d->tencentweiboDidLogIn(*this);
}

void TencentWeibo::logInDidFailWithErrorInfo(const fnd::Json& info)
{
    // The cancel code arrives as text and is reported as a cancellation, not as an error.
    if (info["error_code"].isText() && info["error_code"].textValue() == std::to_string(kCancelCode))
        return logInDidCancel();
    SocialError error{kTencentWeiboErrorDomain, (int)info["error_code"].asInt(), info, std::nullopt};
    if (info["error_description"].isText())
        error.description = info["error_description"].textValue();
    if (auto d = delegate())
        d->tencentweiboLogInDidFailWithError(*this, error);
}

void TencentWeibo::logInDidCancel()
{
    if (auto d = delegate())
        d->tencentweiboLogInDidCancel(*this);
}

std::shared_ptr<TencentWeiboRequest> TencentWeibo::requestWithURL(const std::string& path, SocialParams params,
                                                                  const std::string& httpMethod,
                                                                  std::shared_ptr<TencentWeiboRequestDelegate> d)
{
    if (!isAuthValid()) {
        // Told after this call has returned, as the caller expects.
        std::weak_ptr<TencentWeibo> weak = weak_from_this();
        // The block holds the client weakly and the caller's delegate strongly: if the client is
        // gone by then, neither delegate is told.
        fnd::RunLoop::main().post([weak, d] {
            if (auto self = weak.lock())
                self->notifyTokenExpired(d);
        });
        return nullptr;
    }
    // These values replace any the caller set under the same names.
    params.set("access_token", m_auth.accessToken)
        .set("format", "json")
        .set("oauth_version", "2.a")
        .set("openid", m_auth.openid)
        .set("oauth_consumer_key", m_appKey)
        .set("clientip", deviceIPAdress())
        .set("scope", "all");
    // Here the path comes without a leading slash: "user/info" becomes "/api/user/info" after the
    // platform's address.
    auto r = TencentWeiboRequest::requestWithURL(platformAddress("/api/") + path, httpMethod, params, std::move(d));
    // The issuer link and the list entry must exist before connect, because the request reports
    // its end through the link and requestDidFinish looks it up in the list.
    r->Tencentweibo = shared_from_this();
    m_requests.push_back(r);
    r->connect();
    return r;
}

void TencentWeibo::notifyTokenExpired(const std::shared_ptr<TencentWeiboRequestDelegate>& callerDelegate)
{
    SocialError error{kTencentWeiboErrorDomain, kTokenExpiredCode, fnd::Json(), std::string("Token expired")};
    if (auto d = delegate())
        d->tencentweiboAccessTokenInvalidOrExpired(*this, error);
    // No request was ever created, so the caller's delegate gets null in its place and must not
    // use it.
    if (callerDelegate)
        callerDelegate->trequestDidFailWithError(nullptr, error);
}

void TencentWeibo::requestDidFinish(TencentWeiboRequest* request)
{
    auto it = std::find_if(m_requests.begin(), m_requests.end(), [&](const auto& r) { return r.get() == request; });
    // A request that isn't in the list, such as one already removed, is ignored.
    if (it == m_requests.end())
        return;
    // The list may hold the last reference; this copy keeps the request valid after the erase,
    // while its link to the client is cut.
    auto keep = *it;
    m_requests.erase(it);
    keep->Tencentweibo.reset();
}

void TencentWeibo::requestDidFailWithInvalidToken(TencentWeiboRequest*, const SocialError& error)
{
    // Tells the client's delegate alone; the request itself passes the same error to its own
    // delegate afterwards.
    if (auto d = delegate())
        d->tencentweiboAccessTokenInvalidOrExpired(*this, error);
}

std::string TencentWeibo::deviceIPAdress()
{
    // One entry per interface name, in the order the system lists them.
    std::vector<fnd::NetInterface> up;
    for (const fnd::NetInterface& i : fnd::Device::current().ipv4Interfaces())
        if (i.up && std::none_of(up.begin(), up.end(), [&](const auto& u) { return u.name == i.name; }))
            up.push_back(i);
    // Takes the second interface that is up. From lo0, en0, en0 the list keeps lo0 and the first
    // en0, whose address is returned; with lo0 alone the result, and so clientip, is empty.
    return up.size() >= 2 ? up[1].address : "";
}
