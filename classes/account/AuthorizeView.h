#pragma once
// The modal web dialog of a social sign-in: a network's authorization page
// over the whole window, whose navigations are watched for the one that
// carries the result (a token or a code), a failure or a cancel, told to the
// client that opened it. QZoneAuthorizeView and TencentWeiboAuthorizeView
// differ only in the page they load and in which navigation they take.
//
// Only a navigation to the registered redirect address counts as a result,
// and that navigation is never loaded, so the token or code never reaches a
// page's scripts. A result must carry the "state" the client sent.
#include <memory>
#include <string>

#include "SocialRequest.h"
#include "ui/ActivityIndicator.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/View.h"
#include "ui/WebView.h"

class AuthorizeView;

class AuthorizeViewDelegate {
public:
    virtual ~AuthorizeViewDelegate() = default;
    // The result: the access token (QZone) or the authorization code.
    virtual void authorizeViewDidRecieveAuthorizationCode(AuthorizeView& view, const std::string& code) = 0;
    // The page reported a failure; info is null when there is none.
    virtual void authorizeViewDidFailWithErrorInfo(AuthorizeView& view, const fnd::Json& info) = 0;
    virtual void authorizeViewDidCancel(AuthorizeView& view) = 0;
};
using QZoneAuthorizeViewDelegate = AuthorizeViewDelegate;
using TencentWeiboAuthorizeViewDelegate = AuthorizeViewDelegate;

// The device reports the tablet idiom.
bool QZoneIsDeviceIPad();
bool TencentWeiboIsDeviceIPad();

class AuthorizeView : public ui::View, private ui::WebViewDelegate {
public:
    ~AuthorizeView() override;
    const char* className() const override { return "AuthorizeView"; }

    // Loads the page and brings the dialog up over the application's first
    // window. False when there is no window.
    bool show();
    // Closes without a callback.
    void hide();
    // Closes, then tells the delegate the viewer cancelled (the close button).
    void cancel();

    std::shared_ptr<ui::WebView> webView;
    std::shared_ptr<ui::Button> closeButton;
    std::shared_ptr<ui::View> modalBackgroundView;
    std::shared_ptr<ui::ActivityIndicator> indicatorView;
    ui::InterfaceOrientation previousOrientation = ui::OrientationPortrait;
    std::shared_ptr<AuthorizeViewDelegate> delegate;
    std::string appRedirectURI;
    SocialParams authParams;

    // The page address with the parameters as its query.
    std::string pageAddress() const;
    bool isClosed() const { return m_closed; }

    // The transform of the status bar's orientation.
    ui::Transform transformForOrientation() const;
    void sizeToFitOrientation(bool transform);
    void draw(ui::DrawContext& ctx, const ui::Rect& rect) override;

    // Whether the dialog takes an orientation.
    bool shouldRotateToOrientation(ui::InterfaceOrientation o) const;
    void deviceOrientationDidChange();

protected:
    // initWithAuthParams:delegate:
    AuthorizeView(const SocialParams& params, std::shared_ptr<AuthorizeViewDelegate> delegate);

    // The page (without its query).
    virtual std::string authorizePage() const = 0;
    // The navigation rule: whether the web view may load url.
    virtual bool navigationAllowed(const std::string& url) = 0;

    // The state the client sent, and whether url carries the same.
    bool stateMatches(const std::string& url) const;
    // Closes, then tells the delegate.
    void finishWithCode(const std::string& code);
    void finishWithFailure(const fnd::Json& info);

private:
    bool webViewShouldStartLoad(ui::WebView& view, const net::HttpRequest& request, ui::WebNavigationType type) override;
    void webViewDidFinishLoad(ui::WebView& view) override;
    void webViewDidFailLoad(ui::WebView& view, const ui::WebError& error) override;
    void load();
    void showWebView();
    void showIndicator();
    void hideIndicator();
    void addObservers();
    void removeObservers();
    void bounce1AnimationStopped();
    void bounce2AnimationStopped();
    void _hide();

    bool m_closed = false;
    bool m_observing = false;
};
