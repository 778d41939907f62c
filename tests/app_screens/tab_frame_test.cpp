// The tab frame: its custom bar, tab buttons, selection, hiding and
// showing, rotation rules, and a picture of it.
#include "ScreensTest.h"
#include "StringManager.h"
#include "ui/Bars.h"
#include "ui/ImageView.h"

namespace {

// Finds a tab button's icon or label by tag: 10 is the icon, 11 the label. Null if there is no
// such view or it is not a button. The tab buttons' own tags count up from 0 and stay clear of
// these two.
ui::Button* part(ui::Button& tab, int tag)
{
    return dynamic_cast<ui::Button*>(tab.viewWithTag(tag));
}

// The size in points a bundle PNG reports: its decoded pixels over the
// scale its name gives.
ui::Size decodedPoints(const std::string& file)
{
    // size() is in points, so a 124-pixel @2x file reports 62.
    ui::Image img = ui::Image::fromFile(fnd::Paths::bundle() + "/" + file);
    return img.size();
}

// Serves both the check of the selected title's colour and the pixel counts in the picture.
const ui::Color kSelectedBlue = ui::Color::rgb255(0x00, 0x9c, 0xe5);

} // namespace

// Rebuilds the frame for four devices and walks the view tree from the bar down to each button's
// parts. The checks use exact positions, so any change to the bar's geometry has to be made here
// too.
TEST_F(ScreensTest, TabFrameBuildsItsBarOnEveryDevice)
{
    struct Case {
        const char* version;
        double height, scale;
        // Expected from 7.0 on. "10.0" is in the table because comparing versions as text would
        // place it before "7.0".
        bool toolbar;
    } cases[] = {{"7.0", 568, 2, true}, {"6.1", 480, 2, false}, {"10.0", 568, 1, true}, {"5.0.1", 480, 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " H " + std::to_string((int)c.height) + " @" + std::to_string(c.scale));
        configureDevice(c.version, c.height, c.scale);
        auto frame = buildTabFrame();
        double W = 320, H = c.height;

        ui::View* bar = frame->view()->viewWithTag(kCustomTabBarTag);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar, frame->customBar());
        // Flush with the bottom edge: y is 520 on the 568-point screen and 432 on the 480-point
        // one.
        EXPECT_EQ(bar->frame(), ui::Rect(0, H - 48, W, 48));
        EXPECT_EQ(frame->view()->subviews().back().get(), bar) << "the bar is in front";
        EXPECT_TRUE(bar->backgroundColor().isClear());

        // The platform's bar is hidden; the content ends above the custom bar.
        for (const ui::ViewPtr& sub : frame->view()->subviews()) {
            // The platform's bar remains among the subviews, so it has to be told apart by type
            // before the content's frame is checked.
            if (dynamic_cast<ui::TabBar*>(sub.get())) {
                EXPECT_TRUE(sub->isHidden());
            } else if (sub.get() != bar) {
                EXPECT_EQ(sub->frame(), ui::Rect(0, 0, W, H - 48));
            }
        }

        const char* keys[] = {"bottombar_zhibo", "bottombar_lanmu", "bottombar_dianbo", "bottombar_center"};
        const char* titles[] = {"直播", "栏目", "点播", "我的"};
        // Must match the bundle's names exactly; the second contains full-width hyphens, which
        // look much like plain ones.
        const char* icons[] = {"bottom_tab_zhibo_n@2x.png", "xdh－fenlei－1@2x.png", "bottom_tab_dianbo_n@2x.png",
                               "bottom_tab_my_n@2x.png"};
        // The column icon starts at the very top because it is taller: 0 + 31 and 8 + 23 both end
        // at 31, where the label begins.
        const double iconTops[] = {8, 0, 8, 8};
        ASSERT_EQ(frame->buttons().size(), 4u);
        for (int i = 0; i < 4; i++) {
            ui::Button& b = *frame->buttons()[(size_t)i];
            EXPECT_EQ(b.frame(), ui::Rect(80 * i, 0, 80, 48)) << i;
            EXPECT_EQ(b.tag(), i);
            EXPECT_EQ(b.superview(), bar);
            ui::Button* icon = part(b, IPhoneMainViewController::kIconTag);
            ui::Button* label = part(b, IPhoneMainViewController::kLabelTag);
            ASSERT_TRUE(icon && label) << i;
            // Half the picture's decoded size, centred across the button.
            ui::Size s = decodedPoints(icons[i]);
            // The picture's size in points is halved again: 62 gives a 31-point icon, and (80 -
            // 31) / 2 = 24.5 centres it.
            EXPECT_EQ(icon->frame(), ui::Rect((80 - s.width / 2) / 2, iconTops[i], s.width / 2, s.height / 2)) << i;
            // Icon and label are buttons themselves; were they to take touches, taps would end
            // there and not reach the tab button.
            EXPECT_FALSE(icon->isUserInteractionEnabled());
            EXPECT_FALSE(icon->image(ui::StateNormal).isNull()) << i;
            EXPECT_FALSE(icon->image(ui::StateSelected).isNull()) << i;
            EXPECT_EQ(label->frame(), ui::Rect(0, 31, 80, 15));
            EXPECT_FALSE(label->isUserInteractionEnabled());
            EXPECT_EQ(label->titleLabel()->font(), ui::Font::system(14));
            EXPECT_EQ(label->title(ui::StateNormal), titles[i]);
            // The disabled state's title holds the string key, not a text meant for reading.
            EXPECT_EQ(label->title(ui::StateDisabled), keys[i]);
            EXPECT_EQ(label->titleColor(ui::StateNormal), ui::Color::whiteColor());
            EXPECT_EQ(label->titleColor(ui::StateSelected), kSelectedBlue);
            // The first tab is selected from the start, without a tap.
            EXPECT_EQ(icon->isSelected(), i == 0);
            EXPECT_EQ(label->isSelected(), i == 0);
        }
        // The column tab's icon is the full-width-hyphen @2x file: 124 pixels.
        EXPECT_EQ(part(*frame->buttons()[1], 10)->frame(), ui::Rect(24.5, 0, 31, 31));
        // Fixed numbers beside the computed ones above, so a wrong picture cannot pass by agreeing
        // with itself: (80 - 23) / 2 = 28.5.
        EXPECT_EQ(part(*frame->buttons()[0], 10)->frame(), ui::Rect(28.5, 8, 23, 23));

        EXPECT_EQ(frame->selectedIndex(), 0);
        EXPECT_EQ(frame->slideBg()->frame(), frame->buttons()[0]->frame());
        EXPECT_FALSE(frame->slideBg()->image().isNull());

        // bar children: [toolbar], background picture, highlight, buttons.
        const auto& kids = bar->subviews();
        // With a toolbar the other children move up by one, which makes seven children in place of
        // six.
        size_t first = c.toolbar ? 1 : 0;
        ASSERT_EQ(kids.size(), first + 2 + 4);
        auto* background = dynamic_cast<ui::ImageView*>(kids[first].get());
        ASSERT_NE(background, nullptr);
        EXPECT_EQ(background->frame(), ui::Rect(0, 0, W, 48));
        // Scale 3 gets the 320-pixel picture, just as scale 1 does.
        EXPECT_EQ(background->image().pixelWidth(), c.scale == 2 ? 640 : 320) << "the @2x picture only at scale 2";
        EXPECT_EQ(kids[first + 1].get(), frame->slideBg());
        if (c.toolbar) {
            auto* toolbar = dynamic_cast<ui::Toolbar*>(kids[0].get());
            ASSERT_NE(toolbar, nullptr);
            EXPECT_EQ(toolbar->frame(), ui::Rect(0, 0, W, 48));
            EXPECT_EQ(toolbar->barTintColor(), ui::Color::white(0, 0.8));
            EXPECT_TRUE(toolbar->isTranslucent());
            EXPECT_TRUE(toolbar->clipsToBounds());
            // The picture stays in the tree but is invisible, and the toolbar gives the bar its
            // look. The order of the remaining children is thus the same on both kinds of device.
            EXPECT_EQ(background->alpha(), 0);
        } else {
            EXPECT_EQ(background->alpha(), 1);
        }
        m_window->setRootViewController(nullptr);
    }
}

