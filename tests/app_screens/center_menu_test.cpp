// The centre menu: its layout on short and tall screens, the rows that
// push their screens and record their events, swipe and two-finger rules,
// the "is_show" entry of the configuration served by the simulator, and a
// picture of it.
#include "PlayHistoryViewController.h"
#include "ScreensTest.h"
#include "ShoucangViewController.h"
#include "SimJsonChild.h"
#include "StringManager.h"
#include "foundation/Settings.h"
#include "net/HttpClient.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"

// Reaches the centre menu the way a finger would: showMenu() builds the whole tab frame, taps the
// fourth tab and lets time pass, then menuOf() digs the menu out of that tab's navigation stack
// and rowButton() supplies the view to tap. menuOf() returns a raw pointer, so the tests hold the
// returned frame for as long as they use the menu. Tests that vary the device or the configuration
// do so before showMenu(). CenterConfigTest below inherits these helpers and puts a simulator
// behind them.
class CenterMenuTest : public ScreensTest {
protected:
    // The tab frame with the centre menu's tab selected by a tap.
    std::shared_ptr<IPhoneMainViewController> showMenu()
    {
        auto frame = buildTabFrame();
        tapOn(*frame->buttons()[3]);
        // Outlasts the 0.2 s slide of the tab highlight, so frames and pictures are read at rest.
        run(0.3);
        return frame;
    }

    // Takes the bottom of the stack, not the top, so it still finds the menu while another screen
    // is pushed over it. Null if the root is of another type.
    static CenterViewController* menuOf(IPhoneMainViewController& frame)
    {
        return dynamic_cast<CenterViewController*>(tabNav(frame, 3)->viewControllers().front().get());
    }

    // The clear button over a row.
    static ui::View& rowButton(CenterViewController& menu, CenterViewController::Row row)
    {
        // Relies on the clear button being the row's last subview, in front of the rest. A view
        // added after it would be tapped in its place.
        return *menu.rowView(row)->subviews().back();
    }
};

// Runs the same checks on four devices. On 7.0 the root starts at 80 and keeps the full screen
// height; on 6.1 it starts at 40 and is 58 points shorter: 480 - 58 = 422, 568 - 58 = 510.
TEST_F(CenterMenuTest, LayoutOnShortAndTallScreens)
{
    struct Case {
        const char* version;
        double height;
        ui::Rect root;
        // 450 on the short screens, so the rows can scroll; 0 on the tall ones leaves nothing to
        // scroll vertically.
        double contentHeight;
    } cases[] = {
        {"7.0", 568, {0, 80, 320, 568}, 0},
        {"7.0", 480, {0, 80, 320, 480}, 450},
        {"6.1", 480, {0, 40, 320, 422}, 450},
        {"6.1", 568, {0, 40, 320, 510}, 0},
    };
    // Indexed by Row, so the order must follow the enum and there must be one title for each of
    // the kRowCount rows.
    const char* titles[] = {"账号管理", "我的收藏", "播放历史", "直播预约", "设置", "应用推荐"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " H " + std::to_string((int)c.height));
        // Comes before showMenu() because the frame takes its layout from the device set here.
        configureDevice(c.version, c.height, 2);
        auto frame = showMenu();
        CenterViewController* menu = menuOf(*frame);
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(menu->isViewLoaded());

        ui::Label& title = *menu->baseTitleLabel();
        ui::Rect top = menu->baseTopView()->frame();
        // The title sits 10 points lower on 7.x. Comparing the first character is enough for the
        // two versions in the table.
        EXPECT_EQ(title.frame(), ui::Rect(19, c.version[0] == '7' ? 10 : 0, 320, top.height()));
        EXPECT_EQ(title.textAlignment(), ui::TextAlignment::Left);
        EXPECT_EQ(title.text(), "我的");
        EXPECT_TRUE(menu->baseLeftButton()->isHidden());
        EXPECT_TRUE(menu->baseRightButton()->isHidden());
        // The menu is the root of its stack, with nothing to go back to: both bar buttons are
        // hidden and the back swipe is off.
        EXPECT_FALSE(menu->bBackByGesture());

        EXPECT_EQ(menu->rootView()->frame(), c.root);
        ui::ScrollView* scroll = menu->containerSView();
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->contentSize(), ui::Size(320, c.contentHeight));
        EXPECT_EQ(scroll->frame().origin, ui::Point(0, 0));

        for (int i = 0; i < CenterViewController::kRowCount; i++) {
            auto row = (CenterViewController::Row)i;
            ASSERT_NE(menu->rowView(row), nullptr) << i;
            EXPECT_EQ(menu->rowTitleLabel(row)->text(), titles[i]);
            EXPECT_FALSE(menu->rowImg(row)->image().isNull()) << i;
            EXPECT_FALSE(menu->rowView(row)->isHidden()) << "no configuration: every row shows";
            // Two rows cannot be pressed at once.
            for (const ui::ViewPtr& part : menu->rowView(row)->subviews())
                EXPECT_TRUE(part->isExclusiveTouch()) << i;
        }
        // Takes this case's frame off the window before the next one is built.
        m_window->setRootViewController(nullptr);
    }
}

