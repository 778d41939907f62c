/*
 * Runs the Weibo sign-in and answers questions about the stored result. logIn() creates a
 * SinaAuthorization, which keeps itself alive through m_self, and gives it to the presenter. The
 * page's navigations reach shouldStartLoad(); the redirect yields a code, exchange() posts it for
 * a token, and signedIn() stores the record and tells the delegate. The outcome goes from Pending,
 * through Exchanging when a code is traded, to one final state, which makes a later cancel()
 * harmless. The client caches no token: its queries read the credential store each time.
 */
#include "services/SinaWeibo.h"

#include "foundation/Digest.h"
#include "foundation/RunLoop.h"
#include "foundation/Settings.h"
#include "net/CookieStore.h"
#include "net/CredentialGate.h"
#include "net/HttpClient.h"
#include "net/UrlParts.h"
#include "services/CredentialStore.h"
#include "services/OAuthRedirect.h"
#include "services/ServiceHttp.h"
#include "services/SignInDialog.h"

namespace svc {

namespace {

// These names are the stored format: after a change to one of the first three, existing records no
// longer pass storedRecord() and their users count as signed out.
constexpr const char* kTokenKey = "AccessTokenKey";
constexpr const char* kExpiryKey = "ExpirationDateKey";
constexpr const char* kUserKey = "UserIDKey";
constexpr const char* kRefreshKey = "refresh_token";

SinaWeibo::Presenter& presenter()
{
    // Starts as the dialog on first use; a null presenter set later stays null, and logIn() then
    // fails.
    static SinaWeibo::Presenter p = SinaWeibo::dialogPresenter();
    return p;
}

// The stored record when it has the three fields a sign-in needs.
fnd::Json storedRecord()
{
    fnd::Json r = CredentialStore::shared().get(SinaWeibo::kRecordName);
    // An incomplete record counts as no sign-in at all. The refresh field is not required.
    if (!r.isObject() || !r[kTokenKey].isText() || r[kTokenKey].textValue().empty() ||
        !CredentialStore::dateOf(r[kExpiryKey]) || !r[kUserKey].isText())
        return fnd::Json();
    return r;
}

} // namespace

// --- client

void SinaWeibo::setSignInPresenter(Presenter p)
{
    presenter() = std::move(p);
}

bool SinaWeibo::hasSignInPresenter()
{
    return (bool)presenter();
}

SinaWeibo::Presenter SinaWeibo::dialogPresenter()
{
    return [](std::shared_ptr<SinaAuthorization> auth) { return SignInDialog::show(auth) != nullptr; };
}

std::shared_ptr<SinaWeibo> SinaWeibo::make(std::weak_ptr<SinaWeiboDelegate> delegate)
{
    auto c = std::make_shared<SinaWeibo>(fnd::Settings::get("sina_app_key"), fnd::Settings::get("sina_app_secret"),
                                         fnd::Settings::get("sina_redirect_uri"));
    c->setDelegate(std::move(delegate));
    return c;
}

SinaWeibo::SinaWeibo(std::string appKey, std::string appSecret, std::string redirectUri)
    : m_appKey(std::move(appKey)), m_secret(std::move(appSecret)), m_redirect(std::move(redirectUri))
{
}

SinaWeibo::~SinaWeibo() = default;

bool SinaWeibo::isLoggedIn() const
{
    return !storedRecord().isNull();
}

bool SinaWeibo::isAuthValid() const
{
    auto expiry = expirationDate();
    // At the exact moment of expiry the token already counts as expired.
    return expiry && fnd::Date::now() < *expiry;
}

std::string SinaWeibo::userID() const
{
    return storedRecord()[kUserKey].asText();
}

std::optional<fnd::Date> SinaWeibo::expirationDate() const
{
    fnd::Json r = storedRecord();
    return r.isNull() ? std::nullopt : CredentialStore::dateOf(r[kExpiryKey]);
}

std::string SinaWeibo::accessToken() const
{
    // Empty for a missing or an expired sign-in, so a stale token is not handed to a request.
    return isAuthValid() ? storedRecord()[kTokenKey].textValue() : "";
}

bool SinaWeibo::logIn()
{
    // The earlier sign-in's delegate hears of the cancellation before the new one begins.
    if (auto running = m_authorization.lock())
        running->cancel();
    // Locked now and held by the authorization, so the delegate that started the sign-in is the
    // one told of its end, even if setDelegate() is called meanwhile.
    auto d = m_delegate.lock();
    auto auth = std::make_shared<SinaAuthorization>(shared_from_this(), d);
    // Alive until it ends, whoever else lets it go.
    auth->m_self = auth;
    m_authorization = auth;
    if (!presenter() || !presenter()(auth)) {
        // Breaks the self-reference; without this the authorization would never be freed, as no
        // page will end it.
        auth->m_self.reset();
        m_authorization.reset();
        std::weak_ptr<SinaWeibo> weak = weak_from_this();
        // Reported on a later turn, so logIn() has returned false before the delegate hears of it.
        // The delegate is held until then, the client is not.
        fnd::RunLoop::main().post([weak, d] {
            auto self = weak.lock();
            if (self && d)
                d->sinaweiboLogInDidFail(*self, SinaError{0, "no sign-in page can be shown", fnd::Json()});
        });
        return false;
    }
    return true;
}

void SinaWeibo::logOut()
{
    // Cancelled before the record is removed, or a token exchange still under way could store a
    // new sign-in after the sign-out.
    if (auto running = m_authorization.lock())
        running->cancel();
    CredentialStore::shared().remove(kRecordName);
    // The sign-in page must not remember the account.
    if (auto page = net::parseUrl(fnd::Settings::get("sina_oauth_base")))
        net::CookieStore::shared().removeCookiesForHost(page->host);
    if (auto d = m_delegate.lock())
        d->sinaweiboDidLogOut(*this);
}

void SinaWeibo::signedIn(const fnd::Json& record, const std::shared_ptr<SinaWeiboDelegate>& d)
{
    // Kept in memory and written by a later flush when the file cannot be written now.
    CredentialStore::shared().put(kRecordName, record);
    if (d)
        d->sinaweiboDidLogIn(*this);
}

void SinaWeibo::tokenRejected(const SinaError& error)
{
    if (auto d = m_delegate.lock())
        d->sinaweiboAccessTokenInvalidOrExpired(*this, error);
}

std::shared_ptr<SinaWeiboRequest> SinaWeibo::requestWithURL(const std::string& path, const SinaParams& params,
                                                            const std::string& method,
                                                            std::shared_ptr<SinaWeiboRequestDelegate> delegate)
{
    auto r = std::make_shared<SinaWeiboRequest>(path, params, method, std::move(delegate));
    r->start(shared_from_this(), accessToken());
    return r;
}

// --- one sign-in

SinaAuthorization::SinaAuthorization(std::shared_ptr<SinaWeibo> client, std::shared_ptr<SinaWeiboDelegate> delegate)
    : m_client(std::move(client)), m_delegate(std::move(delegate)), m_state(randomHex(16))
{
    // The id and the redirect address are escaped so that a character such as "&" in them cannot
    // start another parameter; the state is hexadecimal and needs no escaping.
    m_url = serviceUrl("sina_oauth_base", "authorize") + "?client_id=" + fnd::percentEscapeComponent(m_client->m_appKey) +
            "&response_type=code&redirect_uri=" + fnd::percentEscapeComponent(m_client->m_redirect) +
            "&state=" + m_state + "&display=mobile";
}

SinaAuthorization::~SinaAuthorization()
{
    // Nonzero only while an exchange is under way; exchanged() and cancel() set it back to 0.
    if (m_request && m_http)
        m_http->cancel(m_request);
}

bool SinaAuthorization::shouldStartLoad(const std::string& url)
{
    // Once a result has been taken the page may load nothing more, and a second redirect cannot
    // start another exchange.
    if (m_outcome != Outcome::Pending)
        return false;
    // Tested before the general rule, since the redirect address may itself be a web address that
    // would otherwise be loaded, code included.
    if (isRedirectTo(url, m_client->m_redirect)) {
        takeRedirect(url);
        return false;
    }
    return isWebAddress(url);
}

void SinaAuthorization::cancel()
{
    if (isFinished())
        return;
    if (m_request && m_http)
        m_http->cancel(m_request);
    // Keeps the destructor from cancelling the same request again.
    m_request = 0;
    // Does nothing if the redirect has already dismissed the page, as during an exchange.
    pageDone();
    finish(Outcome::Cancelled);
}

void SinaAuthorization::pageDone()
{
    if (m_onPageDone) {
        // Taken out of the member before the call, so that it runs once even if the callback leads
        // back here, and what it captured is released afterwards.
        auto fn = std::move(m_onPageDone);
        m_onPageDone = nullptr;
        fn();
    }
}

void SinaAuthorization::takeRedirect(const std::string& url)
{
    auto self = m_self; // finishing releases m_self
    // The page goes first, whatever the result; an exchange then runs without it.
    pageDone();
    std::string errorCode = addressParameter(url, "error_code").value_or("");
    std::string error = addressParameter(url, "error").value_or("");
    // The service's own cancel code and OAuth's "access_denied" both count as the person
    // declining, not as a failure.
    if (errorCode == std::to_string(SinaWeibo::kCancelCode) || error == "access_denied")
        return finish(Outcome::Cancelled);
    if (!errorCode.empty())
        return finish(Outcome::Failed, SinaError{atoi(errorCode.c_str()), "the sign-in was refused", fnd::Json()});
    auto code = addressParameter(url, "code");
    auto state = addressParameter(url, "state");
    // Another page's code (sign-in forgery) comes without our state.
    if (!state || *state != m_state)
        return finish(Outcome::Failed, SinaError{0, "the sign-in's state does not match", fnd::Json()});
    if (!code || code->empty())
        return finish(Outcome::Failed, SinaError{0, "the sign-in gave no code", fnd::Json()});
    exchange(*code);
}

void SinaAuthorization::exchange(const std::string& code)
{
    std::string url = serviceUrl("sina_oauth_base", "access_token");
    // Checked before the request is built, because its body carries the client secret and the
    // code.
    if (!net::mayCarryCredentials(url))
        return finish(Outcome::Failed, SinaError{0, "the token service is not https", fnd::Json()});
    // Set before the request starts: the sign-in is still unfinished and can be cancelled, but
    // navigations are now refused.
    m_outcome = Outcome::Exchanging;
    net::HttpRequest r;
    r.method = "POST";
    r.url = url;
    r.carriesCredentials = true;
    r.body = net::formEncode({{"client_id", m_client->m_appKey},
                              {"client_secret", m_client->m_secret},
                              {"grant_type", "authorization_code"},
                              {"redirect_uri", m_client->m_redirect},
                              {"code", code}});
    r.headers.set("Content-Type", "application/x-www-form-urlencoded");
    r.timeout = SinaWeiboRequest::kTimeout;
    r.handleCookies = false;
    // The pending request does not keep the sign-in alive; m_self does, and a reply after its end
    // is dropped.
    std::weak_ptr<SinaAuthorization> weak = weak_from_this();
    m_http = &httpClient();
    m_request = m_http->start(r, [weak](const net::HttpResponse& resp) {
        if (auto self = weak.lock())
            self->exchanged(resp);
    });
}

void SinaAuthorization::exchanged(const net::HttpResponse& r)
{
    m_request = 0;
    auto doc = fnd::Json::parse(r.body);
    // Without a JSON object the error carries the HTTP status, such as 502, or 0 when the status
    // itself was fine.
    if (!doc || !doc->isObject())
        return finish(Outcome::Failed, SinaError{r.ok() ? 0 : r.status, "the token reply is not the service's", fnd::Json()});
    const fnd::Json& j = *doc;
    // Checked whatever the HTTP status, so the service's own code and text reach the delegate
    // along with the full reply.
    if (j.has("error_code"))
        return finish(Outcome::Failed, SinaError{(int)j["error_code"].asInt(), j["error"].asText(), j});
    std::string token = j["access_token"].isText() ? j["access_token"].textValue() : "";
    // The user id may come as a number; it is kept as text because storedRecord() accepts only
    // text there.
    std::string uid = j["uid"].isText() || j["uid"].isNumber() ? j["uid"].asText() : "";
    // Accepts a number or text; a missing or unusable type becomes 0 and fails the check below.
    int64_t expiresIn = j["expires_in"].isNumber() || j["expires_in"].isText() ? j["expires_in"].asInt() : 0;
    if (token.empty() || uid.empty() || expiresIn <= 0)
        return finish(Outcome::Failed, SinaError{0, "the token reply lacks a token, user or expiry", fnd::Json()});
    fnd::Json record = fnd::Json::object();
    // The lifetime in seconds is turned into a fixed date: 3600 gives an expiry one hour from now,
    // which can still be judged after a restart.
    record.set(kTokenKey, token)
        .set(kExpiryKey, CredentialStore::dateValue(fnd::Date::now().plus((double)expiresIn)))
        .set(kUserKey, uid)
        .set(kRefreshKey, "");
    auto self = m_self;
    // Set before the delegate is told, so that a logIn() or logOut() from its callback finds this
    // sign-in finished and cancels nothing.
    m_outcome = Outcome::SignedIn;
    m_client->signedIn(record, m_delegate);
    m_self.reset();
}

void SinaAuthorization::finish(Outcome o, const SinaError& error)
{
    auto self = m_self; // keeps this alive to the end of the call
    // Final before the delegate runs, so a cancel() from its callback returns at once and no
    // second result is reported.
    m_outcome = o;
    m_self.reset();
    // The state is settled by now; without a delegate there is only nobody to tell.
    if (!m_delegate)
        return;
    if (o == Outcome::Cancelled)
        m_delegate->sinaweiboLogInDidCancel(*m_client);
    else if (o == Outcome::Failed)
        m_delegate->sinaweiboLogInDidFail(*m_client, error);
}

} // namespace svc
