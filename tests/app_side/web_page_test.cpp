// The in-application web page over the window: the simulator's pages with
// their links and forms driven through the web view, the status bar turned
// to portrait and back, addresses that are not web pages, and back while a
// slow page loads.
#include "SideTest.h"
#include "WebViewController.h"
#include "ui/WebView.h"

namespace {

// Counts "kWebViewDidDismiss" while it lives.
struct DismissCounter {
    int count = 0;
    DismissCounter()
    {
        // The object's address is both the observer's key and what the handler captures, so a
        // counter has to stay where it was made and must not be copied or moved.
        fnd::NotificationCenter::defaultCenter().addObserver(this, kWebViewDidDismiss,
                                                             [this](const fnd::Notification&) { count++; });
    }
    // Without this a later notification would call a handler that writes to a counter that no
    // longer exists.
    ~DismissCounter() { fnd::NotificationCenter::defaultCenter().removeObserver(this); }
};

class WebPageTest : public SideTest {
protected:
    // Opened as the player and the on-demand tab open it: made from its
    // interface file, its view on the key window, then the address.
    std::shared_ptr<WebViewController> open(const std::string& address, const std::string& status = "normal")
    {
        // The factory returns a general screen, and the cast gives null if it made none or another
        // kind. That is recorded as a failure here and passed on, so callers stop before using the
        // pointer.
        auto page = std::dynamic_pointer_cast<WebViewController>(ScreenFactory::make("WebViewController"));
        EXPECT_NE(page, nullptr);
        if (!page)
            return nullptr;
        m_window->addSubview(page->view());
        // The address comes last, when the view is already on the window; the load can only begin
        // here. The window was given just the view, so the caller holds the controller through the
        // returned pointer.
        page->setParam(address, status);
        return page;
    }
    bool loaded(WebViewController& page)
    {
        // True means that loading has ended, not that it worked: a page answered with an error
        // passes too, and so does one that never started. Tests that care about the outcome look
        // at the title or the address.
        return runUntil([&] { return !page.webView()->isLoading(); }) && !page.webView()->isLoading();
    }
};

} // namespace

TEST_F(WebPageTest, ShowsAPageAndFollowsItsLinksAndForms)
{
    buildTabFrame();
    DismissCounter dismissed;
    std::shared_ptr<WebViewController> page = open(m_sim.Url("/web/page.html"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->nibName(), "WebViewController");
    EXPECT_EQ(page->view()->superview(), m_window.get());
    EXPECT_EQ(page->url(), m_sim.Url("/web/page.html"));
    // The bar covers 20 to 64, below the status bar, and the web view takes the rest: 64 + 504 =
    // 568, the height of the screen.
    EXPECT_EQ(page->titleView()->frame(), ui::Rect(0, 20, 320, 44));
    EXPECT_EQ(page->webView()->frame(), ui::Rect(0, 64, 320, 504)) << "from the bar to the bottom";
    EXPECT_EQ(page->backBtn()->title(ui::StateNormal), "返回");
    EXPECT_FALSE(ui::Application::shared().isStatusBarHidden());
    // The reference is still used after back, which works because page keeps the controller and
    // its views until the test ends.
    ui::WebView& web = *page->webView();
    EXPECT_EQ(web.delegate(), page.get());
    ASSERT_TRUE(loaded(*page));
    EXPECT_EQ(web.title(), "Qiro 活动页");
    EXPECT_EQ(web.evaluateScript("document.title"), "Qiro 活动页");
    run(0.5);
    picture("web_page.png");

    // A link, then a form by GET and one by POST, as a person uses them.
    ASSERT_TRUE(web.followLink("hottj.html"));
    ASSERT_TRUE(loaded(*page));
    EXPECT_EQ(web.url(), m_sim.Url("/web/hottj.html"));
    EXPECT_EQ(web.title(), "晚会");
    // The forms are on the first page, so the test has to return there before it can submit one.
    // The search form leads to that same page again, which is why the second form can follow
    // without another step back.
    ASSERT_TRUE(web.goBack());
    ASSERT_TRUE(loaded(*page));
    ASSERT_TRUE(web.submitForm(0, {{"q", "春晚 直播"}}));
    ASSERT_TRUE(loaded(*page));
    std::vector<fnd::Json> searches = logged("/web/page.html");
    ASSERT_FALSE(searches.empty());
    // Earlier loads of this page are in the log as well, so the newest entry is the search. The
    // text is sent as UTF-8 with each byte escaped: 春 becomes %E6%98%A5, and the space becomes
    // %20, not a plus sign.
    EXPECT_EQ(searches.back()["query"].asText(), "q=%E6%98%A5%E6%99%9A%20%E7%9B%B4%E6%92%AD");
    ASSERT_TRUE(web.submitForm(1, {{"name", "小明"}}));
    ASSERT_TRUE(loaded(*page));
    std::vector<fnd::Json> posts = logged("/echo/signup");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0]["method"].asText(), "POST");
    // The test fills in just the name, so this pair must come from the form itself. It is searched
    // for, which leaves the order of the fields open.
    EXPECT_NE(posts[0]["body"].asText().find("from=page"), std::string::npos) << posts[0]["body"].asText();

    // Links of the page that are not web pages go nowhere.
    size_t before = m_sim.Log().size();
    EXPECT_FALSE(web.followLink("javascript:alert(1)"));
    EXPECT_FALSE(web.followLink("file:///etc/passwd"));
    EXPECT_FALSE(web.isLoading());
    // An unchanged log shows that neither link caused a request to the simulator.
    EXPECT_EQ(m_sim.Log().size(), before);

    ASSERT_TRUE(tapOn(*page->backBtn()));
    EXPECT_EQ(page->view()->superview(), nullptr);
    // Back must detach the page from the web view, so that later load events are not delivered to
    // a closed page.
    EXPECT_EQ(web.delegate(), nullptr);
    EXPECT_EQ(dismissed.count, 1);
}

