/*
 * Keeps a time label and a thumbnail popover in step with a slider's thumb. A value change writes
 * the label's text and then places both views; the first placement goes through the getter, which
 * makes the popover and runs the placement again. The getter adds both views to the superview only
 * once, so the slider must have its parent before the first value is set. One timer does the
 * delayed hiding.
 */
#include "PopoverSlider.h"

#include <cmath>

#include "LocalNowTime.h"
#include "ui/Animation.h"
#include "ui/Image.h"

namespace {

const ui::Font kLabelFont = ui::Font::named("Arial", 13);
constexpr double kPopoverWidth = 80;
constexpr double kPopoverHeight = 66;
// The thumb stops this far inside each end of the track.
constexpr double kThumbInset = 6;

} // namespace

PopoverSlider::PopoverSlider() : PopoverSlider(ui::Rect()) {}

PopoverSlider::PopoverSlider(const ui::Rect& frame) : ui::Slider(frame)
{
    _timeLabel = std::make_shared<ui::Label>(ui::Rect());
    _timeLabel->setBackgroundColor(ui::Color::rgba(0.2, 0.2, 0.2, 0.9));
    _timeLabel->setTextColor(ui::Color::rgba(1, 0, 0));
    _timeLabel->setFont(kLabelFont);
    _timeLabel->setTextAlignment(ui::TextAlignment::Center);
    _timeLabel->setAdjustsFontSizeToFitWidth(true);
    lableSize = ui::TextMetrics::size("00:00:00", kLabelFont);
}

PopoverSlider::~PopoverSlider()
{
    // The pending hide captures this, so it must not outlive the slider.
    fnd::RunLoop::main().cancelTarget(this);
}

void PopoverSlider::setMinimumValue(double v)
{
    // If the base class clamps the value through the virtual setValue, the flag keeps that call
    // from changing the label or making the companions too early.
    m_settingLimits = true;
    ui::Slider::setMinimumValue(v);
    m_settingLimits = false;
}

void PopoverSlider::setMaximumValue(double v)
{
    m_settingLimits = true;
    ui::Slider::setMaximumValue(v);
    m_settingLimits = false;
}

void PopoverSlider::setValue(double v, bool animated)
{
    ui::Slider::setValue(v, animated);
    if (m_settingLimits)
        return;
    // The value is read back from the base class, so the label shows what was really taken. Begin
    // time 1000 and value 59.6 give second 1060.
    _timeLabel->setText(LocalNowTime::coverUnixtime2HHmm(m_iBeginTime + (int)std::lround(value())));
    updatePopoverFrame();
}

const std::shared_ptr<SliderPopoverView>& PopoverSlider::popover()
{
    if (_popover)
        return _popover;
    addTarget(this, [this](ui::Control&) { updatePopoverFrame(); }, ui::ValueChanged);
    // The member must be set before the placement call below, or the two methods would call each
    // other without end.
    _popover = std::make_shared<SliderPopoverView>(ui::Rect(frame().x(), 0, kPopoverWidth, kPopoverHeight));
    updatePopoverFrame();
    if (ui::View* parent = superview()) {
        parent->addSubview(_popover);
        parent->addSubview(_timeLabel);
    }
    return _popover;
}

void PopoverSlider::updatePopoverFrame()
{
    // Every change of place goes through the getter: the first one makes
    // the companions.
    if (!_popover) {
        popover();
        return;
    }
    double a = minimumValue(), b = maximumValue(), v = value();
    const ui::Rect f = frame();
    const double h = superview() ? superview()->bounds().height() : 0;
    double p = f.x() - kPopoverWidth / 2;
    // Before the first layout the limits meet: no thumb position to follow.
    if (b > a) {
        // A negative minimum is shifted to 0: limits -10 to 30 with value 0 become 0 to 40 with
        // value 10.
        if (a < 0) {
            v -= a;
            b -= a;
            a = 0;
        }
        p = f.x() + (v - a) / (b - a) * f.width() - kPopoverWidth / 2;
        // The inset grows with the distance from the middle. For limits 0 to 100, m is 50: value
        // 100 moves p back 6, value 75 back 3, and value 0 forward 6. Here b > a >= 0, so m is
        // above 0.
        const double m = (a + b) / 2;
        if (v > m)
            p -= kThumbInset * (a + (v - m)) / m;
        else
            p += kThumbInset * (a + (m - v)) / m;
    }
    _timeLabel->setFrame(ui::Rect(p + 2, 0.82 * h, lableSize.width + 24, lableSize.height));
    const ui::Rect pf = _popover->frame();
    _popover->setFrame(ui::Rect(p, 0.3 * h - 63, pf.width(), pf.height()));
}

void PopoverSlider::setPicWithData(const std::string& data)
{
    popover()->SetPicImg(ui::Image::fromData(data));
}

void PopoverSlider::autoShowHidePic()
{
    showPopoverPicAnimated(true);
    scheduleHide();
}

void PopoverSlider::showPopoverPicAnimated(bool animated)
{
    auto& pop = popover();
    if (animated)
        ui::animate(kShowHideDuration, [&] { pop->showPic(); });
    else
        pop->showPic();
}

void PopoverSlider::hidePopoverPicAnimated(bool animated)
{
    auto& pop = popover();
    if (animated)
        ui::animate(kShowHideDuration, [&] { pop->hidePic(); });
    else
        pop->hidePic();
}

void PopoverSlider::scheduleHide()
{
    // Dropping the earlier timer makes the full delay start again.
    m_hide.invalidate();
    m_hide = fnd::RunLoop::main().postAfter(kAutoHide, [this] { hidePopoverPicAnimated(false); }, this);
}

void PopoverSlider::touchesBegan(const ui::Touches& touches, const ui::Event* event)
{
    updatePopoverFrame();
    // A hide left from an earlier touch would take the popover away under the finger.
    m_hide.invalidate();
    showPopoverPicAnimated(true);
    ui::Slider::touchesBegan(touches, event);
}

void PopoverSlider::touchesEnded(const ui::Touches& touches, const ui::Event* event)
{
    updatePopoverFrame();
    scheduleHide();
    ui::Slider::touchesEnded(touches, event);
}

void PopoverSlider::touchesCancelled(const ui::Touches& touches, const ui::Event* event)
{
    updatePopoverFrame();
    scheduleHide();
    ui::Slider::touchesCancelled(touches, event);
}