// The count follows the controllers from one to five and stops there; no controllers at all also
// gives five buttons.
TEST_F(ScreensTest, ButtonCountFollowsTheControllers)
{
    struct Case {
        size_t controllers, buttons;
    } cases[] = {{0, 5}, {1, 1}, {3, 3}, {4, 4}, {5, 5}, {6, 5}, {9, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.controllers);
        auto frame = buildTabFrame(c.controllers);
        ASSERT_EQ(frame->buttons().size(), c.buttons);
        // Reached with five controllers or more, and with none.
        if (c.buttons == 5) {
            // The fifth lies past the screen's edge with no icon and no text.
            ui::Button& fifth = *frame->buttons()[4];
            // 4 * 80 = 320, exactly the screen's width, so no part of it is visible.
            EXPECT_EQ(fifth.frame(), ui::Rect(320, 0, 80, 48));
            EXPECT_TRUE(part(fifth, 10)->image(ui::StateNormal).isNull());
            // Without a picture the icon has no size, so centring puts it at 80 / 2 = 40.
            EXPECT_EQ(part(fifth, 10)->frame(), ui::Rect(40, 8, 0, 0));
            EXPECT_EQ(part(fifth, 11)->title(ui::StateNormal), "");
        }
        m_window->setRootViewController(nullptr);
    }
}

