/*
 * Turns a tap on a slider into a new value and then calls the stored action. The recogniser is its
 * own gesture target, and its type doubles as the mark that a slider already has one.
 */
#include "UISlider_touch.h"

#include <memory>

#include "ui/GestureRecognizer.h"
#include "ui/Slider.h"

namespace {

// The slider's tap recogniser with the target and action it remembers.
class SliderTapRecognizer : public ui::TapGestureRecognizer {
public:
    SliderTapRecognizer(const void* target, std::function<void(ui::Slider&)> action)
        : m_target(target), m_action(std::move(action))
    {
        numberOfTapsRequired = 1;
        numberOfTouchesRequired = 1;
        addTarget(this, [this](ui::GestureRecognizer& g) { tap(g); });
    }
    const char* className() const override { return "SliderTapRecognizer"; }

private:
    void tap(ui::GestureRecognizer& g)
    {
        auto* slider = dynamic_cast<ui::Slider*>(g.view());
        // Acting on the ended state alone keeps the other phases of the gesture from moving the
        // thumb.
        if (!slider || g.state() != ui::GestureState::Ended)
            return;
        const double width = slider->bounds().width();
        // A slider of no width has no place to tap.
        if (!(width > 0))
            return;
        const double x = g.locationInView(slider).x;
        slider->setValue(x / width * (slider->maximumValue() - slider->minimumValue()), false);
        if (m_target && m_action)
            m_action(*slider);
    }

    // Only tested for null and never dereferenced, so it does not have to point to a live object.
    const void* m_target;
    std::function<void(ui::Slider&)> m_action;
};

} // namespace

void addTapGestureWithTarget(ui::Slider& slider, const void* target, std::function<void(ui::Slider&)> action)
{
    // The first recogniser keeps its target and action; those of a later call are dropped.
    for (const auto& g : slider.gestureRecognizers())
        if (dynamic_cast<SliderTapRecognizer*>(g.get()))
            return;
    slider.addGestureRecognizer(std::make_shared<SliderTapRecognizer>(target, std::move(action)));
}