// One frame serves all the cases: each pass starts on the menu, opens a screen, checks it and goes
// back, so a pass that fails to return spoils those after it.
TEST_F(CenterMenuTest, EachRowPushesItsScreenAndRecordsItsEvent)
{
    struct Case {
        CenterViewController::Row row;
        // Used as class name, nib name, trace text and picture file name alike.
        const char* screen;
        // The recorded event's text, which is not simply the row's title: the history and
        // recommendation rows record theirs with a trailing 2.
        const char* action;
    } cases[] = {
        {CenterViewController::AccountManage, "LoginViewController", "账号管理"},
        {CenterViewController::MyCollection, "ShoucangViewController", "我的收藏"},
        {CenterViewController::PlayHistory, "PlayHistoryViewController", "播放历史2"},
        {CenterViewController::LiveSubscribe, "ZhiboSubscribeViewController", "直播预约"},
        {CenterViewController::Set, "SetViewController", "设置"},
        {CenterViewController::AppRecom, "AppRecommendViewController", "应用推荐2"},
    };
    auto frame = showMenu();
    CenterViewController* menu = menuOf(*frame);
    ui::NavigationController* nav = tabNav(*frame, 3);
    std::vector<RecordedEvent> expected;
    // Screens already opened, held weakly: a popped screen is freed, and the
    // next one may well be allocated at its address.
    std::vector<std::weak_ptr<ui::ViewController>> opened;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        ui::View& button = rowButton(*menu, c.row);
        // tapOn() returns the view that took the touch; getting the button back shows that nothing
        // lies over it.
        EXPECT_EQ(tapOn(button).get(), &button);
        EXPECT_EQ(text(kTabBarIsShowingKey), "NO");
        ASSERT_EQ(nav->viewControllers().size(), 2u);
        ui::ViewController* pushed = nav->topViewController();
        EXPECT_STREQ(pushed->className(), c.screen);
        EXPECT_EQ(pushed->nibName(), c.screen);
        // A freed screen locks to null, which cannot equal the pushed one, so the check fails just
        // when an earlier screen is still alive and was pushed again.
        for (const std::weak_ptr<ui::ViewController>& earlier : opened)
            EXPECT_NE(earlier.lock().get(), pushed) << "every tap makes a new screen";
        opened.push_back(nav->viewControllers().back());
        // The list grows by one per pass and is compared whole, so a missing, doubled or misplaced
        // event fails, whichever row caused it.
        expected.push_back({c.action, "我的qiro", ""});
        EXPECT_EQ(appTrackerEvents(), expected);
        if (auto* fav = dynamic_cast<ShoucangViewController*>(pushed)) {
            EXPECT_EQ(fav->yemianLevel, 2);
        }
        if (auto* history = dynamic_cast<PlayHistoryViewController*>(pushed)) {
            EXPECT_EQ(history->fromTag(), 3);
        }
        run(0.4);
        // The reminders screen reads on a background queue first and takes
        // no touches (its back button neither) until the read is in: wait
        // for that, however slow the machine, not for a fixed time.
        ASSERT_TRUE(m_loop.runUntil([&] { return pushed->view()->isUserInteractionEnabled(); }, 60))
            << "the screen never takes touches";
        // The bar's frame reads its end position, 2 * 568 = 1136, well below the screen's bottom
        // edge at 568.
        EXPECT_EQ(frame->customBar()->frame(), ui::Rect(0, 2 * 568, 320, 48));
        // The pushed screen fills the window: its back button, no tab bar.
        ui::Image img = picture(std::string(c.screen) + ".png");
        auto backPicture = [](const ui::Color& px) { return near(px, ui::Color::rgb255(0x3a, 0x3a, 0x3a), 0.03); };
        // 4 x 4 points at two pixels a point are 64 pixels; asking for more than 50 leaves room
        // for soft edges.
        EXPECT_GT(countPixels(img, ui::Rect(6, 38, 4, 4), backPicture), 50);
        // This is where the first tab's white label stands when the bar is showing, so a single
        // white pixel would mean the bar is still there.
        EXPECT_EQ(countPixels(img, ui::Rect(0, 568 - 17, 80, 15), [](const ui::Color& px) { return px.r > 0.85; }), 0);

        // Back: the tab bar shows again and the screen pops.
        auto* screen = dynamic_cast<IPhoneBaseViewController*>(pushed);
        // Stops here if the screen does not derive from the common base, since the back button is
        // reached through it.
        ASSERT_NE(screen, nullptr);
        EXPECT_FALSE(screen->baseLeftButton()->isHidden());
        EXPECT_TRUE(screen->bBackByGesture());
        EXPECT_EQ(tapOn(*screen->baseLeftButton()).get(), screen->baseLeftButton());
        // Longer than the bar's 0.2 s slide back into view.
        run(0.4);
        EXPECT_EQ(text(kTabBarIsShowingKey), "YES");
        // The very same menu object is on top again, so the menu pointer stays good for the next
        // case.
        EXPECT_EQ(nav->topViewController(), menu);
        EXPECT_EQ(frame->customBar()->frame(), ui::Rect(0, 568 - 48, 320, 48));
    }
}

