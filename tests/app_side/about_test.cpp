// The about screen opened from the settings: the installed and latest
// versions, the update button by the release number, addresses that are
// not web addresses, odd and failed replies with their retries, the layout
// by screen and system, and back.
#include <filesystem>
#include <regex>

#include "AboutQiroViewController.h"
#include "SetViewController.h"
#include "SideTest.h"
#include "foundation/Bundle.h"
#include "ui/ActivityIndicator.h"
#include "ui/Label.h"
#include "ui/TextView.h"

using namespace sidetest;

namespace {

// Adds to the side-screen fixture a bundle with a chosen version, the way to the about screen by
// taps, and a wait for its version check. A test calls useInfo before it opens the screen, because
// the installed version and release number come from that file.
class AboutTest : public SideTest {
protected:
    // The application bundle with an Info.json of its own (the images and
    // string tables are the real ones).
    void useInfo(const std::string& info)
    {
        namespace fs = std::filesystem;
        // The copy lives under the test's temporary root, so the real bundle directory is left as
        // it is.
        fs::path dir = fs::path(m_root.path()) / "TestBundle";
        fs::create_directories(dir);
        // Links every entry except Info.json. Were that one linked too, the write below could go
        // through the link into the real bundle's file. Entries already present are skipped,
        // because creating a link over an existing name would throw.
        for (const auto& entry : fs::directory_iterator(QIRO_BUNDLE_DIR))
            if (entry.path().filename() != "Info.json" && !fs::exists(dir / entry.path().filename()))
                fs::create_symlink(entry.path(), dir / entry.path().filename());
        m_root.write("TestBundle/Info.json", info);
        fnd::Paths::setBundle(dir.string());
        // Reloads the shared bundle object after the path has changed, so that it takes up the new
        // Info.json and not values read earlier from the real one.
        fnd::Bundle::main().reload();
    }

    // Settings, then its about entry, as a person taps them.
    AboutQiroViewController* openAbout()
    {
        // Loads the configuration and builds the tab frame first if the test has not done so.
        auto* settings = openFromMenu<SetViewController>(CenterViewController::Set);
        EXPECT_NE(settings, nullptr);
        if (!settings)
            return nullptr;
        tapOn(*settings->aboutQiroBtn());
        run(0.4);
        // Null when another screen is on top. The pointer does not own the screen: the navigation
        // controller does, so it is good only until the screen is popped.
        return dynamic_cast<AboutQiroViewController*>(menuNav()->topViewController());
    }

    // Waits until the check has its answer (or has given up).
    bool checked(AboutQiroViewController& about)
    {
        // Looks for the request by the tag the screen gave it, so the check must already have been
        // started: a tag without a request counts as finished. That says nothing of whether the
        // check succeeded, which is why the tests of failing replies also wait for a number of
        // logged requests.
        return runUntil([&] { return !Request::hasRequest(about.checkUpdateTimeStamp); }) &&
               !Request::hasRequest(about.checkUpdateTimeStamp);
    }
};

} // namespace

