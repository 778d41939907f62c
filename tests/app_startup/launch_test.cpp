// The launch from the process start to the tab frame: its steps in order,
// the splash, the first screen (guide or launch ad), push registration,
// the configuration and the five start-up documents with their retries,
// the update alert and the launch image, the cellular prompt, and the alert
// handler's endings.
#include <algorithm>
#include <regex>

#include "ADListModel.h"
#include "CacheManager.h"
#include "RestrictModel.h"
#include "StartupTest.h"
#include "StringManager.h"
#include "services/Analytics.h"
#include "services/VideoAnalytics.h"
#include "services/WeChatApi.h"
#include "ui/NavigationController.h"

namespace {

// The class names of the tab frame's four tab roots.
std::vector<std::string> tabRoots()
{
    std::vector<std::string> out;
    // The cast gives null when the window's root is some other controller, as before the frame is
    // built. The list is then empty, and a comparison fails instead of crashing.
    auto* frame = dynamic_cast<IPhoneMainViewController*>(AppDelegate::sharedInstance().window()->rootViewController());
    if (!frame)
        return out;
    for (const auto& tab : frame->viewControllers()) {
        auto* nav = dynamic_cast<ui::NavigationController*>(tab.get());
        // A tab that is no navigation controller, or has an empty stack, still adds "?", so each
        // name keeps the position of its tab.
        out.push_back(nav && nav->topViewController() ? nav->topViewController()->className() : "?");
    }
    return out;
}

bool inWindow(const std::shared_ptr<ui::ViewController>& screen)
{
    // The tests run left to right, so a null screen or a view not yet loaded gives false before
    // view() is called. A loaded view counts only while it hangs in a window.
    return screen && screen->isViewLoaded() && screen->view()->window();
}

} // namespace

