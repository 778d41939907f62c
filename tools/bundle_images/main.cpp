// qiro-bundle-images: draws the application's bundle images from a list
// (name, pixel size, look, colour, text) into a folder, with the platform's
// own views and renderer.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ui/DrawContext.h"
#include "ui/Label.h"
#include "ui/Render.h"

using namespace ui;

namespace {

// Reads a colour such as "#1e90ff" into 30, 144, 255. On failure it returns false and leaves *out
// as it was, so a caller must look at the result before using the colour.
bool parseColor(const std::string& hex, Color* out)
{
    // The length is fixed first, so the text after '#' is six characters long and the number fits
    // in 24 bits.
    if (hex.size() != 7 || hex[0] != '#')
        return false;
    char* end = nullptr;
    unsigned long v = strtoul(hex.c_str() + 1, &end, 16);
    // strtoul stops at the first character it can't use. For "#12345g" end points at the 'g', not
    // at the closing zero, and the text is refused.
    if (*end)
        return false;
    *out = Color::rgb255((int)(v >> 16) & 0xff, (int)(v >> 8) & 0xff, (int)v & 0xff);
    return true;
}

// Line pictures of the "glyph" look, drawn with Cairo into a square of side
// s at (x, y): strokes of width s/12 with round ends, fills where a shape is
// solid. Returns false for a name it does not know.
bool drawGlyph(cairo_t* cr, const std::string& name, double x, double y, double s)
{
    const double lw = std::max(1.0, s / 12);
    // Saved here and restored at the end, so the shift, line width, caps and joins set below don't
    // leak into what the caller draws next.
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_set_line_width(cr, lw);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // Shapes are given as fractions of the square and scaled by s here, so one set of numbers
    // serves every size. Each call strokes its own line and leaves the path empty.
    auto line = [&](double x0, double y0, double x1, double y1) {
        cairo_move_to(cr, x0 * s, y0 * s);
        cairo_line_to(cr, x1 * s, y1 * s);
        cairo_stroke(cr);
    };
    auto circle = [&](double cx, double cy, double r, bool fill) {
        // Without a new sub-path cairo_arc would join the current point, if there is one, to the
        // start of the circle with a straight line.
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx * s, cy * s, r * s, 0, 2 * M_PI);
        fill ? cairo_fill(cr) : cairo_stroke(cr);
    };
    // Adds to the path and paints nothing: the caller fills or strokes, and may gather several
    // rectangles first. Cairo's y axis points down, so the four quarter arcs run clockwise from
    // the top right corner, and cairo_arc draws the straight sides between them by itself.
    auto rounded = [&](double rx, double ry, double rw, double rh, double r) {
        rx *= s, ry *= s, rw *= s, rh *= s, r *= s;
        cairo_new_sub_path(cr);
        cairo_arc(cr, rx + rw - r, ry + r, r, -M_PI / 2, 0);
        cairo_arc(cr, rx + rw - r, ry + rh - r, r, 0, M_PI / 2);
        cairo_arc(cr, rx + r, ry + rh - r, r, M_PI / 2, M_PI);
        cairo_arc(cr, rx + r, ry + r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
    };
    bool known = true;
    if (name == "play") {
        cairo_move_to(cr, 0.3 * s, 0.2 * s);
        cairo_line_to(cr, 0.82 * s, 0.5 * s);
        cairo_line_to(cr, 0.3 * s, 0.8 * s);
        cairo_close_path(cr);
        // The path is kept for the stroke that follows, which rounds the triangle's corners and
        // widens it by half a line on each side.
        cairo_fill_preserve(cr);
        cairo_stroke(cr);
    } else if (name == "pause") {
        // The bars cover 0.26 to 0.42 and 0.58 to 0.74, evenly about the middle, and one fill
        // paints both.
        rounded(0.26, 0.2, 0.16, 0.6, 0.04);
        rounded(0.58, 0.2, 0.16, 0.6, 0.04);
        cairo_fill(cr);
    } else if (name == "lock") {
        // The shackle over a solid body with a keyhole cut out.
        cairo_new_sub_path(cr);
        // From pi to 2 pi with y pointing down is the upper half circle, from (0.33, 0.4) over the
        // top to (0.67, 0.4). Both legs end at 0.48, a little below the body's top at 0.46, so the
        // body drawn next covers their ends.
        cairo_arc(cr, 0.5 * s, 0.4 * s, 0.17 * s, M_PI, 2 * M_PI);
        cairo_line_to(cr, 0.67 * s, 0.48 * s);
        cairo_move_to(cr, 0.33 * s, 0.48 * s);
        cairo_line_to(cr, 0.33 * s, 0.4 * s);
        cairo_stroke(cr);
        rounded(0.22, 0.46, 0.56, 0.38, 0.06);
        cairo_fill(cr);
        // CLEAR takes away what is already painted inside the circle, leaving it transparent
        // whatever the source colour. The body must therefore be filled before this step.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        circle(0.5, 0.62, 0.05, true);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    } else if (name == "share") {
        // Three nodes joined by two lines.
        line(0.3, 0.5, 0.7, 0.27);
        line(0.3, 0.5, 0.7, 0.73);
        circle(0.3, 0.5, 0.1, true);
        circle(0.7, 0.27, 0.1, true);
        circle(0.7, 0.73, 0.1, true);
    } else if (name == "volume") {
        // A speaker with two waves.
        cairo_move_to(cr, 0.14 * s, 0.4 * s);
        cairo_line_to(cr, 0.28 * s, 0.4 * s);
        cairo_line_to(cr, 0.46 * s, 0.24 * s);
        cairo_line_to(cr, 0.46 * s, 0.76 * s);
        cairo_line_to(cr, 0.28 * s, 0.6 * s);
        cairo_line_to(cr, 0.14 * s, 0.6 * s);
        cairo_close_path(cr);
        cairo_fill_preserve(cr);
        cairo_stroke(cr);
        cairo_new_sub_path(cr);
        // Both waves share a centre on the speaker's front edge and span 45 degrees up and down
        // from straight right. The outer one reaches x = 0.46 + 0.32 = 0.78.
        cairo_arc(cr, 0.46 * s, 0.5 * s, 0.16 * s, -M_PI / 4, M_PI / 4);
        cairo_stroke(cr);
        cairo_new_sub_path(cr);
        cairo_arc(cr, 0.46 * s, 0.5 * s, 0.32 * s, -M_PI / 4, M_PI / 4);
        cairo_stroke(cr);
    } else if (name == "search") {
        circle(0.43, 0.43, 0.21, false);
        // At 45 degrees the ring passes through about 0.43 + 0.21 * 0.707 = 0.58, so a handle
        // starting at 0.59 meets its stroke.
        line(0.59, 0.59, 0.8, 0.8);
    } else if (name == "history") {
        // A clock face with its hands and an arrow turning back.
        cairo_new_sub_path(cr);
        // The arc runs clockwise from -171 to 135 degrees, leaving a gap of 54 degrees at the
        // lower left. It begins near (0.20, 0.47), where the arrow's point at (0.21, 0.5) is
        // drawn; move one and the other must follow.
        cairo_arc(cr, 0.5 * s, 0.52 * s, 0.3 * s, -M_PI * 0.95, M_PI * 0.75);
        cairo_stroke(cr);
        cairo_move_to(cr, 0.14 * s, 0.36 * s);
        cairo_line_to(cr, 0.21 * s, 0.5 * s);
        cairo_line_to(cr, 0.32 * s, 0.4 * s);
        cairo_stroke(cr);
        line(0.5, 0.52, 0.5, 0.34);
        line(0.5, 0.52, 0.63, 0.6);
    } else if (name == "live") {
        // A television set with its aerial.
        rounded(0.14, 0.32, 0.72, 0.5, 0.08);
        cairo_stroke(cr);
        // Both rods meet at (0.5, 0.3), just above the set's top edge at 0.32.
        line(0.36, 0.14, 0.5, 0.3);
        line(0.64, 0.14, 0.5, 0.3);
        line(0.36, 0.88, 0.64, 0.88);
    } else if (name == "columns") {
        // The loops gather all four squares into one path, which is stroked once after them.
        // Starts of 0.18 and 0.54 with sides of 0.28 leave the same margin of 0.18 at both ends.
        for (double gx : {0.18, 0.54})
            for (double gy : {0.18, 0.54})
                rounded(gx, gy, 0.28, 0.28, 0.05);
        cairo_stroke(cr);
    } else if (name == "ondemand") {
        // A strip of film with a play mark on it.
        rounded(0.14, 0.22, 0.72, 0.56, 0.08);
        cairo_stroke(cr);
        cairo_move_to(cr, 0.43 * s, 0.38 * s);
        cairo_line_to(cr, 0.62 * s, 0.5 * s);
        cairo_line_to(cr, 0.43 * s, 0.62 * s);
        cairo_close_path(cr);
        cairo_fill(cr);
    } else if (name == "my") {
        // A head over the shoulders.
        circle(0.5, 0.36, 0.15, false);
        cairo_new_sub_path(cr);
        // The upper part of a circle centred low at 0.9, so the shoulders' top is at 0.6, clear of
        // the head, which ends at 0.51.
        cairo_arc(cr, 0.5 * s, 0.9 * s, 0.3 * s, M_PI * 1.05, M_PI * 1.95);
        cairo_stroke(cr);
    } else if (name == "fullscreen") {
        // Four corners pointing out.
        for (double cx : {0.2, 0.8})
            for (double cy : {0.2, 0.8}) {
                // The arms run inwards from each corner. For the corner (0.8, 0.2) dx is -0.18 and
                // dy is 0.18, giving a stroke from (0.8, 0.38) to the corner and on to (0.62,
                // 0.2).
                double dx = cx < 0.5 ? 0.18 : -0.18, dy = cy < 0.5 ? 0.18 : -0.18;
                cairo_move_to(cr, cx * s, (cy + dy) * s);
                cairo_line_to(cr, cx * s, cy * s);
                cairo_line_to(cr, (cx + dx) * s, cy * s);
                cairo_stroke(cr);
            }
    } else if (name == "back") {
        // A chevron pointing left.
        cairo_move_to(cr, 0.62 * s, 0.2 * s);
        cairo_line_to(cr, 0.32 * s, 0.5 * s);
        cairo_line_to(cr, 0.62 * s, 0.8 * s);
        cairo_stroke(cr);
    } else if (name == "star" || name == "starfilled") {
        // Five points; filled once chosen.
        for (int i = 0; i < 10; i++) {
            // Ten corners 36 degrees apart, starting straight up: even ones are the points at
            // 0.36, odd ones the notches at 0.16. The centre is at 0.53 because the star reaches
            // 0.36 up but about 0.29 down, so it spans 0.17 to 0.82 and looks centred.
            const double r = i % 2 ? 0.16 : 0.36, a = -M_PI / 2 + i * M_PI / 5;
            const double px = (0.5 + r * std::cos(a)) * s, py = (0.53 + r * std::sin(a)) * s;
            i ? cairo_line_to(cr, px, py) : cairo_move_to(cr, px, py);
        }
        cairo_close_path(cr);
        // Both forms get the same stroke afterwards, so the star keeps its outer size when it
        // turns from empty to filled.
        if (name == "starfilled")
            cairo_fill_preserve(cr);
        cairo_stroke(cr);
    } else if (name == "airplay") {
        // A screen with a triangle rising into its foot.
        cairo_move_to(cr, 0.3 * s, 0.68 * s);
        cairo_line_to(cr, 0.16 * s, 0.68 * s);
        cairo_line_to(cr, 0.16 * s, 0.2 * s);
        cairo_line_to(cr, 0.84 * s, 0.2 * s);
        cairo_line_to(cr, 0.84 * s, 0.68 * s);
        cairo_line_to(cr, 0.7 * s, 0.68 * s);
        cairo_stroke(cr);
        cairo_move_to(cr, 0.5 * s, 0.56 * s);
        cairo_line_to(cr, 0.68 * s, 0.84 * s);
        cairo_line_to(cr, 0.32 * s, 0.84 * s);
        cairo_close_path(cr);
        cairo_fill(cr);
    } else if (name == "minus" || name == "plus") {
        line(0.25, 0.5, 0.75, 0.5);
        if (name == "plus")
            line(0.5, 0.25, 0.5, 0.75);
    } else if (name == "cross") {
        line(0.3, 0.3, 0.7, 0.7);
        line(0.7, 0.3, 0.3, 0.7);
    } else if (name == "close") {
        // A cross in a ring.
        circle(0.5, 0.5, 0.36, false);
        line(0.36, 0.36, 0.64, 0.64);
        line(0.64, 0.36, 0.36, 0.64);
    } else {
        known = false;
    }
    cairo_restore(cr);
    return known;
}

// The glyph's text is its name, optionally with "@left" placing it in the
// image's left four fifths, a little below the top: a close mark whose
// button stands partly past the screen's right edge.
void glyphSquare(const std::string& text, const Rect& b, std::string* name, Rect* square)
{
    // Without an '@' find gives npos, and substr(0, npos) is the whole text. A word after '@'
    // other than "left" is dropped from the name and the picture is centred.
    size_t at = text.find('@');
    *name = text.substr(0, at);
    // The shorter side sets the scale, so the picture stays square in an oblong image. At 100 by
    // 50 the centred square has side 46 and stands at (27, 2); with "@left" it has side 30 at (5,
    // 10).
    const double unit = std::min(b.width(), b.height());
    if (at != std::string::npos && text.substr(at + 1) == "left") {
        const double side = unit * 0.6;
        *square = Rect(unit * 0.1, unit * 0.2, side, side);
    } else {
        const double side = unit * 0.92;
        *square = Rect((b.width() - side) / 2, (b.height() - side) / 2, side, side);
    }
}

// A view that draws one look into its bounds.
class Artwork : public View {
public:
    Artwork(const Rect& r, std::string look, Color color, std::string text = "")
        : View(r), m_look(std::move(look)), m_color(color), m_text(std::move(text))
    {
        // Several looks leave part of their bounds unpainted, so the view must not claim to cover
        // them.
        setOpaque(false);
    }
    // Tries the name by really drawing it on a throwaway surface of one pixel, so the names are
    // kept in drawGlyph alone and a new picture needs no second list.
    bool glyphKnown() const
    {
        std::string name;
        Rect square;
        glyphSquare(m_text, bounds(), &name, &square);
        cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* cr = cairo_create(probe);
        bool known = drawGlyph(cr, name, 0, 0, 1);
        cairo_destroy(cr);
        cairo_surface_destroy(probe);
        return known;
    }
    void draw(DrawContext& ctx, const Rect&) override
    {
        Rect b = bounds();
        double unit = std::min(b.width(), b.height());
        ctx.setFillColor(m_color);
        // These three looks paint alike here; they differ in the size or colour of the text that
        // drawOne lays over them.
        if (m_look == "fill" || m_look == "page" || m_look == "placeholder") {
            ctx.fillRect(b);
        } else if (m_look == "guide") {
            // A page of the first-run guide: the colour fading to dark, a
            // ring behind the title.
            ctx.fillLinearGradient(b, {m_color, Color::rgb255(11, 11, 20)}, Point(0, 0), Point(0, b.height()));
            // A square with a corner radius of half its side is a circle. Its centre at 0.3 of the
            // height is also the middle of the title's label in addGuideTexts, so the two must
            // move together.
            double r = b.width() * 0.28;
            ctx.setLineWidth(b.width() / 80);
            ctx.setStrokeColor(Color::white(1, 0.35));
            ctx.strokeRoundedRect(Rect(b.width() / 2 - r, b.height() * 0.3 - r, 2 * r, 2 * r), r);
        } else if (m_look == "bar") {
            ctx.fillRect(b);
            ctx.setFillColor(Color::white(1, 0.15));
            // A lighter edge along the top, 2 high for a bar of 96 and at least 1 for low ones.
            ctx.fillRect(Rect(0, 0, b.width(), std::max(1.0, b.height() / 48)));
        } else if (m_look == "icon") {
            ctx.setLineWidth(unit / 14);
            ctx.setStrokeColor(m_color);
            ctx.strokeRoundedRect(b.insetBy(unit / 8, unit / 8), unit / 6);
        } else if (m_look == "glyph") {
            std::string name;
            Rect square;
            glyphSquare(m_text, b, &name, &square);
            cairo_t* cr = ctx.native();
            // drawGlyph sets no colour of its own, so the source has to be set on the Cairo
            // context before the call.
            cairo_set_source_rgba(cr, m_color.r, m_color.g, m_color.b, m_color.a);
            drawGlyph(cr, name, square.x(), square.y(), square.width());
        } else if (m_look == "button") {
            ctx.fillRoundedRect(b.insetBy(1, 1), unit / 4);
        } else if (m_look == "track") {
            // A see-through strip with a line along its middle.
            ctx.setFillColor(m_color.withAlpha(0.22));
            ctx.fillRect(b);
            ctx.setFillColor(m_color);
            // For a height of 50 the line is 2 high and starts at 24.
            double line = std::max(1.0, b.height() / 25);
            ctx.fillRect(Rect(0, (b.height() - line) / 2, b.width(), line));
        } else if (m_look == "needle") {
            // A line from top to bottom with a knob at its middle.
            double w = b.width();
            // The stem takes the middle three tenths of the width, with 0.35 left on each side.
            // The knob takes the full width and is a little taller than wide.
            ctx.fillRect(Rect(w * 0.35, 0, w * 0.3, b.height()));
            ctx.fillRoundedRect(Rect(0, b.height() / 2 - w * 0.6, w, w * 1.2), w / 2);
        } else if (m_look == "arrow") {
            double w = b.width(), h = b.height();
            ctx.fillRect(Rect(w * 0.4, 0, w * 0.2, h * 0.65));
            ctx.setLineWidth(w * 0.2);
            ctx.setStrokeColor(m_color);
            // An open stroke from the left down to the tip and up to the right, so the arrow
            // points down.
            ctx.strokePath({Point(w * 0.1, h * 0.55), Point(w * 0.5, h * 0.95), Point(w * 0.9, h * 0.55)});
        }
    }

private:
    std::string m_look;
    Color m_color;
    std::string m_text;
};

// A guide page's texts, '|' between them: the title in the ring, the
// lines that say what the part of the application does under it, and the
// last one, what to do next, at the foot of the page.
void addGuideTexts(View& art, int w, int h, const std::string& text)
{
    std::vector<std::string> parts;
    std::stringstream ss(text);
    for (std::string part; std::getline(ss, part, '|');)
        parts.push_back(part);
    // Sizes are written for a page 320 wide and grow with it: at 640 the unit is 2 and the title's
    // font is 80.
    const double unit = w / 320.0;
    auto add = [&](const std::string& t, double y, double height, const Font& font, const Color& color) {
        auto label = std::make_shared<Label>(Rect(w * 0.06, y, w * 0.88, height));
        label->setText(t);
        label->setFont(font);
        label->setNumberOfLines(0);
        label->setTextAlignment(TextAlignment::Center);
        label->setTextColor(color);
        art.addSubview(label);
    };
    for (size_t i = 0; i < parts.size(); i++) {
        if (i == 0)
            add(parts[i], h * 0.3 - 30 * unit, 60 * unit, Font::boldSystem(40 * unit), Color::whiteColor());
        else if (i + 1 == parts.size() && parts.size() > 2)
            add(parts[i], h - 70 * unit, 30 * unit, Font::boldSystem(16 * unit), Color::white(1, 0.85));
        else
            add(parts[i], h * 0.55 + (i - 1) * 34 * unit, 30 * unit, Font::system(17 * unit), Color::white(0.92));
    }
}

bool drawOne(const std::string& folder, const std::string& name, int w, int h, const std::string& look,
             const Color& color, const std::string& text)
{
    // For a glyph the text names the picture and isn't written on it. The name is tried before the
    // folder or file is made, so an unknown one leaves nothing behind.
    if (look == "glyph") {
        auto art = std::make_shared<Artwork>(Rect(0, 0, w, h), look, color, text);
        if (!art->glyphKnown()) {
            std::fprintf(stderr, "qiro-bundle-images: %s: no picture named \"%s\"\n", name.c_str(), text.c_str());
            return false;
        }
        std::filesystem::path out = std::filesystem::path(folder) / name;
        // The name may hold folders, as in "icons/back.png", and these must exist before the file
        // can be written.
        std::filesystem::create_directories(out.parent_path());
        return render(*art, 1).writePng(out.string());
    }
    auto art = std::make_shared<Artwork>(Rect(0, 0, w, h), look, color);
    if (look == "guide") {
        addGuideTexts(*art, w, h, text);
    } else if (!text.empty()) {
        double unit = std::min(w, h);
        // Sizes follow the shorter side: for 120 a page's text is 24, a placeholder's 20, an
        // icon's about 54 and the rest 48.
        double size = look == "page" ? unit / 5 : look == "placeholder" ? unit / 6 : look == "icon" ? unit / 2.2 : unit / 2.5;
        auto label = std::make_shared<Label>(Rect(0, 0, w, h));
        label->setText(text);
        label->setFont(Font::boldSystem(size));
        label->setTextAlignment(TextAlignment::Center);
        // An icon's text matches its frame, which has no fill behind it; on a filled look the same
        // colour would vanish.
        label->setTextColor(look == "icon" ? color : look == "placeholder" ? Color::white(0.45) : Color::whiteColor());
        art->addSubview(label);
    }
    std::filesystem::path out = std::filesystem::path(folder) / name;
    std::filesystem::create_directories(out.parent_path());
    return render(*art, 1).writePng(out.string());
}

} // namespace

