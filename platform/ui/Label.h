#pragma once
// Text in a rectangle: font, colour, alignment, a number of lines (0: as
// many as fit), wrapping or truncation, and shrinking a single line to fit
// its width. The text is laid out by TextMetrics' layout and centred
// vertically, so what TextMetrics reports is what is drawn.
#include <functional>
#include <string>

#include "ui/Font.h"
#include "ui/TextMetrics.h"
#include "ui/View.h"

namespace ui {

class Label : public View {
public:
    Label();
    explicit Label(const Rect& frame);
    const char* className() const override { return "Label"; }

    const std::string& text() const { return m_text; }
    void setText(const std::string& t);
    const Font& font() const { return m_font; }
    void setFont(const Font& f);
    const Color& textColor() const { return m_color; }
    void setTextColor(const Color& c)
    {
        if (c == m_color)
            return;
        m_color = c;
        setNeedsDisplay();
    }
    const Color& highlightedTextColor() const { return m_highlightedColor; }
    void setHighlightedTextColor(const Color& c) { m_highlightedColor = c; setNeedsDisplay(); }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool h)
    {
        if (h == m_highlighted)
            return;
        m_highlighted = h;
        setNeedsDisplay();
    }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool e)
    {
        if (e == m_enabled)
            return;
        m_enabled = e;
        setNeedsDisplay();
    }
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment a) { m_alignment = a; setNeedsDisplay(); }
    int numberOfLines() const { return m_lines; }
    void setNumberOfLines(int n) { m_lines = n; setNeedsDisplay(); }
    LineBreakMode lineBreakMode() const { return m_mode; }
    void setLineBreakMode(LineBreakMode m) { m_mode = m; setNeedsDisplay(); }
    bool adjustsFontSizeToFitWidth() const { return m_shrink; }
    void setAdjustsFontSizeToFitWidth(bool on) { m_shrink = on; setNeedsDisplay(); }
    double minimumScaleFactor() const { return m_minScale; }
    void setMinimumScaleFactor(double f) { m_minScale = f; setNeedsDisplay(); }
    double minimumFontSize() const { return m_minFontSize; }
    void setMinimumFontSize(double s) { m_minFontSize = s; setNeedsDisplay(); }
    Color shadowColor = Color::clear(); // recorded
    Size shadowOffset{0, -1};

    // The font drawn with: shrunk to fit the width when asked.
    Font effectiveFont() const;
    // Where the text goes inside bounds: full width, centred vertically.
    Rect textRect() const;
    // The colour drawn with (after the process-wide filter).
    Color effectiveTextColor() const;

    Size sizeThatFits(Size size) const override;
    void draw(DrawContext& ctx, const Rect& rect) override;

    // A process-wide hook that may change every label's drawn text colour.
    using ColorFilter = std::function<Color(const Label& label, const Color& color)>;
    static void setTextColorFilter(ColorFilter filter);

private:
    std::string m_text;
    Font m_font = Font::labelDefault();
    Color m_color = Color::black();
    Color m_highlightedColor = Color::clear();
    bool m_highlighted = false;
    bool m_enabled = true;
    TextAlignment m_alignment = TextAlignment::Left;
    int m_lines = 1;
    LineBreakMode m_mode = LineBreakMode::TruncateTail;
    bool m_shrink = false;
    double m_minScale = 0;
    double m_minFontSize = 0;
};

} // namespace ui
