/*
 * Turns a finger's position into a value between two limits and draws the track and thumb for it.
 * thumbRect maps value to place and valueAt maps back; both leave half a thumb free at each end of
 * the track, so a change to one needs the same change in the other. Tracking starts on the thumb,
 * then follow handles each move and the release, and m_grab keeps the finger's place on the thumb
 * between them.
 */
#include "ui/Slider.h"

#include <algorithm>
#include <cmath>

#include "ui/DrawContext.h"
#include "ui/GestureRecognizer.h"

namespace ui {

Slider::Slider() : Slider(Rect()) {}

Slider::Slider(const Rect& frame) : Control(frame)
{
    setOpaque(false);
}

void Slider::setValue(double v, bool)
{
    setNeedsDisplay();
    // NaN would pass through the clamp unchanged, so a value that is not finite becomes the
    // minimum.
    if (!std::isfinite(v))
        v = m_min;
    m_value = std::clamp(v, m_min, m_max);
}

void Slider::setMinimumValue(double v)
{
    setNeedsDisplay();
    m_min = v;
    // Keeps minimum <= maximum, which the clamp in setValue requires. With 0 .. 1 and a value of
    // 0, a minimum of 5 gives 5 .. 5 and a value of 5.
    m_max = std::max(m_max, v);
    setValue(m_value);
}

void Slider::setMaximumValue(double v)
{
    setNeedsDisplay();
    m_max = std::max(v, m_min);
    setValue(m_value);
}

Image Slider::pick(const std::map<unsigned, Image>& m, unsigned state)
{
    // Tries the exact state, then its highlighted bit alone, then normal. A null image that was
    // set still counts as an entry and ends the search.
    for (unsigned s : {state, state & StateHighlighted, (unsigned)StateNormal}) {
        auto it = m.find(s);
        if (it != m.end())
            return it->second;
    }
    return Image();
}

void Slider::setThumbImage(const Image& img, unsigned state)
{
    setNeedsDisplay();
    m_thumbs[state] = img;
}

Image Slider::thumbImage(unsigned state) const
{
    return pick(m_thumbs, state);
}

void Slider::setMinimumTrackImage(const Image& img, unsigned state)
{
    setNeedsDisplay();
    m_minTracks[state] = img;
}

Image Slider::minimumTrackImage(unsigned state) const
{
    return pick(m_minTracks, state);
}

void Slider::setMaximumTrackImage(const Image& img, unsigned state)
{
    setNeedsDisplay();
    m_maxTracks[state] = img;
}

Image Slider::maximumTrackImage(unsigned state) const
{
    return pick(m_maxTracks, state);
}

Size Slider::thumbSize() const
{
    Image t = currentThumbImage();
    return t.isNull() ? Size(kThumbDiameter, kThumbDiameter) : t.size();
}

Rect Slider::trackRect(const Rect& b) const
{
    Image t = currentMinimumTrackImage();
    // The minimum image sets the height for both halves; a maximum image is stretched to it.
    double h = t.isNull() ? kTrackHeight : t.size().height;
    return Rect(b.x(), b.midY() - h / 2, b.width(), h);
}

Rect Slider::thumbRect(const Rect& b, const Rect& track, double value) const
{
    Size s = thumbSize();
    double span = m_max - m_min;
    // With equal limits the thumb rests at the left end instead of dividing by zero.
    double f = span > 0 ? (value - m_min) / span : 0;
    // The centre moves over the track less one thumb width. On a track 118 wide with a 23 wide
    // thumb, half way is 11.5 + 0.5 * 95 = 59.
    double cx = track.x() + s.width / 2 + f * std::max(0.0, track.width() - s.width);
    return Rect(cx - s.width / 2, b.midY() - s.height / 2, s.width, s.height);
}

double Slider::valueAt(double x) const
{
    Rect track = trackRect(bounds());
    double w = track.width() - thumbSize().width;
    // A track no wider than the thumb leaves it no room to move.
    if (w <= 0)
        return m_min;
    double f = std::clamp((x - track.x() - thumbSize().width / 2) / w, 0.0, 1.0);
    return m_min + f * (m_max - m_min);
}

Size Slider::sizeThatFits(Size size) const
{
    return Size(bounds().width() > 0 ? bounds().width() : 118, std::max(kHeight, thumbSize().height));
}

bool Slider::gestureRecognizerShouldBegin(const GestureRecognizer& g) const
{
    if (dynamic_cast<const PanGestureRecognizer*>(&g) || dynamic_cast<const SwipeGestureRecognizer*>(&g))
        return false;
    return Control::gestureRecognizerShouldBegin(g);
}

bool Slider::beginTracking(const Touch& touch, const Event*)
{
    Rect b = bounds();
    Rect thumb = thumbRect(b, trackRect(b), m_value);
    Point p = touch.locationInView(this);
    // The negative inset grows the target: a 23 point thumb takes touches over 43 points.
    if (!thumb.insetBy(-kThumbSlop, -kThumbSlop).contains(p))
        return false;
    // Without this offset the thumb would jump to centre itself under the finger on the first
    // move.
    m_grab = p.x - thumb.midX();
    m_changedWhileTracking = false;
    return true;
}

void Slider::follow(const Touch& touch)
{
    double before = m_value;
    setValue(valueAt(touch.locationInView(this).x - m_grab));
    // Compared after clamping, so dragging on past an end sends nothing more.
    if (m_value == before)
        return;
    m_changedWhileTracking = true;
    if (continuous)
        sendActions(ValueChanged);
}

bool Slider::continueTracking(const Touch& touch, const Event*)
{
    follow(touch);
    return true;
}

void Slider::endTracking(const Touch& touch, const Event*)
{
    // The release can move the value too. A continuous slider reports that inside follow;
    // otherwise one action goes out here, even if the drag came back to its starting value.
    follow(touch);
    if (!continuous && m_changedWhileTracking)
        sendActions(ValueChanged);
}

void Slider::draw(DrawContext& ctx, const Rect&)
{
    Rect b = bounds();
    Rect track = trackRect(b);
    Rect thumb = thumbRect(b, track, m_value);
    // The halves meet under the thumb's centre, so the thumb drawn last hides the join.
    Rect left(track.x(), track.y(), std::max(0.0, thumb.midX() - track.x()), track.height());
    Rect right(thumb.midX(), track.y(), std::max(0.0, track.maxX() - thumb.midX()), track.height());
    Image minImg = currentMinimumTrackImage(), maxImg = currentMaximumTrackImage();
    if (!minImg.isNull()) {
        ctx.drawImage(minImg, left);
    } else {
        ctx.setFillColor(minimumTrackTintColor.a > 0 ? minimumTrackTintColor : tintColor());
        ctx.fillRoundedRect(left, track.height() / 2);
    }
    if (!maxImg.isNull()) {
        ctx.drawImage(maxImg, right);
    } else {
        ctx.setFillColor(maximumTrackTintColor);
        ctx.fillRoundedRect(right, track.height() / 2);
    }
    Image t = currentThumbImage();
    if (!t.isNull()) {
        ctx.drawImage(t, thumb);
    } else {
        ctx.setFillColor(Color::white(0, 0.15));
        ctx.fillEllipse(thumb.offsetBy(0, 1));
        ctx.setFillColor(thumbTintColor);
        ctx.fillEllipse(thumb);
    }
}

} // namespace ui