TEST_F(AboutTest, ANewerReleaseOffersTheUpdateAndOpensItsAddress)
{
    useInfo(R"({"CFBundleVersion": "4.1.0", "versionCode": "41"})");
    ASSERT_TRUE(serveBody(kVersionPath, fnd::Json::object()
                                            .set("data", fnd::Json::object()
                                                             .set("versionsNum", "42")
                                                             .set("versionsName", "5.2")
                                                             .set("versionsUrl", m_sim.Url("/download/q.html")))
                                            .dump()));
    // The first reply is held back: the check shows while it runs.
    ASSERT_TRUE(m_sim.Fault(kVersionPath, "delay", 500, 1500, 1));
    // The reply and its delay are set up before this, because opening the screen is what starts
    // the check.
    AboutQiroViewController* about = openAbout();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(appEvents().back(), (RecordedEvent{"关于qiro", "设置", ""}));
    EXPECT_EQ(fnd::UserDefaults::standard().text(kTabBarIsShowingKey), "NO");
    EXPECT_TRUE(about->baseRightButton()->isHidden());
    EXPECT_EQ(about->baseTitleLabel()->text(), "关于Qiro");
    EXPECT_EQ(about->nowVersionLabel()->text(), "4.1.0");
    // The installed version must also be on the label that is found by its tag, not just on the
    // one the accessor returns.
    auto* tagged = dynamic_cast<ui::Label*>(about->view()->viewWithTag(AboutQiroViewController::kVersionTag));
    ASSERT_NE(tagged, nullptr);
    EXPECT_EQ(tagged->text(), "4.1.0");
    EXPECT_TRUE(about->checkLoadingView()->isAnimating());
    EXPECT_EQ(about->updateBtn()->alpha(), 0);
    // The tag is a time in two forms: 13 digits, a point and 6 digits, then after # a date and
    // time with a zero offset. The same string later serves to find the request.
    EXPECT_TRUE(std::regex_match(about->checkUpdateTimeStamp,
                                 std::regex(R"(\d{13}\.\d{6}#\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000)")))
        << about->checkUpdateTimeStamp;
    // An invisible button takes no tap.
    EXPECT_NE(tapOn(*about->updateBtn()).get(), about->updateBtn());

    ASSERT_TRUE(checked(*about));
    std::vector<fnd::Json> asked = logged(kVersionPath);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["query"].asText(), "os=iphone&applyName=1");
    // The label joins the release name and number with a point: "5.2" and "42" give 5.2.42.
    EXPECT_EQ(about->lastedVersionLabel()->text(), "5.2.42");
    EXPECT_EQ(about->downloadUrl, m_sim.Url("/download/q.html"));
    EXPECT_FALSE(about->checkLoadingView()->isAnimating());
    EXPECT_TRUE(about->checkLoadingView()->isHidden());
    EXPECT_EQ(about->updateBtn()->alpha(), 1);
    // The button's alpha already reads 1 when the fade starts, so the fade's time has to pass
    // before the drawn picture shows the full colour.
    run(AboutQiroViewController::kFadeDuration);
    ui::Image img = picture("about_update.png");
    ui::Rect button = windowFrame(*about->updateBtn());
    // The picture is drawn at scale 2, four pixels to a square point. More pixels than the area in
    // points therefore means that over a quarter of the button has the blue; the rest is left to
    // the title and the edges.
    EXPECT_GT(countPixels(img, button, [](const ui::Color& c) { return near(c, ui::Color::rgb255(0, 0x9c, 0xe5)); }),
              (int)(button.width() * button.height()));

    EXPECT_EQ(tapOn(*about->updateBtn()).get(), about->updateBtn());
    EXPECT_EQ(ui::Application::shared().openedURLs(), std::vector<std::string>{m_sim.Url("/download/q.html")});
}

