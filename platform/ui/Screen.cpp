/*
 * Keeps the main screen and the external ones, and answers questions about their size. The main
 * screen takes its size and scale from fnd::Device until setCurrentMode gives it a mode by hand;
 * an external screen works from its own list of modes at scale 1. Bounds and the application frame
 * are worked out from the current mode on each call, so they need no refresh after a change.
 * Connecting, disconnecting and mode changes update the state first and post their notification
 * afterwards.
 */
#include "ui/Screen.h"

#include <algorithm>
#include <cmath>

#include "foundation/Device.h"
#include "foundation/NotificationCenter.h"
#include "ui/Application.h"

namespace ui {

namespace {

struct Registry {
    std::vector<Screen*> connected;
    std::vector<Screen*> all; // never freed: the application may keep pointers
};

Registry& registry()
{
    static auto* r = new Registry();
    return *r;
}

} // namespace

Screen& Screen::main()
{
    static auto* s = new Screen();
    return *s;
}

std::vector<Screen*> Screen::screens()
{
    std::vector<Screen*> out{&main()};
    out.insert(out.end(), registry().connected.begin(), registry().connected.end());
    return out;
}

Screen* Screen::connect(const std::vector<ScreenMode>& modes)
{
    auto* s = new Screen();
    // An empty list gets one 1280 x 720 mode, because currentMode subtracts 1 from the list's
    // size, which would wrap round at zero.
    s->m_modes = modes.empty() ? std::vector<ScreenMode>{ScreenMode{Size(1280, 720)}} : modes;
    registry().all.push_back(s);
    registry().connected.push_back(s);
    fnd::NotificationCenter::defaultCenter().post(kScreenDidConnect, s);
    return s;
}

void Screen::disconnect(Screen* screen)
{
    auto& c = registry().connected;
    auto it = std::find(c.begin(), c.end(), screen);
    if (it == c.end())
        return;
    // The screen leaves this list but stays in all, which is how reconnect recognises it later.
    c.erase(it);
    fnd::NotificationCenter::defaultCenter().post(kScreenDidDisconnect, screen);
}

void Screen::reconnect(Screen* screen)
{
    auto& c = registry().connected;
    auto& all = registry().all;
    if (!screen || screen->isMain() || std::find(c.begin(), c.end(), screen) != c.end() ||
        std::find(all.begin(), all.end(), screen) == all.end())
        return;
    c.push_back(screen);
    fnd::NotificationCenter::defaultCenter().post(kScreenDidConnect, screen);
}

double Screen::scale() const
{
    if (!isMain())
        return 1;
    return fnd::Device::current().screen().scale;
}

ScreenMode Screen::currentMode() const
{
    if (!isMain())
        return m_modes[std::min(m_current, m_modes.size() - 1)];
    if (m_modeSet)
        return m_mainMode;
    fnd::ScreenInfo info = fnd::Device::current().screen();
    // Points times scale gives pixels: 320 x 480 at scale 2 is a 640 x 960 mode, which bounds
    // divides back to 320 x 480.
    return ScreenMode{Size(info.width * info.scale, info.height * info.scale)};
}

Rect Screen::bounds() const
{
    ScreenMode m = currentMode();
    double s = scale();
    return Rect(0, 0, m.size.width / s, m.size.height / s);
}

std::vector<ScreenMode> Screen::availableModes() const
{
    if (!isMain())
        return m_modes;
    return {currentMode()};
}

bool Screen::setCurrentMode(const ScreenMode& mode)
{
    if (isMain()) {
        m_mainMode = mode;
        m_modeSet = true;
    } else {
        auto it = std::find(m_modes.begin(), m_modes.end(), mode);
        if (it == m_modes.end())
            return false;
        m_current = (size_t)(it - m_modes.begin());
    }
    fnd::NotificationCenter::defaultCenter().post(kScreenModeDidChange, this);
    return true;
}

Rect Screen::applicationFrame() const
{
    Rect b = bounds();
    if (!isMain() || Application::shared().isStatusBarHidden())
        return b;
    return Rect(0, kStatusBarHeight, b.width(), b.height() - kStatusBarHeight);
}

void Screen::configure(Size points, double scale)
{
    fnd::ScreenInfo info;
    info.width = points.width;
    info.height = points.height;
    info.scale = scale;
    fnd::Device::current().setScreen(info);
    // A mode set by hand would otherwise outlive the new size and be divided by the new scale in
    // bounds.
    m_modeSet = false;
}

} // namespace ui
