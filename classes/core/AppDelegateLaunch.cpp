// The launch: from the process start to the tab frame. The window with its
// splash comes first, the network check runs on the background queue, the
// engine starts and the configuration is requested; its first good reply
// builds the tab frame, registers for push messages, shows the first
// screen and asks for the five start-up documents. Failed replies are asked
// for again on a later turn of the main loop, a bounded number of times.
#include <cstdio>
#include <random>

#include "AppDelegate.h"
#include "AppUtily.h"
#include "CenterViewController.h"
#include "DataBase.h"
#include "IPhoneGuideViewController.h"
#include "IPhoneLoadingViewController.h"
#include "IPhoneMainViewController.h"
#include "PlayerModel.h"
#include "ScreenFactory.h"
#include "StringManager.h"
#include "UILabel_DatePicker.h"
#include "foundation/Device.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Format.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Reachability.h"
#include "foundation/Settings.h"
#include "foundation/UserDefaults.h"
#include "net/UrlParts.h"
#include "services/Analytics.h"
#include "services/LocalNotifications.h"
#include "services/VideoAnalytics.h"
#include "services/WeChatApi.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/Window.h"

// True once the launch may go on, on Wi-Fi at once and on cellular after the user agrees. While it
// is false, a return to the foreground does nothing.
std::atomic<bool> appLanuched{false};
// Failed replies so far: this one for the configuration, then _1 for the restrictions, _2 for the
// ad list and _3 for the IP area.
std::atomic<int> retryCnt{0};
std::atomic<int> retryCnt_1{0};
std::atomic<int> retryCnt_2{0};
std::atomic<int> retryCnt_3{0};

namespace {

constexpr int kConfigRetries = 2;    // three requests in all
constexpr int kDocumentRetries = 9;  // ten requests in all

void logLine(const std::string& text)
{
    fprintf(stderr, "%s\n", text.c_str());
}

std::string text(const char* key)
{
    return StringManager::sharedLanguageManager().stringWithLanguageKey(key);
}

// The screens of the three browsing tabs come from their subsystem; a tab
// whose screen is not there shows an empty one.
std::shared_ptr<ui::ViewController> tabRoot(const std::string& nibName)
{
    std::shared_ptr<ui::ViewController> screen = ScreenFactory::make(nibName);
    return screen ? screen : std::make_shared<ui::ViewController>();
}

} // namespace