TEST_F(AboutTest, TheReplyDecidesTheLatestVersionAndTheButton)
{
    struct Case {
        const char* what;
        // The number may come as text or as a JSON number. Text that is no number, another kind of
        // value or a missing member counts as 0, so the label ends in .0 and nothing is offered. A
        // name that is no text counts as empty: 5.2 without quotes leaves ".42".
        std::string data; // the reply's "data" member as JSON ("": no member)
        const char* label;
        bool offered;
        // The address is kept only when the update is offered: release 41 against the installed 41
        // leaves it empty, although the reply has one.
        const char* address; // downloadUrl afterwards
        // Apart from offered: a script or file address is stored and the button is shown, yet the
        // tap opens nothing, as only http and https addresses go on to the system.
        bool opens;          // the button's tap opens it
    } cases[] = {
        {"a newer text number", R"({"versionsNum":"42","versionsName":"5.2","versionsUrl":"http://d.invalid/q"})",
         "5.2.42", true, "http://d.invalid/q", true},
        {"a newer number", R"({"versionsNum":42,"versionsName":"5.2","versionsUrl":"https://d.invalid/q"})", "5.2.42",
         true, "https://d.invalid/q", true},
        {"the same release", R"({"versionsNum":41,"versionsName":"4.1","versionsUrl":"http://d.invalid/q"})", "4.1.41",
         false, "", false},
        {"an older release", R"({"versionsNum":"7","versionsName":"5.2","versionsUrl":"http://d.invalid/q"})", "5.2.7",
         false, "", false},
        {"a number that is no number", R"({"versionsNum":"abc","versionsName":"5.2","versionsUrl":"http://d.invalid/q"})",
         "5.2.0", false, "", false},
        {"a number of another kind", R"({"versionsNum":true,"versionsName":"5.2","versionsUrl":"http://d.invalid/q"})",
         "5.2.0", false, "", false},
        {"no number", R"({"versionsName":"5.2","versionsUrl":"http://d.invalid/q"})", "5.2.0", false, "", false},
        {"no data", "", ".0", false, "", false},
        {"data that is a list", R"([1,2])", ".0", false, "", false},
        {"a script address", R"x({"versionsNum":"42","versionsName":"5.2","versionsUrl":"javascript:alert(1)"})x",
         "5.2.42", true, "javascript:alert(1)", false},
        {"a file address", R"({"versionsNum":"42","versionsName":"5.2","versionsUrl":"file:///x"})", "5.2.42", true,
         "file:///x", false},
        {"an address that is no text", R"({"versionsNum":"42","versionsName":"5.2","versionsUrl":42})", "5.2.42", true,
         "", false},
        {"a name that is no text", R"({"versionsNum":"42","versionsName":5.2,"versionsUrl":"http://d.invalid/q"})",
         ".42", true, "http://d.invalid/q", true},
    };
    useInfo(R"({"CFBundleVersion": "4.1.0", "versionCode": "41"})");
    ASSERT_TRUE(loadConfig());
    buildTabFrame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string body = c.data.empty() ? "{}" : "{\"data\":" + c.data + "}";
        ASSERT_TRUE(serveBody(kVersionPath, body));
        // Clears the list of opened addresses, so the count below belongs to this case alone.
        ui::Application::shared().reset();
        auto about = std::dynamic_pointer_cast<AboutQiroViewController>(ScreenFactory::make("AboutQiroViewController"));
        ASSERT_NE(about, nullptr);
        menuNav()->pushViewController(about, false);
        ASSERT_TRUE(checked(*about));
        // Leaves time for the button's fade before the screen is examined.
        run(0.5);
        EXPECT_EQ(about->lastedVersionLabel()->text(), c.label);
        EXPECT_EQ(about->updateBtn()->alpha(), c.offered ? 1 : 0);
        EXPECT_EQ(about->downloadUrl, c.address);
        EXPECT_TRUE(about->checkLoadingView()->isHidden());
        // Calls the handler directly, because a tap cannot reach the button while it is invisible.
        // This shows that the handler itself opens nothing when the address is empty or of another
        // kind.
        about->updateBtnClicked(about->updateBtn());
        EXPECT_EQ(ui::Application::shared().openedURLs().size(), c.opens ? 1u : 0u);
        menuNav()->popViewController(false);
        run(0.1);
    }
}

