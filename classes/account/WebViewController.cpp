/*
 * Loads one web page under a bar and puts the status bar back when the viewer leaves. The
 * interface builder makes the views and connects them to the page, viewDidLoad places them below
 * the status bar, setParam records the orientation and starts the load, and backBtnClicked ends
 * it. The recorded orientation is shared by all pages, so a second setParam before back replaces
 * the first one's value.
 */
#include "WebViewController.h"

#include "AppUtily.h"
#include "StringManager.h"
#include "foundation/NotificationCenter.h"
#include "ViewParts.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Nib.h"
#include "ui/Screen.h"

namespace {

constexpr double kBarHeight = 44;

// The orientation the status bar had when a page last opened: one value
// for the whole process, as every page restores it on back.
ui::InterfaceOrientation g_savedOrientation = ui::OrientationPortrait;

} // namespace

// The interface file: a dark page under a bar with the back button.
struct WebViewControllerNib {
    static ui::NibObjects build(ui::Responder* owner)
    {
        ui::Rect screen = ui::Screen::main().bounds();
        double W = screen.width();
        auto view = std::make_shared<ui::View>(screen);
        view->setBackgroundColor(ui::Color::black());
        auto web = std::make_shared<ui::WebView>(ui::Rect(0, kBarHeight, W, screen.height() - kBarHeight));
        web->setBackgroundColor(ui::Color::whiteColor());
        auto bar = viewparts::headBar(ui::Rect(0, 0, W, kBarHeight));
        auto back = viewparts::backButton(ui::Rect(3, 6, 67, 32));
        bar->addSubview(back);
        view->addSubview(web);
        view->addSubview(bar);

        // With any other owner the views are built but connected to nothing. The page keeps only
        // weak pointers to the parts, which the view tree owns.
        if (auto* page = dynamic_cast<WebViewController*>(owner)) {
            std::weak_ptr<ui::ViewController> weak = page->weak_from_this();
            page->setView(view);
            page->m_titleView = bar;
            page->m_backBtn = back;
            page->m_webView = web;
            web->setDelegate(page);
            back->addTarget(
                page,
                [weak](ui::Control& sender) {
                    // The button belongs to the page's own view, so a strong capture would let the
                    // page keep itself alive.
                    if (auto self = std::dynamic_pointer_cast<WebViewController>(weak.lock()))
                        self->backBtnClicked(&sender);
                },
                ui::TouchUpInside);
        }
        return ui::NibObjects{view};
    }
};

void WebViewController::registerNib()
{
    ui::Nib::registerBuilder(kNibName, &WebViewControllerNib::build);
}

WebViewController::WebViewController(const std::string& nibName) : ui::ViewController(nibName) {}

WebViewController::~WebViewController()
{
    // The web view was given a plain pointer to this page and may outlive it if held elsewhere.
    if (ui::WebView* web = webView()) {
        web->stopLoading();
        web->setDelegate(nullptr);
    }
}

ui::InterfaceOrientation WebViewController::savedStatusBarOrientation()
{
    return g_savedOrientation;
}

void WebViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    ui::Application::shared().setStatusBarHidden(false, false);
    if (ui::Button* back = backBtn())
        back->setTitle(StringManager::sharedLanguageManager().stringWithLanguageKey("title_back"), ui::StateNormal);
    ui::Rect screen = ui::Screen::main().bounds();
    ui::View* bar = titleView();
    // The top 20 points are left to the status bar. With a bar 44 high the web view starts at 64,
    // and on a screen 568 high it gets 568 - 44 - 20 = 504.
    bar->setFrame(ui::Rect(0, 20, screen.width(), bar->frame().height()));
    ui::Rect b = bar->frame();
    webView()->setFrame(ui::Rect(0, b.maxY(), screen.width(), screen.height() - b.height() - b.minY()));
}

void WebViewController::setParam(const std::string& address, const std::string&)
{
    ui::Application& app = ui::Application::shared();
    // Read before portrait is forced, or back would restore portrait. It also precedes the address
    // check, so back works when nothing was loaded.
    g_savedOrientation = app.statusBarOrientation();
    app.setStatusBarOrientation(ui::OrientationPortrait, true);
    m_url = address;
    // An ad's or a list's address is the service's: only a web page is
    // loaded, never a script or a local file.
    if (!AppUtily::isWebAddress(address))
        return;
    // Asks for the view first so that it is loaded; until then webView() is null.
    view();
    if (ui::WebView* web = webView())
        web->loadUrl(address);
}

void WebViewController::backBtnClicked(ui::Control*)
{
    if (ui::WebView* web = webView()) {
        web->stopLoading();
        web->setDelegate(nullptr);
    }
    ui::Application::shared().setStatusBarOrientation(g_savedOrientation, true);
    // Without this check, view() could build the view only to remove it.
    if (isViewLoaded())
        view()->removeFromSuperview();
    fnd::NotificationCenter::defaultCenter().post(kWebViewDidDismiss);
}