TEST_F(StartupTest, FirstLaunchGoesThroughItsStepsInOrder)
{
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    // The main loop is not run between this call and the first runUntil, so the checks up to there
    // see only what the launch does synchronously.
    applicationMain();

    // What the launch does before it returns.
    ui::Application& application = ui::Application::shared();
    EXPECT_EQ(application.statusBarStyle(), ui::StatusBarStyle::LightContent);
    EXPECT_TRUE(application.isIdleTimerDisabled());
    EXPECT_EQ(application.statusBarOrientation(), ui::OrientationPortrait);
    EXPECT_FALSE(application.isStatusBarHidden());
    EXPECT_EQ(application.applicationIconBadgeNumber(), 0);
    svc::EventTracker& events = svc::AppAnalytics::shared();
    EXPECT_TRUE(events.isStarted());
    EXPECT_EQ(events.appKey(), fnd::Settings::get("analytics_app_key"));
    EXPECT_EQ(events.channel(), "App Store");
    const svc::AppTrackerOptions& tracker = svc::VideoAnalytics::appTrackerOptions();
    EXPECT_TRUE(tracker.monitorViews);
    EXPECT_TRUE(tracker.crashReports);
    EXPECT_EQ(tracker.policy, svc::ReportPolicy::Batch);
    EXPECT_EQ(tracker.appVersion, "Qiro_iPhone_V5.1.1");
    EXPECT_EQ(svc::WeChatApi::appId(), fnd::Settings::get("wechat_app_id"));
    EXPECT_EQ(defaults.text(kPlaySampleKey), "-1");
    EXPECT_TRUE(defaults.boolValue(kAutoPlayNextKey)) << "first run";
    EXPECT_EQ(StringManager::sharedLanguageManager().getCurrentLanguage(), 0);
    std::shared_ptr<ui::Window> window = app().window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isKeyWindow());
    // A search by tag is clear here because the tab frame does not exist yet. Once it does, a
    // second view has the same tag, so the later check goes through the window's direct subviews
    // only.
    ui::View* splash = window->viewWithTag(kSplashTag);
    ASSERT_TRUE(splash);
    EXPECT_EQ(splash->frame(), ui::Rect(0, 0, 320, 568));
    // No reply has been handled yet. The configuration is taken in during the runUntil below.
    EXPECT_FALSE(app().hasUrlConfig());

    ASSERT_TRUE(runUntil([] { return app().isTabFrameBuilt(); }));
    // (The live tab's bottom bar has the same tag.)
    EXPECT_TRUE(std::none_of(window->subviews().begin(), window->subviews().end(),
                             [](const ui::ViewPtr& v) { return v->tag() == kSplashTag; }))
        << "the splash goes with the configuration";
    // The order counts: it is the order of the tabs from first to last.
    EXPECT_EQ(tabRoots(), (std::vector<std::string>{"ZhiboViewController", "LanmuViewController",
                                                    "DianboListViewController", "CenterViewController"}));
    // First run: push is on and registered, the guide shows, no launch ad.
    EXPECT_TRUE(svc::PushService::shared().isRegistered());
    EXPECT_EQ(svc::PushService::shared().registeredTypes(), 7);
    EXPECT_EQ(defaults.text(kPushValueKey), "1");
    EXPECT_TRUE(inWindow(app().iphoneGuideViewController));
    EXPECT_FALSE(app().iphoneLoadingViewController);

    // Six is the configuration plus the five documents.
    ASSERT_TRUE(documentsSettled(6));
    // The configuration first; then the five documents, asked for in one
    // turn (over parallel connections, so the service sees them in any
    // order), each once.
    std::vector<std::string> seen = startupRequests();
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen.front(), "config");
    // The size check above makes begin() + 1 valid. Sorting a copy without the configuration gives
    // the parallel requests one fixed order to compare, while seen keeps the order of arrival.
    std::vector<std::string> documents(seen.begin() + 1, seen.end());
    std::sort(documents.begin(), documents.end());
    EXPECT_EQ(documents, (std::vector<std::string>{"adios_url", "piphone_url", "pmode_url", "qidongv1_url",
                                                   "version_url"}));
    std::vector<fnd::Json> config = m_sim.LogFor(kConfigPath);
    ASSERT_EQ(config.size(), 1u);
    // regex_match must cover the whole query, so it is one parameter with digits, a point and
    // exactly six decimals, such as rnd=12.345678, and nothing after it.
    EXPECT_TRUE(std::regex_match(config[0]["query"].asText(), std::regex(R"(rnd=\d+\.\d{6})")))
        << config[0]["query"].asText();
    std::vector<fnd::Json> version = m_sim.LogFor(documentPath("version_url"));
    ASSERT_EQ(version.size(), 1u);
    EXPECT_EQ(version[0]["query"].asText(), "os=iphone&applyName=" + fnd::Settings::get("version_app_number"));

    // What the documents left.
    EXPECT_EQ(defaults.text(kRestrictIPArea), "P|Q|R|S");
    EXPECT_TRUE(RestrictModel::restrictModelByChannel("cctv1"));
    EXPECT_FALSE(ADListModel::sharedInstance().vodCalls.empty());
    EXPECT_TRUE(ui::AlertView::shownAlerts().empty()) << "the service's version is the local one";
    // The engine started on the Wi-Fi address after a stop.
    std::vector<std::string> calls = engine().calls();
    // Guards front() below, which is undefined on an empty vector.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), "MiniWebStop");
    // With MiniWebStop known to be the first call, finding the start anywhere in the list places
    // it after the stop. Other calls may lie between them.
    EXPECT_NE(std::find(calls.begin(), calls.end(), std::string("MiniWebStart ") + kDeviceWifi), calls.end());
    EXPECT_TRUE(appLanuched);
    picture("first-run-guide");
}

// One screen height with the splash it must give. The pixel size is twice the frame in points,
// 320x568 giving 640x1136, so a wrong picture stretched to the right frame still fails.
struct SplashCase {
    std::string name;
    double height;
    ui::Rect frame;
    int pixelWidth, pixelHeight; // Default-568h.png, or Default@2x.png at scale 2
};
class SplashTest : public StartupTest, public ::testing::WithParamInterface<SplashCase> {};