// With the factory entry gone the tap must change nothing at all: no push, no tab bar flag and no
// event. This holds only if the screen is made before the other steps are taken.
TEST_F(CenterMenuTest, ARowWhoseScreenCannotBeMadeDoesNothing)
{
    ScreenFactory::unregisterScreen("SetViewController");
    auto frame = showMenu();
    CenterViewController* menu = menuOf(*frame);
    tapOn(rowButton(*menu, CenterViewController::Set));
    EXPECT_EQ(tabNav(*frame, 3)->viewControllers().size(), 1u);
    // An absent key tells more than a "YES" would: showTabBar() was not called even once.
    EXPECT_FALSE(hasDefault(kTabBarIsShowingKey)) << "the tab bar stays";
    EXPECT_TRUE(appTrackerEvents().empty());
}

TEST_F(CenterMenuTest, SwipeAndTwoFingersDoNothing)
{
    auto frame = showMenu();
    CenterViewController* menu = menuOf(*frame);
    ui::NavigationController* nav = tabNav(*frame, 3);
    // A quick rightward drag across most of the width, the movement that goes back on screens that
    // allow it.
    EXPECT_TRUE(m_window->drag(ui::Point(30, 300), ui::Point(250, 300), 0.2, 8));
    run(0.5);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_FALSE(hasDefault(kTabBarIsShowingKey)) << "a swipe on the menu does not go back";

    // A second finger on another row while the first is down is refused.
    auto centre = [](ui::View& v) { return v.convertRect(v.bounds(), nullptr).center(); };
    // Touches are given in window points, hence the conversion in centre(). The result identifies
    // the finger for touchUp(); a negative one means the touch was refused.
    int first = m_window->touchDown(centre(rowButton(*menu, CenterViewController::AccountManage)));
    ASSERT_GE(first, 0);
    // Refused because the parts of the rows are exclusive-touch, as the layout test checks.
    EXPECT_LT(m_window->touchDown(centre(rowButton(*menu, CenterViewController::MyCollection))), 0);
    EXPECT_TRUE(m_window->touchUp(first));
    // Lifting the first finger still opens its own row, and the refused one adds neither a screen
    // nor an event.
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_STREQ(nav->topViewController()->className(), "LoginViewController");
    EXPECT_EQ(appTrackerEvents().size(), 1u);
}

