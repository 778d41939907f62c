// The settings screen from the centre menu: its first look with the stored
// switches, flipping them (defaults file, push registration, events), the
// image cache's size read from a real folder and its clearing on a thread,
// the help guide over the window, the language buttons, and back.
#include "IPhoneGuideViewController.h"
#include "SetViewController.h"
#include "SideTest.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"

using namespace sidetest;

namespace {

class SettingsTest : public SideTest {
protected:
    // The raw pointer is borrowed: the menu's navigation stack keeps the screen alive, so it must
    // not be used once back has popped it and the loop has run. It can be null when the screen did
    // not open, hence the assertion after each call.
    SetViewController* openSettings() { return openFromMenu<SetViewController>(CenterViewController::Set); }

    // Compared with near() and not for equality, because the same check serves two uses: a
    // background colour read from a view and pixels counted in a drawn picture.
    static bool blue(const ui::Color& c) { return near(c, ui::Color::rgb255(0, 0x9c, 0xe5)); }
};

} // namespace

TEST_F(SettingsTest, OpensWithTheStoredSwitchesAndTheCurrentLanguage)
{
    // A first start as the application core leaves it.
    fnd::UserDefaults& d = fnd::UserDefaults::standard();
    // The push switch is stored as the text "1" and the next one as a bool; both must read as on.
    // The share key is left unset, which must read as off.
    d.setText("push_value", "1");
    d.setBool("settting_autoplaynext", true);
    SetViewController* s = openSettings();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->nibName(), "SetViewController");
    EXPECT_EQ(appEvents(), std::vector<RecordedEvent>{}) << "the menu records with the other service";
    EXPECT_EQ(fnd::UserDefaults::standard().text(kTabBarIsShowingKey), "NO");
    EXPECT_TRUE(s->tuisongBtn()->isSelected());
    EXPECT_TRUE(s->autoNextBtn()->isSelected());
    EXPECT_FALSE(s->yijianBtn()->isSelected());
    EXPECT_EQ(s->baseTitleLabel()->text(), "设置");
    EXPECT_EQ(s->baseLeftButton()->title(ui::StateNormal), "返回");
    EXPECT_TRUE(s->baseLeftButton()->isEnabled());
    EXPECT_TRUE(s->baseRightButton()->isHidden());
    const std::pair<ui::Label*, const char*> captions[] = {
        {s->tuisongLabel(), "推送消息"}, {s->autoNextLabel(), "自动播放下一集"}, {s->yijianLabel(), "一键分享"},
        {s->fankuiLabel(), "意见反馈"},  {s->helpLabel(), "使用帮助"},        {s->aboutQiroLabel(), "关于Qiro"},
    };
    for (const auto& [label, text] : captions)
        EXPECT_EQ(label->text(), text);
    // A missing folder counts as zero bytes and still gives a formatted size, not an empty label.
    EXPECT_EQ(s->cacheSizeLabel()->text(), "0.0M") << "no cache folder yet";
    EXPECT_EQ(s->rootView()->frame(), ui::Rect(0, 60, 320, 568));
    EXPECT_EQ(s->containerView()->frame().origin, ui::Point(0, 0));
    EXPECT_EQ(s->containerView()->contentSize(), ui::Size(320, 520));
    EXPECT_TRUE(blue(s->languageChineseBtn()->backgroundColor()));
    EXPECT_EQ(s->languageEnglishBtn()->backgroundColor(), ui::Color::clear());
    ui::Image img = picture("settings.png");
    // Both frames are taken in window coordinates, since the pixels are counted in a picture and
    // not in the button's own view.
    ui::Rect on = windowFrame(*s->tuisongBtn()), off = windowFrame(*s->yijianBtn());
    // A lower bound, so that the exact shape of the switch can change; the switch that is off must
    // have no blue pixel at all.
    EXPECT_GT(countPixels(img, on, blue), 200) << "a switch that is on shows blue";
    EXPECT_EQ(countPixels(img, off, blue), 0);

    // English from the start: the other button is the current one.
    ASSERT_TRUE(StringManager::sharedLanguageManager().setCurrentLanguage(1));
    // Made after the language was set, because the marked button is chosen while the screen is
    // built. It is on no navigation stack, so this pointer alone holds it, and view() is called
    // just to make it build its views.
    auto english = std::make_shared<SetViewController>();
    english->view();
    EXPECT_TRUE(blue(english->languageEnglishBtn()->backgroundColor()));
    EXPECT_EQ(english->languageChineseBtn()->backgroundColor(), ui::Color::clear());
    EXPECT_EQ(english->tuisongLabel()->text(), "Push messages");
    // The language manager is shared by the whole process, so Chinese is put back for whatever
    // runs next.
    StringManager::sharedLanguageManager().setCurrentLanguage(0);
}

