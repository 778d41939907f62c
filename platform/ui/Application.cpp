/*
 * Keeps the state of one application object and turns its changes into notifications, records and
 * controller calls. Windows register and leave through windowCreated and windowDestroyed, and the
 * key window's root controller decides whether a device rotation reaches the interface. Setters
 * that post store the new value first, so observers reading the object back see the state after
 * the change; terminate is the exception and posts first.
 */
#include "ui/Application.h"

#include <algorithm>

#include "foundation/NotificationCenter.h"
#include "net/UrlParts.h"
#include "ui/Screen.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace ui {

Application& Application::shared()
{
    static auto* a = new Application();
    return *a;
}

void Application::windowCreated(Window* w)
{
    m_windows.push_back(w);
}

void Application::windowDestroyed(Window* w)
{
    // Erased before the search below, so the closing window cannot be chosen as its own successor.
    std::erase(m_windows, w);
    if (m_keyWindow != w)
        return;
    // A television's window that goes gives the key back to the phone's
    // window (the newest shown one on the main screen), not to nobody.
    m_keyWindow = nullptr;
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it)
        if (!(*it)->isHidden() && (*it)->screen() == &Screen::main()) {
            m_keyWindow = *it;
            return;
        }
}

void Application::setStatusBarStyle(StatusBarStyle s, bool animated)
{
    m_statusStyle = s;
    m_statusChanges.push_back({"style", (int)s, animated});
}

void Application::setStatusBarHidden(bool hidden, bool animated)
{
    m_statusHidden = hidden;
    m_statusChanges.push_back({"hidden", hidden ? 1 : 0, animated});
}

void Application::setStatusBarOrientation(InterfaceOrientation o, bool animated)
{
    bool changed = o != m_statusOrientation;
    m_statusOrientation = o;
    // Recorded even when the orientation is the same; the notification needs a real change.
    m_statusChanges.push_back({"orientation", (int)o, animated});
    if (changed)
        fnd::NotificationCenter::defaultCenter().post(kApplicationStatusBarOrientationDidChange, this);
}

Rect Application::statusBarFrame() const
{
    if (m_statusHidden)
        return Rect();
    return Rect(0, 0, Screen::main().bounds().width(), kStatusBarHeight);
}

void Application::setState(ApplicationState s)
{
    if (s == m_state)
        return;
    auto& nc = fnd::NotificationCenter::defaultCenter();
    ApplicationState old = m_state;
    m_state = s;
    // Leaving steps are posted ahead of entering ones: Active to Background gives resign active
    // then enter background, Background to Active gives enter foreground then become active,
    // Active to Inactive just resign active.
    if (old == ApplicationState::Active)
        nc.post(kApplicationWillResignActive, this);
    if (old == ApplicationState::Background)
        nc.post(kApplicationWillEnterForeground, this);
    if (s == ApplicationState::Background)
        nc.post(kApplicationDidEnterBackground, this);
    if (s == ApplicationState::Active)
        nc.post(kApplicationDidBecomeActive, this);
}

bool Application::canOpenURL(const std::string& url) const
{
    return net::parseUrl(url).has_value();
}

bool Application::openURL(const std::string& url)
{
    m_opened.push_back(url);
    return canOpenURL(url);
}

void Application::terminate(int code)
{
    fnd::NotificationCenter::defaultCenter().post(kApplicationWillTerminate, this);
    // Observers of the notification still see isTerminated() false; the code is stored before the
    // handler runs, as that may not return.
    m_terminated = true;
    m_terminateCode = code;
    if (m_terminateHandler)
        m_terminateHandler(code);
}

void Application::rotateDevice(fnd::Orientation o)
{
    // The device orientation changes even when the checks below leave the interface as it is.
    fnd::Device::current().setOrientation(o);
    InterfaceOrientation io = OrientationUnknown;
    switch (o) {
    case fnd::Orientation::Portrait: io = OrientationPortrait; break;
    case fnd::Orientation::PortraitUpsideDown: io = OrientationPortraitUpsideDown; break;
    // The device turned left shows the interface turned right.
    case fnd::Orientation::LandscapeLeft: io = OrientationLandscapeRight; break;
    case fnd::Orientation::LandscapeRight: io = OrientationLandscapeLeft; break;
    default: return;
    }
    if (io == m_statusOrientation || !m_keyWindow || !m_keyWindow->rootViewController())
        return;
    ViewController* root = m_keyWindow->rootViewController();
    // The mask has one bit per orientation: OrientationLandscapeRight is 3, so its bit is 1 << 3 =
    // 8.
    if (!root->shouldAutorotate() || !(root->supportedInterfaceOrientations() & (1u << io)))
        return;
    InterfaceOrientation from = m_statusOrientation;
    const double duration = 0.3;
    root->willRotateToInterfaceOrientation(io, duration);
    setStatusBarOrientation(io, true);
    root->didRotateFromInterfaceOrientation(from);
}

void Application::simulateMemoryWarning()
{
    fnd::NotificationCenter::defaultCenter().post(kApplicationDidReceiveMemoryWarning, this);
    // A controller may open a window while being warned, which would invalidate iteration over
    // m_windows itself.
    std::vector<Window*> windows = m_windows;
    for (Window* w : windows)
        if (ViewController* root = w->rootViewController())
            root->memoryWarningTree();
}

void Application::reset()
{
    // Fields are set directly, so no notification is posted and no status bar change is recorded;
    // m_keyWindow stays along with the windows.
    m_statusStyle = StatusBarStyle::Default;
    m_statusHidden = false;
    m_statusOrientation = OrientationPortrait;
    m_statusChanges.clear();
    m_idleDisabled = false;
    m_badge = 0;
    m_notificationTypes = 0;
    m_state = ApplicationState::Active;
    m_opened.clear();
    m_terminateHandler = nullptr;
    m_terminated = false;
    m_terminateCode = 0;
    m_ignoring = 0;
}

} // namespace ui
