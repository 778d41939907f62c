/*
 * Spins a view by adding one rotation animation to its layer, and stops it by clearing that layer.
 */
#include "UIImageViewRotate.h"

#include <numbers>

#include "ui/Layer.h"
#include "ui/View.h"

void rotate360WithDuration(ui::View& imageView, double duration, double repeatCount)
{
    // Only exactly 0 becomes endless; a fraction such as 0.5 is passed on as given.
    ui::LayerAnimation turn = ui::LayerAnimation::rotation(0, 2 * std::numbers::pi, duration,
                                                           repeatCount == 0 ? ui::kInfinity : repeatCount);
    turn.keyPath = "transform.rotation";
    imageView.layer().addAnimation(turn, "360");
}

void stopAllAnimations(ui::View& imageView)
{
    imageView.layer().removeAllAnimations();
}