// Records the tab controller's delegate calls.
class TabDelegate : public ui::TabBarControllerDelegate {
public:
    // Notes the address for comparison and takes no ownership.
    void didSelectViewController(ui::TabBarController&, ui::ViewController& vc) override { selected.push_back(&vc); }
    // In the order of the calls, with repeats kept, so that selecting the same tab twice can be
    // told from selecting it once.
    std::vector<ui::ViewController*> selected;
};

// Every step starts with a spinner on screen, so each tap has something to dismiss. Tab 3 comes
// twice in a row to cover a tap on the tab already selected.
TEST_F(ScreensTest, TappingATabSelectsItSlidesTheHighlightAndDismissesTheIndicator)
{
    auto frame = buildTabFrame();
    TabDelegate delegate;
    frame->delegate = &delegate;
    struct Step {
        int tab;
    } steps[] = {{2}, {3}, {3}, {1}, {0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.tab);
        LoadingView::showLoading("加载中");
        ASSERT_TRUE(LoadingView::isShowing());
        ui::Button& b = *frame->buttons()[(size_t)s.tab];
        // Taken after this step's own spinner, so a higher count later means that a new one was
        // shown.
        unsigned long indicatorShows = LoadingView::showCount();
        // The indicator lets the finger through to the bar. A tab opened
        // for the first time may show its own (the columns tab's first
        // request), never the one shown before.
        EXPECT_EQ(tapOn(b).get(), &b);
        // Passes if the indicator is gone, or if the one showing was put up since the tap.
        EXPECT_TRUE(!LoadingView::isShowing() || LoadingView::showCount() > indicatorShows);
        EXPECT_EQ(frame->selectedIndex(), s.tab);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(part(*frame->buttons()[(size_t)i], 10)->isSelected(), i == s.tab) << i;
            EXPECT_EQ(part(*frame->buttons()[(size_t)i], 11)->isSelected(), i == s.tab) << i;
        }
        // Keeps back() from being called on an empty vector.
        ASSERT_FALSE(delegate.selected.empty());
        EXPECT_EQ(delegate.selected.back(), frame->viewControllers()[(size_t)s.tab].get());
        // The highlight is at its end at once and slides over 0.2 s.
        EXPECT_EQ(frame->slideBg()->frame(), b.frame());
        auto slide = frame->slideBg()->lastAnimation("position");
        // There is no value if the property was not animated, so this has to be checked before the
        // duration is read.
        ASSERT_TRUE(slide.has_value());
        EXPECT_DOUBLE_EQ(slide->duration, 0.2);
        // The selected tab's screen fills the content.
        ui::ViewController* shown = frame->selectedViewController();
        EXPECT_TRUE(shown->isViewLoaded() && shown->view()->isInWindow());
        // A little longer than the slide, which must be over by then.
        run(0.25);
        EXPECT_FALSE(frame->slideBg()->isAnimating("position"));
    }
    EXPECT_EQ(delegate.selected.size(), 5u) << "the selected tab again runs the same steps";
    // The frame holds a bare pointer, and delegate, declared later, is destroyed first. Clearing
    // it avoids a dangling pointer during the frame's own destruction.
    frame->delegate = nullptr;
}

TEST_F(ScreensTest, SpareButtonsSelectNothing)
{
    // No controllers: five buttons, none with a tab behind it.
    auto frame = buildTabFrame(0);
    LoadingView::showLoading("加载中");
    for (size_t i = 0; i < 5; i++) {
        // Sends the action directly, because the fifth button lies beyond the screen's edge where
        // no finger can reach it.
        frame->buttons()[i]->sendActions(ui::TouchUpInside);
        // -1 means that no tab is selected, which is the state without controllers.
        EXPECT_EQ(frame->selectedIndex(), -1) << i;
        EXPECT_FALSE(part(*frame->buttons()[i], 10)->isSelected()) << i;
        EXPECT_FALSE(part(*frame->buttons()[i], 11)->isSelected()) << i;
    }
    EXPECT_TRUE(LoadingView::isShowing()) << "a tap that selects nothing changes nothing";
    // The highlight stays under the first button, where it was built.
    EXPECT_EQ(frame->slideBg()->frame(), frame->buttons()[0]->frame());
}

