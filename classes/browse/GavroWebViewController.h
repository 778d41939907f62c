#pragma once
// The gala page: the broadcaster's gala-show web page (configuration entry
// "hottj_url") in a web view under a bar of its own that carries the page's
// title; its back button shows the tab bar again and pops the page. Made
// from the interface file "GavroWebViewController", pushed by the live tab.
#include <memory>
#include <string>

#include "ui/ViewController.h"
#include "ui/WebView.h"

namespace ui {
class Button;
class Control;
class Label;
} // namespace ui

class GavroWebViewController : public ui::ViewController, public ui::WebViewDelegate {
public:
    static constexpr const char* kNibName = "GavroWebViewController";

    explicit GavroWebViewController(const std::string& nibName = kNibName);
    ~GavroWebViewController() override;
    const char* className() const override { return "GavroWebViewController"; }
    static void registerNib();

    void viewDidLoad() override;
    // Back: loading stops, the web view lets go of the page, the tab bar
    // shows and the page pops.
    void backBtnClicked(ui::Control* sender);
    // The title follows every page the viewer reaches.
    void webViewDidFinishLoad(ui::WebView& view) override;
    ui::StatusBarStyle preferredStatusBarStyle() const override { return ui::StatusBarStyle::LightContent; }

    ui::View* titleView() const { return m_titleView.lock().get(); }
    ui::Label* titleLabel() const { return m_titleLabel.lock().get(); }
    ui::WebView* webView() const { return m_webView.lock().get(); }
    ui::Button* backButton() const { return m_backButton.lock().get(); }

private:
    friend struct GavroWebViewControllerNib;
    std::weak_ptr<ui::View> m_titleView;
    std::weak_ptr<ui::Label> m_titleLabel;
    std::weak_ptr<ui::WebView> m_webView;
    std::weak_ptr<ui::Button> m_backButton;
};
