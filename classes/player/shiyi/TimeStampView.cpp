/*
 * Draws the ruler by stepping from x = 0 to the right edge in strides of minorTickDistance; at
 * each stop isMajorTick decides whether a major or a minor tick is drawn and with which label. The
 * start time, day count and tick spacing are read during drawing, so setDayCount and
 * setMinorTickDistance have to come before getImageFromStyle. Two counters carry the position
 * along the ruler, so the labels are right only when the ticks are visited from left to right.
 */
#include "TimeStampView.h"

#include <cmath>

#include "LocalNowTime.h"
#include "foundation/Format.h"

TimeStampView::TimeStampView(const ui::Rect& frame, double scale) : m_frame(frame), m_scale(scale)
{
    // Tick lengths follow the frame: a height of 100 gives 15 and 38, so a major tick starting at
    // 39 ends at 77.
    const double h = frame.height();
    minorTickLength = (float)(0.15 * h);
    majorTickLength = (float)(0.38 * h);
}

void TimeStampView::setDayCount(int days, int beginTime)
{
    iDayCount = days;
    m_iBeginUnixTime = beginTime;
}

void TimeStampView::setMinorTickDistance(float distance, int perMajorTick)
{
    minorTickDistance = distance;
    minorTicksPerMajorTick = perMajorTick;
}

ui::Image TimeStampView::getImageFromStyle(int style)
{
    m_Style = style;
    const double W = m_frame.width(), H = m_frame.height();
    ui::Canvas ctx(ui::Size(W, H), m_scale);

    ctx.setLineCap(ui::LineCap::Square);
    ctx.setLineWidth(1);
    ctx.setStrokeColor(ui::Color::white(1, 0.6));
    ctx.strokeLine(ui::Point(0, 0.34 * H), ui::Point(W, 0.34 * H));
    ctx.strokeLine(ui::Point(0, 0.813 * H), ui::Point(W, 0.813 * H));

    // Restarting here lets one object draw several styles. The minor counter needs no reset,
    // because the stop at x = 0 is a major tick and clears it.
    iIndexMajorTick = 0;
    // The bound goes one point past the width so that a closing tick at exactly x = W is still
    // drawn.
    for (double x = 0; x < W + 1;) {
        drawTicksWithContext(ctx, ui::Point(x, 0.39 * H));
        const double next = std::trunc(x + minorTickDistance);
        // A step that truncates to nothing (a ruler a few points wide) ends
        // the ruler instead of looping for ever.
        if (!(next > x))
            break;
        x = next;
    }

    // Painted after the ticks, so this band lies over the part of each tick that crosses it.
    ctx.setFillColor(ui::Color::rgba(0.1, 0.1, 0.1));
    ctx.fillRect(ui::Rect(0, 0.53 * H, W, 0.09 * H));
    // The major ticks left a round cap behind, so it is set back for the closing line.
    ctx.setLineCap(ui::LineCap::Square);
    ctx.setLineWidth(1);
    ctx.setStrokeColor(ui::Color::rgba(0.5, 0.5, 0.5, 0.6));
    ctx.strokeLine(ui::Point(0, 0.62 * H), ui::Point(W, 0.62 * H));

    image = ctx.image();
    return image;
}

bool TimeStampView::isMajorTick(int x) const
{
    // Also keeps the division and the modulo below from a zero divisor.
    if (minorTickDistance <= 0 || minorTicksPerMajorTick <= 0)
        return true;
    // With a distance of 10 and 6 ticks per major one, x = 60 gives 6 % 6 = 0 and is major, while
    // x = 50 gives 5 and is minor.
    return (int)(x / minorTickDistance) % minorTicksPerMajorTick == 0;
}

