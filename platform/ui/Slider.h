#pragma once
// A thumb on a track between a minimum and a maximum. A finger that lands
// on the thumb drags it; each move sends ValueChanged (continuous) or the
// release does. Track and thumb images per state, or tint colours.
// Subclasses override the geometry (trackRect, thumbRect) or the touch
// hooks, passing the touches on to this class.
#include <map>

#include "ui/Control.h"

namespace ui {

class Slider : public Control {
public:
    static constexpr double kHeight = 23;
    static constexpr double kThumbDiameter = 23;
    static constexpr double kTrackHeight = 2;
    // A finger this close to the thumb takes it.
    static constexpr double kThumbSlop = 10;

    Slider();
    explicit Slider(const Rect& frame);
    const char* className() const override { return "Slider"; }

    double value() const { return m_value; }
    // Clamped to minimum .. maximum; sends nothing.
    virtual void setValue(double v, bool animated = false);
    double minimumValue() const { return m_min; }
    // The value is clamped again; a maximum below the minimum moves up to it.
    void setMinimumValue(double v);
    double maximumValue() const { return m_max; }
    void setMaximumValue(double v);
    bool continuous = true;

    // Per state as buttons have them (a state without its own falls back
    // to highlighted, then normal).
    void setThumbImage(const Image& img, unsigned state = StateNormal);
    Image thumbImage(unsigned state = StateNormal) const;
    void setMinimumTrackImage(const Image& img, unsigned state = StateNormal);
    Image minimumTrackImage(unsigned state = StateNormal) const;
    void setMaximumTrackImage(const Image& img, unsigned state = StateNormal);
    Image maximumTrackImage(unsigned state = StateNormal) const;
    Image currentThumbImage() const { return thumbImage(state()); }
    Image currentMinimumTrackImage() const { return minimumTrackImage(state()); }
    Image currentMaximumTrackImage() const { return maximumTrackImage(state()); }
    Color minimumTrackTintColor;
    Color maximumTrackTintColor = Color::white(0.72);
    Color thumbTintColor = Color::whiteColor();

    // Geometry in bounds coordinates.
    virtual Rect trackRect(const Rect& bounds) const;
    virtual Rect thumbRect(const Rect& bounds, const Rect& track, double value) const;
    // The value under an x position of the track.
    double valueAt(double x) const;

    Size sizeThatFits(Size size) const override;
    // Drags that start on a slider are the slider's, not a pan's further up.
    bool gestureRecognizerShouldBegin(const GestureRecognizer& g) const override;
    bool beginTracking(const Touch& touch, const Event* event) override;
    bool continueTracking(const Touch& touch, const Event* event) override;
    void endTracking(const Touch& touch, const Event* event) override;
    void draw(DrawContext& ctx, const Rect& rect) override;

private:
    Size thumbSize() const;
    void follow(const Touch& touch);
    static Image pick(const std::map<unsigned, Image>& m, unsigned state);

    double m_value = 0;
    double m_min = 0;
    double m_max = 1;
    double m_grab = 0; // finger x less thumb centre when it took the thumb
    bool m_changedWhileTracking = false;
    std::map<unsigned, Image> m_thumbs;
    std::map<unsigned, Image> m_minTracks;
    std::map<unsigned, Image> m_maxTracks;
};

} // namespace ui
