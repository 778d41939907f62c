#pragma once
// An RGBA colour with components in 0..1, or a pattern colour that tiles a
// named bundle image (two pattern colours are equal when their names are).
#include <string>

namespace ui {

struct Color {
    double r = 0, g = 0, b = 0, a = 0;
    std::string patternImage; // bundle image name; empty for a plain colour

    static Color rgba(double r, double g, double b, double a = 1) { return {r, g, b, a, {}}; }
    // 0..255 components.
    static Color rgb255(int r, int g, int b, double a = 1) { return {r / 255.0, g / 255.0, b / 255.0, a, {}}; }
    static Color white(double w, double a = 1) { return {w, w, w, a, {}}; }
    static Color pattern(const std::string& imageName) { return {0, 0, 0, 1, imageName}; }

    static Color clear() { return {}; }
    static Color black() { return white(0); }
    static Color whiteColor() { return white(1); }
    static Color gray() { return white(0.5); }
    static Color lightGray() { return white(2.0 / 3); }
    static Color darkGray() { return white(1.0 / 3); }
    static Color red() { return rgba(1, 0, 0); }
    static Color green() { return rgba(0, 1, 0); }
    static Color blue() { return rgba(0, 0, 1); }
    static Color yellow() { return rgba(1, 1, 0); }
    static Color orange() { return rgba(1, 0.5, 0); }

    bool isPattern() const { return !patternImage.empty(); }
    // Fully transparent plain colour: nothing to draw.
    bool isClear() const { return !isPattern() && a <= 0; }
    Color withAlpha(double alpha) const
    {
        Color c = *this;
        c.a = alpha;
        return c;
    }
    bool operator==(const Color& o) const;
};

} // namespace ui