// Language 1 gives the English texts and 0 the Chinese ones. The menu is already on screen, so the
// labels must change in place, without a rebuild.
TEST_F(CenterMenuTest, LanguageChangeRetitlesTheMenuButNotItsHiddenBackButton)
{
    auto frame = showMenu();
    CenterViewController* menu = menuOf(*frame);
    ASSERT_TRUE(StringManager::sharedLanguageManager().setLanguage(1));
    EXPECT_EQ(menu->baseTitleLabel()->text(), "Mine");
    EXPECT_EQ(menu->rowTitleLabel(CenterViewController::AccountManage)->text(), "Account");
    EXPECT_EQ(menu->rowTitleLabel(CenterViewController::AppRecom)->text(), "Recommended apps");
    // Still the Chinese text while the labels around it are English.
    EXPECT_EQ(menu->baseLeftButton()->title(), "返回");
    // The language manager is shared by the whole process, so the language is put back. The checks
    // above are EXPECTs, so a mismatch there still reaches this line.
    ASSERT_TRUE(StringManager::sharedLanguageManager().setLanguage(0));
    EXPECT_EQ(menu->baseTitleLabel()->text(), "我的");
}

TEST_F(CenterMenuTest, CentreMenuPicture)
{
    auto frame = showMenu();
    CenterViewController* menu = menuOf(*frame);
    ui::Image img = picture("centre_menu.png");
    ASSERT_FALSE(img.isNull());
    const double H = 568;
    auto blue = [](const ui::Color& c) { return near(c, ui::Color::rgb255(0x00, 0x9c, 0xe5), 0.15); };
    // The alpha limit keeps nearly transparent pixels from counting as white.
    auto white = [](const ui::Color& c) { return c.r > 0.85 && c.g > 0.85 && c.b > 0.85 && c.a > 0.5; };
    // The title "我的" from x 19 in the top bar.
    EXPECT_GT(countPixels(img, ui::Rect(19, 20, 60, 40), white), 30);
    // Ends at x 18, just short of the title at 19, so the title's own white cannot be counted
    // here.
    EXPECT_EQ(countPixels(img, ui::Rect(0, 20, 18, 40), white), 0) << "no back button";
    // The first row's icon and title.
    ui::Rect icon = menu->rowImg(CenterViewController::AccountManage)->convertRect(
        menu->rowImg(CenterViewController::AccountManage)->bounds(), nullptr);
    // The icon's rectangle was converted to window coordinates, those of the picture.
    EXPECT_GT(countPixels(img, icon, blue), 30);
    ui::Rect title = menu->rowTitleLabel(CenterViewController::AccountManage)->convertRect(
        menu->rowTitleLabel(CenterViewController::AccountManage)->bounds(), nullptr);
    EXPECT_GT(countPixels(img, title, white), 30);
    // The bar: the centre tab's label in blue, the live tab's in white.
    EXPECT_GT(countPixels(img, ui::Rect(240, H - 17, 80, 15), blue), 20);
    // Labels start 31 points down the 48-point bar, at H - 48 + 31 = H - 17, and are 15 high. Tabs
    // are 80 wide, so the live tab spans x 0 to 80 and the centre tab 240 to 320.
    EXPECT_GT(countPixels(img, ui::Rect(0, H - 17, 80, 15), white), 20);
    EXPECT_EQ(countPixels(img, ui::Rect(0, H - 17, 80, 15), blue), 0);
}

