#pragma once
// Text measurement by the same layout that draws (Pango over HarfBuzz, with
// fonts pinned to the files the set-up installs), so a height computed here
// is the height a person sees.
#include <string>
#include <vector>

#include "ui/Font.h"
#include "ui/Geometry.h"

namespace ui {

enum class LineBreakMode {
    WordWrap = 0,
    CharWrap = 1,
    Clip = 2,
    TruncateHead = 3,
    TruncateTail = 4,
    TruncateMiddle = 5,
};

enum class TextAlignment {
    Left = 0,
    Center = 1,
    Right = 2,
    Justified = 3,
    Natural = 4,
};

class TextMetrics {
public:
    // The size the text takes: lines wrap at constraint.width (words, or
    // characters with CharWrap; a word longer than the width breaks between
    // characters), only whole lines that fit constraint.height are counted
    // (at least one), at most maxLines when it is above 0. A truncating mode
    // ends the last kept line with an ellipsis. Width and height are rounded
    // up to whole points. An infinite or zero width means no wrapping.
    static Size size(const std::string& text, const Font& font, Size constraint = Size(kInfinity, kInfinity),
                     LineBreakMode mode = LineBreakMode::WordWrap, int maxLines = 0);
    // One line, unwrapped.
    static double width(const std::string& text, const Font& font);
    // The height of one line of the font's Latin face (the CJK face is
    // taller: a line of Chinese text is measured by size()).
    static double lineHeight(const Font& font);
    // Lines the text takes at that width.
    static int lineCount(const std::string& text, const Font& font, double width,
                         LineBreakMode mode = LineBreakMode::WordWrap);
    // Characters no pinned font can show (drawn as boxes); 0 is the goal.
    static int unknownGlyphs(const std::string& text, const Font& font);
    // The font family that draws the first character of text.
    static std::string familyFor(const std::string& text, const Font& font);
    // The font files text is laid out with.
    static std::vector<std::string> fontFiles();
};

} // namespace ui
