#pragma once
// Screens: the main screen (320 x 480 or 320 x 568 points at scale 1, 2 or
// 3, following fnd::Device unless a test sets it) and external screens a
// test or the front end connects, each with its modes.
#include <vector>

#include "ui/Geometry.h"

namespace ui {

// Posted with the screen as object.
inline constexpr const char* kScreenDidConnect = "ScreenDidConnectNotification";
inline constexpr const char* kScreenDidDisconnect = "ScreenDidDisconnectNotification";
inline constexpr const char* kScreenModeDidChange = "ScreenModeDidChangeNotification";

struct ScreenMode {
    Size size; // pixels
    double pixelAspectRatio = 1;
    bool operator==(const ScreenMode&) const = default;
};

class Screen {
public:
    static Screen& main();
    // The main screen first, then connected ones in order.
    static std::vector<Screen*> screens();
    // Connects an external screen with these modes (the first is current);
    // posts kScreenDidConnect. The object stays valid for the process.
    static Screen* connect(const std::vector<ScreenMode>& modes);
    static void disconnect(Screen* screen);
    // Plugs a disconnected screen back in with the modes it had; posts
    // kScreenDidConnect. Nothing happens when it is connected.
    static void reconnect(Screen* screen);

    bool isMain() const { return this == &main(); }
    // Points: the current mode's size divided by the scale.
    Rect bounds() const;
    double scale() const;
    ScreenMode currentMode() const;
    // One of the available modes; posts kScreenModeDidChange.
    bool setCurrentMode(const ScreenMode& mode);
    std::vector<ScreenMode> availableModes() const;
    // The bounds less the status bar while it shows (main screen).
    Rect applicationFrame() const;
    double brightness = 1;

    // Main screen: points and scale (written to fnd::Device as well).
    void configure(Size points, double scale);

private:
    Screen() = default;
    std::vector<ScreenMode> m_modes; // external screens
    size_t m_current = 0;
    bool m_modeSet = false; // main screen with a mode set by hand
    ScreenMode m_mainMode;
};

} // namespace ui