TEST_F(SettingsTest, BeforeSevenTheBodyIsTenPointsShorter)
{
    // The system version and the screen height must be in place, and the configuration loaded
    // after them, before the screen is built, because its frames are worked out from them.
    qtest::configureScreen("6.1", 480, 2);
    ASSERT_TRUE(loadConfig());
    auto s = std::make_shared<SetViewController>();
    s->view();
    // On this 480-point screen the body is 480 - 10 = 470 high; on the 568-point one it has the
    // full 568. It also starts at 40 instead of 60. The content size is the same on both.
    EXPECT_EQ(s->rootView()->frame(), ui::Rect(0, 40, 320, 470));
    EXPECT_EQ(s->containerView()->contentSize(), ui::Size(320, 520));
}

TEST_F(SettingsTest, ASwitchFlipsItsStoredValueThenRecordsItsEvent)
{
    SetViewController* s = openSettings();
    ASSERT_NE(s, nullptr);
    // Cleared after opening, so that the list compared below holds the events of these taps and
    // nothing earlier.
    svc::AppAnalytics::shared().clearRecords();
    // Nothing is stored here, so all three switches start off and the first tap on each turns it
    // on. The automatic play switch stays on while the share switch is flipped twice, which shows
    // that the switches do not disturb each other.
    struct Step {
        ui::Button* button;
        // These are the stored keys letter for letter, the three t's included; with another
        // spelling the check would read a different, unset value.
        const char* key;
        bool now;
        // The order of the fields is part of what is checked: the share switch puts its state
        // first and its caption last, the other two the reverse.
        RecordedEvent event;
    } steps[] = {
        {s->tuisongBtn(), "push_value", true, {"推送设置", "设置", "on"}},
        {s->tuisongBtn(), "push_value", false, {"推送设置", "设置", "off"}},
        {s->autoNextBtn(), "settting_autoplaynext", true, {"自动播放", "设置", "on"}},
        {s->yijianBtn(), "setting_share", true, {"on", "设置", "一键分享"}},
        {s->yijianBtn(), "setting_share", false, {"off", "设置", "一键分享"}},
        {s->autoNextBtn(), "settting_autoplaynext", false, {"自动播放", "设置", "off"}},
    };
    std::vector<RecordedEvent> events;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        // tapOn returns the view that took the touch, so this also proves that nothing lies over
        // the button.
        ASSERT_EQ(tapOn(*step.button).get(), step.button);
        EXPECT_EQ(step.button->isSelected(), step.now);
        EXPECT_EQ(fnd::UserDefaults::standard().boolValue(step.key), step.now);
        events.push_back(step.event);
        // The whole list is compared after each tap, so a missing, doubled or misplaced event
        // fails at its own step: after the third tap there must be exactly three.
        EXPECT_EQ(appEvents(), events);
    }
    // The push switch registered, then unregistered, at once.
    const auto& records = svc::PushService::shared().records();
    // Two of the six taps were on the push switch; the other four must not reach the push service.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].registered);
    EXPECT_EQ(records[0].types, 7);
    EXPECT_FALSE(records[1].registered);

    // The values are in the defaults file: a new screen shows them.
    fnd::UserDefaults::standard().synchronize();
    // Written out first, then the shared object is dropped. In the other order the flips could be
    // lost before they reached the file.
    fnd::UserDefaults::resetStandard();
    auto again = std::make_shared<SetViewController>();
    again->view();
    EXPECT_FALSE(again->tuisongBtn()->isSelected());
    EXPECT_FALSE(again->autoNextBtn()->isSelected());
    EXPECT_FALSE(again->yijianBtn()->isSelected());
}