// Draws the images in list order and stops at the first one that fails, leaving those already
// written in place. A bad list line or a failed image ends with status 1.
int main(int argc, char** argv)
{
    if (argc != 3 || std::string(argv[1]) == "--help") {
        std::fprintf(stderr, "usage: qiro-bundle-images LIST FOLDER\n");
        return argc == 2 ? 0 : 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "qiro-bundle-images: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string line;
    // Blank lines and '#' lines count too, so the number in a message matches the one an editor
    // shows.
    int lineNo = 0, made = 0;
    while (std::getline(in, line)) {
        lineNo++;
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream ss(line);
        std::string name, look, hex, text;
        int w = 0, h = 0;
        Color color;
        // The tests run left to right: once the reads have succeeded the name can't be empty, so
        // name[0] exists. A name with ".." is refused because it could lead out of the folder, one
        // starting with '/' because joining an absolute path drops the folder altogether. The ".."
        // test is broad and also refuses "a..b.png".
        if (!(ss >> name >> w >> h >> look >> hex) || w <= 0 || h <= 0 || w > 4096 || h > 4096 ||
            !parseColor(hex, &color) || name.find("..") != std::string::npos || name[0] == '/') {
            std::fprintf(stderr, "qiro-bundle-images: %s:%d: bad line\n", argv[1], lineNo);
            return 1;
        }
        // The text is the rest of the line (a guide page's has spaces).
        std::getline(ss >> std::ws, text);
        // A list with Windows line ends leaves a '\r' here, and "back\r" would match no glyph
        // name. A line with nothing after the colour keeps an empty text.
        while (!text.empty() && (text.back() == ' ' || text.back() == '\r'))
            text.pop_back();
        if (!drawOne(argv[2], name, w, h, look, color, text)) {
            std::fprintf(stderr, "qiro-bundle-images: cannot write %s\n", name.c_str());
            return 1;
        }
        made++;
    }
    std::printf("qiro-bundle-images: %d images in %s\n", made, argv[2]);
    return 0;
}
