// The base screen: its top bar, swipe-back, the back action's end of every
// observation, the search overlay with its backdrop, and its rules.
#include "IPhoneBaseViewController.h"
#include "LoginViewController.h"
#include "ScreensTest.h"
#include "SearchViewController.h"
#include "StringManager.h"
#include "foundation/NotificationCenter.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

namespace {

// A screen built on the base that counts what reaches its hooks.
class CountingScreen : public IPhoneBaseViewController {
public:
    using IPhoneBaseViewController::IPhoneBaseViewController;
    // Calls the base first, so its own response to the change still takes place, and then counts.
    // A count that stands still thus also means that the base's handler was not run.
    void languageChanged() override
    {
        IPhoneBaseViewController::languageChanged();
        languageChanges++;
    }
    // Replaces the base's action rather than adding to it; the tests need just the number of taps
    // that got through.
    void baseTopButtonClicked(ui::Control*) override { topTaps++; }
    int languageChanges = 0;
    int topTaps = 0;
};

const ui::Color kBlue = ui::Color::rgb255(0x00, 0x9c, 0xe5);

// Looks at direct subviews alone and returns a list, so that a second backdrop left behind shows
// up as a size of 2. The pointers are borrowed from the view tree: call it again after the overlay
// opens or closes.
std::vector<ui::View*> backdrops(ui::View& v)
{
    std::vector<ui::View*> out;
    for (const ui::ViewPtr& s : v.subviews())
        if (s->tag() == kSearchBackdropTag)
            out.push_back(s.get());
    return out;
}

} // namespace

// Adds two ways to bring up a screen: alone under a navigation controller, for layout and rules,
// or on top of the first tab, where going back and the tab bar matter.
class BaseScreenTest : public ScreensTest {
protected:
    // A base screen as the root of a navigation controller, as the window's root.
    std::shared_ptr<CountingScreen> showScreen()
    {
        // Uses whatever window the fixture holds now, so a change of device has to come before
        // this call.
        auto screen = std::make_shared<CountingScreen>();
        auto nav = std::make_shared<ui::NavigationController>(screen);
        m_window->setRootViewController(nav);
        run(0);
        return screen;
    }

    // A screen the centre menu would push, pushed on the first tab.
    std::shared_ptr<LoginViewController> pushOnFirstTab(IPhoneMainViewController& frame)
    {
        // The tab bar is hidden before the push, so its stored state is "NO" and a later "YES" can
        // be put down to the way back.
        auto screen = std::make_shared<LoginViewController>();
        IPhoneMainViewController::showTabBar(false);
        tabNav(frame, 0)->pushViewController(screen, false);
        run(0);
        return screen;
    }

    // Gives null when the screen holds no search controller, since a dynamic_cast of null is null.
    SearchViewController* overlay(IPhoneBaseViewController& screen)
    {
        return dynamic_cast<SearchViewController*>(screen.baseSearchViewController());
    }
};

