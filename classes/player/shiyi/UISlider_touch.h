#pragma once
// Tap-to-seek for any slider: a tap on the track moves the thumb there and
// tells a target. The recogniser carries the target and its action, so
// they go with the slider.
#include <functional>

namespace ui {
class Slider;
}

// The action hears the slider once it has moved. A second call on the same
// slider does nothing. target: whose action it is (nothing is sent when it
// is null); not kept alive.
void addTapGestureWithTarget(ui::Slider& slider, const void* target, std::function<void(ui::Slider&)> action);
