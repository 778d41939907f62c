#pragma once
// The application-wide object. It grows by concern, one source file each:
// AppDelegate.cpp (the instance), AppDelegateConfig.cpp (the remote
// configuration: its request, its arrival and lookup by entry name),
// AppDelegateP2P.cpp (the engine driver: start, watch, restart and stop the
// peer-to-peer engine, open and close its live channels),
// AppDelegateStartData.cpp (the start-up documents: area restrictions, the
// viewer's area and the ad templates), AppDelegateWindow.cpp (the window),
// AppDelegateLaunch.cpp (the launch: from the process start to the tab
// frame, the start-up requests and their retries), AppDelegateAlerts.cpp
// (the one alert handler), AppDelegateLifecycle.cpp (background,
// foreground, memory warnings), AppDelegatePlay.cpp (the player entry) and
// AppDelegatePush.cpp (reminders, push registration and push messages).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "LiveOrderModel.h"
#include "P2PEngineFunctions.h"
#include "Request.h"
#include "dorWebClient.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Json.h"
#include "foundation/RunLoop.h"
#include "ui/AlertView.h"
#include "ui/Geometry.h"

namespace fnd {
struct Notification;
class Reachability;
} // namespace fnd

class PlayerViewController;

// Posted on the main loop when a live channel started with auto-play is
// ready (the local playlist address, see p2pNotificationUrl) or when
// peer-to-peer playback failed (no address): the player then falls back to
// the content-delivery streams.
inline constexpr const char* kP2PNotification = "p2p_notification";

// "p2p_notification" has been posted since the last channel start with
// auto-play: every announcement happens at most once per start.
extern std::atomic<bool> kP2PNotificationed;
// The next reachability report is to be ignored (the one every start of
// the monitor sends).
extern std::atomic<bool> reachabilityChangedBecauseofDidBecomeActive;

namespace ui {
class Button;
class View;
class ViewController;
class Window;
} // namespace ui
namespace svc {
struct LocalNotification;
}

struct PlayerModel;

// The launch has passed the network check (or the cellular prompt).
extern std::atomic<bool> appLanuched;
// Failed replies counted over the whole process: the configuration
// (retryCnt), "piphone_url" (retryCnt_1), "adios_url" (retryCnt_2) and
// "pmode_url" (retryCnt_3).
extern std::atomic<int> retryCnt;
extern std::atomic<int> retryCnt_1;
extern std::atomic<int> retryCnt_2;
extern std::atomic<int> retryCnt_3;

// User defaults the start-up writes.
inline constexpr const char* kAutoPlayNextKey = "settting_autoplaynext";
inline constexpr const char* kPlaySampleKey = "playSample";
inline constexpr const char* kPushValueKey = "push_value";
inline constexpr const char* kPushSettingKey = "dorPushSetting";
// The channel-list address the live tab stores; reminder records carry it.
inline constexpr const char* kZaduUrlKey = "zaduUrl";
// The channel group of records opened from a reminder or a push.
inline constexpr const char* kZaduChannelName = "Zadu频道";

// The splash image's tag among the window's views.
inline constexpr int kSplashTag = 110;

// The alerts of the delegate, by tag.
enum AppAlertTag : int {
    kAlertConfigFailed = 10,  // "network_error"; its button ends the process
    kAlertPlayOrder = 11,     // a reminder fired while active
    kAlertUpdate = 12,        // a newer version exists
    kAlertLaunchCellular = 13, // cellular at launch; cancel ends the process
    kAlertPlayCellular = 14,  // cellular before playing
    kAlertEnd = 15,           // never shown; both buttons end the process
    kAlertPush = 16,          // a push message while active
};

// What the platform hands the launch: the local notification or the push
// payload the application was opened from.
struct LaunchOptions {
    std::optional<fnd::Json> localNotificationUserInfo;
    std::optional<fnd::Json> remoteNotification;
};

class AppDelegate : public RequestDelegate, public ui::AlertViewDelegate, public dorWebClientDelegate {
public:
    static AppDelegate& sharedInstance();
    // The same object, as the delegate its requests hold.
    static std::shared_ptr<AppDelegate> sharedPointer();

    ~AppDelegate() override;

