#pragma once
// Spinning images (the player's busy spinners): an endless or counted turn
// kept on the image view's layer under the key "360".
namespace ui {
class View;
}

// A turn from 0 to 2 pi every duration seconds, repeatCount times (0: for
// ever), replacing any earlier one.
void rotate360WithDuration(ui::View& imageView, double duration, double repeatCount);
// Removes every animation of the view's layer.
void stopAllAnimations(ui::View& imageView);