TEST_P(SplashTest, SplashFitsTheScreen)
{
    const SplashCase& c = GetParam();
    // The device must be set up before the launch, because the splash is already laid out when
    // applicationMain returns.
    configureDevice("7.0", c.height);
    applicationMain();
    // Null stands both for no view with the tag and for a view that is not an image view, so the
    // one assertion after it covers both.
    auto* splash = dynamic_cast<ui::ImageView*>(app().window()->viewWithTag(kSplashTag));
    ASSERT_TRUE(splash);
    EXPECT_EQ(splash->frame(), c.frame);
    ASSERT_TRUE(splash->image());
    EXPECT_EQ(splash->image().pixelWidth(), c.pixelWidth);
    EXPECT_EQ(splash->image().pixelHeight(), c.pixelHeight);
    picture("splash-" + c.name);
}

// The last argument makes the case name the end of the test's name, here "tall" or "short".
// GoogleTest wants these names unique and made of letters, digits and underscores, which holds for
// the other tables too.
INSTANTIATE_TEST_SUITE_P(Screens, SplashTest,
                         ::testing::Values(SplashCase{"tall", 568, ui::Rect(0, 0, 320, 568), 640, 1136},
                                           SplashCase{"short", 480, ui::Rect(0, 0, 320, 480), 640, 960}),
                         [](const auto& info) { return info.param.name; });

TEST_F(StartupTest, LaterLaunchShowsTheLaunchAd)
{
    // Must come before launch(). Without it the stored defaults are those of a first run, and the
    // guide would show in place of the ad.
    returningViewer();
    ASSERT_TRUE(launch());
    EXPECT_FALSE(fnd::UserDefaults::standard().has(kAutoPlayNextKey)) << "set on the first run only";
    EXPECT_FALSE(app().iphoneGuideViewController);
    ASSERT_TRUE(inWindow(app().iphoneLoadingViewController));
    // Lets the ad stand for a while so that the picture is taken in the middle of its showing,
    // before the wait for its end.
    run(1.5);
    picture("launch-ad");
    ASSERT_TRUE(runUntil([this] { return m_launchAdsGone == 1; }));
    picture("tab-frame");
    EXPECT_FALSE(app().isPlaying()) << "nothing waits to be played";
}

struct PushSettingCase {
    std::string name;
    // No value means the key is not written at all, which is a different start from a stored "0",
    // though a later launch treats both as off.
    std::optional<std::string> pushValue; // the stored "push_value"
    bool firstRun;
    bool registered;
};
class PushSettingTest : public StartupTest, public ::testing::WithParamInterface<PushSettingCase> {};

TEST_P(PushSettingTest, PushRegistrationFollowsTheSetting)
{
    const PushSettingCase& c = GetParam();
    if (c.pushValue)
        fnd::UserDefaults::standard().setText(kPushValueKey, *c.pushValue);
    // Left out for a first run, which is what the fixture's fresh defaults amount to.
    if (!c.firstRun)
        returningViewer();
    ASSERT_TRUE(launch());
    const auto& records = svc::PushService::shared().records();
    // A launch with push off leaves a record too, with registered false and types 0. Exactly one
    // record therefore means the launch decided once, whichever way it went.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.back().registered, c.registered);
    EXPECT_EQ(records.back().types, c.registered ? 7 : 0);
    // The first run writes "1" over whatever was there. In OffOnFirstRun the stored "0" ends as
    // "1" and push is registered.
    if (c.firstRun)
        EXPECT_EQ(fnd::UserDefaults::standard().text(kPushValueKey), "1");
}

INSTANTIATE_TEST_SUITE_P(Values, PushSettingTest,
                         ::testing::Values(PushSettingCase{"On", "1", false, true},
                                           PushSettingCase{"Off", "0", false, false},
                                           PushSettingCase{"Absent", std::nullopt, false, false},
                                           PushSettingCase{"OffOnFirstRun", "0", true, true}),
                         [](const auto& info) { return info.param.name; });