    // --- Remote configuration ---
    // The configuration server setting plus "/json/qita/yidongzhupeizhi/index.json":
    // the configuration request's address without its query, and its tag.
    static std::string configAddress();
    // GETs the configuration as "<address>?rnd=<seconds since 1970, six
    // decimals>" (no cache answers it) under the tag configAddress().
    // getUrlConfig hands the reply to this object; requestUrlConfig to the
    // delegate given, and with none the reply is dropped (only its Date
    // header matters then, read by the server clock). tag: "" for
    // configAddress().
    void getUrlConfig();
    void requestUrlConfig(std::shared_ptr<RequestDelegate> delegate, const std::string& tag = "");
    // The first good configuration reply of the process (a non-empty JSON
    // object) sets urlConfigData to its "data" (empty when missing); later
    // ones change nothing. True when reply was a good one.
    bool configDidArrive(const fnd::Json& reply);
    // The value of the first entry whose "title" equals name exactly;
    // nullopt before the configuration arrived or when no entry matches.
    // Entries that are not objects or have no text title are skipped.
    // Any thread.
    std::optional<std::string> urlByTag(const std::string& name) const;
    // The entries as the service sent them (null before arrival).
    fnd::Json urlConfigData() const;
    bool hasUrlConfig() const;

    // --- The presented player ---
    // A player screen is presented (set by the play entry, cleared by the
    // player when it closes). Any thread.
    bool isPlaying() const { return m_isPlaying.load(); }
    void setIsPlaying(bool playing) { m_isPlaying = playing; }
    // The player screen now presented, or null (main loop).
    std::shared_ptr<PlayerViewController> playViewController() const;
    void setPlayViewController(std::shared_ptr<PlayerViewController> player);
    // The player layout last used (0 never played, 1 full screen, 2
    // portrait): the next player opens in it (main loop).
    int lastScreenStatus() const { return m_lastScreenStatus; }
    void setLastScreenStatus(int status) { m_lastScreenStatus = status; }
    // The alert asking whether to play a reminded programme now is up.
    bool isPlayOrderAlertShow() const { return m_isPlayOrderAlertShow; }
    void setIsPlayOrderAlertShow(bool shown) { m_isPlayOrderAlertShow = shown; }

    // --- Engine driver (AppDelegateP2P.cpp) ---
    // (Re)starts the engine: a new client id, the start on the engine's
    // start thread (one start at a time), and a 0.5-s check on the main
    // loop until the engine runs, fails or gives up after 61 checks. Any
    // thread.
    void startWork();
    // Stops the engine, the start check and the channel poll. Any thread.
    void StopPlaying();
    // Opens a live channel by its peer-to-peer code and polls its buffer
    // state every 0.1 s (200 retries) while a peer-to-peer player shows;
    // with auto-play its ready playlist address, or a failure, is announced
    // once by "p2p_notification". An empty id, or one holding "&", "=",
    // "?", "#", blanks or control characters, is announced as a failure at
    // once and never reaches the engine. Restarts the engine when it is not
    // confirmed running; the channel then opens once it runs.
    void startP2PChannel(const std::string& channelId, bool autoPlay);
    // Closes a channel in the engine; the poll of that channel ends.
    void stopP2PChannel(const std::string& channelId);
    // The channel's local playlist address ("" for an id refused above).
    std::string p2pPlayUrl(const std::string& channelId) const;
    // Observer of the reachability monitor's change notification.
    void reachabilityChanged(const fnd::Notification& notification);
    void updateInterfaceWithReachability(const fnd::Reachability& monitor);
    // The IPv4 address of the named interface ("127.0.0.1" when none); it
    // becomes the address the engine starts on.
    std::string getIPAddress(const std::string& name);

    // The address a "p2p_notification" carries, nullopt for a failure.
    static std::optional<std::string> p2pNotificationUrl(const fnd::Notification& notification);
    // Whether an id may go into the engine's command texts.
    static bool isSendableChannelId(const std::string& channelId);
    // The text a failed engine start reports for its result.
    static std::string startFailureMessage(int startResult);
    // The engine's functions the driver calls (the engine's own unless a
    // test set others). Set them before the driver is first used.
    static void setEngineFunctions(P2PEngineFunctions functions);

