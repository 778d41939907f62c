/*
 * Keeps a slider and three bars in step with a maximum, a current value and the view's frame. The
 * setters for values and frame store their input and then run invalidate, which both creates
 * missing pieces and lays out existing ones. A drag comes in through sliderValueChanged, which
 * updates the stored value, lays out again and then tells the delegate. Pieces exist only after
 * the first layout, so calls that style them have no effect before it.
 */
#include "PlayerProgressBar.h"

#include "AppUtily.h"
#include "ui/Control.h"
#include "ui/GradientProgressView.h"
#include "ui/Slider.h"

namespace {
constexpr double kBarHeight = 4.5;
constexpr double kGradientHeight = 2.5;
constexpr double kCorner = 3;

// A bar with round ends clipped to them.
void roundEnds(ui::View& bar)
{
    bar.layer().setCornerRadius(kCorner);
    bar.setClipsToBounds(true);
}
} // namespace

void PlayerProgressBar::invalidate()
{
    const double w = frame().width(), h = frame().height();
    setBackgroundColor(ui::Color::clear());
    // Centres the bar in the height: with h 30 it starts at 12.75. The gradient lies one point
    // inside it on all sides, as 4.5 - 2 = 2.5.
    const ui::Rect border(0, (h - kBarHeight) / 2, w, kBarHeight);
    // The three bars below are made once and kept off screen.
    if (!m_borderView) {
        m_borderView = std::make_shared<ui::View>(border);
        m_borderView->setBackgroundColor(ui::Color::black());
        roundEnds(*m_borderView);
    }
    m_borderView->setFrame(border);
    const ui::Rect gradient(1, border.y() + 1, w - 2, kGradientHeight);
    if (!m_gradientView) {
        // The one place that hands the colours over, so setGradientColors has to be called before
        // the first layout.
        m_gradientView = std::make_shared<ui::GradientProgressView>(gradient, _gradientColors, false);
        roundEnds(*m_gradientView);
    }
    m_gradientView->setFrame(gradient);
    const ui::Rect cover(0, border.y(), w, kBarHeight);
    if (!m_coverView) {
        m_coverView = std::make_shared<ui::View>(cover);
        m_coverView->setBackgroundColor(ui::Color::black());
        roundEnds(*m_coverView);
    }
    m_coverView->setFrame(cover);
    // A slider detached by releaseRes has no superview, so the next layout builds a new one from
    // the stored maximum and value. It starts with the bundle's thumb again, not one given to
    // setSliderThumbImage.
    if (!m_slider || !m_slider->superview()) {
        m_slider = std::make_shared<ui::Slider>(ui::Rect(0, 0, w, h));
        m_slider->setBackgroundColor(ui::Color::clear());
        m_slider->setMinimumTrackImage(AppUtily::loadBundleImage("progress_bar_line.png"));
        m_slider->setMaximumTrackImage(AppUtily::loadBundleImage("3dianbo－huadong－line.png"));
        ui::Image thumb = AppUtily::loadBundleImage("3dianbo－huadong－button.png");
        m_slider->setThumbImage(thumb, ui::StateNormal);
        m_slider->setThumbImage(thumb, ui::StateHighlighted);
        // The range goes in before the value, so that the value is set against the right maximum.
        m_slider->setMaximumValue((float)m_maxValue);
        m_slider->setValue((float)m_curValue);
        m_slider->addTarget(this, [this](ui::Control&) { sliderValueChanged(); }, ui::ValueChanged);
        m_slider->addTarget(this, [this](ui::Control&) { SeekbarTouchCancel(); },
                            ui::TouchUpInside | ui::TouchUpOutside);
        addSubview(m_slider);
    }
    m_slider->setFrame(ui::Rect(0, 0, w, h - 3));
    setBackgroundColor(ui::Color::clear());
    m_slider->setBackgroundColor(ui::Color::clear());
    setClipsToBounds(true);
    // Guards the division below; with no usable maximum the cover stays at x 0.
    if (m_maxValue < 1)
        return;
    ui::Rect moved = m_coverView->frame();
    // Shifts the cover right by the played share: value 30 of 120 on a width of 200 gives x 50.
    moved.origin.x = (float)m_slider->value() * (float)w / (float)m_maxValue;
    m_coverView->setFrame(moved);
}

void PlayerProgressBar::releaseRes()
{
    // Pieces are null before the first layout, hence the check. They are only detached here: the
    // fields keep their objects.
    for (ui::View* v : {(ui::View*)m_gradientView.get(), m_borderView.get(), m_coverView.get(),
                        (ui::View*)m_slider.get()})
        if (v)
            v->removeFromSuperview();
}

void PlayerProgressBar::setMaxValue(int value)
{
    m_maxValue = value;
    if (m_slider)
        m_slider->setMaximumValue((float)value);
    invalidate();
}

void PlayerProgressBar::setCurValue(int value)
{
    m_curValue = value;
    if (m_slider)
        m_slider->setValue((float)value);
    invalidate();
}

void PlayerProgressBar::setNewFrame(const ui::Rect& frame)
{
    // The frame must be set first, because invalidate reads its sizes from it.
    setFrame(frame);
    invalidate();
}

void PlayerProgressBar::setCoverColor(const ui::Color& color)
{
    if (m_borderView)
        m_borderView->setBackgroundColor(color);
    if (m_coverView)
        m_coverView->setBackgroundColor(color);
}

void PlayerProgressBar::setSliderThumbImage(const ui::Image& image)
{
    if (!m_slider)
        return;
    m_slider->setThumbImage(image, ui::StateNormal);
    m_slider->setThumbImage(image, ui::StateHighlighted);
}

void PlayerProgressBar::sliderValueChanged()
{
    // Cuts the fraction off, so 12.9 is reported as 12. The slider itself is not set back to the
    // whole number, and the delegate already finds the new curValue.
    m_curValue = (int)m_slider->value();
    invalidate();
    if (delegate)
        delegate->progressBarValueChanged(m_curValue);
}
