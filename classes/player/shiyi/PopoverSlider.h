#pragma once
// The slider of the time-shift bar: a platform slider whose value counts
// seconds from a begin time, with two companions in its superview: a time
// label under the thumb ("HH:mm:ss" of the value's clock time) and a
// thumbnail popover above it. The first value set makes and places both.
#include <memory>
#include <string>

#include "SliderPopoverView.h"
#include "foundation/RunLoop.h"
#include "ui/Label.h"
#include "ui/Slider.h"

class PopoverSlider : public ui::Slider {
public:
    // Seconds the popover stays after the last touch or autoShowHidePic.
    static constexpr double kAutoHide = 3.0;
    // Show and hide with animation take this long.
    static constexpr double kShowHideDuration = 0.25;

    PopoverSlider();
    explicit PopoverSlider(const ui::Rect& frame);
    ~PopoverSlider() override;
    const char* className() const override { return "PopoverSlider"; }

    void setBeginTime(int beginTime) { m_iBeginTime = beginTime; }
    // The value, then the label's text and the companions' places.
    void setValue(double v, bool animated = false) override;
    // New limits clamp the value without counting as a value set.
    void setMinimumValue(double v);
    void setMaximumValue(double v);

    const std::shared_ptr<ui::Label>& timeLabel() const { return _timeLabel; }
    // Made on first use, with the label, in the slider's superview.
    const std::shared_ptr<SliderPopoverView>& popover();
    // The picture of image data (PNG, JPEG ...) in the popover.
    void setPicWithData(const std::string& data);
    // Shows the popover now and hides it kAutoHide later.
    void autoShowHidePic();
    void showPopoverPicAnimated(bool animated);
    void hidePopoverPicAnimated(bool animated);
    void updatePopoverFrame();
    // A hide scheduled by a touch's end or autoShowHidePic is pending.
    bool isHidePending() const { return m_hide.isValid(); }

    void touchesBegan(const ui::Touches& touches, const ui::Event* event) override;
    void touchesEnded(const ui::Touches& touches, const ui::Event* event) override;
    void touchesCancelled(const ui::Touches& touches, const ui::Event* event) override;

    int m_iBeginTime = 0;
    ui::Size lableSize;

private:
    void scheduleHide();

    std::shared_ptr<ui::Label> _timeLabel;
    std::shared_ptr<SliderPopoverView> _popover;
    bool m_settingLimits = false;
    fnd::Timer m_hide;
};