// Hides and shows the bar, making calls in the same direction twice running to show that a repeat
// ends in the same state.
TEST_F(ScreensTest, ShowTabBarHidesAndShowsTheBar)
{
    // Before the configuration there is no tab frame: nothing happens.
    IPhoneMainViewController::showTabBar(false);
    // Without a frame the call must not even write the flag, which other code could otherwise read
    // as a bar that was hidden.
    EXPECT_FALSE(hasDefault(kTabBarIsShowingKey));

    auto frame = buildTabFrame();
    const double W = 320, H = 568;
    EXPECT_FALSE(hasDefault(kTabBarIsShowingKey)) << "absent until the first call";
    ui::View* bar = frame->customBar();
    struct Step {
        bool show;
        const char* flag;
        // While the bar is hidden the content has the full height and the bar waits at 2 * H =
        // 1136; when it shows, the content gives up 48 points to it.
        ui::Rect content, bar;
        // Hiding takes 0.5 s and showing 0.2 s.
        double duration;
    } steps[] = {
        {false, "NO", {0, 0, W, H}, {0, 2 * H, W, 48}, 0.5},
        {false, "NO", {0, 0, W, H}, {0, 2 * H, W, 48}, 0.5},
        {true, "YES", {0, 0, W, H - 48}, {0, H - 48, W, 48}, 0.2},
        {true, "YES", {0, 0, W, H - 48}, {0, H - 48, W, 48}, 0.2},
        {false, "NO", {0, 0, W, H}, {0, 2 * H, W, 48}, 0.5},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.flag);
        // The virtual clock's time just before the call, compared below with the slide's start: it
        // must begin at once, with no delay. A repeated call has to start a new slide as well,
        // though the bar is already in place.
        double before = m_clock->monotonic();
        IPhoneMainViewController::showTabBar(s.show);
        EXPECT_EQ(text(kTabBarIsShowingKey), s.flag);
        for (const ui::ViewPtr& sub : frame->view()->subviews()) {
            if (dynamic_cast<ui::TabBar*>(sub.get())) {
                EXPECT_TRUE(sub->isHidden()) << "the platform's bar never shows";
            } else if (sub.get() != bar) {
                EXPECT_EQ(sub->frame(), s.content);
            }
        }
        // The content changed at once, then the bar slides.
        EXPECT_FALSE(frame->view()->subviews().front()->isAnimating("bounds"));
        // frame() reads the end position straight away, while the slide is still to run.
        EXPECT_EQ(bar->frame(), s.bar);
        auto slide = bar->lastAnimation("position");
        ASSERT_TRUE(slide.has_value());
        EXPECT_DOUBLE_EQ(slide->duration, s.duration);
        EXPECT_DOUBLE_EQ(slide->start, before);
        run(s.duration + 0.01);
        EXPECT_FALSE(bar->isAnimating("position"));
        EXPECT_EQ(bar->frame(), s.bar);
    }
    // The selected screen follows the content's size.
    ui::View* content = frame->selectedViewController()->view().get();
    // The last step hid the bar, so the screen has the whole 320 x 568.
    EXPECT_EQ(content->frame().size, ui::Size(W, H));
}

// Portrait is allowed only while nothing is playing; during playback the old-style question is
// answered with no, even for portrait.
TEST_F(ScreensTest, TabFrameRotationAndStatusBarRules)
{
    auto frame = buildTabFrame();
    struct Case {
        bool playing;
        ui::InterfaceOrientation o;
        bool allowed;
    } cases[] = {
        {false, ui::OrientationPortrait, true},          {false, ui::OrientationLandscapeLeft, false},
        {false, ui::OrientationLandscapeRight, false},   {false, ui::OrientationPortraitUpsideDown, false},
        {true, ui::OrientationPortrait, false},          {true, ui::OrientationLandscapeLeft, false},
    };
    for (const Case& c : cases) {
        AppDelegate::sharedInstance().setIsPlaying(c.playing);
        EXPECT_EQ(frame->shouldAutorotateToInterfaceOrientation(c.o), c.allowed) << c.playing << " " << c.o;
    }
    // The flag lives in the shared app delegate, so it is put back for whatever runs next.
    AppDelegate::sharedInstance().setIsPlaying(false);
    // The mask is wider than what the frame does by itself: it names three orientations, while
    // shouldAutorotate() refuses to turn.
    EXPECT_EQ(frame->supportedInterfaceOrientations(), (unsigned)ui::MaskAllButUpsideDown);
    EXPECT_FALSE(frame->shouldAutorotate());
    EXPECT_EQ(frame->preferredStatusBarStyle(), ui::StatusBarStyle::LightContent);
}