TEST_F(BaseScreenTest, TopBarBeforeAndFromSystemSeven)
{
    // From system 7 the bar is 20 points taller and its buttons lie 20 lower, the height of the
    // status bar it then reaches under. As text "10.0" sorts before "7.0", so the last case fails
    // if versions are compared as strings instead of numbers.
    struct Case {
        const char* version;
        double barHeight, buttonY, titleY, backgroundY;
    } cases[] = {{"6.1", 40, 5, 0, 10}, {"7.0", 60, 25, 10, 30}, {"10.0", 60, 25, 10, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Must come before the screen is built: it also makes a new window for the new device, and
        // showScreen puts the screen there.
        configureDevice(c.version, 568, 2);
        auto screen = showScreen();
        const double W = 320, H = 568;
        EXPECT_TRUE(screen->navigationController()->isNavigationBarHidden());
        EXPECT_FALSE(ui::Application::shared().isStatusBarHidden());
        EXPECT_TRUE(screen->bBackByGesture());

        ui::View* top = screen->baseTopView();
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->frame(), ui::Rect(0, 0, W, c.barHeight));
        EXPECT_EQ(top->superview(), screen->view().get());
        EXPECT_TRUE(top->backgroundColor().isClear());
        // background, top button, back, title, search: in that order.
        const auto& kids = top->subviews();
        // Stops here on another count, since kids is indexed up to 4 below.
        ASSERT_EQ(kids.size(), 5u);
        auto* barPicture = dynamic_cast<ui::ImageView*>(kids[0].get());
        ASSERT_NE(barPicture, nullptr);
        EXPECT_EQ(barPicture->frame(), top->frame());
        EXPECT_EQ(barPicture->image().name(), "common_head_bg.png");
        auto* topButton = dynamic_cast<ui::Button*>(kids[1].get());
        ASSERT_NE(topButton, nullptr);
        EXPECT_EQ(topButton->frame(), top->frame());
        EXPECT_EQ(kids[2].get(), screen->baseLeftButton());
        EXPECT_EQ(kids[3].get(), screen->baseTitleLabel());
        EXPECT_EQ(kids[4].get(), screen->baseRightButton());

        ui::Button& back = *screen->baseLeftButton();
        EXPECT_EQ(back.frame(), ui::Rect(3, c.buttonY, 67, 32));
        EXPECT_EQ(back.backgroundImage(ui::StateNormal).name(), "fan-hui-1-.png");
        EXPECT_EQ(back.backgroundImage(ui::StateHighlighted).name(), "fan-hui-2-.png");
        EXPECT_EQ(back.title(), "返回");
        EXPECT_EQ(back.titleColor(ui::StateNormal), ui::Color::whiteColor());
        EXPECT_EQ(back.titleColor(ui::StateHighlighted), kBlue);
        EXPECT_EQ(back.titleLabel()->font(), ui::Font::system(16));

        ui::Label& title = *screen->baseTitleLabel();
        // The label is as tall as the bar but starts at titleY. On system 7 its middle is 10 + 30
        // = 40, about level with the back button's 25 + 16 = 41; before that it is 20 against 21.
        EXPECT_EQ(title.frame(), ui::Rect(0, c.titleY, W, c.barHeight));
        EXPECT_EQ(title.font(), ui::Font::system(22));
        EXPECT_EQ(title.textColor(), ui::Color::whiteColor());
        EXPECT_EQ(title.textAlignment(), ui::TextAlignment::Center);

        ui::Button& search = *screen->baseRightButton();
        // It ends at 270 + 47 = 317, leaving the 3 points at the right edge that the back button
        // leaves at the left.
        EXPECT_EQ(search.frame(), ui::Rect(W - 50, c.buttonY, 47, 37));
        ASSERT_EQ(search.subviews().size(), 3u) << "title, image and the search icon";
        auto* icon = dynamic_cast<ui::Button*>(search.subviews().back().get());
        ASSERT_NE(icon, nullptr);
        // The icon is a button of its own inside the search button and sticks out 2 points above
        // it.
        EXPECT_EQ(icon->frame(), ui::Rect(10.5, -2, 30, 30));
        EXPECT_EQ(icon->image(ui::StateNormal).name(), "lanmu－sousuo－1.png");
        EXPECT_EQ(icon->image(ui::StateHighlighted).name(), "lanmu－sousuo－2.png");

        // The screen's picture lies behind everything.
        auto* background = dynamic_cast<ui::ImageView*>(screen->view()->subviews().front().get());
        ASSERT_NE(background, nullptr);
        // It keeps the full screen height although it starts lower, so on system 7 it runs 30
        // points past the bottom edge.
        EXPECT_EQ(background->frame(), ui::Rect(0, c.backgroundY, W, H));
        EXPECT_EQ(background->image().name(), "bg.png");

        // A tap on the bar's free part reaches the top button.
        m_window->tap(ui::Point(160, 3));
        // The point (160, 3) lies above both buttons in each layout. On 6.1 the title label starts
        // at 0 and covers it, so there the label has to let the tap through.
        EXPECT_EQ(screen->topTaps, 1);
        m_window->setRootViewController(nullptr);
    }
}

