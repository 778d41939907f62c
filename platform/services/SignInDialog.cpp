/*
 * Shows a sign-in's web page in a dialog over the key window and ties it to a SinaAuthorization.
 * show() builds the dialog, adds it to the window and starts it; the web view's navigations are
 * then put to the authorization, and the close button cancels it. The authorization reports
 * through its page-done callback, which runs leave(), and the dialog is removed on the next turn
 * of the main loop. g_current points to the latest dialog without owning it.
 */
#include "services/SignInDialog.h"

#include "foundation/RunLoop.h"
#include "services/SinaWeibo.h"
#include "ui/Application.h"
#include "ui/Font.h"
#include "ui/Window.h"

namespace svc {

namespace {
SignInDialog* g_current = nullptr;
}

std::shared_ptr<SignInDialog> SignInDialog::show(const std::shared_ptr<SinaAuthorization>& auth)
{
    ui::Window* window = ui::Application::shared().keyWindow();
    if (!window || !auth)
        return nullptr;
    auto dialog = std::make_shared<SignInDialog>(window->bounds());
    window->addSubview(dialog);
    // Separate from the constructor because weak_from_this() works only once a shared_ptr owns the
    // dialog.
    dialog->start(auth);
    return dialog;
}

SignInDialog* SignInDialog::current()
{
    return g_current;
}

SignInDialog::SignInDialog(const ui::Rect& frame) : ui::View(frame)
{
    setBackgroundColor(ui::Color::rgba(0, 0, 0, 0.5));
    // A 320 by 480 frame gives a panel of 300 by 440, and a web view of 300 by 407 below the
    // 33-point strip that holds the close button.
    ui::Rect panel(10, 30, frame.size.width - 20, frame.size.height - 40);
    m_panel = std::make_shared<ui::View>(panel);
    m_panel->setBackgroundColor(ui::Color::whiteColor());
    m_panel->layer().setCornerRadius(6);
    m_panel->setClipsToBounds(true);
    addSubview(m_panel);
    m_close = std::make_shared<ui::Button>(ui::Rect(2, 2, 29, 29));
    m_close->setTitle("X");
    m_close->setTitleColor(ui::Color::rgba(0.655, 0.722, 0.847));
    m_close->setTitleColor(ui::Color::whiteColor(), ui::StateHighlighted);
    m_close->addTarget(this, [this](ui::Control&) {
        if (m_auth)
            m_auth->cancel();
    }, ui::TouchUpInside);
    m_web = std::make_shared<ui::WebView>(ui::Rect(0, 33, panel.size.width, panel.size.height - 33));
    m_web->setDelegate(this);
    m_panel->addSubview(m_web);
    m_panel->addSubview(m_close);
    g_current = this;
}

SignInDialog::~SignInDialog()
{
    m_web->setDelegate(nullptr);
    // A newer dialog may have taken the pointer, so it is cleared only when it is still this one.
    if (g_current == this)
        g_current = nullptr;
}

void SignInDialog::start(const std::shared_ptr<SinaAuthorization>& auth)
{
    m_auth = auth;
    // The dialog owns the authorization, which stores this callback; a strong pointer here would
    // make a cycle.
    std::weak_ptr<ui::View> weak = weak_from_this();
    auth->setOnPageDone([weak] {
        if (auto v = weak.lock())
            static_cast<SignInDialog*>(v.get())->leave();
    });
    m_web->loadUrl(auth->authorizeUrl());
}

void SignInDialog::leave()
{
    if (m_leaving)
        return;
    m_leaving = true;
    m_web->stopLoading();
    m_web->setDelegate(nullptr);
    // Cleared at once, so current() stops giving a dialog that is still on screen for the rest of
    // this turn.
    if (g_current == this)
        g_current = nullptr;
    std::weak_ptr<ui::View> weak = weak_from_this();
    // Not inside the web view's own call: the views go on the next turn.
    fnd::RunLoop::main().post([weak] {
        if (auto v = weak.lock()) {
            // Until here m_auth keeps the authorization alive, including while its own cancel() is
            // still running.
            static_cast<SignInDialog*>(v.get())->m_auth.reset();
            v->removeFromSuperview();
        }
    });
}

bool SignInDialog::webViewShouldStartLoad(ui::WebView&, const net::HttpRequest& request, ui::WebNavigationType)
{
    // Loads are refused before start() and once the dialog is leaving.
    return m_auth && !m_leaving && m_auth->shouldStartLoad(request.url);
}

} // namespace svc