// Tries both ways of losing the view, clearing it directly and a memory warning. The same view and
// bar must survive, so pointers taken earlier, such as customBar(), stay valid.
TEST_F(ScreensTest, TabFrameIsNeverUnloaded)
{
    auto frame = buildTabFrame();
    ui::View* view = frame->view().get();
    frame->setView(nullptr);
    EXPECT_EQ(frame->view().get(), view);
    ui::Application::shared().simulateMemoryWarning();
    EXPECT_TRUE(frame->isViewLoaded());
    EXPECT_EQ(frame->view().get(), view);
    EXPECT_EQ(view->viewWithTag(kCustomTabBarTag), frame->customBar());
}

TEST_F(ScreensTest, LanguageChangeRetitlesTheTabs)
{
    auto frame = buildTabFrame();
    // The frame is already built, so the existing labels have to take the new texts.
    ASSERT_TRUE(StringManager::sharedLanguageManager().setLanguage(1));
    const char* english[] = {"Live", "Columns", "On demand", "Mine"};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(part(*frame->buttons()[(size_t)i], 11)->title(ui::StateNormal), english[i]);
    // Back to the Chinese texts, since the manager is shared with the other tests.
    ASSERT_TRUE(StringManager::sharedLanguageManager().setLanguage(0));
    EXPECT_EQ(part(*frame->buttons()[3], 11)->title(ui::StateNormal), "我的");
}

TEST_F(ScreensTest, TabFramePicture)
{
    auto frame = buildTabFrame();
    // Tab 0 is selected already; the tap runs the selection steps again, and the wait after it
    // lets the highlight's slide finish.
    tapOn(*frame->buttons()[0]);
    run(0.3);
    ui::Image img = picture("tab_frame.png");
    ASSERT_FALSE(img.isNull());
    const double H = 568;
    // The bar: the translucent dark toolbar where nothing else is drawn,
    // darker than the page (#101018) that shows through it.
    int dark = countPixels(img, ui::Rect(170, H - 46, 20, 4), [](const ui::Color& c) {
        // Black at 0.8 leaves a fifth of the page's colour: 16/255 becomes about 0.013, under the
        // limit of 0.03, while the bare page at 0.063 is over it.
        return c.r < 0.03 && c.g < 0.03 && c.b < 0.03 && c.a > 0.9;
    });
    // Every pixel must match: 20 x 4 points at two pixels a point each way are 320. The patch lies
    // in the third tab, above its icon, with no highlight behind it.
    EXPECT_EQ(dark, 20 * 4 * 4);
    // The selected label is blue, the others white.
    auto blue = [](const ui::Color& c) { return near(c, kSelectedBlue, 0.15); };
    auto white = [](const ui::Color& c) { return c.r > 0.85 && c.g > 0.85 && c.b > 0.85 && c.a > 0.5; };
    EXPECT_GT(countPixels(img, ui::Rect(0, H - 17, 80, 15), blue), 20);
    // The absence is checked along with the presence, so a label drawn in a mixture of both
    // colours fails.
    EXPECT_EQ(countPixels(img, ui::Rect(0, H - 17, 80, 15), white), 0);
    EXPECT_GT(countPixels(img, ui::Rect(160, H - 17, 80, 15), white), 20);
    EXPECT_EQ(countPixels(img, ui::Rect(160, H - 17, 80, 15), blue), 0);
    // Icons: the selected one drawn in blue, the on-demand one in grey.
    ui::Rect icon0 = part(*frame->buttons()[0], 10)->frame().offsetBy(0, H - 48);
    // The icon's frame is relative to its button, so it is moved by the third tab's left edge, 2 *
    // 80 = 160, and by the bar's top, H - 48 = 520.
    ui::Rect icon2 = part(*frame->buttons()[2], 10)->frame().offsetBy(160, H - 48);
    EXPECT_GT(countPixels(img, icon0, blue), 30);
    EXPECT_GT(countPixels(img, icon2, [](const ui::Color& c) { return near(c, ui::Color::rgb255(0x9a, 0x9a, 0x9a)); }),
              30);
    // The highlight lies under the selected tab only.
    auto highlight = [](const ui::Color& c) { return near(c, ui::Color::rgb255(0x2b, 0x2b, 0x2b), 0.03); };
    // Two points in from the tab's corner, left of the icon, which starts at 28.5.
    EXPECT_GT(countPixels(img, ui::Rect(2, H - 46, 10, 4), highlight), 0);
    // The same spot in the fourth tab: 240 + 2.
    EXPECT_EQ(countPixels(img, ui::Rect(242, H - 46, 10, 4), highlight), 0);
}
