#pragma once
// The application object: its windows, status bar, idle timer, badge,
// state with its notifications, opened addresses, termination (recorded;
// the real program installs a handler that exits), interaction on/off,
// device rotation and memory warnings handed to the controllers.
#include <functional>
#include <string>
#include <vector>

#include "foundation/Device.h"
#include "ui/Geometry.h"

namespace ui {

class Window;
class ViewController;

inline constexpr double kStatusBarHeight = 20;

// Posted with the application as object.
inline constexpr const char* kApplicationDidBecomeActive = "ApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActive = "ApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackground = "ApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForeground = "ApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationWillTerminate = "ApplicationWillTerminateNotification";
inline constexpr const char* kApplicationDidReceiveMemoryWarning = "ApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* kApplicationStatusBarOrientationDidChange = "ApplicationStatusBarOrientationDidChange";

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };
enum class StatusBarStyle { Default = 0, LightContent = 1, BlackTranslucent = 2, BlackOpaque = 3 };

// Interface orientations, numbered as the application stores them.
enum InterfaceOrientation : int {
    OrientationUnknown = 0,
    OrientationPortrait = 1,
    OrientationPortraitUpsideDown = 2,
    OrientationLandscapeRight = 3,
    OrientationLandscapeLeft = 4,
};
// Masks of supported orientations: 1 << orientation.
enum InterfaceOrientationMask : unsigned {
    MaskPortrait = 1u << OrientationPortrait,
    MaskPortraitUpsideDown = 1u << OrientationPortraitUpsideDown,
    MaskLandscapeRight = 1u << OrientationLandscapeRight,
    MaskLandscapeLeft = 1u << OrientationLandscapeLeft,
    MaskLandscape = MaskLandscapeLeft | MaskLandscapeRight,
    MaskAllButUpsideDown = MaskPortrait | MaskLandscape,
    MaskAll = MaskAllButUpsideDown | MaskPortraitUpsideDown,
};

class Application {
public:
    static Application& shared();

    // Every window that exists, oldest first; index 0 is the main window.
    const std::vector<Window*>& windows() const { return m_windows; }
    Window* keyWindow() const { return m_keyWindow; }

    // --- status bar; each change is recorded
    struct StatusBarChange {
        std::string what; // "style", "hidden", "orientation"
        int value = 0;
        bool animated = false;
    };
    StatusBarStyle statusBarStyle() const { return m_statusStyle; }
    void setStatusBarStyle(StatusBarStyle s, bool animated = false);
    bool isStatusBarHidden() const { return m_statusHidden; }
    void setStatusBarHidden(bool hidden, bool animated = false);
    InterfaceOrientation statusBarOrientation() const { return m_statusOrientation; }
    void setStatusBarOrientation(InterfaceOrientation o, bool animated = false);
    // Seconds the status bar takes to turn with the interface.
    double statusBarOrientationAnimationDuration() const { return 0.3; }
    // (0, 0, screen width, 20), or empty while hidden.
    Rect statusBarFrame() const;
    const std::vector<StatusBarChange>& statusBarChanges() const { return m_statusChanges; }

    bool isIdleTimerDisabled() const { return m_idleDisabled; }
    void setIdleTimerDisabled(bool d) { m_idleDisabled = d; }
    int applicationIconBadgeNumber() const { return m_badge; }
    void setApplicationIconBadgeNumber(int n) { m_badge = n; }
    // Notification types registered for (a bit mask), recorded.
    int registeredNotificationTypes() const { return m_notificationTypes; }
    void registerForRemoteNotificationTypes(int types) { m_notificationTypes = types; }

    // --- state
    ApplicationState state() const { return m_state; }
    // Moves the state, posting what a real move posts on the way
    // (resign active, enter background; enter foreground, become active).
    void setState(ApplicationState s);

    // --- addresses
    // http and https only; others are refused (and recorded as refused).
    bool canOpenURL(const std::string& url) const;
    bool openURL(const std::string& url);
    // Every address asked for, opened or not.
    const std::vector<std::string>& openedURLs() const { return m_opened; }

    // --- termination: posts kApplicationWillTerminate, records the code and
    // calls the handler (none in tests: nothing exits).
    void terminate(int code);
    void setTerminateHandler(std::function<void(int)> handler) { m_terminateHandler = std::move(handler); }
    bool isTerminated() const { return m_terminated; }
    int terminateCode() const { return m_terminateCode; }

    // --- interaction: counted; no touch reaches any view while above 0
    void beginIgnoringInteractionEvents() { m_ignoring++; }
    void endIgnoringInteractionEvents()
    {
        if (m_ignoring > 0)
            m_ignoring--;
    }
    bool isIgnoringInteractionEvents() const { return m_ignoring > 0; }

    // --- device rotation: sets the device orientation (its notification is
    // posted) and turns the key window's root controller when it allows it:
    // will-rotate, status-bar orientation, did-rotate.
    void rotateDevice(fnd::Orientation o);
    // Posts kApplicationDidReceiveMemoryWarning, then tells every controller
    // reachable from the windows.
    void simulateMemoryWarning();

    // Back to a new application's state (windows are kept).
    void reset();

private:
    friend class Window;
    Application() = default;
    void windowCreated(Window* w);
    void windowDestroyed(Window* w);
    void setKeyWindow(Window* w) { m_keyWindow = w; }

    std::vector<Window*> m_windows;
    Window* m_keyWindow = nullptr;
    StatusBarStyle m_statusStyle = StatusBarStyle::Default;
    bool m_statusHidden = false;
    InterfaceOrientation m_statusOrientation = OrientationPortrait;
    std::vector<StatusBarChange> m_statusChanges;
    bool m_idleDisabled = false;
    int m_badge = 0;
    int m_notificationTypes = 0;
    ApplicationState m_state = ApplicationState::Active;
    std::vector<std::string> m_opened;
    std::function<void(int)> m_terminateHandler;
    bool m_terminated = false;
    int m_terminateCode = 0;
    int m_ignoring = 0;
};

} // namespace ui
