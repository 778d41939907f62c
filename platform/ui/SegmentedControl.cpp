/*
 * Lays out a row of segments, each with a title or an image, and keeps track of which one is
 * selected. Drawing and hit testing both go through segmentRect, so a touch lands on the segment
 * seen under it. Inserting and removing segments shift the selected index so that it stays with
 * the same segment, while a finished touch changes the selection and sends ValueChanged.
 */
#include "ui/SegmentedControl.h"

#include <algorithm>

#include "ui/DrawContext.h"

namespace ui {

SegmentedControl::SegmentedControl() : SegmentedControl(std::vector<std::string>()) {}

SegmentedControl::SegmentedControl(const std::vector<std::string>& titles) : Control(Rect())
{
    setOpaque(false);
    // Width 0 marks a segment whose width is worked out from the space left over.
    for (const std::string& t : titles)
        m_segments.push_back(Segment{t, Image(), 0, true});
    Size s = sizeThatFits(Size());
    setFrame(Rect(0, 0, s.width, s.height));
}

void SegmentedControl::insertSegment(const std::string& title, int index, bool)
{
    index = std::clamp(index, 0, numberOfSegments());
    m_segments.insert(m_segments.begin() + index, Segment{title, Image(), 0, true});
    // The selection stays on its segment: with index 1 selected, an insertion at 0 or 1 makes it
    // 2, and one at 2 leaves it alone.
    if (m_selected >= index)
        m_selected++;
}

void SegmentedControl::insertSegment(const Image& image, int index, bool)
{
    insertSegment("", index);
    // One segment more is there now, so the upper limit is again the count before the insertion,
    // and the clamp finds the place just filled. With 3 segments, index 9 goes in at 3 and is
    // found at 3.
    m_segments[(size_t)std::clamp(index, 0, numberOfSegments() - 1)].image = image;
}

void SegmentedControl::removeSegment(int index, bool)
{
    if (index < 0 || index >= numberOfSegments())
        return;
    m_segments.erase(m_segments.begin() + index);
    // Removing the selected segment leaves none selected, rather than passing the selection to its
    // neighbour.
    if (m_selected == index)
        m_selected = kNoSegment;
    else if (m_selected > index)
        m_selected--;
}

void SegmentedControl::removeAllSegments()
{
    m_segments.clear();
    m_selected = kNoSegment;
}

void SegmentedControl::setTitle(const std::string& title, int segment)
{
    setNeedsDisplay();
    if (segment >= 0 && segment < numberOfSegments())
        m_segments[(size_t)segment].title = title;
}

std::string SegmentedControl::titleForSegment(int segment) const
{
    return segment >= 0 && segment < numberOfSegments() ? m_segments[(size_t)segment].title : std::string();
}

void SegmentedControl::setImage(const Image& image, int segment)
{
    setNeedsDisplay();
    if (segment >= 0 && segment < numberOfSegments())
        m_segments[(size_t)segment].image = image;
}

Image SegmentedControl::imageForSegment(int segment) const
{
    return segment >= 0 && segment < numberOfSegments() ? m_segments[(size_t)segment].image : Image();
}

void SegmentedControl::setWidth(double width, int segment)
{
    setNeedsDisplay();
    if (segment >= 0 && segment < numberOfSegments())
        m_segments[(size_t)segment].width = std::max(0.0, width);
}

double SegmentedControl::widthForSegment(int segment) const
{
    return segment >= 0 && segment < numberOfSegments() ? m_segments[(size_t)segment].width : 0;
}

void SegmentedControl::setEnabled(bool enabled, int segment)
{
    setNeedsDisplay();
    if (segment >= 0 && segment < numberOfSegments())
        m_segments[(size_t)segment].enabled = enabled;
}

bool SegmentedControl::isEnabledForSegment(int segment) const
{
    return segment >= 0 && segment < numberOfSegments() && m_segments[(size_t)segment].enabled;
}

void SegmentedControl::setSelectedSegmentIndex(int index)
{
    setNeedsDisplay();
    // An index out of range leaves the selection as it was.
    if (index == kNoSegment || (index >= 0 && index < numberOfSegments()))
        m_selected = index;
}

Rect SegmentedControl::segmentRect(int segment) const
{
    Rect b = bounds();
    double fixed = 0;
    int automatic = 0;
    for (const Segment& s : m_segments) {
        fixed += s.width;
        automatic += s.width <= 0;
    }
    // Automatic segments share equally what the fixed ones leave: in 300 points with one segment
    // fixed at 100, two others get 100 each. If the fixed widths use up the bounds, the share is 0
    // and not negative.
    double each = automatic > 0 ? std::max(0.0, b.width() - fixed) / automatic : 0;
    double x = b.x();
    for (int i = 0; i < numberOfSegments(); i++) {
        double w = m_segments[(size_t)i].width > 0 ? m_segments[(size_t)i].width : each;
        if (i == segment)
            return Rect(x, b.y(), w, b.height());
        x += w;
    }
    return Rect();
}

int SegmentedControl::segmentAt(Point p) const
{
    for (int i = 0; i < numberOfSegments(); i++)
        if (segmentRect(i).contains(p))
            return i;
    return kNoSegment;
}

Size SegmentedControl::sizeThatFits(Size) const
{
    double w = 0;
    for (const Segment& s : m_segments) {
        // An image takes the place of the title in measuring, as it does in draw. The 24 points
        // are room around the content and are not added to a fixed width.
        double content = s.image.isNull() ? TextMetrics::width(s.title, titleFont) : s.image.size().width;
        w += s.width > 0 ? s.width : content + 24;
    }
    return Size(w, kHeight);
}

void SegmentedControl::endTracking(const Touch& touch, const Event*)
{
    // What counts is where the finger lifts, not where it went down; outside the segments nothing
    // changes.
    int i = segmentAt(touch.locationInView(this));
    if (i == kNoSegment || !m_segments[(size_t)i].enabled)
        return;
    // Tapping the selected segment again sends nothing, except in a momentary control, where each
    // tap counts.
    if (i == m_selected && !momentary)
        return;
    // Set before the actions go out, so that their handlers can read the new index. A momentary
    // control clears it only after they have run.
    m_selected = i;
    sendActions(ValueChanged);
    if (momentary)
        m_selected = kNoSegment;
}

void SegmentedControl::draw(DrawContext& ctx, const Rect&)
{
    Color tint = tintColor();
    // A fully transparent title colour stands for none set, and the tint is used.
    Color text = titleColor.a > 0 ? titleColor : tint;
    Rect b = bounds().insetBy(0.5, 0.5);
    ctx.setLineWidth(1);
    ctx.setDash({});
    ctx.setStrokeColor(tint);
    ctx.strokeRoundedRect(b, 4);
    for (int i = 0; i < numberOfSegments(); i++) {
        const Segment& s = m_segments[(size_t)i];
        Rect r = segmentRect(i);
        bool selected = i == m_selected;
        if (selected) {
            ctx.save();
            // Clipping to the border's shape keeps the fill of the first and last segments within
            // the rounded corners; restore lifts the clip before the rest is drawn.
            ctx.clipRoundedRect(b, 4);
            ctx.setFillColor(tint);
            ctx.fillRect(r);
            ctx.restore();
        }
        // Each segment after the first draws the divider on its own left edge, so the outer ends
        // get none.
        if (i > 0)
            ctx.strokeLine(Point(r.x(), b.y()), Point(r.x(), b.maxY()));
        Color c = selected ? selectedTitleColor : text;
        if (!s.enabled || !isEnabled())
            c = c.withAlpha(c.a * 0.4);
        if (!s.image.isNull()) {
            ctx.drawImage(s.image, contentRect(ContentMode::Center, s.image.size(), r));
        } else {
            // The title's own height centres it vertically, and 4 points stay free on each side: a
            // segment 100 wide gives it 92 before it is cut short.
            double h = TextMetrics::size(s.title, titleFont).height;
            ctx.drawText(s.title, Rect(r.x() + 4, r.midY() - h / 2, r.width() - 8, h), titleFont, c,
                         TextAlignment::Center, LineBreakMode::TruncateTail, 1);
        }
    }
}

} // namespace ui