// Failed configuration replies: three requests at most, then alert 10,
// whose button ends the process with 0. A reply that is a JSON object with
// members is good, "data" or not.
struct ConfigCase {
    std::string name;
    std::string fault; // a fault kind, or "" for the canned body
    std::string body;
    // The number of replies the fault spoils, with -1 for no limit. It is not used when a canned
    // body is given.
    int times;
    // One request for each spoilt reply and one for the good reply, cut off at three: one fault
    // gives 2, two give 3, and three give 3 with no good reply left, so the frame is not built.
    size_t requests;
    bool built;
};
class ConfigRetryTest : public StartupTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigRetryTest, ConfigurationIsAskedForThreeTimesAtMost)
{
    const ConfigCase& c = GetParam();
    // An empty fault kind selects the canned body, which goes out as a normal reply. That way the
    // content is judged and not the transfer.
    if (c.fault.empty())
        reply(kConfigPath, c.body);
    else
        ASSERT_TRUE(m_sim.Fault(kConfigPath, c.fault, 500, 0, c.times));
    applicationMain();
    if (c.built) {
        ASSERT_TRUE(runUntil([] { return app().isTabFrameBuilt(); }));
        EXPECT_TRUE(alerts().empty());
    } else {
        ASSERT_TRUE(runUntil([] { return alertWithTag(kAlertConfigFailed) != nullptr; }));
        EXPECT_FALSE(app().isTabFrameBuilt());
        // Each entry reads tag, message and buttons, parted by "|", with commas between buttons.
        // The title is not in it and is checked on the next line.
        EXPECT_EQ(alerts(), (std::vector<std::string>{"10|" + text("network_error") + "|" + text("ok")}));
        EXPECT_EQ(ui::AlertView::topAlert()->title, text("prompt"));
        // Showing the alert must not end anything by itself; only the button does. Termination is
        // recorded by the application object, so the test goes on and can read the code.
        EXPECT_FALSE(ui::Application::shared().isTerminated());
        ASSERT_TRUE(alertWithTag(kAlertConfigFailed)->press(0));
        EXPECT_TRUE(ui::Application::shared().isTerminated());
        EXPECT_EQ(ui::Application::shared().terminateCode(), 0);
    }
    // Runs on after the outcome so that a request too many, after a success or after the alert,
    // would still be counted below.
    run(5);
    EXPECT_EQ(requestsOf("config"), c.requests);
}

// The last four cases are all valid JSON. An empty object, null and an array are refused like a
// broken reply, while an object with any member is accepted at the first request, even without
// "data".
INSTANTIATE_TEST_SUITE_P(
    Replies, ConfigRetryTest,
    ::testing::Values(ConfigCase{"Status500Once", "status", "", 1, 2, true},
                      ConfigCase{"EmptyTwice", "empty", "", 2, 3, true},
                      ConfigCase{"HtmlThrice", "nonjson", "", 3, 3, false},
                      ConfigCase{"DroppedAlways", "drop", "", -1, 3, false},
                      ConfigCase{"EmptyObject", "", "{}", -1, 3, false},
                      ConfigCase{"Null", "", "null", -1, 3, false},
                      ConfigCase{"Array", "", "[1,2]", -1, 3, false},
                      ConfigCase{"ObjectWithoutData", "", "{\"x\":1}", -1, 1, true}),
    [](const auto& info) { return info.param.name; });

TEST_F(StartupTest, ConfigurationWithoutDataBuildsTheFrameAndLooksUpNothing)
{
    reply(kConfigPath, "{\"x\":1}");
    ASSERT_TRUE(launch());
    // The documents' addresses are looked up in the configuration by entry name. With nothing
    // found there is nothing to request, and the configuration stays the only entry in the
    // service's log.
    EXPECT_EQ(app().urlByTag("pmode_url"), std::nullopt);
    run(5);
    EXPECT_EQ(startupRequests(), (std::vector<std::string>{"config"})) << "no document has an address";
}

