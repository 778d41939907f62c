#pragma once
// The touch-driven volume bar: a 2-point blue track, a black cover over the
// part beyond the current value and a round thumb. The finger's position
// along the track is the value. Its owner turns it upright.
#include <memory>

#include "ui/View.h"

namespace ui {
class ImageView;
}

class VolumSliderBarValueChangedDelegate {
public:
    virtual ~VolumSliderBarValueChangedDelegate() = default;
    virtual void volumnBarValueChanged(float value) = 0;
};

class VolumSliderBar : public ui::View {
public:
    using ui::View::View;
    const char* className() const override { return "VolumSliderBar"; }

    // Builds the track, cover and thumb from the bar's size at this moment.
    void initView();
    void releaseRes();

    float maxValue() const { return m_maxValue; }
    void setMaxValue(float value);
    float curValue() const { return m_curValue; }
    void setCurValue(float value);

    ui::View* borderView() const { return m_borderView.get(); }
    ui::View* coverView() const { return m_coverView.get(); }
    ui::ImageView* sliderImgView() const { return m_sliderImgView.get(); }
    VolumSliderBarValueChangedDelegate* delegate = nullptr; // not owned

    void touchesBegan(const ui::Touches& touches, const ui::Event* event) override;
    void touchesMoved(const ui::Touches& touches, const ui::Event* event) override;
    void touchesEnded(const ui::Touches& touches, const ui::Event* event) override {}
    void touchesCancelled(const ui::Touches& touches, const ui::Event* event) override {}

private:
    void invalidate();
    void follow(const ui::Touches& touches);

    float m_maxValue = 0;
    float m_curValue = 0;
    std::shared_ptr<ui::View> m_borderView;
    std::shared_ptr<ui::View> m_coverView;
    std::shared_ptr<ui::ImageView> m_sliderImgView;
};