TEST_F(BaseScreenTest, SwipeRightGoesBackOnlyWhenAllowed)
{
    // The gesture flag decides alone: hiding the back button doesn't stop the swipe, while
    // clearing the flag does. A drag to the left never goes back.
    struct Case {
        const char* what;
        bool gesture, backHidden;
        ui::Point from, to;
        bool goesBack;
    } cases[] = {
        {"right, allowed", true, false, {40, 90}, {220, 90}, true},
        {"right, back button hidden", true, true, {40, 90}, {220, 90}, true},
        {"right, not allowed", false, false, {40, 90}, {220, 90}, false},
        {"left", true, false, {220, 90}, {40, 90}, false},
    };
    // The drags run over the account screen's titles, where no row or
    // button of its own would take a drag that ends inside it as a tap.
    auto frame = buildTabFrame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = pushOnFirstTab(*frame);
        // The starting state has to be "NO", or the "YES" expected after a swipe back would prove
        // nothing.
        ASSERT_EQ(text(kTabBarIsShowingKey), "NO");
        screen->setBBackByGesture(c.gesture);
        screen->baseLeftButton()->setHidden(c.backHidden);
        EXPECT_TRUE(m_window->drag(c.from, c.to, 0.2, 8));
        // Gives a pop time to finish before the stack is counted.
        run(0.5);
        ui::NavigationController* nav = tabNav(*frame, 0);
        // The tab's root and the pushed screen make 2; a swipe back leaves the root.
        EXPECT_EQ(nav->viewControllers().size(), c.goesBack ? 1u : 2u);
        EXPECT_EQ(text(kTabBarIsShowingKey), c.goesBack ? "YES" : "NO");
        // The frame is shared by all cases, so a screen that stayed is popped here. Otherwise the
        // next push would make a stack of 3 and spoil its count.
        if (!c.goesBack) {
            nav->popViewController(false);
            run(0);
        }
    }
}

TEST_F(BaseScreenTest, BackActionEndsEveryObservation)
{
    auto frame = buildTabFrame();
    auto screen = std::make_shared<CountingScreen>();
    tabNav(*frame, 0)->pushViewController(screen, false);
    run(0);
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.post(kLanguageDidChangeNotification);
    // Shows that the screen does observe the language at first; without this, the unchanged count
    // at the end could simply mean it never listened.
    EXPECT_EQ(screen->languageChanges, 1);
    // A second observation under the same observer, one the base screen knows nothing of. It fails
    // the test if called, so the back action has to drop the observer's entries as a whole, not
    // just the language one.
    center.addObserver(screen.get(), "kPlayHistoryChanged", [&](const fnd::Notification&) { FAIL(); });

    IPhoneMainViewController::showTabBar(false);
    EXPECT_EQ(tapOn(*screen->baseLeftButton()).get(), screen->baseLeftButton());
    EXPECT_EQ(text(kTabBarIsShowingKey), "YES");
    // Switches to another table after the back action. The title must keep its old text, and SetUp
    // returns to table 0 for the next test.
    ASSERT_TRUE(StringManager::sharedLanguageManager().setLanguage(1));
    center.post("kPlayHistoryChanged");
    EXPECT_EQ(screen->languageChanges, 1) << "no language change reaches it after the back action";
    EXPECT_EQ(screen->baseLeftButton()->title(), "返回");
    // The base back action alone does not leave the screen; its subclasses pop.
    EXPECT_EQ(tabNav(*frame, 0)->topViewController(), screen.get());
}

