#pragma once
// The one text layout that measures and draws (inside the library only).
#include <cairo.h>

#include <string>

#include "ui/Color.h"
#include "ui/TextMetrics.h"

namespace ui::text {

struct Style {
    Font font;
    TextAlignment alignment = TextAlignment::Left;
    LineBreakMode mode = LineBreakMode::WordWrap;
    int maxLines = 0;
};

// Size as TextMetrics::size answers, unrounded.
Size measure(const std::string& text, const Style& style, Size constraint);
// Draws text laid out in rect's width from rect's top, cut to the lines
// that fit its height (at least one), aligned within the width.
void draw(cairo_t* cr, const std::string& text, const Style& style, const Rect& rect, const Color& color);

} // namespace ui::text
