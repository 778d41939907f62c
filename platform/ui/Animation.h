#pragma once
// Animated changes as the application sees them: inside animate(...) the
// new values take effect at once (the model is what a test reads); the
// completion runs after delay + duration on the run loop, on the next turn
// for 0. finished is false when a later animation changed one of the same
// views' properties before the time was up. A block opened inside another
// block's changes takes the outer block's duration and delay.
#include <functional>

namespace ui {

class View;

enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };

struct AnimationOptions {
    double delay = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    bool beginFromCurrentState = false;
    bool allowUserInteraction = false;
    bool repeat = false;
    bool autoreverse = false;
};

using AnimationCompletion = std::function<void(bool finished)>;

void animate(double duration, const std::function<void()>& changes, AnimationCompletion completion = nullptr);
void animate(double duration, const AnimationOptions& options, const std::function<void()>& changes,
             AnimationCompletion completion = nullptr);
// A block of changes made on view with a named transition recorded on its
// layer ("fade", "flipFromLeft" ...), as animate otherwise.
void transition(View& view, double duration, const char* type, const std::function<void()>& changes,
                AnimationCompletion completion = nullptr);
// Changes inside are not animated, even within an animate block.
void performWithoutAnimation(const std::function<void()>& changes);
// Whether an animate block is open.
bool inAnimationBlock();
// animate blocks whose completion has not run yet.
int pendingAnimationCount();

} // namespace ui