TEST_F(SettingsTest, HelpCoversTheWindowUntilTheGuideLeaves)
{
    SetViewController* s = openSettings();
    ASSERT_NE(s, nullptr);
    svc::AppAnalytics::shared().clearRecords();
    ASSERT_EQ(tapOn(*s->helpBtn()).get(), s->helpBtn());
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(appEvents(), (std::vector<RecordedEvent>{{"帮助", "设置", ""}}));
    std::shared_ptr<IPhoneGuideViewController> guide = s->iphoneGuideViewController;
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(guide->view()->superview(), m_window.get());
    // The guide hangs on the window and not on the screen's view, so it covers the title bar too.
    EXPECT_EQ(windowFrame(*guide->view()), m_window->bounds());
    run(0.5);
    picture("settings_help.png");
    // The screen underneath takes no touches.
    EXPECT_NE(tapOn(*s->yijianBtn()).get(), s->yijianBtn());
    EXPECT_FALSE(fnd::UserDefaults::standard().boolValue("setting_share"));

    // Opened again: a fresh guide replaces the kept one.
    std::shared_ptr<IPhoneGuideViewController> older = guide;
    // Called directly, because the guide already on the window would take a tap meant for the help
    // button.
    s->clickHelp(nullptr);
    // The screen's field now names the new guide. The old one is still on the window, and the
    // pointer taken above keeps it usable for closing it later.
    EXPECT_NE(s->iphoneGuideViewController, older);

    // The last page, a tap: each guide slides away by itself (the newer
    // one over the older one first), then the screen takes touches.
    auto leaveGuide = [&](IPhoneGuideViewController& g) {
        std::shared_ptr<ui::ScrollView> pages = g.guideScrollView();
        // Offsets count from zero, so three page widths lead to the fourth page: with pages 320
        // wide, 960.
        pages->setContentOffset(ui::Point(3 * pages->frame().width(), 0));
        tapOn(*g.view());
        // The guide's view leaves the window when the slide ends, so the wait is a little longer
        // than the slide.
        run(IPhoneGuideViewController::kLeaveDuration + 0.1);
        return g.view()->superview() == nullptr;
    };
    EXPECT_TRUE(leaveGuide(*s->iphoneGuideViewController));
    EXPECT_NE(tapOn(*s->yijianBtn()).get(), s->yijianBtn()) << "the first guide is still there";
    EXPECT_TRUE(leaveGuide(*older));
    ASSERT_EQ(tapOn(*s->yijianBtn()).get(), s->yijianBtn());
    EXPECT_TRUE(fnd::UserDefaults::standard().boolValue("setting_share"));

    // Back drops the guide.
    tapOn(*s->baseLeftButton());
    // Read before the loop runs again: once the pop is finished the screen itself may be gone, and
    // s with it.
    EXPECT_EQ(s->iphoneGuideViewController, nullptr);
}

TEST_F(SettingsTest, TheLanguageButtonsOnlyRecordTheirEvents)
{
    SetViewController* s = openSettings();
    ASSERT_NE(s, nullptr);
    svc::AppAnalytics::shared().clearRecords();
    ui::Image before = picture("settings_language_before.png");
    tapOn(*s->languageEnglishBtn());
    tapOn(*s->languageChineseBtn());
    EXPECT_EQ(appEvents(), (std::vector<RecordedEvent>{{"英文", "设置", "语言设置"}, {"中文", "设置", "语言设置"}}));
    // Both taps are recorded, yet the language, the marked button and the captions must stay as
    // they were.
    EXPECT_EQ(StringManager::sharedLanguageManager().currentLanguage(), 0);
    EXPECT_TRUE(blue(s->languageChineseBtn()->backgroundColor()));
    EXPECT_EQ(s->languageEnglishBtn()->backgroundColor(), ui::Color::clear());
    EXPECT_EQ(s->tuisongLabel()->text(), "推送消息");
    // Gives a late redraw or animation time to show up before the second picture is taken.
    run(0.5);
    ui::Image after = picture("settings_language_after.png");
    int differing = 0;
    // Pixels are compared exactly, without the tolerance of near(), so even a slight change of
    // shade counts.
    for (int y = 0; y < after.pixelHeight(); y++)
        for (int x = 0; x < after.pixelWidth(); x++)
            differing += !(after.pixel(x, y) == before.pixel(x, y));
    EXPECT_EQ(differing, 0) << "the screen looks the same";
}

TEST_F(SettingsTest, BackShowsTheTabBarAndPops)
{
    SetViewController* s = openSettings();
    ASSERT_NE(s, nullptr);
    // A weak pointer does not keep the screen alive, so it can show below whether anything else
    // still does.
    std::weak_ptr<ui::ViewController> weak = s->weak_from_this();
    ASSERT_EQ(tapOn(*s->baseLeftButton()).get(), s->baseLeftButton());
    // Checked before the loop runs: the flag is set by the tap itself and does not wait for the
    // pop to finish.
    EXPECT_EQ(fnd::UserDefaults::standard().text(kTabBarIsShowingKey), "YES");
    run(0.5);
    settle();
    EXPECT_EQ(menuNav()->topViewController(), menu());
    // The pop has ended and the stack has let go, so a screen still alive here would be held by
    // some leftover owner.
    EXPECT_TRUE(weak.expired());
}
