#pragma once
// The player's seek bar: a slider with the player's track and thumb images.
// It reports integer positions to its delegate. The border, gradient and
// cover bars are computed at every layout but, as the player has always
// had them, never put on screen: what a viewer sees is the slider alone.
#include <memory>
#include <vector>

#include "ui/Color.h"
#include "ui/View.h"

namespace ui {
class GradientProgressView;
class Image;
class Slider;
} // namespace ui

class ProgressBarValueChangedDelegate {
public:
    virtual ~ProgressBarValueChangedDelegate() = default;
    virtual void progressBarValueChanged(int value) = 0;
};

class PlayerProgressBar : public ui::View {
public:
    using ui::View::View;
    const char* className() const override { return "PlayerProgressBar"; }

    // Lays the bar out once (the owner calls it after the nib made it).
    void initView() { invalidate(); }
    // Takes the slider, border, gradient and cover off their superviews.
    void releaseRes();

    int maxValue() const { return m_maxValue; }
    void setMaxValue(int value);
    int curValue() const { return m_curValue; }
    void setCurValue(int value);
    // The only way owners move the bar: the frame, then a layout.
    void setNewFrame(const ui::Rect& frame);
    // Kept for the gradient bar when it is made.
    const std::vector<ui::Color>& gradientColors() const { return _gradientColors; }
    void setGradientColors(std::vector<ui::Color> colors) { _gradientColors = std::move(colors); }
    void setCoverColor(const ui::Color& color);
    void setSliderThumbImage(const ui::Image& image);

    // The slider's actions.
    void sliderValueChanged();
    void SeekbarTouchCancel() {}

    ui::Slider* slider() const { return m_slider.get(); }
    ui::View* borderView() const { return m_borderView.get(); }
    ui::GradientProgressView* gradientView() const { return m_gradientView.get(); }
    ui::View* coverView() const { return m_coverView.get(); }
    ProgressBarValueChangedDelegate* delegate = nullptr; // not owned

private:
    void invalidate();

    int m_maxValue = 0;
    int m_curValue = 0;
    std::shared_ptr<ui::Slider> m_slider;
    std::shared_ptr<ui::View> m_borderView;
    std::shared_ptr<ui::GradientProgressView> m_gradientView;
    std::shared_ptr<ui::View> m_coverView;
    std::vector<ui::Color> _gradientColors;
};
