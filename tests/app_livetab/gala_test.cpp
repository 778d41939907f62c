// The gala page pushed from the live tab's gala button: the page of
// "hottj_url" from the simulator, its title after every load, the frames
// by system version, back, and a page without title or without address.
#include "GavroWebViewController.h"
#include "LiveTabTest.h"
#include "ui/Label.h"

class GalaTest : public LiveTabTest {
protected:
    // The live tab's gala button, as a person taps it.
    GavroWebViewController* openGala()
    {
        ZhiboViewController* tab = openLiveTab();
        EXPECT_FALSE(tab->gavroButton()->isHidden());
        tapOn(*tab->gavroButton());
        auto* page = dynamic_cast<GavroWebViewController*>(tabNav(0)->topViewController());
        EXPECT_NE(page, nullptr);
        return page;
    }
    bool loaded(GavroWebViewController& page)
    {
        return runUntil([&] { return !page.webView()->isLoading(); }) && !page.webView()->isLoading();
    }
};

TEST_F(GalaTest, ShowsThePageAndFollowsItsTitle)
{
    GavroWebViewController* page = openGala();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(fnd::UserDefaults::standard().text(kTabBarIsShowingKey), "NO");
    EXPECT_EQ(page->preferredStatusBarStyle(), ui::StatusBarStyle::LightContent);
    ui::WebView& web = *page->webView();
    EXPECT_EQ(web.delegate(), page);
    EXPECT_EQ(page->titleView()->frame(), ui::Rect(0, 0, 320, 64)) << "the bar reaches under the status bar";
    EXPECT_EQ(web.frame(), ui::Rect(0, 43, 320, 571));
    // What the bar holds stands below the status bar, on the screen.
    for (ui::View* v : {(ui::View*)page->backButton(), (ui::View*)page->titleLabel()}) {
        ui::Rect onScreen = v->convertRect(v->bounds(), nullptr);
        EXPECT_GE(onScreen.y(), 20) << v->className();
        EXPECT_LE(onScreen.maxY(), 64) << v->className();
    }
    ASSERT_TRUE(loaded(*page));
    EXPECT_EQ(web.url(), m_sim.Url("/web/hottj.html"));
    EXPECT_EQ(page->titleLabel()->text(), "晚会");
    run(0.6);
    picture("gala_page.png");

    ASSERT_TRUE(web.followLink("hottj2.html"));
    ASSERT_TRUE(loaded(*page));
    EXPECT_EQ(page->titleLabel()->text(), "第二页") << "the title follows the page";
    EXPECT_EQ(requestCount("/web/hottj2.html"), 1u);

    // Back: loading stops, the page lets go of the web view, the tab bar
    // shows and the page pops.
    ASSERT_TRUE(web.followLink("hottj.html"));
    ASSERT_TRUE(web.isLoading());
    std::shared_ptr<ui::ViewController> keep = tabNav(0)->viewControllers().back();
    ASSERT_TRUE(tapOn(*page->backButton()));
    EXPECT_FALSE(web.isLoading());
    EXPECT_EQ(web.delegate(), nullptr);
    EXPECT_EQ(fnd::UserDefaults::standard().text(kTabBarIsShowingKey), "YES");
    run(0.5);
    settle();
    EXPECT_EQ(tabNav(0)->viewControllers().size(), 1u);
    EXPECT_EQ(page->titleLabel()->text(), "第二页") << "the stopped load told nobody";
}

TEST_F(GalaTest, BeforeSevenThePageSitsUnderTheBar)
{
    configureDevice("6.1", 480);
    GavroWebViewController* page = openGala();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->webView()->frame(), ui::Rect(0, 24, 320, 436));
    EXPECT_EQ(page->titleView()->frame(), ui::Rect(0, 0, 320, 44)) << "the status bar lies above the view";
    ASSERT_TRUE(loaded(*page));
    EXPECT_EQ(page->titleLabel()->text(), "晚会");
}

TEST_F(GalaTest, APageWithoutTitleLeavesTheTitleEmpty)
{
    ASSERT_TRUE(editConfig({{"hottj_url", m_sim.Url("/web/notitle.html")}}));
    GavroWebViewController* page = openGala();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(loaded(*page));
    EXPECT_EQ(page->webView()->url(), m_sim.Url("/web/notitle.html"));
    EXPECT_EQ(page->titleLabel()->text(), "");
}

TEST_F(GalaTest, APageThatFailsStaysEmptyAndBackStillWorks)
{
    ASSERT_TRUE(m_sim.Fault("/web/hottj.html", "status", 500));
    GavroWebViewController* page = openGala();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(loaded(*page));
    EXPECT_EQ(page->titleLabel()->text(), "");
    ASSERT_TRUE(tapOn(*page->backButton()));
    run(0.5);
    EXPECT_EQ(tabNav(0)->viewControllers().size(), 1u);
}

TEST_F(GalaTest, WithoutAnAddressNothingLoads)
{
    // No "hottj_url": the live tab hides its button; the page made anyway
    // asks for nothing.
    ASSERT_TRUE(editConfig({{"hottj_url", std::nullopt}}));
    ZhiboViewController* tab = openLiveTab();
    EXPECT_TRUE(tab->gavroButton()->isHidden());
    auto page = std::make_shared<GavroWebViewController>();
    tabNav(0)->pushViewController(page, false);
    run(0.1);
    settle();
    EXPECT_FALSE(page->webView()->isLoading());
    EXPECT_EQ(page->webView()->url(), "");
    EXPECT_EQ(page->titleLabel()->text(), "");
    EXPECT_EQ(requestCount("/web/hottj.html"), 0u);
}