bool AppDelegate::didFinishLaunchingWithOptions(const LaunchOptions& options)
{
    ui::Application& application = ui::Application::shared();
    fnd::NotificationCenter& center = fnd::NotificationCenter::defaultCenter();
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    m_launched = true;
    installDatePickerLabelColour();

    if (AppUtily::isSystemVersionAtLeast("7.0"))
        application.setStatusBarStyle(ui::StatusBarStyle::LightContent);
    svc::LocalNotifications& notifications = svc::LocalNotifications::shared();
    notifications.setScheduled(notifications.scheduled());
    application.setIdleTimerDisabled(true);
    application.setStatusBarOrientation(ui::OrientationPortrait);
    application.setStatusBarHidden(false);

    svc::AppAnalytics::shared().start(fnd::Settings::get(fnd::kSettingAnalyticsAppKey), svc::ReportPolicy::Batch,
                                      "App Store");
    svc::AppTrackerOptions tracker;
    tracker.monitorViews = true;
    tracker.crashReports = true;
    tracker.policy = svc::ReportPolicy::Batch;
    tracker.appVersion = fnd::format("Qiro_iPhone_V%@", AppUtily::getQiroVersion());
    svc::VideoAnalytics::startAppTracker(tracker);
    svc::VideoAnalytics::videoTracker().setDebug(false);
    svc::WeChatApi::registerApp(fnd::Settings::get(fnd::kSettingWechatAppId));

    DataBase::sharedInstance();

    // Cleared before the options are read, so loadingViewDismissed acts only on what this launch
    // brought.
    remoteNotificationDict = fnd::Json();
    orderedModel.reset();
    application.setApplicationIconBadgeNumber(0);
    // Removing the observer first keeps a single registration if this method runs again; a second
    // one would play the order or handle the push message twice.
    center.removeObserver(this, kLoadingViewDismissed);
    center.addObserver(this, kLoadingViewDismissed, [this](const fnd::Notification&) { loadingViewDismissed(); });

    // A local notification takes precedence: when both are present, the remote one is not stored.
    if (options.localNotificationUserInfo)
        orderedModel = LiveOrderModel::readLivingOrderById((*options.localNotificationUserInfo)["orderId"].asText());
    else if (options.remoteNotification)
        remoteNotificationDict = *options.remoteNotification;

    // Kept in a member because urlConfigDidArrive and showFirstScreen need the answer later, when
    // the configuration has come.
    isAppFirstRun = AppUtily::isFirstRun();
    if (isAppFirstRun)
        defaults.setBool(kAutoPlayNextKey, true);
    StringManager::sharedLanguageManager().setLanguage(0);

    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    setWindow(window);
    defaults.setText(kPlaySampleKey, "-1");

    // The splash: the tall picture only on a 640 x 1136-pixel screen.
    bool tall = ui::Screen::main().currentMode().size == ui::Size(640, 1136);
    // The sizes are in points: 640 x 1136 pixels at two pixels a point is 320 x 568. Other screens
    // get 320 x 480.
    auto splash = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 320, tall ? 568 : 480));
    // urlConfigDidArrive finds the splash by this tag to take it away.
    splash->setTag(kSplashTag);
    splash->setImage(AppUtily::loadBundleImage(tall ? "Default-568h.png" : "Default.png"));
    window->addSubview(splash);

    center.removeObserver(this, fnd::kReachabilityChanged);
    // The observer is in place before anything starts the monitor, which happens later in
    // startEngineAndNotifier.
    center.addObserver(this, fnd::kReachabilityChanged,
                       [this](const fnd::Notification& n) { reachabilityChanged(n); });
    reachability = std::make_shared<fnd::Reachability>(fnd::Settings::homeHost());

    // Queued last, because the check reads the reachability member and leads to a reply that needs
    // the window.
    fnd::DispatchQueue::global().async([this] { dispatchCheckLaunchNetwork(); });
    return true;
}

// The old engine is stopped before the new start is queued. The flag goes up before the monitor
// starts, so that reachabilityChanged swallows the next notification; otherwise that one could
// stop and restart the engine just started.
void AppDelegate::startEngineAndNotifier()
{
    StopPlaying();
    startWork();
    reachabilityChangedBecauseofDidBecomeActive = true;
    if (std::shared_ptr<fnd::Reachability> monitor = reachability)
        monitor->startNotifier();
}

void AppDelegate::dispatchCheckLaunchNetwork()
{
    // Only cellular waits for the user: the OK branch of the alert then does the remaining steps.
    // No monitor or no network goes straight on, and a failing configuration request reports the
    // trouble.
    if (reachability && reachability->currentStatus() == fnd::NetworkStatus::Cellular) {
        appLanuched = false;
        fnd::RunLoop::main().post(
            [this] { AppUtily::showOKCancelAlertView(kAlertLaunchCellular, this, text("start_3g_prompt")); });
        return;
    }
    startEngineAndNotifier();
    appLanuched = true;
    fnd::RunLoop::main().post([this] { getUrlConfig(); });
}

// The suffix makes the tag differ from configAddress(), so requestDidReturn has no branch for it
// and such a reply cannot use up a launch retry or build the tab frame.
std::string AppDelegate::foregroundConfigTag()
{
    return configAddress() + " (foreground)";
}