    // Driver state (readable for tests and the start-up).
    std::atomic<bool> m_bUse3GNetwork{false}; // cellular: the engine goes on "pdp_ip0"
    std::atomic<bool> m_P2POK{false};         // the engine has been confirmed running
    std::atomic<bool> m_bNetPdp_ip0{false};   // "pdp_ip0" had an address at the last start
    std::atomic<bool> m_bAutoPlay{false};     // announce the channel when it is ready
    std::atomic<int> m_iTimeOut{0};           // start checks without a running server
    std::atomic<int> m_iError404{0};          // not-ready answers of the current channel
    std::string host() const;                 // base address of the local server
    std::string clientId() const;             // "1" to "10000", new at every start
    std::string localIp() const;              // the address the engine was started on
    std::string p2pUrl() const;               // the channel now opened
    // The current start's result; nullopt while it runs.
    std::optional<int> startResult() const;
    bool isCheckingServerStart() const;
    bool isPollingChannel() const;

    // --- Start-up documents (AppDelegateStartData.cpp) ---
    // "piphone_url": the restriction table from the decoded document; false
    // (nothing changes) when the reply gave no JSON value.
    bool restrictDataDidArrive(const fnd::Json& json);
    // "pmode_url": the viewer's area from the reply text: double quotes
    // removed, split at "=", the second piece stored as "kRestrictIPArea";
    // a text without "=" stores nothing. False for an empty reply.
    bool ipAreaDataDidArrive(const std::string& text);
    // "adios_url": the ad templates; false when the reply gave no JSON value.
    bool adListDataDidArrive(const fnd::Json& json);

    // --- The window (AppDelegateWindow.cpp) ---
    // The application's window; the tab frame becomes its root controller
    // once the configuration has arrived. Null until the start-up sets it.
    // Main loop.
    std::shared_ptr<ui::Window> window() const;
    void setWindow(std::shared_ptr<ui::Window> window);

    // --- Replies of the delegate's own requests ---
    // The start-up documents and the configuration, by tag; others are
    // ignored.
    void requestDidReturn(const std::string& tag, const std::string& str, const fnd::Json& json) override;

    // --- Launch (AppDelegateLaunch.cpp; main loop) ---
    // The launch in its documented order; ends by running the network check
    // on the background queue. Always true.
    bool didFinishLaunchingWithOptions(const LaunchOptions& options);
    // The background network check: on cellular alert 13; else the engine
    // starts and the configuration is requested.
    void dispatchCheckLaunchNetwork();
    // The start-up documents, one GET each under the entry's name as tag.
    void getLoadingImgUrl();
    void checkUpdate();
    void fetchRestrictData();
    void fetchADListData();
    void fetchIPAreaData();
    // Observer of kLoadingViewDismissed: plays the reminder waiting, then
    // handles the push payload waiting.
    void loadingViewDismissed();
    // The tab frame, once per process (the first good configuration reply).
    bool isTabFrameBuilt() const { return m_tabFrameBuilt; }
    // The tag of the foreground configuration requests: their replies only
    // set the server clock, and they never replace the launch's request.
    static std::string foregroundConfigTag();

    // --- Application state (AppDelegateLifecycle.cpp; main loop) ---
    void applicationWillResignActive() {}
    void applicationDidBecomeActive() {}
    void applicationWillTerminate() {}
    // Restarts the engine and asks for the configuration again (its reply
    // only sets the server clock); only once the launch got past the
    // network check.
    void applicationWillEnterForeground();
    // Stops the reachability notifier and the engine.
    void applicationDidEnterBackground();
    // Drops the guide and launch-ad screens and the player while their views
    // are in no window.
    void applicationDidReceiveMemoryWarning();

    // --- Alerts (AppDelegateAlerts.cpp) ---
    void clickedButtonAtIndex(ui::AlertView& alert, int index) override;

    // --- Player entry (AppDelegatePlay.cpp; main loop) ---
    // Opens the player for the record: at once, or on cellular after the
    // viewer accepted alert 14.
    void play(std::shared_ptr<PlayerModel> model);
    // Presents the player for willPlayerModel (nothing when none waits).
    void doPlay();
    // Touches reach the window again.
    void fixDelay();
    // Where a new player's view waits before it slides in: off the screen
    // to the right, below the status bar before system 7.0.
    static ui::Rect playerStartFrame();

