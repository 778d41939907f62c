#pragma once
// The page of a web sign-in over the key window: a dimmed backdrop and a
// panel with a close button and a web view. Every navigation of the web
// view (first load, redirects, links, forms) is offered to the
// authorization, which takes the one to its redirect address; closing the
// panel cancels the sign-in. The dialog leaves on the turn after the page
// is no longer needed.
#include <memory>

#include "ui/Button.h"
#include "ui/View.h"
#include "ui/WebView.h"

namespace svc {

class SinaAuthorization;

class SignInDialog : public ui::View, private ui::WebViewDelegate {
public:
    // Shows the authorization's page over the key window; nullptr when
    // there is no window to show it in.
    static std::shared_ptr<SignInDialog> show(const std::shared_ptr<SinaAuthorization>& auth);
    // The dialog on screen, if any.
    static SignInDialog* current();

    explicit SignInDialog(const ui::Rect& frame);
    ~SignInDialog() override;
    const char* className() const override { return "SignInDialog"; }

    ui::WebView& webView() { return *m_web; }
    ui::Button& closeButton() { return *m_close; }
    SinaAuthorization* authorization() const { return m_auth.get(); }

private:
    void start(const std::shared_ptr<SinaAuthorization>& auth);
    void leave();
    bool webViewShouldStartLoad(ui::WebView& view, const net::HttpRequest& request, ui::WebNavigationType type) override;

    std::shared_ptr<SinaAuthorization> m_auth;
    std::shared_ptr<ui::View> m_panel;
    std::shared_ptr<ui::WebView> m_web;
    std::shared_ptr<ui::Button> m_close;
    bool m_leaving = false;
};

} // namespace svc