// Failed start-up documents: the restrictions, the ad templates and the
// viewer's area are asked for up to nine more times; the update check and
// the launch images once.
struct DocumentCase {
    std::string name;
    std::string document; // entry name
    std::string fault;
    int times;
    // A document that is retried needs one request more than its faults, so 3 faults give 4. If it
    // never recovers the count stops at 10, the first request and nine retries. The two documents
    // without retries stay at 1.
    size_t requests;
};
class DocumentRetryTest : public StartupTest, public ::testing::WithParamInterface<DocumentCase> {};

TEST_P(DocumentRetryTest, FailedDocumentsAreAskedForAgainBoundedly)
{
    const DocumentCase& c = GetParam();
    // Only this one document's path is faulty. The others answer normally, so the loop further
    // down can ask for exactly one request each.
    ASSERT_TRUE(m_sim.Fault(documentPath(c.document), c.fault, 500, 0, c.times));
    returningViewer();
    ASSERT_TRUE(launch());
    // The service logs a request before it answers: a reply is handled
    // once the document's request is gone. A request made after the last
    // one reaches the service before the count.
    auto answered = [&] { return !Request::hasRequest(c.document); };
    // The wait accepts more requests than expected, so an overshoot is reported by the equality
    // check below with its number, not as a wait that ran out.
    ASSERT_TRUE(runUntil([&] { return requestsOf(c.document) >= c.requests && answered(); }));
    run(5);
    ASSERT_TRUE(runUntil(answered));
    EXPECT_EQ(requestsOf(c.document), c.requests);
    for (const auto& [entry, path] : kStartupDocuments)
        if (entry != c.document)
            EXPECT_EQ(requestsOf(entry), 1u) << entry;
    // The cast matters: -1 turns into the largest size_t, so a case that always fails never enters
    // here. AreaEmptyTwice does, as 3 > 2, and its third reply must have been stored.
    if (c.requests > (size_t)c.times && c.document == "pmode_url")
        EXPECT_EQ(fnd::UserDefaults::standard().text(kRestrictIPArea), "P|Q|R|S") << "the retry that worked";
}

INSTANTIATE_TEST_SUITE_P(
    Documents, DocumentRetryTest,
    ::testing::Values(DocumentCase{"RestrictionsFailThrice", "piphone_url", "status", 3, 4},
                      DocumentCase{"RestrictionsAlwaysFail", "piphone_url", "status", -1, 10},
                      DocumentCase{"AdTemplatesAlwaysFail", "adios_url", "nonjson", -1, 10},
                      DocumentCase{"AreaEmptyTwice", "pmode_url", "empty", 2, 3},
                      DocumentCase{"AreaAlwaysFails", "pmode_url", "status", -1, 10},
                      DocumentCase{"UpdateCheckFails", "version_url", "status", -1, 1},
                      DocumentCase{"LaunchImagesFail", "qidongv1_url", "nonjson", -1, 1}),
    [](const auto& info) { return info.param.name; });

// The viewer's area is the text after "=", quotes removed; a reply
// without "=" stores nothing and is not asked for again.
struct AreaCase {
    std::string name;
    std::string body;
    // No value means the key must be absent afterwards, not present with an empty text.
    std::optional<std::string> stored;
};
class AreaTest : public StartupTest, public ::testing::WithParamInterface<AreaCase> {};

TEST_P(AreaTest, ViewersAreaFromTheReplyText)
{
    const AreaCase& c = GetParam();
    reply(documentPath("pmode_url"), c.body, "text/plain; charset=utf-8");
    returningViewer();
    ASSERT_TRUE(launch());
    // The wait is also expected to fail: for NoEquals it runs its full 10 seconds and returns
    // false, which equals has_value() being false.
    ASSERT_TRUE(runUntil([] { return fnd::UserDefaults::standard().has(kRestrictIPArea); }, 10) == c.stored.has_value());
    run(3);
    if (c.stored)
        EXPECT_EQ(fnd::UserDefaults::standard().text(kRestrictIPArea), *c.stored);
    else
        EXPECT_FALSE(fnd::UserDefaults::standard().has(kRestrictIPArea));
    // A reply without "=" counts as answered. An empty reply does not: the AreaEmptyTwice case
    // above has it asked for again.
    EXPECT_EQ(requestsOf("pmode_url"), 1u);
}