    // --- Reminders and push (AppDelegatePush.cpp; main loop) ---
    void registerNotification();
    void unRegisterNotification();
    // tokenBytes: the device token as the platform hands it.
    void didRegisterForRemoteNotificationsWithDeviceToken(const std::string& tokenBytes);
    void didFailToRegisterForRemoteNotificationsWithError(const std::string& error);
    // The push-server client's replies.
    void clientRegisterRSP(int result, const fnd::Json& data) override;
    void bindPushPushTokenRSP(int result, const fnd::Json& data) override;
    void didReceiveLocalNotification(const svc::LocalNotification& notification);
    void showPlayOrderAlert();
    void didReceiveRemoteNotification(const fnd::Json& payload);
    void handleRemoteNotification();
    // The record of a reminder (live, "Zadu频道", no slide-in).
    static std::shared_ptr<PlayerModel> playerModelForOrder(const LiveOrderModel& order);
    // Plays orderedModel and clears it; a reminder the store no longer
    // holds plays nothing.
    void playOrderedModel();
    // The token text of the platform's token bytes: lower-case hexadecimal.
    static std::string tokenText(const std::string& tokenBytes);

    // --- Properties (main loop unless atomic) ---
    std::optional<LiveOrderModel> orderedModel;  // the reminder to play
    fnd::Json remoteNotificationDict;            // the push payload to handle (null: none)
    std::string downloadUrl;                     // of a newer version
    std::shared_ptr<PlayerModel> willPlayerModel; // waiting for the cellular prompt
    std::shared_ptr<fnd::Reachability> reachability;
    std::shared_ptr<dorWebClient> webClient;
    std::shared_ptr<ui::Button> loadingBtn;      // prefetches the launch image
    bool isAppFirstRun = false;
    std::shared_ptr<ui::ViewController> iphoneGuideViewController;
    std::shared_ptr<ui::ViewController> iphoneLoadingViewController;
    // Tablet screens: never made on a phone.
    std::shared_ptr<ui::ViewController> ipadGuideViewController;
    std::shared_ptr<ui::ViewController> ipadLoadingViewController;

private:
    AppDelegate();

    // What the first good configuration reply starts: the tab frame, push
    // registration, the first screen and the start-up documents.
    void urlConfigDidArrive();
    void buildTabFrame();
    void showFirstScreen();
    // Retries of failed start-up replies, on a later turn of the main loop.
    void retryLater(std::atomic<int>& counter, void (AppDelegate::*fetch)());
    void startupGet(const std::string& tag, const std::string& url);
    void versionDidArrive(const fnd::Json& json);
    void launchImagesDidArrive(const fnd::Json& json);
    void configReplyDidArrive(const fnd::Json& json);
    // The engine restart and the reachability notifier, after the network
    // check; on the calling (background) thread.
    void startEngineAndNotifier();
    void endProcess();

    void StartThread(uint64_t generation);
    void CheckServerStart();
    void startP2PStream(uint64_t chain);
    // Ends the channel's poll chain; the next chain gets a new number.
    uint64_t cancelPollChain();
    void stopServerCheck();
    // A player is presented and its record's chosen stream is the engine's.
    bool isPlayingP2PStream() const;
    // Posts "p2p_notification" unless this auto-play start posted already.
    void announceOnce(const std::optional<std::string>& url);
    int sendCommand(const std::string& text);

    std::atomic<bool> m_isPlaying{false};
    std::shared_ptr<PlayerViewController> m_playViewController; // main loop
    int m_lastScreenStatus = 0;        // main loop
    std::atomic<bool> m_isPlayOrderAlertShow{false};

    mutable std::mutex m_driverLock; // the texts and timers below
    std::string m_pHost, m_pClientId, m_localIp = "127.0.0.1", m_pP2PUrl;
    fnd::Timer m_pCheckSeverStartTimer;
    fnd::Timer m_pollTimer;
    // Starts run one at a time on their own thread. Each has a number; one
    // that is no longer the newest neither starts the engine nor leaves its
    // result, and the result reads as pending until the newest returns.
    fnd::DispatchQueue m_startQueue{"engine start"};
    std::mutex m_startLock; // held while a start or a stop is in the engine
    std::atomic<uint64_t> m_startGeneration{0};
    std::atomic<int> m_iSatrtRet{0};
    std::atomic<bool> m_startPending{false};
    std::atomic<uint64_t> m_pollChain{0};
    std::shared_ptr<ui::Window> m_window; // main loop

    mutable std::mutex m_configLock;
    fnd::Json m_urlConfigData; // set once
    bool m_hasUrlConfig = false;

    bool m_launched = false; // didFinishLaunchingWithOptions ran
    bool m_tabFrameBuilt = false;
};