TEST_F(BaseScreenTest, SearchOverlayOpensOverABackdropAndCloses)
{
    // On system 7 the overlay starts below the 20-point status bar, hence 568 - 20 = 548; on 6.1
    // it fills the screen. The flag is the tab bar's state from before the search, and a state
    // never stored counts as not showing.
    struct Case {
        const char* version;
        int priorShow; // -1 never called, 0 hidden, 1 shown
        ui::Rect overlay;
        bool flag;
    } cases[] = {
        {"7.0", -1, {0, 20, 320, 548}, false},
        {"7.0", 1, {0, 20, 320, 548}, true},
        {"7.0", 0, {0, 20, 320, 548}, false},
        {"6.1", 1, {0, 0, 320, 568}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + std::to_string(c.priorShow));
        // Closing the overlay in the preceding case left "YES" here, which would turn the "never
        // called" case into a shown one. It has to go before the frame is built.
        fnd::UserDefaults::standard().remove(kTabBarIsShowingKey);
        configureDevice(c.version, 568, 2);
        auto frame = buildTabFrame();
        if (c.priorShow >= 0)
            IPhoneMainViewController::showTabBar(c.priorShow == 1);
        auto* screen = dynamic_cast<IPhoneBaseViewController*>(tabNav(*frame, 0)->topViewController());
        ASSERT_NE(screen, nullptr);
        // The finger lands on the search icon, which opens the overlay too.
        EXPECT_NE(tapOn(*screen->baseRightButton()), nullptr);

        ui::View& root = *screen->view();
        ASSERT_EQ(backdrops(root).size(), 1u);
        ui::View& backdrop = *backdrops(root).front();
        // 1136 is twice the screen's 568 points, so the backdrop reaches well past the bottom.
        EXPECT_EQ(backdrop.frame(), ui::Rect(0, 0, 320, 1136));
        EXPECT_EQ(backdrop.backgroundColor(), ui::Color::black());
        EXPECT_DOUBLE_EQ(backdrop.alpha(), 0.5);
        SearchViewController* search = overlay(*screen);
        ASSERT_NE(search, nullptr);
        EXPECT_EQ(search->view()->frame(), c.overlay);
        EXPECT_EQ(root.subviews().back().get(), search->view().get()) << "in front";
        // The backdrop lies directly under the overlay and so over the rest of the screen, top bar
        // included.
        EXPECT_EQ(root.subviews()[root.subviews().size() - 2].get(), &backdrop);
        // Opening hides the tab bar, so the earlier state can be read from the overlay alone; the
        // stored key already says "NO".
        EXPECT_EQ(search->tabBarIsShowing(), c.flag);
        EXPECT_EQ(text(kTabBarIsShowingKey), "NO");
        if (c.priorShow == -1) {
            // The overlay over the dimmed screen, the status-bar strip
            // showing the backdrop over the top bar.
            run(0.6);
            ui::Image img = picture("search_overlay.png");
            // The bar's 0x20 under black at alpha 0.5 gives 0x10. The tolerance of 0.03 is under 8
            // steps of 255, so an undimmed 0x20, 16 steps away, doesn't pass.
            auto dimmedHead = [](const ui::Color& px) {
                return near(px, ui::Color::rgb255(0x10, 0x10, 0x10), 0.03);
            };
            // The strip from y 10 to 14 lies above the overlay's top at 20. At scale 2 its 20 x 4
            // points are 320 pixels.
            EXPECT_GT(countPixels(img, ui::Rect(100, 10, 20, 4), dimmedHead), 100);
        }

        // Closing: the requests' indicator goes, the backdrop and overlay
        // leave, the tab bar shows.
        LoadingView::showLoading("搜索中");
        ui::View* close = search->cancelSearchBtn();
        EXPECT_EQ(tapOn(*close).get(), close);
        EXPECT_FALSE(LoadingView::isShowing());
        EXPECT_TRUE(backdrops(root).empty());
        EXPECT_EQ(search->view()->superview(), nullptr);
        // Closing shows the tab bar even where it was hidden before the search: the cases with a
        // false flag expect "YES" as well.
        EXPECT_EQ(text(kTabBarIsShowingKey), "YES");
        EXPECT_EQ(screen->baseSearchViewController(), search) << "kept until a new overlay or a memory warning";
        m_window->setRootViewController(nullptr);
    }
}

TEST_F(BaseScreenTest, ASecondSearchReplacesTheOverlayAndItsBackdrop)
{
    auto frame = buildTabFrame();
    auto* screen = dynamic_cast<IPhoneBaseViewController*>(tabNav(*frame, 0)->topViewController());
    ASSERT_NE(screen, nullptr);
    ui::View& root = *screen->view();
    // Called directly both times: once open, the overlay starts at y 20 and covers the button at y
    // 25, so a finger could not reach it again.
    screen->baseRightButtonClick(screen->baseRightButton());
    // Keeps the first overlay alive after the screen lets go of it. Its view can then still be
    // examined, and its address can't be reused by the second, which would upset the comparison.
    std::shared_ptr<ui::ViewController> first = overlay(*screen)->shared_from_this();
    screen->baseRightButtonClick(screen->baseRightButton());
    SearchViewController* second = overlay(*screen);
    ASSERT_NE(second, first.get());
    EXPECT_EQ(backdrops(root).size(), 1u) << "one backdrop, not two";
    EXPECT_EQ(first->view()->superview(), nullptr);
    EXPECT_EQ(second->view()->superview(), &root);

    second->cancelSearchBtnClicked(nullptr);
    EXPECT_TRUE(backdrops(root).empty()) << "closing leaves the screen undimmed";
    EXPECT_EQ(root.viewWithTag(kSearchBackdropTag), nullptr);
}

