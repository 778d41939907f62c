/*
 * Shows the web page configured as "hottj_url" under a bar with a back button. The builder creates
 * the views, stores them in the controller and makes it the web view's delegate; viewDidLoad then
 * sets the final frames and starts the load. When a load finishes, the page's title goes into the
 * bar. The back button and the destructor both stop the load and clear the delegate, so the web
 * view does not call a controller that is gone.
 */
#include "GavroWebViewController.h"

#include "AppDelegate.h"
#include "AppUtily.h"
#include "BrowseLook.h"
#include "IPhoneMainViewController.h"
#include "StringManager.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Nib.h"
#include "ui/Screen.h"

namespace {

constexpr double kTitleBarHeight = 44;
// From 7.0 on the view reaches under the status bar: the bar grows by it and
// keeps its buttons and title below it.
constexpr double kStatusBarHeight = 20;

} // namespace

// The interface file: the page under a bar with the back button and the
// title; the bar stands above the page.
struct GavroWebViewControllerNib {
    static ui::NibObjects build(ui::Responder* owner)
    {
        ui::Rect screen = ui::Screen::main().bounds();
        double W = screen.width();
        auto view = std::make_shared<ui::View>(screen);
        view->setBackgroundColor(browse::hexColor("#101018"));
        const double top = AppUtily::isSystemVersionAtLeast("7.0") ? kStatusBarHeight : 0;
        auto web = std::make_shared<ui::WebView>(ui::Rect(0, kTitleBarHeight, W, screen.height() - kTitleBarHeight));
        // From 7.0 on top is 20, which makes the bar 64 high and puts the back button at y 26;
        // before that the values are 44 and 6.
        auto bar = viewparts::headBar(ui::Rect(0, 0, W, top + kTitleBarHeight));
        auto back = viewparts::backButton(ui::Rect(3, top + 6, 67, 32));
        back->setTitle(StringManager::sharedLanguageManager().stringWithLanguageKey("title_back"), ui::StateNormal);
        bar->addSubview(back);
        auto title = browse::makeLabel(ui::Rect(75, top, W - 150, kTitleBarHeight), ui::Font::system(18),
                                       ui::Color::whiteColor());
        title->setTextAlignment(ui::TextAlignment::Center);
        bar->addSubview(title);
        view->addSubview(web);
        view->addSubview(bar);

        // The members and the button's action are set only for this controller class; another
        // owner gets just the view in the result.
        if (auto* page = dynamic_cast<GavroWebViewController*>(owner)) {
            // The handler holds the controller weakly, since the button belongs to the
            // controller's own view tree and a strong pointer would keep both alive.
            std::weak_ptr<ui::ViewController> weak = page->weak_from_this();
            page->setView(view);
            page->m_titleView = bar;
            page->m_titleLabel = title;
            page->m_webView = web;
            page->m_backButton = back;
            web->setDelegate(page);
            back->addTarget(
                page,
                [weak](ui::Control& sender) {
                    if (auto self = std::dynamic_pointer_cast<GavroWebViewController>(weak.lock()))
                        self->backBtnClicked(&sender);
                },
                ui::TouchUpInside);
        }
        return ui::NibObjects{view};
    }
};

void GavroWebViewController::registerNib()
{
    ui::Nib::registerBuilder(kNibName, &GavroWebViewControllerNib::build);
}

GavroWebViewController::GavroWebViewController(const std::string& nibName) : ui::ViewController(nibName) {}

GavroWebViewController::~GavroWebViewController()
{
    // The web view is missing if the interface was never loaded, so it is tested first.
    if (ui::WebView* web = webView()) {
        web->stopLoading();
        web->setDelegate(nullptr);
    }
}

void GavroWebViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    ui::Rect screen = ui::Screen::main().bounds();
    double W = screen.width(), H = screen.height();
    ui::View* bar = titleView();
    ui::WebView* web = webView();
    // These frames replace the builder's. The bar keeps its height and, at 64 points, covers the
    // top 21 points of a page that starts at 43. Before 7.0 a bar of 44 puts the page at y 24.
    if (AppUtily::isSystemVersionAtLeast("7.0")) {
        bar->setFrame(ui::Rect(0, 0, W, bar->frame().height()));
        web->setFrame(ui::Rect(0, 43, W, H + 3));
    } else {
        double barHeight = bar->frame().height();
        web->setFrame(ui::Rect(0, barHeight - 20, W, H - barHeight));
    }
    // Without the configuration entry nothing is loaded and the page stays blank.
    if (std::optional<std::string> url = AppDelegate::sharedInstance().urlByTag("hottj_url"))
        web->loadUrl(*url);
}

void GavroWebViewController::webViewDidFinishLoad(ui::WebView& view)
{
    // Runs after every finished load, so the bar follows the user from page to page.
    if (ui::Label* title = titleLabel())
        title->setText(view.evaluateScript("document.title"));
}

void GavroWebViewController::backBtnClicked(ui::Control*)
{
    // The delegate is cleared before the animated pop, so a load that ends during the animation no
    // longer reaches this controller.
    if (ui::WebView* web = webView()) {
        web->stopLoading();
        web->setDelegate(nullptr);
    }
    IPhoneMainViewController::showTabBar(true);
    if (ui::NavigationController* nav = navigationController())
        nav->popViewController(true);
}
