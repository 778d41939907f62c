#pragma once
// The Sina Weibo client: sign-in through the service's authorization page
// (code grant with an unguessable "state"; only a navigation to the
// registered redirect address is taken, and it is never loaded), the token
// exchange (the secret travels only in the POST body, and only to https or
// loopback), the sign-in kept in the credential store (record
// "SinaWeiboAuthData"; nothing of it in the clear defaults), sign-out
// (record and the sign-in page's cookies removed) and API requests.
//
// Settings: sina_app_key, sina_app_secret, sina_redirect_uri,
// sina_oauth_base (its /authorize page and /access_token exchange) and
// sina_api_base.
//
// The page is shown by the sign-in presenter: by default a web-view dialog
// over the key window (SignInDialog.h), which hands each navigation to
// SinaAuthorization::shouldStartLoad.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Dates.h"
#include "services/SinaWeiboRequest.h"

namespace svc {

class SinaWeibo;
class SinaAuthorization;

class SinaWeiboDelegate {
public:
    virtual ~SinaWeiboDelegate() = default;
    virtual void sinaweiboDidLogIn(SinaWeibo& client) {}
    virtual void sinaweiboDidLogOut(SinaWeibo& client) {}
    virtual void sinaweiboLogInDidCancel(SinaWeibo& client) {}
    virtual void sinaweiboLogInDidFail(SinaWeibo& client, const SinaError& error) {}
    virtual void sinaweiboAccessTokenInvalidOrExpired(SinaWeibo& client, const SinaError& error) {}
};

class SinaWeibo : public std::enable_shared_from_this<SinaWeibo> {
public:
    static constexpr const char* kRecordName = "SinaWeiboAuthData";
    static constexpr int kCancelCode = 21330;
    static constexpr int kTokenExpiredCode = 21315;

    // Shows the authorization page of a sign-in (false when it cannot); the
    // presenter keeps the authorization while its page is up.
    using Presenter = std::function<bool(std::shared_ptr<SinaAuthorization>)>;
    // nullptr: no page can be shown (every sign-in fails).
    static void setSignInPresenter(Presenter presenter);
    static bool hasSignInPresenter();
    // The web-view dialog, the presenter a process starts with.
    static Presenter dialogPresenter();

    // A client with the application's settings and its stored sign-in.
    static std::shared_ptr<SinaWeibo> make(std::weak_ptr<SinaWeiboDelegate> delegate = {});
    SinaWeibo(std::string appKey, std::string appSecret, std::string redirectUri);
    ~SinaWeibo();
    SinaWeibo(const SinaWeibo&) = delete;
    SinaWeibo& operator=(const SinaWeibo&) = delete;

    void setDelegate(std::weak_ptr<SinaWeiboDelegate> d) { m_delegate = std::move(d); }
    std::shared_ptr<SinaWeiboDelegate> delegate() const { return m_delegate.lock(); }
    const std::string& appKey() const { return m_appKey; }
    const std::string& redirectUri() const { return m_redirect; }

    // The stored sign-in (read again from the credential store).
    bool isLoggedIn() const;
    // Signed in with a token that has not expired.
    bool isAuthValid() const;
    std::string userID() const;
    std::optional<fnd::Date> expirationDate() const;

    // Starts a sign-in and presents its page. False when no page can be
    // shown (the delegate is told the sign-in failed). A sign-in running
    // already is cancelled first.
    bool logIn();
    // The sign-in whose page is up, if any.
    std::shared_ptr<SinaAuthorization> authorization() const { return m_authorization.lock(); }
    // Removes the stored sign-in and the sign-in page's cookies; the
    // delegate hears signed out. No server is told.
    void logOut();

    // method "POST" or "GET". Without a valid sign-in the request fails on
    // the next turn with the token-expired error. The client and the
    // request stay alive until the request has reported.
    std::shared_ptr<SinaWeiboRequest> requestWithURL(const std::string& path, const SinaParams& params,
                                                     const std::string& method,
                                                     std::shared_ptr<SinaWeiboRequestDelegate> delegate);

private:
    friend class SinaAuthorization;
    friend class SinaWeiboRequest;
    std::string accessToken() const;
    void tokenRejected(const SinaError& error);
    void signedIn(const fnd::Json& record, const std::shared_ptr<SinaWeiboDelegate>& d);

    std::string m_appKey;
    std::string m_secret;
    std::string m_redirect;
    std::weak_ptr<SinaWeiboDelegate> m_delegate;
    std::weak_ptr<SinaAuthorization> m_authorization;
};

// One sign-in, shared-owned until it ends: it holds its client and the
// delegate the sign-in started with, so it completes even when the screen
// that started it has gone.
class SinaAuthorization : public std::enable_shared_from_this<SinaAuthorization> {
public:
    enum class Outcome { Pending, Exchanging, SignedIn, Cancelled, Failed };

    const std::string& authorizeUrl() const { return m_url; }
    const std::string& state() const { return m_state; }
    Outcome outcome() const { return m_outcome; }
    bool isFinished() const { return m_outcome != Outcome::Pending && m_outcome != Outcome::Exchanging; }

    // Asked before the first load, every redirect, link and form of the
    // page. True: the page may load it. A navigation to the redirect
    // address is taken as the result and refused.
    bool shouldStartLoad(const std::string& url);
    // The person closed the page.
    void cancel();
    // Runs once when the page is no longer needed (result taken or closed).
    void setOnPageDone(std::function<void()> fn) { m_onPageDone = std::move(fn); }

    SinaAuthorization(std::shared_ptr<SinaWeibo> client, std::shared_ptr<SinaWeiboDelegate> delegate);
    ~SinaAuthorization();

private:
    friend class SinaWeibo;
    void takeRedirect(const std::string& url);
    void exchange(const std::string& code);
    void exchanged(const net::HttpResponse& r);
    void finish(Outcome o, const SinaError& error = SinaError());
    void pageDone();

    std::shared_ptr<SinaWeibo> m_client;
    std::shared_ptr<SinaWeiboDelegate> m_delegate;
    std::string m_state;
    std::string m_url;
    Outcome m_outcome = Outcome::Pending;
    std::function<void()> m_onPageDone;
    std::shared_ptr<SinaAuthorization> m_self; // alive until it ends
    net::RequestId m_request = 0;
    net::HttpClient* m_http = nullptr;
};

} // namespace svc
