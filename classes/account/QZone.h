#pragma once
// The application's own QZone sign-in client (QQ Connect, implicit grant):
// it shows the mobile authorization page in the sign-in dialog, takes the
// token from the redirect, looks the viewer's openid up, and keeps the
// sign-in (record "QQZoneAuthData") in the credential store. A sign-in of
// this client never expires by time; only logOut ends it.
//
// Settings: qzone_app_id, qzone_app_secret, qzone_redirect_uri,
// qq_authorize_url (the dialog's page), qq_openid_url and
// tweibo_open_platform (whose cookies sign-out clears as well).
#include <memory>
#include <string>

#include "QZoneAuthorizeView.h"
#include "QZoneRequest.h"
#include "SocialAuthData.h"

class QZone;

// Every callback is optional.
class QZoneDelegate {
public:
    virtual ~QZoneDelegate() = default;
    virtual void QZoneDidLogIn(QZone& client) {}
    virtual void QZoneLogInDidCancel(QZone& client) {}
    virtual void QZoneLogInDidFailWithError(QZone& client, const SocialError& error) {}
    virtual void QZoneDidLogOut(QZone& client) {}
    // Declared for symmetry with the other clients; this one never sends it.
    virtual void QZoneAccessTokenInvalidOrExpired(QZone& client, const SocialError& error) {}
};

class QZone : public std::enable_shared_from_this<QZone>,
              public QZoneAuthorizeViewDelegate,
              public QZoneRequestDelegate {
public:
    static constexpr const char* kRecordName = "QQZoneAuthData";

    // A client with the application's settings and the stored sign-in.
    static std::shared_ptr<QZone> initWithTeskWithDelegate(std::weak_ptr<QZoneDelegate> delegate = {});
    static std::shared_ptr<QZone> initWithAppKey(const std::string& appKey, const std::string& appSecret,
                                                 const std::string& appRedirectURI,
                                                 std::weak_ptr<QZoneDelegate> delegate = {});
    QZone(std::string appKey, std::string appSecret, std::string appRedirectURI, std::weak_ptr<QZoneDelegate> delegate);

    bool isLoggedIn() const { return m_auth.isLoggedIn(); }
    bool isAuthorizeExpired() const { return m_auth.isAuthorizeExpired(); }
    bool isAuthValid() const { return m_auth.isAuthValid(); }

    // Starts a sign-in (the dialog), or confirms a valid one at once.
    void logIn();
    void logOut();

    const std::string& appKey() const { return m_appKey; }
    const std::string& appSecret() const { return m_appSecret; }
    const std::string& appRedirectURI() const { return m_appRedirectURI; }
    const std::string& accessToken() const { return m_auth.accessToken; }
    const std::string& openid() const { return m_auth.openid; }
    const std::optional<fnd::Date>& expirationDate() const { return m_auth.expirationDate; }
    const std::string& refreshToken() const { return m_auth.refreshToken; }
    std::shared_ptr<QZoneDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<QZoneDelegate> d) { m_delegate = std::move(d); }
    // The openid lookup in flight (or the last one).
    const std::shared_ptr<QZoneRequest>& request() const { return m_request; }

    // The dialog's outcome.
    void authorizeViewDidRecieveAuthorizationCode(AuthorizeView& view, const std::string& code) override;
    void authorizeViewDidFailWithErrorInfo(AuthorizeView& view, const fnd::Json& info) override;
    void authorizeViewDidCancel(AuthorizeView& view) override;
    // The openid lookup's.
    void qzonerequestDidReceiveRawData(QZoneRequest* request, const std::string& data) override;
    void qzonerequestDidFailWithError(QZoneRequest* request, const SocialError& error) override;

private:
    void readAuthData() { m_auth = SocialAuthData::read(kRecordName); }
    void saveAuthData() const { m_auth.save(kRecordName); }
    void removeAuthData();
    void requestAccessTokenWithAuthorizationCode(const std::string& token);
    void logInDidFinishWithAuthInfo(const std::string& token, const std::string& openid);
    void logInDidFailWithErrorInfo(const fnd::Json& info);
    void logInDidCancel();

    std::string m_appKey;
    std::string m_appSecret;
    std::string m_appRedirectURI;
    std::weak_ptr<QZoneDelegate> m_delegate;
    SocialAuthData m_auth;
    std::shared_ptr<QZoneRequest> m_request;
};