TEST_F(WebPageTest, TheStatusBarTurnsToPortraitAndBackWhateverTheStatusText)
{
    buildTabFrame();
    ui::Application& app = ui::Application::shared();
    struct Case {
        ui::InterfaceOrientation before;
        const char* status;
    } cases[] = {
        {ui::OrientationLandscapeRight, "full"},
        {ui::OrientationLandscapeLeft, "normal"},
        {ui::OrientationPortrait, "normal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Set before the page opens, because opening saves the current orientation for back to
        // restore. It is set without animation, so the animated change found last in the list
        // below is the page's own.
        app.setStatusBarOrientation(c.before, false);
        std::shared_ptr<WebViewController> page = open(m_sim.Url("/web/page.html"), c.status);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(app.statusBarOrientation(), ui::OrientationPortrait);
        EXPECT_TRUE(app.statusBarChanges().back().animated);
        EXPECT_EQ(WebViewController::savedStatusBarOrientation(), c.before);
        ASSERT_TRUE(loaded(*page));
        EXPECT_EQ(page->webView()->title(), "Qiro 活动页") << "the status text changes nothing";
        EXPECT_EQ(page->titleView()->frame(), ui::Rect(0, 20, 320, 44));
        // The handler is called directly and the orientation is checked at once, with no run of
        // the loop between: it must be restored within the call.
        page->backBtnClicked(page->backBtn());
        EXPECT_EQ(app.statusBarOrientation(), c.before);
    }
    // The saved orientation is one for the process: a second page opened
    // over the first saves portrait, and both restore what it saved.
    app.setStatusBarOrientation(ui::OrientationLandscapeRight, false);
    std::shared_ptr<WebViewController> first = open(m_sim.Url("/web/page.html"), "full");
    std::shared_ptr<WebViewController> second = open(m_sim.Url("/web/page.html"), "full");
    // Closed in the order they were opened; both read the one saved value, so the landscape
    // orientation set above does not return.
    first->backBtnClicked(nullptr);
    EXPECT_EQ(app.statusBarOrientation(), ui::OrientationPortrait);
    second->backBtnClicked(nullptr);
    EXPECT_EQ(app.statusBarOrientation(), ui::OrientationPortrait);
}

TEST_F(WebPageTest, AnAddressThatIsNotAWebPageLoadsNothingAndBackStillWorks)
{
    buildTabFrame();
    // Schemes other than web ones, an empty text and a text with no scheme at all; each has to be
    // refused without an error.
    const char* addresses[] = {
        "javascript:alert(document.cookie)", "file:///etc/passwd", "ftp://127.0.0.1/x", "", "not an address",
        "data:text/html,<b>x</b>",
    };
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        // A fresh counter for each address, so that the count of one below belongs to this page
        // alone.
        DismissCounter dismissed;
        size_t before = m_sim.Log().size();
        std::shared_ptr<WebViewController> page = open(address);
        ASSERT_NE(page, nullptr);
        // The page keeps the address as it was given even when it is refused, while the web view's
        // own address, checked below, stays empty.
        EXPECT_EQ(page->url(), address);
        EXPECT_FALSE(page->webView()->isLoading());
        // Time for a late request or alert to appear; checked at once, the log and the alerts
        // could miss it.
        run(0.5);
        settle();
        EXPECT_EQ(page->webView()->url(), "");
        EXPECT_EQ(page->webView()->title(), "");
        EXPECT_EQ(m_sim.Log().size(), before);
        EXPECT_TRUE(ui::AlertView::shownAlerts().empty()) << "no error is shown";
        ASSERT_TRUE(tapOn(*page->backBtn()));
        EXPECT_EQ(page->view()->superview(), nullptr);
        EXPECT_EQ(dismissed.count, 1);
    }
}