// Without a versionCode there is no installed number that could hold a release back. Release 1,
// which would be far older than 41 in the cases above, is offered, and its label is "0" and "1"
// joined to 0.1.
TEST_F(AboutTest, ABuildWithoutAVersionCodeTakesAnyRelease)
{
    useInfo(R"({"CFBundleVersion": "4.1.0"})");
    ASSERT_TRUE(serveBody(kVersionPath, R"({"data":{"versionsNum":1,"versionsName":"0","versionsUrl":"http://d.invalid/q"}})"));
    AboutQiroViewController* about = openAbout();
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(checked(*about));
    EXPECT_EQ(about->lastedVersionLabel()->text(), "0.1");
    EXPECT_EQ(about->updateBtn()->alpha(), 1);
    EXPECT_EQ(about->downloadUrl, "http://d.invalid/q");
}

TEST_F(AboutTest, AFailedCheckIsSentTwiceMoreAtMost)
{
    struct Case {
        const char* what;
        const char* fault; // the fault of the failing replies
        int failures;      // -1: every reply
        // The first request and its repeats together: two failures and a good reply make three,
        // and so do three failures, after which the screen gives up.
        size_t requests;
        bool answered;
    } cases[] = {
        {"two failures, then the reply", "status", 2, 3, true},
        {"HTML twice, then the reply", "nonjson", 2, 3, true},
        {"three failures", "status", -1, 3, false},
        {"empty replies", "empty", -1, 3, false},
    };
    ASSERT_TRUE(loadConfig());
    buildTabFrame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log runs on from case to case, so it is emptied for the counts below to start at
        // zero.
        clearLog();
        ASSERT_TRUE(m_sim.Fault(kVersionPath, c.fault, 500, 0, c.failures));
        auto about = std::dynamic_pointer_cast<AboutQiroViewController>(ScreenFactory::make("AboutQiroViewController"));
        menuNav()->pushViewController(about, false);
        // Both conditions are needed. The count alone is reached while the last reply is still on
        // its way, and a missing request alone could be the gap between a failure and its repeat.
        ASSERT_TRUE(runUntil([&] { return logged(kVersionPath).size() == c.requests && !Request::hasRequest(about->checkUpdateTimeStamp); }));
        // Nothing more is asked, however long it stays open.
        run(60);
        settle();
        EXPECT_EQ(logged(kVersionPath).size(), c.requests);
        // Counts the failures and not the requests: 2 when the third request is answered, 3 when
        // that one fails as well.
        EXPECT_EQ(about->retryCnt, c.answered ? 2 : 3);
        EXPECT_EQ(about->checkLoadingView()->isAnimating(), !c.answered) << "given up: the spinner keeps turning";
        // The simulator's own reply, as this test sets no body: name 5.1 and number 511. A check
        // that was given up leaves the label empty and not ".0", which is what a reply without
        // data would give.
        EXPECT_EQ(about->lastedVersionLabel()->text(), c.answered ? "5.1.511" : "");
        EXPECT_EQ(about->updateBtn()->alpha(), 0);
        menuNav()->popViewController(false);
        // A fault for every reply has no end of its own, so it is taken off before the next case.
        ASSERT_TRUE(m_sim.Fault(kVersionPath, "none"));
    }
}

TEST_F(AboutTest, ARepliedListIsNoReplyAndTheApplicationNumberIsASetting)
{
    ASSERT_EQ(fnd::Settings::set("version_app_number", "77"), 0);
    // The object inside the list has a high number, so the button would appear if the screen
    // looked into the list. Instead the reply counts as a failure and is asked for again until
    // three requests have gone out.
    ASSERT_TRUE(serveBody(kVersionPath, R"([{"data":{"versionsNum":999}}])"));
    AboutQiroViewController* about = openAbout();
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(runUntil([&] { return logged(kVersionPath).size() == 3 && !Request::hasRequest(about->checkUpdateTimeStamp); }));
    for (const fnd::Json& e : logged(kVersionPath))
        EXPECT_EQ(e["query"].asText(), "os=iphone&applyName=77");
    EXPECT_EQ(about->updateBtn()->alpha(), 0);
    EXPECT_TRUE(about->checkLoadingView()->isAnimating());
}

TEST_F(AboutTest, TheLayoutFollowsTheScreenAndTheSystem)
{
    struct Case {
        const char* version;
        double height;
        // The expected sums start from the screen's height. The foot on a short screen is at 480 -
        // 16 + 4 = 468 from 7.0 and at 480 - 16 - 15 = 449 before it. The root keeps the full
        // height from 7.0, although it starts at 60, while before 7.0 it is cut to 422 or 510.
        ui::Rect root, copyRight, head, foot, tagged;
    } cases[] = {
        // A tall screen from 7.0: the bar is 60 high.
        {"7.0", 568, {0, 60, 320, 568}, {43, 450, 235, 21}, {40, 60, 240, 150}, {40, 568 - 16 - 20, 240, 16},
         {220, 60 + 112, 60, 16}},
        // A short screen from 7.0.
        {"7.0", 480, {0, 60, 320, 480}, {43, 365, 235, 21}, {40, 52, 240, 150}, {40, 480 - 16 + 4, 240, 16},
         {220, 60 + 105, 60, 16}},
        // Before 7.0 the bar is 40 high and the body 58 shorter.
        {"6.1", 480, {0, 40, 320, 480 - 58}, {43, 365, 235, 21}, {40, 32, 240, 150}, {40, 480 - 16 - 15, 240, 16},
         {220, 40 + 105, 60, 16}},
        {"6.1", 568, {0, 40, 320, 568 - 58}, {43, 450, 235, 21}, {40, 40, 240, 150}, {40, 568 - 16 - 20, 240, 16},
         {220, 40 + 112, 60, 16}},
    };
    ASSERT_TRUE(loadConfig());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + std::to_string((int)c.height));
        // The version and height have to be in place before the screen is made, since its frames
        // are worked out from them.
        qtest::configureScreen(c.version, c.height, 2);
        auto about = std::make_shared<AboutQiroViewController>();
        // Asking for the view builds it; the screen needs no navigation controller for its frames.
        ui::View& root = *about->view();
        EXPECT_EQ(about->rootView()->frame(), c.root);
        EXPECT_EQ(about->qiroCopyRightHintLabel()->frame(), c.copyRight);
        EXPECT_EQ(root.viewWithTag(AboutQiroViewController::kHeadTag)->frame(), c.head);
        EXPECT_EQ(root.viewWithTag(AboutQiroViewController::kFootTag)->frame(), c.foot);
        EXPECT_EQ(root.viewWithTag(AboutQiroViewController::kVersionTag)->frame(), c.tagged);
        // Lets whatever the new screen started come to its end before this pass drops the screen
        // and the next one changes the device.
        settle();
    }
}

