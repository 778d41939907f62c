#pragma once
// What a browser may send: touches and wheel turns at picture points, text
// and the two editing keys, and the device's own buttons (turn it, leave
// and return to the application, plug a second screen in or out). Nothing
// else can be said: a batch with anything unknown is refused whole.
#include <string>
#include <vector>

#include "foundation/Device.h"
#include "ui/Geometry.h"

namespace ui {

struct ScreenEvent {
    enum class Kind {
        TouchDown,
        TouchMove,
        TouchUp,
        TouchCancel,
        Wheel,      // at: the pointer; delta: points to scroll by
        Text,       // text: typed
        Backspace,
        Return,
        Rotate,     // orientation
        Background,
        Foreground,
        PlugScreen,
        UnplugScreen,
    };
    Kind kind = Kind::TouchDown;
    Point at;    // picture points
    Point delta; // wheel
    std::string text;
    fnd::Orientation orientation = fnd::Orientation::Portrait;
};

// Limits of one batch.
inline constexpr size_t kScreenMaxEvents = 256;
inline constexpr size_t kScreenMaxTextBytes = 1024;
inline constexpr double kScreenMaxCoordinate = 100000;

// {"events": [{"type": "touch", "phase": "down", "x": 10, "y": 20}, ...]}.
// False, with the reason, for anything that is not exactly such a batch.
bool parseScreenEvents(const std::string& body, std::vector<ScreenEvent>* out, std::string* error);

} // namespace ui