// The configuration's "is_show" entry, from the simulator: only "0" hides
// the app-recommendation row, in place.
struct IsShowCase {
    // Becomes the end of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    const char* document; // served at the configuration's path; "" the usual one ("1")
    bool hidden;
};

// Found by googletest through the type's namespace; without it a failing parameter would be
// printed as raw bytes.
inline void PrintTo(const IsShowCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each case gets a fresh fixture and with it a simulator of its own, started on construction, so a
// route changed by one case cannot reach another.
class CenterConfigTest : public CenterMenuTest, public ::testing::WithParamInterface<IsShowCase> {
protected:
    void SetUp() override
    {
        CenterMenuTest::SetUp();
        // A fatal failure in SetUp() makes googletest skip the test body, so no test runs against
        // a simulator that did not start.
        ASSERT_TRUE(m_sim.Ok()) << "qiro-sim json did not start";
        ASSERT_EQ(fnd::Settings::set(fnd::kSettingConfigServer, m_sim.Base()), 0);
    }
    // The shared HTTP client's last use in this process: its idle
    // connections would hold the simulator's stop.
    void TearDown() override
    {
        CenterMenuTest::TearDown();
        // Runs while m_sim still exists, since a fixture's members are destroyed after TearDown().
        net::HttpClient::shared().shutdown();
    }

    // Fetches the configuration from the simulator and waits for it. False if the route cannot be
    // changed, the request outlasts the limit, or it ends without leaving a configuration.
    bool loadConfig(const std::string& document)
    {
        // An empty document leaves the route alone. Otherwise the change has to be in place before
        // the request below goes out, or the usual document could be the answer.
        if (!document.empty() &&
            !m_sim.Control("route", fnd::Json::object()
                                        .set("path", "/json/qita/yidongzhupeizhi/index.json")
                                        .set("document", document)))
            return false;
        AppDelegate::sharedInstance().getUrlConfig();
        std::string tag = AppDelegate::configAddress();
        // The request being gone says only that it ended, perhaps in failure, so the second check
        // asks whether a configuration came of it.
        return m_loop.runUntil([&] { return !Request::hasRequest(tag); }, 90) &&
               AppDelegate::sharedInstance().hasUrlConfig();
    }

    qirotest::CSimJsonChild m_sim{QIRO_SIM_BIN};
};

TEST_P(CenterConfigTest, OnlyZeroHidesTheAppRecommendationRow)
{
    const IsShowCase& c = GetParam();
    // Loaded before the menu is built, so the row's state is already decided when the menu first
    // shows.
    ASSERT_TRUE(loadConfig(c.document));
    auto frame = showMenu();
    CenterViewController* menu = menuOf(*frame);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->appRecomView()->isHidden(), c.hidden);
    // Stops short of AppRecom, the last row, and so covers the five that no value may hide.
    for (int i = 0; i < CenterViewController::AppRecom; i++)
        EXPECT_FALSE(menu->rowView((CenterViewController::Row)i)->isHidden()) << i;
    // Hidden in place: the rows above keep their places.
    EXPECT_EQ(menu->rowView(CenterViewController::Set)->frame().y(), 12 + 68 * 4);
    // Rows are 68 apart starting at 12: the fifth is at 284 and this one at 352, whether hidden or
    // not.
    EXPECT_EQ(menu->appRecomView()->frame().y(), 12 + 68 * 5);
}

// "yes" and "absent" are the telling cases: an unexpected value and a missing entry must both
// leave the row visible.
INSTANTIATE_TEST_SUITE_P(IsShow, CenterConfigTest,
                         ::testing::Values(IsShowCase{"zero", "/json/qita/yidongzhupeizhi/index-isshow-0.json", true},
                                           IsShowCase{"one", "", false},
                                           IsShowCase{"yes", "/json/qita/yidongzhupeizhi/index-isshow-yes.json", false},
                                           IsShowCase{"absent", "/json/qita/yidongzhupeizhi/index-isshow-absent.json",
                                                      false}),
                         [](const ::testing::TestParamInfo<IsShowCase>& info) { return std::string(info.param.name); });
