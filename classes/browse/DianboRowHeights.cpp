// A title's characters are measured once each (width, font): when their
// widths add up to well within the width the title is one line, whose
// height depends only on the fonts it uses (measured once per set of fonts
// from the first such title); when even their smallest sum passes two
// widths it wraps to three lines or more. Only the titles between, or with
// characters whose widths may not simply add up, are laid out in full.
#include "DianboRowHeights.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "ui/Font.h"
#include "ui/TextMetrics.h"

namespace dianbo_rows {
namespace {

// Below this share of the width a sum of whole-point widths is surely one
// line (shaping may pull characters closer, never apart by this much).
constexpr double kOneLineShare = 0.9;
constexpr double kThreeLinesShare = 2.2;

const ui::Font& titleFont()
{
    static const ui::Font font = ui::Font::system(18);
    return font;
}

double exactHeight(const std::string& title, double width)
{
    return std::floor(ui::TextMetrics::size(title, titleFont(), ui::Size(width, ui::kInfinity)).height);
}

// Characters whose widths add: printable Latin, CJK ideographs, CJK and
// full-width punctuation. Anything else (controls, line separators,
// combining marks, emoji sequences) sends the title to a full layout.
bool simple(uint32_t c)
{
    return (c >= 0x20 && c <= 0x7e) || (c >= 0xa1 && c <= 0xff && c != 0xad) || (c >= 0x3001 && c <= 0x303f) ||
           (c >= 0x4e00 && c <= 0x9fff) || (c >= 0xff01 && c <= 0xff5e);
}

struct Glyph {
    double width = 0;
    std::string family;
};

const Glyph& glyph(uint32_t c, const std::string& text)
{
    static std::unordered_map<uint32_t, Glyph> glyphs;
    auto it = glyphs.find(c);
    if (it != glyphs.end())
        return it->second;
    Glyph g;
    g.width = ui::TextMetrics::width(text, titleFont());
    g.family = ui::TextMetrics::familyFor(text, titleFont());
    return glyphs.emplace(c, std::move(g)).first->second;
}

// The next code point of title from at (advanced), 0 on a broken sequence.
uint32_t next(const std::string& s, size_t& at)
{
    auto byte = [&](size_t i) { return (unsigned char)s[i]; };
    unsigned char b = byte(at);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || at + (size_t)extra >= s.size())
        return 0;
    uint32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1f) : extra == 2 ? (b & 0x0f) : (b & 0x07);
    for (int i = 1; i <= extra; i++) {
        if ((byte(at + (size_t)i) & 0xc0) != 0x80)
            return 0;
        c = (c << 6) | (byte(at + (size_t)i) & 0x3f);
    }
    at += (size_t)extra + 1;
    return c;
}

} // namespace

double flooredTitleHeight(const std::string& title, double width, double cap)
{
    if (title.empty())
        return 0;
    if (!(width > 0) || std::isinf(width))
        return exactHeight(title, width);
    double most = 0, least = 0;
    bool space = false;
    // The fonts the characters use, one entry per character kind (the
    // cache keeps each name in place).
    std::vector<const std::string*> families;
    for (size_t at = 0; at < title.size();) {
        size_t from = at;
        uint32_t c = next(title, at);
        if (c == 0 || !simple(c))
            return exactHeight(title, width);
        const Glyph& g = glyph(c, title.substr(from, at - from));
        // Whole points, rounded up: the true width lies within a point.
        most += g.width;
        least += std::max(0.0, g.width - 1);
        if (c == ' ')
            space = true;
        else if (std::find(families.begin(), families.end(), &g.family) == families.end())
            families.push_back(&g.family);
    }
    if (least > kThreeLinesShare * width) {
        // Three lines or more: taller than any cap of two lines.
        double oneLine = ui::TextMetrics::lineHeight(titleFont());
        return std::max(cap + 1, 3 * oneLine);
    }
    if (most > kOneLineShare * width)
        return exactHeight(title, width);
    // One line: its height is that of the fonts it uses.
    static std::map<std::string, double> lineHeights;
    std::vector<std::string> names;
    for (const std::string* f : families)
        names.push_back(*f);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::string key = space ? " " : "";
    for (const std::string& f : names)
        key += f + "\n";
    auto it = lineHeights.find(key);
    if (it != lineHeights.end())
        return it->second;
    double h = exactHeight(title, width);
    lineHeights.emplace(key, h);
    return h;
}

} // namespace dianbo_rows
