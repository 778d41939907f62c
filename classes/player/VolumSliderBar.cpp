/*
 * Turns a finger's place along the bar into a volume value and redraws the bar to match. Touches
 * run through one handler that stores the value, moves the cover and thumb and then tells the
 * delegate; the setters redraw the same way without telling it, so an owner can set an outside
 * volume without an echo. Until the views are built, values are stored and touches do nothing.
 */
#include "VolumSliderBar.h"

#include <numbers>

#include "AppUtily.h"
#include "ui/ImageView.h"

namespace {
const ui::Transform kUpright = ui::Transform::rotation(-std::numbers::pi / 2);
}

void VolumSliderBar::initView()
{
    const double w = frame().width(), h = frame().height();
    // Built 2 wide and w tall; the quarter turn below lays it along the bar, so its frame's width
    // then gives the track length.
    m_borderView = std::make_shared<ui::View>(ui::Rect(40, (h - 2) / 2 - 40, 2, w));
    m_borderView->setBackgroundColor(AppUtily::hex2RGB("#009ce5"));
    m_coverView = std::make_shared<ui::View>(ui::Rect(40, (h - 2) / 2 - 40, 2, w));
    m_coverView->setBackgroundColor(ui::Color::black());
    m_sliderImgView = std::make_shared<ui::ImageView>(ui::Rect(-10, (h - 20) / 2, 20, 20));
    m_sliderImgView->setImage(AppUtily::loadBundleImage("2zhibo-huadong-sound.png"));
    for (ui::View* v : {m_borderView.get(), m_coverView.get(), (ui::View*)m_sliderImgView.get()}) {
        addSubview(v->pointer());
        v->setTransform(kUpright);
    }
}

void VolumSliderBar::releaseRes()
{
    for (ui::View* v : {m_borderView.get(), m_coverView.get(), (ui::View*)m_sliderImgView.get()})
        if (v)
            v->removeFromSuperview();
}

void VolumSliderBar::setMaxValue(float value)
{
    m_maxValue = value;
    invalidate();
}

void VolumSliderBar::setCurValue(float value)
{
    m_curValue = value;
    invalidate();
}

void VolumSliderBar::invalidate()
{
    if (m_maxValue <= 0 || !m_borderView)
        return;
    const float track = (float)m_borderView->frame().width();
    // With a track of 80 and a maximum of 1, value 0.25 gives p = 20: the cover spans 20 to 80 and
    // the thumb is centred on 20.
    const float p = m_curValue * track / m_maxValue;
    ui::Rect cover = m_coverView->frame();
    m_coverView->setFrame(ui::Rect(p, cover.y(), track - p, cover.height()));
    ui::Rect thumb = m_sliderImgView->frame();
    m_sliderImgView->setFrame(ui::Rect(p - 10, thumb.y(), thumb.width(), thumb.height()));
}

void VolumSliderBar::follow(const ui::Touches& touches)
{
    if (touches.empty() || !m_borderView)
        return;
    const float track = (float)m_borderView->frame().width();
    // A track of no length has no position to take (the value would be 0/0).
    if (track <= 0)
        return;
    const double x = touches.front()->locationInView(this).x;
    // A finger past either end is ignored, not clamped, so the last value inside stays.
    if (x < 0 || x > track)
        return;
    m_curValue = (float)x * m_maxValue / track;
    invalidate();
    if (delegate)
        delegate->volumnBarValueChanged(m_curValue);
}

void VolumSliderBar::touchesBegan(const ui::Touches& touches, const ui::Event*)
{
    follow(touches);
}

void VolumSliderBar::touchesMoved(const ui::Touches& touches, const ui::Event*)
{
    follow(touches);
}
