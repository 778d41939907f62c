/*
 * Wires the platform's events to the application delegate and then launches it. State changes
 * arrive through the notification center, while push results, push messages and local
 * notifications arrive through callback slots on their services. Each handler only forwards to the
 * matching delegate method. The image cache hooks are installed in the same pass, before the
 * launch code runs.
 */
#include "AppMain.h"

#include "CacheManager.h"
#include "foundation/NotificationCenter.h"
#include "services/LocalNotifications.h"
#include "services/PushService.h"
#include "ui/Application.h"

namespace {

void connectCallbacks(AppDelegate& app)
{
    // A second call returns early; otherwise the observers would be added again and a state change
    // could reach the delegate twice.
    static bool connected = false;
    if (connected)
        return;
    connected = true;
    fnd::NotificationCenter& center = fnd::NotificationCenter::defaultCenter();
    // The address of the static flag serves as the observer key: it is unique in the process and
    // stays valid until exit.
    const void* key = &connected;
    // The handlers hold app by reference, so the delegate has to outlive them.
    center.addObserver(key, ui::kApplicationWillResignActive,
                       [&app](const fnd::Notification&) { app.applicationWillResignActive(); });
    center.addObserver(key, ui::kApplicationDidBecomeActive,
                       [&app](const fnd::Notification&) { app.applicationDidBecomeActive(); });
    center.addObserver(key, ui::kApplicationWillEnterForeground,
                       [&app](const fnd::Notification&) { app.applicationWillEnterForeground(); });
    center.addObserver(key, ui::kApplicationDidEnterBackground,
                       [&app](const fnd::Notification&) { app.applicationDidEnterBackground(); });
    center.addObserver(key, ui::kApplicationDidReceiveMemoryWarning,
                       [&app](const fnd::Notification&) { app.applicationDidReceiveMemoryWarning(); });
    center.addObserver(key, ui::kApplicationWillTerminate,
                       [&app](const fnd::Notification&) { app.applicationWillTerminate(); });

    svc::PushService& push = svc::PushService::shared();
    push.onRegistered = [&app](const std::string& token) { app.didRegisterForRemoteNotificationsWithDeviceToken(token); };
    push.onRegistrationFailed = [&app](const std::string& error) {
        app.didFailToRegisterForRemoteNotificationsWithError(error);
    };
    push.onRemoteNotification = [&app](const fnd::Json& payload) { app.didReceiveRemoteNotification(payload); };
    svc::LocalNotifications::shared().onReceive = [&app](const svc::LocalNotification& n) {
        app.didReceiveLocalNotification(n);
    };
    // The image extension of image views and buttons keeps what it loads in
    // the application's disk cache.
    CacheManager::installImageHooks();
}

} // namespace

bool applicationMain(const LaunchOptions& options)
{
    AppDelegate& app = AppDelegate::sharedInstance();
    // Connected before the launch, so that events raised while didFinishLaunchingWithOptions runs
    // already find their handlers.
    connectCallbacks(app);
    return app.didFinishLaunchingWithOptions(options);
}
