#pragma once
// The application's own Tencent Weibo client (authorization code): it shows
// the platform's authorization page in the sign-in dialog, exchanges the
// code for a token, keeps the sign-in (record "QQWeiboAuthData") in the
// credential store, and issues API requests with the platform's common
// parameters. The sign-in is never renewed: once expired the viewer signs
// in again.
//
// Settings: tweibo_app_key, tweibo_app_secret, tweibo_redirect_uri and
// tweibo_open_platform (authorization page, token endpoint and API base
// are its paths; its cookies go at sign-out).
#include <memory>
#include <string>
#include <vector>

#include "SocialAuthData.h"
#include "TencentWeiboAuthorizeView.h"
#include "TencentWeiboRequest.h"

class TencentWeibo;

// Every callback is optional.
class TencentWeiboDelegate {
public:
    virtual ~TencentWeiboDelegate() = default;
    virtual void tencentweiboDidLogIn(TencentWeibo& client) {}
    virtual void tencentweiboLogInDidCancel(TencentWeibo& client) {}
    virtual void tencentweiboLogInDidFailWithError(TencentWeibo& client, const SocialError& error) {}
    virtual void tencentweiboDidLogOut(TencentWeibo& client) {}
    // An API request met a token error, or was refused for want of a valid
    // sign-in. The stored sign-in is kept.
    virtual void tencentweiboAccessTokenInvalidOrExpired(TencentWeibo& client, const SocialError& error) {}
};

class TencentWeibo : public std::enable_shared_from_this<TencentWeibo>,
                     public TencentWeiboAuthorizeViewDelegate,
                     public TencentWeiboRequestDelegate {
public:
    static constexpr const char* kRecordName = "QQWeiboAuthData";
    static constexpr int kCancelCode = 21330;
    static constexpr int kTokenExpiredCode = 21315;

    static std::shared_ptr<TencentWeibo> initWithTeskWithDelegate(std::weak_ptr<TencentWeiboDelegate> delegate = {});
    static std::shared_ptr<TencentWeibo> initWithAppKey(const std::string& appKey, const std::string& appSecret,
                                                        const std::string& appRedirectURI,
                                                        std::weak_ptr<TencentWeiboDelegate> delegate = {});
    TencentWeibo(std::string appKey, std::string appSecret, std::string appRedirectURI,
                 std::weak_ptr<TencentWeiboDelegate> delegate);

    bool isLoggedIn() const { return m_auth.isLoggedIn(); }
    bool isAuthorizeExpired() const { return m_auth.isAuthorizeExpired(); }
    bool isAuthValid() const { return m_auth.isAuthValid(); }

    void logIn();
    void logOut();

    // An API call: path relative to the API base, "GET" or "POST". Returns
    // the started request, or null without a valid sign-in (both delegates
    // then hear code 21315 after this call has returned).
    std::shared_ptr<TencentWeiboRequest> requestWithURL(const std::string& path, SocialParams params,
                                                        const std::string& httpMethod,
                                                        std::shared_ptr<TencentWeiboRequestDelegate> delegate);

    const std::string& appKey() const { return m_appKey; }
    const std::string& appSecret() const { return m_appSecret; }
    const std::string& appRedirectURI() const { return m_appRedirectURI; }
    const std::string& accessToken() const { return m_auth.accessToken; }
    const std::string& openid() const { return m_auth.openid; }
    const std::optional<fnd::Date>& expirationDate() const { return m_auth.expirationDate; }
    const std::string& refreshToken() const { return m_auth.refreshToken; }
    std::shared_ptr<TencentWeiboDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<TencentWeiboDelegate> d) { m_delegate = std::move(d); }
    // The token exchange in flight (or the last one), and the API requests
    // that have not ended.
    const std::shared_ptr<TencentWeiboRequest>& request() const { return m_request; }
    const std::vector<std::shared_ptr<TencentWeiboRequest>>& requests() const { return m_requests; }

    // The "clientip" of API calls: the second IPv4 interface that is up,
    // or "" when there are fewer than two.
    static std::string deviceIPAdress();

    // The dialog's outcome.
    void authorizeViewDidRecieveAuthorizationCode(AuthorizeView& view, const std::string& code) override;
    void authorizeViewDidFailWithErrorInfo(AuthorizeView& view, const fnd::Json& info) override;
    void authorizeViewDidCancel(AuthorizeView& view) override;
    // The token exchange's.
    void trequestDidReceiveRawData(TencentWeiboRequest* request, const std::string& data) override;
    void trequestDidFailWithError(TencentWeiboRequest* request, const SocialError& error) override;
    // As the issuing client of API requests.
    void requestDidFinish(TencentWeiboRequest* request);
    void requestDidFailWithInvalidToken(TencentWeiboRequest* request, const SocialError& error);

private:
    void readAuthData() { m_auth = SocialAuthData::read(kRecordName); }
    void saveAuthData() const { m_auth.save(kRecordName); }
    void removeAuthData();
    void requestAccessTokenWithAuthorizationCode(const std::string& code);
    void logInDidFinishWithAuthInfo(const std::string& replyText);
    void logInDidFailWithErrorInfo(const fnd::Json& info);
    void logInDidCancel();
    void notifyTokenExpired(const std::shared_ptr<TencentWeiboRequestDelegate>& callerDelegate);

    std::string m_appKey;
    std::string m_appSecret;
    std::string m_appRedirectURI;
    std::weak_ptr<TencentWeiboDelegate> m_delegate;
    SocialAuthData m_auth;
    std::shared_ptr<TencentWeiboRequest> m_request;
    std::vector<std::shared_ptr<TencentWeiboRequest>> m_requests;
};
