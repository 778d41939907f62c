// A change of the interface language while the side screens are open: each
// screen that follows the language redraws its texts in the other one
// (pictures before and after), and the app recommendations keep theirs.
#include "AboutQiroViewController.h"
#include "AppRecommendViewController.h"
#include "SetViewController.h"
#include "SideTest.h"
#include "YijianViewController.h"
#include "ui/Label.h"

using namespace sidetest;

namespace {

// Pixels that differ between two pictures of one size.
int differingPixels(const ui::Image& a, const ui::Image& b)
{
    int n = 0;
    for (int y = 0; y < std::min(a.pixelHeight(), b.pixelHeight()); y++)
        for (int x = 0; x < std::min(a.pixelWidth(), b.pixelWidth()); x++)
            n += !(a.pixel(x, y) == b.pixel(x, y));
    return n;
}

} // namespace

TEST_F(SideTest, ALanguageChangeRedrawsTheOpenScreensInTheOtherLanguage)
{
    auto* settings = openFromMenu<SetViewController>(CenterViewController::Set);
    ASSERT_NE(settings, nullptr);
    tapOn(*settings->aboutQiroBtn());
    run(0.4);
    auto* about = dynamic_cast<AboutQiroViewController*>(menuNav()->topViewController());
    ASSERT_NE(about, nullptr);
    // The other screens stacked over them, as a long visit leaves them.
    auto feedback = std::dynamic_pointer_cast<YijianViewController>(ScreenFactory::make("YijianViewController"));
    menuNav()->pushViewController(feedback, false);
    auto apps = std::dynamic_pointer_cast<AppRecommendViewController>(ScreenFactory::make("AppRecommendViewController"));
    menuNav()->pushViewController(apps, false);
    run(0.5);
    settle();
    run(0.5);

    struct Screen {
        const char* name;
        IPhoneBaseViewController* screen;
        const char* titleBefore;
        const char* titleAfter;
    } screens[] = {
        {"settings", settings, "设置", "Settings"},
        {"about", about, "关于Qiro", "About Qiro"},
        {"feedback", feedback.get(), "意见反馈", "Feedback"},
        {"apps", apps.get(), "应用推荐", "应用推荐"},
    };
    std::vector<ui::Image> before;
    for (const Screen& s : screens) {
        EXPECT_EQ(s.screen->baseTitleLabel()->text(), s.titleBefore) << s.name;
        ui::Image img = ui::render(*s.screen->view());
        EXPECT_TRUE(img.writePng(artefact(std::string("language_") + s.name + "_zh.png")));
        before.push_back(img);
    }

    ASSERT_TRUE(StringManager::sharedLanguageManager().setLanguage(1));
    run(0.1);
    for (size_t i = 0; i < std::size(screens); i++) {
        const Screen& s = screens[i];
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.screen->baseTitleLabel()->text(), s.titleAfter);
        ui::Image img = ui::render(*s.screen->view());
        EXPECT_TRUE(img.writePng(artefact(std::string("language_") + s.name + "_en.png")));
        int changed = differingPixels(before[i], img);
        if (std::string(s.titleBefore) == s.titleAfter) {
            EXPECT_EQ(changed, 0) << "this screen keeps its texts";
        } else {
            EXPECT_GT(changed, 500) << "the texts are drawn anew";
        }
    }
    EXPECT_EQ(settings->tuisongLabel()->text(), "Push messages");
    EXPECT_EQ(settings->baseLeftButton()->title(ui::StateNormal), "Back");
    EXPECT_EQ(about->nowVersionHintLabel()->text(), "Installed:");
    EXPECT_EQ(about->updateBtn()->title(ui::StateNormal), "Update now");
    // The language buttons show what was current when the screen was built.
    EXPECT_TRUE(near(settings->languageChineseBtn()->backgroundColor(), ui::Color::rgb255(0, 0x9c, 0xe5)));
    picture("language_top_en.png");
}