TEST_F(WebPageTest, BackWhileASlowPageLoadsStopsItAndPostsOnce)
{
    buildTabFrame();
    DismissCounter dismissed;
    std::shared_ptr<WebViewController> page = open(m_sim.Url("/web/slow.html"));
    ASSERT_NE(page, nullptr);
    ui::WebView& web = *page->webView();
    // Waits until the simulator has logged the request, so that back comes in the middle of a load
    // and not before it has begun.
    ASSERT_TRUE(runUntil([&] { return logged("/web/slow.html").size() == 1; }, 30));
    EXPECT_TRUE(web.isLoading());
    ASSERT_TRUE(tapOn(*page->backBtn()));
    // All four effects are checked before the loop runs again, so they must come from the tap and
    // not from the load ending by itself.
    EXPECT_FALSE(web.isLoading());
    EXPECT_EQ(web.delegate(), nullptr);
    EXPECT_EQ(page->view()->superview(), nullptr);
    EXPECT_EQ(dismissed.count, 1);
    // Whatever the slow page does later reaches nobody.
    run(10);
    settle();
    // The title would be filled if the late answer were still taken in; an unchanged count shows
    // that the end of the load does not post a second dismissal.
    EXPECT_EQ(web.title(), "");
    EXPECT_EQ(dismissed.count, 1);
}

TEST_F(WebPageTest, ARedirectIsFollowedAndAFailedPageStaysBlank)
{
    buildTabFrame();
    std::shared_ptr<WebViewController> page = open(m_sim.Url("/web/redirect"));
    ASSERT_TRUE(loaded(*page));
    // The web view reports the address it ended at, not the one it was given.
    EXPECT_EQ(page->webView()->url(), m_sim.Url("/web/page.html"));
    EXPECT_EQ(page->webView()->title(), "Qiro 活动页");
    page->backBtnClicked(page->backBtn());

    // The fault is set before the page opens, so the first request for it already gets status 500.
    ASSERT_TRUE(m_sim.Fault("/web/broken.html", "status", 500));
    page = open(m_sim.Url("/web/broken.html"));
    // The load is over although it failed; the empty title is what tells this apart from a page
    // that was shown.
    ASSERT_TRUE(loaded(*page));
    EXPECT_EQ(page->webView()->title(), "");
    EXPECT_TRUE(ui::AlertView::shownAlerts().empty()) << "no error is shown";
    // Made after the first page was closed, so that page's notification is not counted and one is
    // the right number below.
    DismissCounter dismissed;
    ASSERT_TRUE(tapOn(*page->backBtn()));
    EXPECT_EQ(dismissed.count, 1);
}