TEST_F(AboutTest, BackCancelsTheCheckAndLeavesTheTabBarHidden)
{
    ASSERT_TRUE(m_sim.Fault(kVersionPath, "delay", 500, 3000));
    AboutQiroViewController* about = openAbout();
    ASSERT_NE(about, nullptr);
    // Copied, because the screen and its own string are gone by the end of the test.
    std::string tag = about->checkUpdateTimeStamp;
    // Waits until the simulator has seen the request, so that back meets a transfer under way and
    // not one still waiting to be sent.
    ASSERT_TRUE(runUntil([&] { return logged(kVersionPath).size() == 1; }));
    // A weak reference does not keep the screen alive, so it can tell afterwards whether anything
    // else does. The plain pointer must not be used once the screen has been popped.
    std::weak_ptr<ui::ViewController> weak = about->weak_from_this();
    ASSERT_TRUE(tapOn(*about->baseLeftButton()));
    // Checked before the loop runs again: the cancel happens within the tap itself and does not
    // wait for the screen to slide away.
    EXPECT_FALSE(Request::hasRequest(tag));
    EXPECT_EQ(fnd::UserDefaults::standard().text(kTabBarIsShowingKey), "NO") << "back to the settings, still without it";
    run(0.5);
    settle();
    EXPECT_STREQ(menuNav()->topViewController()->className(), "SetViewController");
    EXPECT_TRUE(weak.expired()) << "nothing holds the screen once it has gone";
    // A cancelled check is not a failed one: no repeat is sent, even after all outside work has
    // come to rest.
    EXPECT_EQ(logged(kVersionPath).size(), 1u);
}