// Routes each reply by the tag of its request. The IP area is handed on as raw text, the others as
// JSON. The three documents with a counter are asked for again on failure; the version and the
// launch pictures get one try.
void AppDelegate::requestDidReturn(const std::string& tag, const std::string& str, const fnd::Json& json)
{
    if (tag == "pmode_url") {
        if (!ipAreaDataDidArrive(str))
            retryLater(retryCnt_3, &AppDelegate::fetchIPAreaData);
    } else if (tag == "adios_url") {
        if (!adListDataDidArrive(json))
            retryLater(retryCnt_2, &AppDelegate::fetchADListData);
    } else if (tag == "piphone_url") {
        if (!restrictDataDidArrive(json))
            retryLater(retryCnt_1, &AppDelegate::fetchRestrictData);
    } else if (tag == "version_url") {
        versionDidArrive(json);
    } else if (tag == "qidongv1_url") {
        launchImagesDidArrive(json);
    } else if (tag == configAddress()) {
        configReplyDidArrive(json);
    }
}

void AppDelegate::retryLater(std::atomic<int>& counter, void (AppDelegate::*fetch)())
{
    // The count rises before the test: failures 1 to 9 each post another request, and the tenth
    // makes it 10, which is past the limit. Posting lets the handling of this reply finish before
    // the next request begins.
    if (++counter <= kDocumentRetries)
        fnd::RunLoop::main().post([this, fetch] { (this->*fetch)(); });
}

void AppDelegate::configReplyDidArrive(const fnd::Json& json)
{
    // Before a launch (a configuration asked for on its own) the reply
    // only sets the configuration.
    if (!m_launched) {
        configDidArrive(json);
        return;
    }
    if (!configDidArrive(json)) {
        // With a limit of 2, the first failure moves the count from 0 to 1 and the second from 1
        // to 2, both asking again. The third finds 2 and shows the alert, whose button ends the
        // process.
        if (retryCnt < kConfigRetries) {
            ++retryCnt;
            fnd::RunLoop::main().post([this] { getUrlConfig(); });
        } else {
            AppUtily::showOKAlertView(kAlertConfigFailed, this, text("network_error"));
        }
        return;
    }
    // A later good reply must not build a second frame over the running one.
    if (!m_tabFrameBuilt)
        urlConfigDidArrive();
}

// Runs once, on the first good configuration. The flag is set before any work so that another
// reply cannot enter again. The frame comes before the first screen, whose view is laid over it in
// the window, and the document requests come last; their addresses are read from the configuration
// just stored.
void AppDelegate::urlConfigDidArrive()
{
    m_tabFrameBuilt = true;
    if (std::shared_ptr<ui::Window> w = window())
        if (ui::View* splash = w->viewWithTag(kSplashTag))
            splash->removeFromSuperview();
    buildTabFrame();

    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    // The first run registers and stores "1" as the choice. Later runs follow the stored value: 1
    // registers, anything else unregisters.
    if (!isAppFirstRun) {
        if (defaults.object(kPushValueKey).asInt() == 1) {
            logLine("push on: registering for push messages");
            registerNotification();
        } else {
            logLine("push off: unregistering from push messages");
            unRegisterNotification();
        }
    } else {
        registerNotification();
        defaults.setText(kPushValueKey, "1");
    }

    showFirstScreen();

    getLoadingImgUrl();
    checkUpdate();
    fetchRestrictData();
    fetchADListData();
    fetchIPAreaData();
}

void AppDelegate::buildTabFrame()
{
    std::vector<std::shared_ptr<ui::ViewController>> tabs;
    // The order of the list is the order of the tabs. The cast gives the last element the same
    // pointer type as the others, without which the list has no single element type and does not
    // compile.
    for (const std::shared_ptr<ui::ViewController>& root :
         {tabRoot("ZhiboViewController"), tabRoot("LanmuViewController"), tabRoot("DianboListViewController"),
          std::static_pointer_cast<ui::ViewController>(std::make_shared<CenterViewController>())})
        tabs.push_back(std::make_shared<ui::NavigationController>(root));
    auto frame = std::make_shared<IPhoneMainViewController>();
    frame->setViewControllers(tabs);
    if (std::shared_ptr<ui::Window> w = window())
        w->setRootViewController(frame);
}

