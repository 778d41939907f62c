/*
 * Signs a user in to QZone and keeps the result in a stored record. logIn opens the authorization
 * dialog, the dialog returns a token, a second request looks up the openid for it, and only then
 * are both saved and the delegate told. m_auth is the shared state behind all the queries, and
 * m_request marks the one lookup whose answers count. The delegate is held weakly, so each report
 * is skipped once it is gone.
 */
#include "QZone.h"

#include "foundation/Settings.h"
#include "services/OAuthRedirect.h"

std::shared_ptr<QZone> QZone::initWithTeskWithDelegate(std::weak_ptr<QZoneDelegate> delegate)
{
    return initWithAppKey(fnd::Settings::get("qzone_app_id"), fnd::Settings::get("qzone_app_secret"),
                          fnd::Settings::get("qzone_redirect_uri"), std::move(delegate));
}

std::shared_ptr<QZone> QZone::initWithAppKey(const std::string& appKey, const std::string& appSecret,
                                             const std::string& appRedirectURI, std::weak_ptr<QZoneDelegate> delegate)
{
    return std::make_shared<QZone>(appKey, appSecret, appRedirectURI, std::move(delegate));
}

QZone::QZone(std::string appKey, std::string appSecret, std::string appRedirectURI, std::weak_ptr<QZoneDelegate> d)
    : m_appKey(std::move(appKey)),
      m_appSecret(std::move(appSecret)),
      m_appRedirectURI(std::move(appRedirectURI)),
      m_delegate(std::move(d))
{
    // Loads the stored sign-in at once, so a new client can answer isAuthValid before any logIn.
    readAuthData();
}

void QZone::logIn()
{
    // A valid stored sign-in is confirmed within this call, without a dialog, so the delegate must
    // be ready to be called before logIn returns.
    if (isAuthValid()) {
        if (auto d = delegate())
            d->QZoneDidLogIn(*this);
        return;
    }
    // Starts from a clean record and without the sign-in pages' cookies, so the dialog does not
    // carry on with the previous account.
    removeAuthData();
    SocialParams params;
    params.set("client_id", m_appKey)
        .set("response_type", "token")
        // Encoded here and again by the page's query: the service reads it so.
        .set("redirect_uri", URLEncodedString(m_appRedirectURI))
        .set("display", "mobile")
        .set("scope", "add_share")
        // Ties the result to this sign-in: another page's token is refused.
        .set("state", svc::randomHex(16));
    // shared_from_this needs an owning shared_ptr, so clients must come from the init functions,
    // not from a plain object.
    auto dialog = QZoneAuthorizeView::initWithAuthParams(params, shared_from_this());
    if (!dialog->show())
        logInDidFailWithErrorInfo(fnd::Json());
}

void QZone::logOut()
{
    // Done before the delegate is told, so it already sees the emptied token and openid.
    removeAuthData();
    if (auto d = delegate())
        d->QZoneDidLogOut(*this);
}

void QZone::removeAuthData()
{
    m_auth.accessToken.clear();
    m_auth.openid.clear();
    m_auth.expirationDate = fnd::Date::now();
    // The record is overwritten with the emptied values, so a client created later does not read
    // the old token back.
    saveAuthData();
    // The sign-in pages must not remember the account: the open platform's
    // cookies, and those of the QQ Connect pages this client signed in on.
    for (const char* key : {"tweibo_open_platform", "qq_authorize_url", "qq_openid_url"})
        removeCookiesOfAddress(fnd::Settings::get(key));
}

void QZone::authorizeViewDidRecieveAuthorizationCode(AuthorizeView&, const std::string& code)
{
    // Despite its name, the code is the access token itself: logIn asks for response_type token,
    // so there is nothing to exchange.
    requestAccessTokenWithAuthorizationCode(code);
}

void QZone::authorizeViewDidFailWithErrorInfo(AuthorizeView&, const fnd::Json& info)
{
    logInDidFailWithErrorInfo(info);
}

void QZone::authorizeViewDidCancel(AuthorizeView&)
{
    logInDidCancel();
}

void QZone::requestAccessTokenWithAuthorizationCode(const std::string& token)
{
    // Held in memory only; it is saved once the openid has arrived.
    m_auth.accessToken = token;
    // A newer token replaces a lookup still running. Late answers of the old one are also dropped,
    // because the callbacks compare their request with m_request.
    if (m_request)
        m_request->disconnect();
    // The lookup needs only the token; the secret stays home.
    SocialParams params;
    params.set("client_id", m_appKey).set("access_token", token);
    m_request = QZoneRequest::requestWithURL(fnd::Settings::get("qq_openid_url"), "GET", params, shared_from_this());
    m_request->connect();
}

void QZone::qzonerequestDidReceiveRawData(QZoneRequest* request, const std::string& data)
{
    if (request != m_request.get())
        return;
    // callback( {"client_id":"...","openid":"OID"} );
    const std::string word = "openid";
    // In {"openid":"OID"} the word is found at 2, so the value starts at 2 + 6 + 3 = 11. The pair
    // must be written without spaces for this to hold.
    size_t at = data.find(word);
    if (data.empty() || at == std::string::npos)
        return logInDidFailWithErrorInfo(fnd::Json());
    // Past the closing quote, the colon and the opening quote of the pair; a
    // reply that ends inside them has no openid.
    size_t start = at + word.size() + 3;
    if (start > data.size())
        return logInDidFailWithErrorInfo(fnd::Json());
    // In the same example the closing quote is at 14, so 14 - 11 = 3 characters are taken. A start
    // equal to the size passes the check above and finds no quote here.
    size_t end = data.find('"', start);
    if (end == std::string::npos)
        return logInDidFailWithErrorInfo(fnd::Json());
    m_auth.openid = data.substr(start, end - start);
    logInDidFinishWithAuthInfo(m_auth.accessToken, m_auth.openid);
}

void QZone::qzonerequestDidFailWithError(QZoneRequest* request, const SocialError& error)
{
    if (request != m_request.get())
        return;
    if (auto d = delegate())
        d->QZoneLogInDidFailWithError(*this, error);
}

void QZone::logInDidFinishWithAuthInfo(const std::string& token, const std::string& openid)
{
    if (token.empty() || openid.empty())
        return;
    // The arguments may refer to these very members, as in the call after the lookup; assigning a
    // string to itself leaves it unchanged.
    m_auth.accessToken = token;
    m_auth.openid = openid;
    // This flow reads no lifetime.
    m_auth.expirationDate = fnd::Date::distantFuture();
    m_auth.refreshToken = "";
    saveAuthData();
    if (auto d = delegate())
        d->QZoneDidLogIn(*this);
}

void QZone::logInDidFailWithErrorInfo(const fnd::Json& info)
{
    // This code counts as the user's cancel, not as an error, but only when it arrives as text.
    if (info["error_code"].isText() && info["error_code"].textValue() == "21330")
        return logInDidCancel();
    SocialError error{kQZoneErrorDomain, (int)info["error_code"].asInt(), info, std::nullopt};
    if (info["error_description"].isText())
        error.description = info["error_description"].textValue();
    if (auto d = delegate())
        d->QZoneLogInDidFailWithError(*this, error);
}

void QZone::logInDidCancel()
{
    if (auto d = delegate())
        d->QZoneLogInDidCancel(*this);
}
