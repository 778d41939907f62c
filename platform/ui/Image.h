#pragma once
// A bitmap with a scale (pixels per point): decoded from PNG, JPEG, GIF
// (first frame) or WebP, encoded to PNG or JPEG, or drawn. Pixels are
// premultiplied 32-bit ARGB in native order, as the renderer draws them.
// Copies share the pixels; every operation makes a new image.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/Color.h"
#include "ui/Geometry.h"

namespace ui {

class Drawing;

enum class ContentMode {
    ScaleToFill = 0,
    ScaleAspectFit = 1,
    ScaleAspectFill = 2,
    Redraw = 3,
    Center = 4,
    Top = 5,
    Bottom = 6,
    Left = 7,
    Right = 8,
    TopLeft = 9,
    TopRight = 10,
    BottomLeft = 11,
    BottomRight = 12,
};

// Where content of size `content` goes inside `bounds` for a content mode.
Rect contentRect(ContentMode mode, const Size& content, const Rect& bounds);

class Image {
public:
    Image() = default; // the null image

    // Decodes PNG, JPEG, GIF or WebP by their first bytes; null on failure,
    // with the reason in *error when given.
    static Image fromData(const std::string& bytes, double scale = 1, std::string* error = nullptr);
    // How many times fromData has decoded bytes in this process (tests
    // count that a picture is decoded once).
    static uint64_t decodeCount();
    // A file; scale 0 takes it from an "@2x"/"@3x" name.
    static Image fromFile(const std::string& path, double scale = 0, std::string* error = nullptr);
    // A bundle image: "name", "name.png" or "name@2x.png"; on a screen of
    // scale s the "@sx" file when it exists, then lower scales, then higher
    // ones. Null when no file exists or it does not decode. Decoded images
    // are kept per path.
    static Image named(const std::string& name);
    static Image named(const std::string& name, double screenScale);
    // Drops the kept bundle images (tests that rewrite a bundle).
    static void clearNamedCache();
    static Image withColor(const Color& color, Size size, double scale = 1);
    // Premultiplied ARGB pixels, width*height of them.
    static Image fromPixels(int width, int height, std::vector<uint32_t> pixels, double scale = 1);
    // A picture drawn from a display list (Canvas::image): pixels are made
    // only for the part that is drawn, cropped or read with pixel(). What
    // needs every pixel (pixelData, encoding, scaledTo, roundedClip,
    // fitted) makes them once, and gets nothing when the picture is larger
    // than an image may be (32768 pixels a side, 64 Mpx).
    static Image fromDrawing(std::shared_ptr<const Drawing> drawing, double scale);
    // The display list, or nullptr for a bitmap.
    const Drawing* drawing() const;

    bool isNull() const { return !m_pixels && !m_vector; }
    explicit operator bool() const { return !isNull(); }
    // In points: pixels / scale.
    Size size() const;
    double scale() const { return m_scale; }
    int pixelWidth() const;
    int pixelHeight() const;
    // Premultiplied ARGB, row by row, no padding.
    const uint32_t* pixelData() const;
    // The colour at a pixel, not premultiplied; clear outside the image.
    Color pixel(int x, int y) const;
    // The bundle name it was loaded by, or "".
    const std::string& name() const { return m_name; }
    // The pixels moved out when no other image shares them (this one is
    // null then); empty otherwise. A maker of many pictures of one size (a
    // video) so reuses the last one's memory once nothing holds it.
    std::vector<uint32_t> takePixels();

    // "" for the null image.
    std::string pngData() const;
    // quality 0..1 (clamped); transparent pixels come out over black.
    std::string jpegData(double quality) const;
    bool writePng(const std::string& path) const;

    // Resampled to a size in points, same scale.
    Image scaledTo(Size size) const;
    // The part inside rect (points); null when it lies outside the image.
    Image cropped(const Rect& rect) const;
    // Corners cut to a radius in points (premultiplied transparency).
    Image roundedClip(double radius) const;
    // Drawn into size with a content mode over a background colour.
    Image fitted(Size size, ContentMode mode, const Color& background) const;

    // A stretchable image keeps its caps when drawn larger: the middle part
    // stretches. leftCap/topCap as the old form: the right and bottom caps
    // are width - left - 1 and height - top - 1 (a one-point middle).
    Image stretchable(double leftCap, double topCap) const;
    Image resizable(const EdgeInsets& caps) const;
    bool isStretchable() const { return m_stretchable; }
    const EdgeInsets& capInsets() const { return m_caps; }

    // Same pixels or display list (or both null), same scale.
    bool sameAs(const Image& o) const
    {
        return m_pixels == o.m_pixels && m_vector == o.m_vector && m_scale == o.m_scale;
    }

private:
    struct Pixels;
    struct Vector;
    // The bitmap, made from the display list on first need.
    const Pixels* px() const;
    std::shared_ptr<const Pixels> m_pixels;
    std::shared_ptr<Vector> m_vector;
    double m_scale = 1;
    EdgeInsets m_caps;
    bool m_stretchable = false;
    std::string m_name;
};

} // namespace ui
