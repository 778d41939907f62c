#pragma once
// A row of segments with titles or images, one of them selected. A tap on
// an enabled segment selects it and sends ValueChanged (a momentary
// control shows no lasting selection); selecting from code sends nothing.
#include <string>
#include <vector>

#include "ui/Control.h"
#include "ui/Font.h"

namespace ui {

class SegmentedControl : public Control {
public:
    static constexpr int kNoSegment = -1;
    static constexpr double kHeight = 29;

    SegmentedControl();
    explicit SegmentedControl(const std::vector<std::string>& titles);
    const char* className() const override { return "SegmentedControl"; }

    int numberOfSegments() const { return (int)m_segments.size(); }
    // index clamped to 0 .. count.
    void insertSegment(const std::string& title, int index, bool animated = false);
    void insertSegment(const Image& image, int index, bool animated = false);
    void removeSegment(int index, bool animated = false);
    void removeAllSegments();
    // "" / null out of range.
    void setTitle(const std::string& title, int segment);
    std::string titleForSegment(int segment) const;
    void setImage(const Image& image, int segment);
    Image imageForSegment(int segment) const;
    // 0: shared out with the other automatic segments.
    void setWidth(double width, int segment);
    double widthForSegment(int segment) const;
    void setEnabled(bool enabled, int segment);
    bool isEnabledForSegment(int segment) const;
    using Control::setEnabled;

    int selectedSegmentIndex() const { return m_selected; }
    // kNoSegment, or an index in range (others are ignored).
    void setSelectedSegmentIndex(int index);
    bool momentary = false;

    Font titleFont = Font::system(13);
    Color selectedTitleColor = Color::whiteColor();
    // Unset: the tint colour.
    Color titleColor;

    // Where each segment is, in bounds coordinates.
    Rect segmentRect(int segment) const;
    int segmentAt(Point p) const;

    Size sizeThatFits(Size size) const override;
    void endTracking(const Touch& touch, const Event* event) override;
    void draw(DrawContext& ctx, const Rect& rect) override;

private:
    struct Segment {
        std::string title;
        Image image;
        double width = 0;
        bool enabled = true;
    };
    std::vector<Segment> m_segments;
    int m_selected = kNoSegment;
};

} // namespace ui