// TwoEquals shows that the area ends at the next "=": a="B"=c falls into a, "B" and c, and the
// middle piece without its quotes is B.
INSTANTIATE_TEST_SUITE_P(Replies, AreaTest,
                         ::testing::Values(AreaCase{"Quoted", "area=\"P|Q|R|S\"", "P|Q|R|S"},
                                           AreaCase{"Plain", "area=X|Y|Z|W", "X|Y|Z|W"},
                                           AreaCase{"TwoEquals", "a=\"B\"=c", "B"},
                                           AreaCase{"NoEquals", "P|Q|R|S", std::nullopt}),
                         [](const auto& info) { return info.param.name; });

// The update alert only for a strictly greater version; its OK opens a web
// address only.
struct UpdateCase {
    std::string name;
    std::string data; // the document's "data" member
    bool alert;
    // What downloadUrl holds after the reply. It is stored whether or not the version is newer, so
    // the older and equal versions keep an address too.
    std::string download;
    // Looked at only in cases with an alert, since without one there is no button to press.
    bool opens;
};
class UpdateTest : public StartupTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateTest, UpdateAlertOnlyForANewerVersion)
{
    const UpdateCase& c = GetParam();
    // The data text is pasted in unquoted, so a case can supply any JSON value, such as the array
    // in DataNotAnObject.
    reply(documentPath("version_url"), "{\"data\":" + c.data + "}");
    returningViewer();
    ASSERT_TRUE(launch());
    ASSERT_TRUE(runUntil([this] { return requestsOf("version_url") == 1; }));
    // The count reaches 1 when the service logs the request, which is before its answer is
    // handled. This run gives the reply time to take effect, and matters most where no alert is
    // expected.
    run(3);
    EXPECT_EQ(app().downloadUrl, c.download);
    std::shared_ptr<ui::AlertView> alert = alertWithTag(kAlertUpdate);
    ASSERT_EQ(alert != nullptr, c.alert);
    if (!alert)
        return;
    EXPECT_EQ(alerts(), (std::vector<std::string>{"12|Qiro 5.2|" + text("cancel") + "," + text("app_update")}));
    // Button 1 is the update button, as the list above puts cancel first at index 0.
    ASSERT_TRUE(alert->press(1));
    EXPECT_EQ(ui::Application::shared().openedURLs(),
              c.opens ? std::vector<std::string>{c.download} : std::vector<std::string>{});
}

// The limit lies at 511: the same number gives no alert and 512 does, as text or as a number. The
// 1000 case shows a comparison by value, because as text "1000" would sort before "511". The
// javascript address is stored and the alert shown, but pressing the button opens nothing.
INSTANTIATE_TEST_SUITE_P(
    Versions, UpdateTest,
    ::testing::Values(
        UpdateCase{"Older", R"({"versionsNum":"510","versionsUrl":"http://d.invalid/q","versionsinfo":"Qiro 5.2"})",
                   false, "http://d.invalid/q", false},
        UpdateCase{"Same", R"({"versionsNum":511,"versionsUrl":"http://d.invalid/q","versionsinfo":"Qiro 5.2"})",
                   false, "http://d.invalid/q", false},
        UpdateCase{"NewerText", R"({"versionsNum":"512","versionsUrl":"http://d.invalid/q","versionsinfo":"Qiro 5.2"})",
                   true, "http://d.invalid/q", true},
        UpdateCase{"NewerNumber", R"({"versionsNum":1000,"versionsUrl":"https://d.invalid/q","versionsinfo":"Qiro 5.2"})",
                   true, "https://d.invalid/q", true},
        UpdateCase{"NewerOtherScheme",
                   R"({"versionsNum":"512","versionsUrl":"javascript:void","versionsinfo":"Qiro 5.2"})", true,
                   "javascript:void", false},
        UpdateCase{"DataNotAnObject", R"(["512"])", false, "", false}),
    [](const auto& info) { return info.param.name; });

