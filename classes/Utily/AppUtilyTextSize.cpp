// Text measurement, by the same layout that draws the text.
#include "AppUtily.h"
#include "ui/TextMetrics.h"

double AppUtily::heightForString(const std::optional<std::string>& text, double fontSize, double width)
{
    if (!text)
        return 0;
    // The height is left open, so the text wraps at width and grows downwards as far as it needs.
    // Only a missing text skips the measurement; an empty one is still measured.
    return ui::TextMetrics::size(*text, ui::Font::system(fontSize), ui::Size(width, ui::kInfinity),
                                 ui::LineBreakMode::WordWrap)
        .height;
}

ui::Size AppUtily::calculateStringHeight(const std::optional<std::string>& text, const ui::Font& font, double width)
{
    if (!text)
        return ui::Size(0, 0);
    // The same measurement for a font of the caller's choice, returning the width as well as the
    // height.
    return ui::TextMetrics::size(*text, font, ui::Size(width, ui::kInfinity), ui::LineBreakMode::WordWrap);
}
