#pragma once
// The ad's own page, presented over the banner's root controller when a
// person taps a shown ad: the advertiser's page (http(s) only) in a web
// view under a bar with its address and a close button.
#include <functional>
#include <memory>
#include <string>

#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/ViewController.h"
#include "ui/WebView.h"

namespace svc {

class AdScreen : public ui::ViewController {
public:
    // onClose runs at every press of the close button: true when the banner
    // took it (the banner dismisses the page); false (its banner is gone)
    // and the page dismisses itself.
    AdScreen(std::string clickUrl, std::function<bool()> onClose);
    const char* className() const override { return "AdScreen"; }

    const std::string& clickUrl() const { return m_url; }
    ui::Button* closeButton() const { return m_close.get(); }
    ui::Label* addressLabel() const { return m_label.get(); }
    ui::WebView* webView() const { return m_web.get(); }
    // What the close button does.
    void close();

    void viewDidLoad() override;

private:
    std::string m_url;
    std::function<bool()> m_onClose;
    std::shared_ptr<ui::Button> m_close;
    std::shared_ptr<ui::Label> m_label;
    std::shared_ptr<ui::WebView> m_web;
};

} // namespace svc