// The launch image: one of the list, stored for the next launch and
// fetched into the disk cache; only web addresses.
struct LaunchImageCase {
    std::string name;
    std::string body;       // "{{base}}" becomes the simulator's address
    std::string stored;     // "loading_img" afterwards ("{{base}}" as above)
    // True makes the test wait for the file in the disk cache. False only skips that wait; the
    // absence of a file is not checked.
    bool cached;
};
class LaunchImageTest : public StartupTest, public ::testing::WithParamInterface<LaunchImageCase> {};

TEST_P(LaunchImageTest, LaunchImageIsKeptForTheNextLaunch)
{
    const LaunchImageCase& c = GetParam();
    // Takes its text by value, so the case's own strings stay unchanged. Each pass replaces the
    // first marker left, 8 being the length of "{{base}}", until none is found.
    auto fill = [this](std::string text) {
        for (size_t at; (at = text.find("{{base}}")) != std::string::npos;)
            text.replace(at, 8, m_sim.Base());
        return text;
    };
    // An old address is stored before the launch so that a refused reply can be told from a stored
    // one: in the cases that are not cached this very text must survive.
    fnd::UserDefaults::standard().setText("loading_img", "http://old.invalid/launch.jpg");
    reply(documentPath("qidongv1_url"), fill(c.body));
    returningViewer();
    ASSERT_TRUE(launch());
    std::string stored = fill(c.stored);
    // The download into the cache is waited for separately, with up to 30 seconds, because the
    // stored address alone does not show that the picture arrived.
    if (c.cached)
        EXPECT_TRUE(runUntil([&] { return std::filesystem::exists(CacheManager::cacheFilePath(stored)); }, 30));
    run(3);
    EXPECT_EQ(fnd::UserDefaults::standard().text("loading_img"), stored);
    EXPECT_EQ(requestsOf("qidongv1_url"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, LaunchImageTest,
    ::testing::Values(
        LaunchImageCase{"One", R"({"data":[{"phoneImg":"{{base}}/img/qidong.jpg"}]})", "{{base}}/img/qidong.jpg", true},
        LaunchImageCase{"Empty", R"({"data":[]})", "http://old.invalid/launch.jpg", false},
        LaunchImageCase{"NotAList", R"({"data":{"phoneImg":"{{base}}/img/qidong.jpg"}})",
                        "http://old.invalid/launch.jpg", false},
        LaunchImageCase{"FileAddress", R"({"data":[{"phoneImg":"file:///etc/passwd"}]})",
                        "http://old.invalid/launch.jpg", false}),
    [](const auto& info) { return info.param.name; });

TEST_F(StartupTest, LaunchImageIsOneOfTheList)
{
    reply(documentPath("qidongv1_url"),
          R"({"data":[{"phoneImg":"http://a.invalid/1.jpg"},{"phoneImg":"http://a.invalid/2.jpg"},{"phoneImg":"http://a.invalid/3.jpg"}]})");
    returningViewer();
    ASSERT_TRUE(launch());
    // Nothing was stored beforehand, so the key appears only through this launch. The hosts end in
    // .invalid, a reserved name that does not resolve, so the test rests on the stored address and
    // not on a picture.
    ASSERT_TRUE(runUntil([] { return fnd::UserDefaults::standard().has("loading_img"); }));
    std::string stored = fnd::UserDefaults::standard().text("loading_img");
    // Which entry is taken is left open, so any of the three passes, but it must be one whole
    // address from the list.
    EXPECT_TRUE(std::regex_match(stored, std::regex(R"(http://a\.invalid/[123]\.jpg)"))) << stored;
    ASSERT_TRUE(app().loadingBtn);
    EXPECT_EQ(app().loadingBtn->frame(), ui::Rect(0, 0, 0, 0));
}

// On a cellular network the launch asks first: OK starts the engine on the
// cellular interface and goes on; Cancel ends the process.
TEST_F(StartupTest, CellularLaunchAsksFirstAndGoesOnAfterOk)
{
    // Network state and interface address must be in place before the launch reads them. The
    // address is the one the engine has to be started with after OK.
    fnd::Reachability::setNetworkStatus(fnd::NetworkStatus::Cellular);
    fnd::Device::current().setInterfaceAddress("pdp_ip0", kDeviceCell);
    applicationMain();
    ASSERT_TRUE(runUntil([] { return alertWithTag(kAlertLaunchCellular) != nullptr; }));
    EXPECT_EQ(alerts(), (std::vector<std::string>{"13|" + text("start_3g_prompt") + "|" + text("cancel") + "," +
                                                  text("ok")}));
    // Time passes with the alert unanswered, to show that the launch really waits: no engine start
    // and no request until a button is pressed.
    run(2);
    EXPECT_FALSE(appLanuched);
    EXPECT_EQ(engine().starts(), 0);
    EXPECT_TRUE(startupRequests().empty()) << "nothing is asked for before the answer";

    ASSERT_TRUE(alertWithTag(kAlertLaunchCellular)->press(1));
    ASSERT_TRUE(runUntil([] { return app().isTabFrameBuilt(); }));
    EXPECT_TRUE(appLanuched);
    EXPECT_TRUE(app().m_bUse3GNetwork);
    std::vector<std::string> calls = engine().calls();
    // The start must name the cellular address; a start on another interface would leave this text
    // out of the calls.
    EXPECT_NE(std::find(calls.begin(), calls.end(), std::string("MiniWebStart ") + kDeviceCell), calls.end());
    EXPECT_EQ(requestsOf("config"), 1u);
    EXPECT_FALSE(ui::Application::shared().isTerminated());
}

TEST_F(StartupTest, CellularLaunchRefusedEndsTheProcess)
{
    // No cellular address is set here, as the refusal comes before the engine would need one.
    fnd::Reachability::setNetworkStatus(fnd::NetworkStatus::Cellular);
    applicationMain();
    ASSERT_TRUE(runUntil([] { return alertWithTag(kAlertLaunchCellular) != nullptr; }));
    ASSERT_TRUE(alertWithTag(kAlertLaunchCellular)->press(0));
    EXPECT_TRUE(ui::Application::shared().isTerminated());
    EXPECT_EQ(ui::Application::shared().terminateCode(), 0);
    // The loop can still run after the recorded termination, so this gives a launch that wrongly
    // went on the time to show itself.
    run(3);
    EXPECT_TRUE(startupRequests().empty());
    EXPECT_EQ(engine().starts(), 0);
}

// The alert handler for each tag and button: which end the process.
TEST_F(StartupTest, AlertButtonsThatEndTheProcess)
{
    struct Case {
        int tag, index;
        bool ends;
    };
    // Tag 13 is absent because the two cellular tests above press its buttons, and button 1 of tag
    // 12 is covered by UpdateTest.
    for (const Case& c : {Case{10, 0, true}, Case{15, 0, true}, Case{15, 1, true}, Case{12, 0, false},
                          Case{14, 0, false}, Case{11, 0, false}, Case{16, 0, false}, Case{9, 1, false},
                          Case{17, 0, false}}) {
        SCOPED_TRACE(::testing::Message() << "tag " << c.tag << " index " << c.index);
        // Clears the termination left by the case before. Otherwise every case after the first
        // would read as terminated.
        ui::Application::shared().reset();
        ui::AlertView alert;
        alert.tag = c.tag;
        // The handler is called directly with an alert that was never shown, given only a tag, so
        // the outcome depends on tag and index alone and no launch is needed.
        app().clickedButtonAtIndex(alert, c.index);
        EXPECT_EQ(ui::Application::shared().isTerminated(), c.ends);
        EXPECT_FALSE(app().isPlaying());
    }
}