TEST_F(BaseScreenTest, MemoryWarningDropsOnlyAClosedOverlay)
{
    auto frame = buildTabFrame();
    auto* screen = dynamic_cast<IPhoneBaseViewController*>(tabNav(*frame, 0)->topViewController());
    ASSERT_NE(screen, nullptr);
    screen->baseRightButtonClick(nullptr);
    ASSERT_NE(overlay(*screen), nullptr);
    // Being open here means that the overlay's view has a superview. The first warning comes while
    // that holds, the second after the close has taken the view away.
    ui::Application::shared().simulateMemoryWarning();
    ASSERT_NE(overlay(*screen), nullptr) << "an open overlay stays";
    EXPECT_NE(overlay(*screen)->view()->superview(), nullptr);
    overlay(*screen)->cancelSearchBtnClicked(nullptr);
    ui::Application::shared().simulateMemoryWarning();
    // Closing alone keeps the controller, so it is the warning that releases it.
    EXPECT_EQ(screen->baseSearchViewController(), nullptr);
}

TEST_F(BaseScreenTest, RotationAndStatusBarRules)
{
    auto screen = showScreen();
    EXPECT_TRUE(screen->shouldAutorotateToInterfaceOrientation(ui::OrientationPortrait));
    EXPECT_FALSE(screen->shouldAutorotateToInterfaceOrientation(ui::OrientationLandscapeLeft));
    EXPECT_FALSE(screen->shouldAutorotateToInterfaceOrientation(ui::OrientationPortraitUpsideDown));
    EXPECT_FALSE(screen->shouldAutorotate());
    EXPECT_EQ(screen->supportedInterfaceOrientations(), (unsigned)ui::MaskPortrait);
    EXPECT_EQ(screen->preferredStatusBarStyle(), ui::StatusBarStyle::LightContent);
    // The setting is global, and with false as the last value the loop leaves the status bar
    // showing for later tests.
    for (bool hidden : {true, false}) {
        STATUSBAR_HIDDEN = hidden;
        EXPECT_EQ(screen->prefersStatusBarHidden(), hidden);
    }
}

TEST_F(BaseScreenTest, BaseScreenPicture)
{
    auto screen = showScreen();
    screen->baseTitleLabel()->setText("标题");
    ui::Image img = picture("base_screen.png");
    ASSERT_FALSE(img.isNull());
    // The top bar's picture, the back button's picture and the title text.
    auto head = [](const ui::Color& c) { return near(c, ui::Color::rgb255(0x20, 0x20, 0x20), 0.03); };
    // The patch lies between the back button, which ends at x 70, and the search button, which
    // starts at 270, and above the title's glyphs. It holds 320 pixels at scale 2.
    EXPECT_GT(countPixels(img, ui::Rect(100, 10, 20, 4), head), 100);
    auto back = [](const ui::Color& c) { return near(c, ui::Color::rgb255(0x3a, 0x3a, 0x3a), 0.03); };
    // Inside the back button's frame, near its left edge and clear of its title; 4 x 4 points are
    // 64 pixels, so nearly the whole patch must match.
    EXPECT_GT(countPixels(img, ui::Rect(6, 38, 4, 4), back), 50);
    auto white = [](const ui::Color& c) { return c.r > 0.85 && c.g > 0.85 && c.b > 0.85; };
    // The patch is centred on x 160, as the title is. The threshold is low because thin strokes
    // fill a small part of its 9600 pixels.
    EXPECT_GT(countPixels(img, ui::Rect(130, 25, 60, 40), white), 40);
    // The screen's own background below the bar.
    auto page = [](const ui::Color& c) { return near(c, ui::Color::rgb255(0x10, 0x10, 0x18), 0.03); };
    // 10 x 10 points are 400 pixels, of which three quarters must have the page colour.
    EXPECT_GT(countPixels(img, ui::Rect(100, 300, 10, 10), page), 300);
}
