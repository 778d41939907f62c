#pragma once
// A font by size in points: the system font (plain or bold) or a named one
// ("Arial", "Helvetica-Bold" ...). Every name draws with the pinned fonts:
// a Latin sans for Latin text and Noto Sans CJK for Chinese; a name that
// says "Bold" draws bold.
#include <string>

namespace ui {

struct Font {
    std::string name; // "" for the system font
    double size = 17;
    bool bold = false;

    static Font system(double size) { return {"", size, false}; }
    static Font boldSystem(double size) { return {"", size, true}; }
    static Font named(const std::string& name, double size);
    // A button's title font unless the application sets another.
    static Font buttonDefault() { return system(15); }
    // A label's font unless the application sets another.
    static Font labelDefault() { return system(17); }

    Font withSize(double s) const
    {
        Font f = *this;
        f.size = s;
        return f;
    }
    bool operator==(const Font&) const = default;
};

} // namespace ui