void TimeStampView::drawTicksWithContext(ui::Canvas& ctx, ui::Point at)
{
    const double H = m_frame.height();
    const ui::Point labelAt(at.x, 0.85 * H);
    if (isMajorTick((int)at.x)) {
        drawMajorTickWithContext(ctx, at, majorTickColor, majorTickWidth, majorTickLength);
        iIndexMinorTick = 0;
        const int k = iIndexMajorTick;
        // A major tick stands for a day in the day style and for an hour otherwise. In an hourly
        // ruler k = 25 gives "01:00", while k = 24 gives the date one day after the start.
        const int perDay = m_Style == kStyleDay ? 1 : 24;
        std::string label;
        if (k % perDay != 0) {
            label = fnd::format("%02d:00", k % 24);
        } else {
            const LocalNowTime day(m_iBeginUnixTime + (k / perDay) * 86400);
            label = fnd::format("%02d月%02d日", day.Month, day.Day);
        }
        iIndexMajorTick = k + 1;
        // The closing tick of the day ruler's last day has no label.
        if (!(m_Style == kStyleDay && k > iDayCount))
            drawLabelWithContext(ctx, labelAt, label, labelFillColor, labelStrokeColor);
        return;
    }
    // Counts from the last major tick. Each minor tick is worth two minutes in the minute style,
    // so the fifth is labelled 10' and the tenth 20'.
    const int n = ++iIndexMinorTick;
    if (m_Style == kStyleMinute && n % 5 == 0) {
        drawLabelWithContext(ctx, labelAt, fnd::format("%02d'", 2 * n), minorTickColor, labelStrokeColor);
        // Starts a quarter length higher and is half as long again, so it sticks out by a quarter
        // at both ends of a plain minor tick.
        drawMinorTickWithContext(ctx, ui::Point(at.x, 0.5 * H - 0.25 * minorTickLength), minorTickColor,
                                 minorTickWidth, 1.5f * minorTickLength);
        return;
    }
    drawMinorTickWithContext(ctx, ui::Point(at.x, 0.5 * H), minorTickColor, minorTickWidth, minorTickLength);
}

void TimeStampView::drawMajorTickWithContext(ui::Canvas& ctx, ui::Point at, const ui::Color& color, float width,
                                             float length)
{
    // The rounded cap stays set for the strokes that follow.
    ctx.setLineCap(ui::LineCap::Round);
    ctx.setStrokeColor(color);
    ctx.setLineWidth(width);
    ctx.strokeLine(at, ui::Point(at.x, at.y + length));
}

void TimeStampView::drawMinorTickWithContext(ui::Canvas& ctx, ui::Point at, const ui::Color& color, float width,
                                             float length)
{
    ctx.setStrokeColor(color);
    ctx.setLineWidth(width);
    ctx.strokeLine(at, ui::Point(at.x, at.y + length));
}

void TimeStampView::drawLabelWithContext(ui::Canvas& ctx, ui::Point at, const std::string& text,
                                         const ui::Color& fillColor, const ui::Color& strokeColor)
{
    const double H = m_frame.height();
    const ui::Size size = measured(text);
    ctx.setStrokeColor(strokeColor);
    ctx.setFillColor(fillColor);
    ctx.setLineWidth(labelStrokeWidth);
    double left = at.x;
    // Day labels start at their tick; the others are centred on it but kept at least one point
    // from the left edge. A label 31 wide at x = 100 starts at 85, and at x = 0 it starts at 1.
    if (m_Style != kStyleDay) {
        const int xi = (int)(at.x - size.width / 2);
        left = xi > 0 ? xi + 1 : 1;
    }
    // Centres the text between at.y and the bottom; a text too tall for that is aligned to the
    // bottom edge.
    double top = at.y + (H - at.y - size.height) / 2;
    if (top <= 0)
        top = H - size.height;
    ctx.drawText(text, ui::Rect(left, top, size.width, size.height), labelFont, fillColor, ui::TextAlignment::Center,
                 ui::LineBreakMode::TruncateTail);
}

ui::Size TimeStampView::measured(const std::string& text)
{
    // The key is the text alone, so labelFont must not change once a label has been measured.
    auto it = m_sizes.find(text);
    if (it != m_sizes.end())
        return it->second;
    const ui::Size s = ui::Canvas::measureText(text, labelFont);
    m_sizes.emplace(text, s);
    return s;
}
