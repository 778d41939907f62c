#pragma once
// The in-application web page: one page full screen over everything, under
// a bar with a back button, the interface kept in portrait while it shows.
// The opener makes it (interface file "WebViewController"), adds its view
// to the application's key window and then hands it the address with
// setParam. Back restores the status-bar orientation saved by the last
// setParam, takes the view away and posts "kWebViewDidDismiss" (the player
// resumes its ad on it). Only http and https addresses are loaded.
#include <memory>
#include <string>

#include "ui/Application.h"
#include "ui/ViewController.h"
#include "ui/WebView.h"

namespace ui {
class Button;
class Control;
} // namespace ui

// Posted (no object) once the page has taken itself off the window.
inline constexpr const char* kWebViewDidDismiss = "kWebViewDidDismiss";

class WebViewController : public ui::ViewController, public ui::WebViewDelegate {
public:
    static constexpr const char* kNibName = "WebViewController";

    explicit WebViewController(const std::string& nibName = kNibName);
    ~WebViewController() override;
    const char* className() const override { return "WebViewController"; }
    static void registerNib();

    void viewDidLoad() override;
    // Saves the status-bar orientation (process-wide), turns the status bar
    // to portrait and loads address; status ("full" or "normal") is not
    // used. Anything but an http(s) address loads nothing.
    void setParam(const std::string& address, const std::string& status);
    // Stops the load, lets go of the web view, restores the saved
    // orientation, takes the view off and posts kWebViewDidDismiss.
    void backBtnClicked(ui::Control* sender);

    // The address last given (kept even when it was not loaded).
    const std::string& url() const { return m_url; }
    // The orientation the last setParam found, restored on back.
    static ui::InterfaceOrientation savedStatusBarOrientation();

    ui::View* titleView() const { return m_titleView.lock().get(); }
    ui::Button* backBtn() const { return m_backBtn.lock().get(); }
    ui::WebView* webView() const { return m_webView.lock().get(); }

private:
    friend struct WebViewControllerNib;
    std::string m_url;
    std::weak_ptr<ui::View> m_titleView;
    std::weak_ptr<ui::Button> m_backBtn;
    std::weak_ptr<ui::WebView> m_webView;
};