// Exactly one branch runs. A first run shows the guide even if a notification opened the app; a
// waiting order or push message skips the loading screen and is handled at once. The controllers
// are kept in members because the window is given only their views.
void AppDelegate::showFirstScreen()
{
    std::shared_ptr<ui::Window> w = window();
    if (isAppFirstRun) {
        iphoneGuideViewController = std::make_shared<IPhoneGuideViewController>();
        if (w)
            w->addSubview(iphoneGuideViewController->view());
    } else if (orderedModel || !remoteNotificationDict.isNull()) {
        loadingViewDismissed();
    } else if (IPhoneLoadingViewController::checkNeedShow()) {
        // It posts kLoadingViewDismissed when it has gone.
        iphoneLoadingViewController = std::make_shared<IPhoneLoadingViewController>();
        if (w)
            w->addSubview(iphoneLoadingViewController->view());
    }
}

void AppDelegate::startupGet(const std::string& tag, const std::string& url)
{
    Request().requestGet(tag, url, sharedPointer(), false);
}

void AppDelegate::getLoadingImgUrl()
{
    // A name absent from the configuration does not stop the request: it goes out with an empty
    // address. The other start-up fetches do the same.
    startupGet("qidongv1_url", urlByTag("qidongv1_url").value_or(""));
}

void AppDelegate::checkUpdate()
{
    // The application number is joined with "&", so the configured address must already hold a
    // query: "x?a=1" becomes "x?a=1&applyName=N".
    std::optional<std::string> address = urlByTag("version_url");
    startupGet("version_url",
               address ? fnd::format("%@&applyName=%@", *address, fnd::Settings::get(fnd::kSettingVersionAppNumber))
                       : "");
}

void AppDelegate::fetchRestrictData()
{
    startupGet("piphone_url", urlByTag("piphone_url").value_or(""));
}

void AppDelegate::fetchADListData()
{
    startupGet("adios_url", urlByTag("adios_url").value_or(""));
}

void AppDelegate::fetchIPAreaData()
{
    startupGet("pmode_url", urlByTag("pmode_url").value_or(""));
}

void AppDelegate::versionDidArrive(const fnd::Json& json)
{
    const fnd::Json& data = json["data"];
    if (!data.isObject())
        return;
    int64_t local = AppUtily::getQiroVersionCode().asInt();
    int64_t server = data["versionsNum"].asInt();
    // Stored before the alert appears, because the OK branch in clickedButtonAtIndex opens this
    // address. Equal or older server numbers raise no alert.
    downloadUrl = data["versionsUrl"].asText();
    if (local < server)
        AppUtily::showCustomOkCancelAlertView(kAlertUpdate, this, data["versionsinfo"].asText(), text("app_update"),
                                              text("cancel"));
}

void AppDelegate::launchImagesDidArrive(const fnd::Json& json)
{
    const fnd::Json& images = json["data"];
    // An empty list must leave here, since the choice below divides by its size. With 3 pictures,
    // a random 7 picks index 1.
    if (!images.isArray() || images.empty())
        return;
    static std::mt19937 random{std::random_device{}()};
    const fnd::Json& chosen = images[(size_t)(random() % images.size())];
    std::string address = chosen["phoneImg"].asText();
    // Only a web address: the next launch shows what it names.
    if (!net::parseUrl(address))
        return;
    fnd::UserDefaults::standard().setText(kLoadingImgKey, address);
    loadingBtn = std::make_shared<ui::Button>(ui::Rect(0, 0, 0, 0));
    loadingBtn->setImageUrl(address, ui::Image());
}

// Reached by the kLoadingViewDismissed notification, or directly from showFirstScreen when no
// loading screen is needed. The order and the push message are tested separately, so either may be
// absent.
void AppDelegate::loadingViewDismissed()
{
    if (orderedModel)
        playOrderedModel();
    if (!remoteNotificationDict.isNull())
        handleRemoteNotification();
}
