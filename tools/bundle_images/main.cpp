// qiro-bundle-images: draws the application's bundle images from a list
// (name, pixel size, look, colour, text) into a folder, with the platform's
// own views and renderer.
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

bool parseColor(const std::string& hex, Color* out)
{
    if (hex.size() != 7 || hex[0] != '#')
        return false;
    char* end = nullptr;
    unsigned long v = strtoul(hex.c_str() + 1, &end, 16);
    if (*end)
        return false;
    *out = Color::rgb255((int)(v >> 16) & 0xff, (int)(v >> 8) & 0xff, (int)v & 0xff);
    return true;
}

// A view that draws one look into its bounds.
class Artwork : public View {
public:
    Artwork(const Rect& r, std::string look, Color color) : View(r), m_look(std::move(look)), m_color(color)
    {
        setOpaque(false);
    }
    void draw(DrawContext& ctx, const Rect&) override
    {
        Rect b = bounds();
        double unit = std::min(b.width(), b.height());
        ctx.setFillColor(m_color);
        if (m_look == "fill" || m_look == "page" || m_look == "placeholder") {
            ctx.fillRect(b);
        } else if (m_look == "guide") {
            // A page of the first-run guide: the colour fading to dark, a
            // ring behind the title.
            ctx.fillLinearGradient(b, {m_color, Color::rgb255(11, 11, 20)}, Point(0, 0), Point(0, b.height()));
            double r = b.width() * 0.28;
            ctx.setLineWidth(b.width() / 80);
            ctx.setStrokeColor(Color::white(1, 0.35));
            ctx.strokeRoundedRect(Rect(b.width() / 2 - r, b.height() * 0.3 - r, 2 * r, 2 * r), r);
        } else if (m_look == "bar") {
            ctx.fillRect(b);
            ctx.setFillColor(Color::white(1, 0.15));
            ctx.fillRect(Rect(0, 0, b.width(), std::max(1.0, b.height() / 48)));
        } else if (m_look == "icon") {
            ctx.setLineWidth(unit / 14);
            ctx.setStrokeColor(m_color);
            ctx.strokeRoundedRect(b.insetBy(unit / 8, unit / 8), unit / 6);
        } else if (m_look == "button") {
            ctx.fillRoundedRect(b.insetBy(1, 1), unit / 4);
        } else if (m_look == "track") {
            // A see-through strip with a line along its middle.
            ctx.setFillColor(m_color.withAlpha(0.22));
            ctx.fillRect(b);
            ctx.setFillColor(m_color);
            double line = std::max(1.0, b.height() / 25);
            ctx.fillRect(Rect(0, (b.height() - line) / 2, b.width(), line));
        } else if (m_look == "needle") {
            // A line from top to bottom with a knob at its middle.
            double w = b.width();
            ctx.fillRect(Rect(w * 0.35, 0, w * 0.3, b.height()));
            ctx.fillRoundedRect(Rect(0, b.height() / 2 - w * 0.6, w, w * 1.2), w / 2);
        } else if (m_look == "arrow") {
            double w = b.width(), h = b.height();
            ctx.fillRect(Rect(w * 0.4, 0, w * 0.2, h * 0.65));
            ctx.setLineWidth(w * 0.2);
            ctx.setStrokeColor(m_color);
            ctx.strokePath({Point(w * 0.1, h * 0.55), Point(w * 0.5, h * 0.95), Point(w * 0.9, h * 0.55)});
        }
    }

private:
    std::string m_look;
    Color m_color;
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
    auto art = std::make_shared<Artwork>(Rect(0, 0, w, h), look, color);
    if (look == "guide") {
        addGuideTexts(*art, w, h, text);
    } else if (!text.empty()) {
        double unit = std::min(w, h);
        double size = look == "page" ? unit / 5 : look == "placeholder" ? unit / 6 : look == "icon" ? unit / 2.2 : unit / 2.5;
        auto label = std::make_shared<Label>(Rect(0, 0, w, h));
        label->setText(text);
        label->setFont(Font::boldSystem(size));
        label->setTextAlignment(TextAlignment::Center);
        label->setTextColor(look == "icon" ? color : look == "placeholder" ? Color::white(0.45) : Color::whiteColor());
        art->addSubview(label);
    }
    std::filesystem::path out = std::filesystem::path(folder) / name;
    std::filesystem::create_directories(out.parent_path());
    return render(*art, 1).writePng(out.string());
}

} // namespace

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
    int lineNo = 0, made = 0;
    while (std::getline(in, line)) {
        lineNo++;
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream ss(line);
        std::string name, look, hex, text;
        int w = 0, h = 0;
        Color color;
        if (!(ss >> name >> w >> h >> look >> hex) || w <= 0 || h <= 0 || w > 4096 || h > 4096 ||
            !parseColor(hex, &color) || name.find("..") != std::string::npos || name[0] == '/') {
            std::fprintf(stderr, "qiro-bundle-images: %s:%d: bad line\n", argv[1], lineNo);
            return 1;
        }
        // The text is the rest of the line (a guide page's has spaces).
        std::getline(ss >> std::ws, text);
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
