/*
 * Creates, loads, caches, edits and encodes images that hold either premultiplied 32-bit pixels or
 * a drawing that is turned into pixels on demand. Decoded files and solid colours end in
 * fromPixels, which checks the buffer against its size. Code that needs pixels asks px(), which
 * rasterizes a drawing once and shares the result among the copies. Edits leave the source alone
 * and return a new image, and input that cannot be read, decoded or drawn gives a null image.
 * Sizes are in points; the image's scale converts them to pixels.
 */
#include "ui/Image.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "CairoBridge.h"
#include "ImageCodec.h"
#include "foundation/Paths.h"
#include "ui/Canvas.h"
#include "ui/Screen.h"

namespace ui {

// Rows follow each other without padding, so pixel (x, y) is at y * width + x. Copies of an image
// share one of these, so it must not change once it is held as const.
struct Image::Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> data;
};

// A display list and, once something needed them all, its pixels. Copies
// of the image share it, on any thread.
struct Image::Vector {
    std::shared_ptr<const Drawing> drawing;
    // Guards made and pixels; drawing is set before the object is shared and needs no lock.
    std::mutex mutex;
    bool made = false;
    std::shared_ptr<const Pixels> pixels;
};

Rect contentRect(ContentMode mode, const Size& c, const Rect& b)
{
    double w = c.width, h = c.height;
    switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
        return b;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
        // An empty size would divide by zero below, so it takes the whole bounds.
        if (w <= 0 || h <= 0)
            return b;
        double sx = b.width() / w, sy = b.height() / h;
        // Content of 100x50 in 200x200 has factors 2 and 4. Fit takes 2 and gives 200x100 with
        // bands above and below; fill takes 4 and gives 400x200, which overhangs by 100 at each
        // side.
        double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
        w *= s;
        h *= s;
        return {b.midX() - w / 2, b.midY() - h / 2, w, h};
    }
    default:
        break;
    }
    // The other modes keep the content's size. They start centred, and each case moves just the
    // axes it names.
    double x = b.midX() - w / 2, y = b.midY() - h / 2;
    switch (mode) {
    case ContentMode::Top: y = b.y(); break;
    case ContentMode::Bottom: y = b.maxY() - h; break;
    case ContentMode::Left: x = b.x(); break;
    case ContentMode::Right: x = b.maxX() - w; break;
    case ContentMode::TopLeft: x = b.x(); y = b.y(); break;
    case ContentMode::TopRight: x = b.maxX() - w; y = b.y(); break;
    case ContentMode::BottomLeft: x = b.x(); y = b.maxY() - h; break;
    case ContentMode::BottomRight: x = b.maxX() - w; y = b.maxY() - h; break;
    default: break;
    }
    return {x, y, w, h};
}

Image Image::fromPixels(int width, int height, std::vector<uint32_t> pixels, double scale)
{
    Image img;
    // The product is taken as size_t so that large sides do not overflow int. Later code indexes
    // by width and height without checking the buffer again.
    if (width <= 0 || height <= 0 || pixels.size() != (size_t)width * height)
        return img;
    auto p = std::make_shared<Pixels>();
    p->width = width;
    p->height = height;
    p->data = std::move(pixels);
    img.m_pixels = std::move(p);
    // size() divides by the scale, so it must be above zero.
    img.m_scale = scale > 0 ? scale : 1;
    return img;
}

// Moves the buffer out without a copy when this image is its one holder, and leaves the image
// without pixels. Otherwise, or for a drawing, the result is empty and the image is unchanged; an
// image that the named cache also holds is such a case.
std::vector<uint32_t> Image::takePixels()
{
    if (!m_pixels || m_vector || m_pixels.use_count() != 1)
        return {};
    // Made here as a mutable object; no other holder can see it.
    std::vector<uint32_t> out = std::move(const_cast<Pixels&>(*m_pixels).data);
    m_pixels.reset();
    return out;
}

Image Image::fromDrawing(std::shared_ptr<const Drawing> drawing, double scale)
{
    Image img;
    if (!drawing || drawing->size().isEmpty())
        return img;
    img.m_vector = std::make_shared<Vector>();
    img.m_vector->drawing = std::move(drawing);
    img.m_scale = scale > 0 ? scale : 1;
    return img;
}

const Drawing* Image::drawing() const
{
    return m_vector ? m_vector->drawing.get() : nullptr;
}

// The pointer stays good as long as this image or a copy of it keeps the pixels.
const Image::Pixels* Image::px() const
{
    if (m_pixels || !m_vector)
        return m_pixels.get();
    std::lock_guard<std::mutex> lock(m_vector->mutex);
    if (!m_vector->made) {
        // Set before drawing, so a drawing that yields no pixels is not tried again on each call.
        // A second thread waits at the lock and then finds the result.
        m_vector->made = true;
        Size s = m_vector->drawing->size();
        m_vector->pixels = m_vector->drawing->rasterize(Rect(0, 0, s.width, s.height), m_scale).m_pixels;
    }
    return m_vector->pixels.get();
}

namespace {
std::atomic<uint64_t> g_decodes{0};
}

uint64_t Image::decodeCount()
{
    return g_decodes.load();
}

Image Image::fromData(const std::string& bytes, double scale, std::string* error)
{
    // Counts attempts, so data that fails to decode counts too.
    g_decodes++;
    codec::Bitmap bm;
    if (!codec::decode(bytes, &bm, error))
        return Image();
    return fromPixels(bm.width, bm.height, std::move(bm.pixels), scale);
}

namespace {

double scaleFromName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = file.find_last_of('.');
    std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
    if (stem.size() >= 3 && stem.compare(stem.size() - 3, 3, "@3x") == 0)
        return 3;
    if (stem.size() >= 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0)
        return 2;
    return 1;
}

bool readFile(const std::string& path, std::string* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}

bool fileExists(const std::string& path)
{
    return std::ifstream(path, std::ios::binary).good();
}

std::mutex g_namedMutex;
std::map<std::string, Image>& namedCache()
{
    // The map is never destroyed, so the cache releases no images at program exit.
    static auto* cache = new std::map<std::string, Image>();
    return *cache;
}

} // namespace

Image Image::fromFile(const std::string& path, double scale, std::string* error)
{
    std::string bytes;
    if (!readFile(path, &bytes)) {
        if (error)
            *error = "cannot read " + path;
        return Image();
    }
    return fromData(bytes, scale > 0 ? scale : scaleFromName(path), error);
}

Image Image::named(const std::string& name)
{
    return named(name, Screen::main().scale());
}

Image Image::named(const std::string& name, double screenScale)
{
    if (name.empty())
        return Image();
    std::string stem = name, ext = ".png";
    size_t dot = name.find_last_of('.');
    size_t slash = name.find_last_of('/');
    // The dot has to come after the last slash and have something behind it, so a folder such as
    // "icons.v2/star" is not split and gets ".png".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot + 1 < name.size()) {
        stem = name.substr(0, dot);
        ext = name.substr(dot);
    }
    std::string folder = fnd::Paths::bundle() + "/";
    std::vector<std::pair<std::string, double>> candidates;
    double explicitScale = scaleFromName(stem + ext);
    // A name that states its scale is looked for as it stands, with no other sizes tried.
    if (explicitScale > 1) {
        candidates.push_back({stem + ext, explicitScale});
    } else {
        int s = std::clamp((int)std::lround(screenScale), 1, 3);
        std::vector<int> order;
        // The screen's own scale comes first, then smaller ones, then larger: 2 gives the order 2,
        // 1, 3.
        for (int k = s; k >= 1; k--)
            order.push_back(k);
        for (int k = s + 1; k <= 3; k++)
            order.push_back(k);
        const char* const suffix[] = {"", "", "@2x", "@3x"};
        for (int k : order)
            candidates.push_back({stem + suffix[k] + ext, (double)k});
    }
    for (const auto& [file, scale] : candidates) {
        std::string path = folder + file;
        {
            // The lock ends with this block so that reading and decoding do not hold up other
            // threads. Two threads may then decode the same file, and the later one replaces the
            // entry.
            std::lock_guard<std::mutex> lock(g_namedMutex);
            auto it = namedCache().find(path);
            if (it != namedCache().end())
                return it->second;
        }
        if (!fileExists(path))
            continue;
        Image img = fromFile(path, scale);
        // A file that exists but does not decode ends the search. It is not cached, so the next
        // call tries it again.
        if (img.isNull())
            return img;
        img.m_name = name;
        std::lock_guard<std::mutex> lock(g_namedMutex);
        namedCache()[path] = img;
        return img;
    }
    return Image();
}

// Images already handed out stay valid, as they share ownership of their pixels.
void Image::clearNamedCache()
{
    std::lock_guard<std::mutex> lock(g_namedMutex);
    namedCache().clear();
}

Image Image::withColor(const Color& color, Size size, double scale)
{
    // Rounded up, so half a point at scale 1 still gives one pixel.
    int w = (int)std::ceil(size.width * scale), h = (int)std::ceil(size.height * scale);
    if (w <= 0 || h <= 0)
        return Image();
    auto c = [](double v) { return (uint8_t)std::lround(std::clamp(v, 0.0, 1.0) * 255); };
    uint32_t px = codec::premultiply(c(color.r), c(color.g), c(color.b), c(color.a));
    return fromPixels(w, h, std::vector<uint32_t>((size_t)w * h, px), scale);
}

Size Image::size() const
{
    if (m_vector)
        return m_vector->drawing->size();
    return m_pixels ? Size(m_pixels->width / m_scale, m_pixels->height / m_scale) : Size();
}

int Image::pixelWidth() const
{
    // The small allowance absorbs rounding in the product: 30.0000001 gives 30 pixels and not 31.
    if (m_vector)
        return (int)std::ceil(m_vector->drawing->size().width * m_scale - 1e-6);
    return m_pixels ? m_pixels->width : 0;
}

int Image::pixelHeight() const
{
    if (m_vector)
        return (int)std::ceil(m_vector->drawing->size().height * m_scale - 1e-6);
    return m_pixels ? m_pixels->height : 0;
}

const uint32_t* Image::pixelData() const
{
    const Pixels* p = px();
    return p ? p->data.data() : nullptr;
}

Color Image::pixel(int x, int y) const
{
    if (m_vector && !m_pixels) {
        // One pixel of the picture, drawn alone.
        if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight())
            return Color::clear();
        // Pixel 5 at scale 2 is the half point that starts at 2.5. Each call draws anew, so
        // reading many pixels is cheaper through pixelData, which keeps them.
        return m_vector->drawing->rasterize(Rect(x / m_scale, y / m_scale, 1 / m_scale, 1 / m_scale), m_scale)
            .pixel(0, 0);
    }
    const Pixels* p = px();
    if (!p || x < 0 || y < 0 || x >= p->width || y >= p->height)
        return Color::clear();
    uint8_t rgba[4];
    codec::unpremultiply(p->data[(size_t)y * p->width + x], rgba);
    return Color::rgba(rgba[0] / 255.0, rgba[1] / 255.0, rgba[2] / 255.0, rgba[3] / 255.0);
}

std::string Image::pngData() const
{
    const Pixels* p = px();
    return p ? codec::encodePng(p->width, p->height, p->data.data()) : std::string();
}

std::string Image::jpegData(double quality) const
{
    const Pixels* p = px();
    if (!p)
        return {};
    return codec::encodeJpeg(p->width, p->height, p->data.data(), codec::jpegQuality(quality));
}

bool Image::writePng(const std::string& path) const
{
    std::string bytes = pngData();
    // Checked before the file is opened, because opening empties it; an image without data leaves
    // an existing file as it was.
    if (bytes.empty())
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    return out.good();
}

namespace {

// Runs draw on a fresh surface of the given pixel size; the result at scale.
template <class Fn>
Image drawn(int w, int h, double scale, Fn draw)
{
    // The limits are checked before a surface is made, with the area in 64 bits so that it cannot
    // overflow.
    if (w <= 0 || h <= 0 || w > codec::kMaxSide || h > codec::kMaxSide || (int64_t)w * h > codec::kMaxPixels)
        return Image();
    cairo_surface_t* s = cairo_bridge::makeSurface(w, h);
    cairo_t* cr = cairo_create(s);
    // From here on draw works in points, and the surface holds the pixels.
    cairo_scale(cr, scale, scale);
    draw(cr);
    cairo_destroy(cr);
    Image out = cairo_bridge::imageFrom(s, scale);
    cairo_surface_destroy(s);
    return out;
}

} // namespace

Image Image::scaledTo(Size size) const
{
    if (isNull())
        return Image();
    int w = (int)std::lround(size.width * m_scale), h = (int)std::lround(size.height * m_scale);
    // The copy shares the pixels and costs little. Clearing its flag makes the picture scale as a
    // whole and not by its caps.
    Image plain = *this;
    plain.m_stretchable = false;
    return drawn(w, h, m_scale, [&](cairo_t* cr) {
        cairo_bridge::drawImage(cr, plain, Rect(0, 0, size.width, size.height), ContentMode::ScaleToFill);
    });
}

Image Image::cropped(const Rect& rect) const
{
    if (m_vector && !m_pixels) {
        // Only the part is drawn: a strip of a long ruler stays small.
        Rect px(std::floor(rect.x() * m_scale), std::floor(rect.y() * m_scale), std::round(rect.width() * m_scale),
                std::round(rect.height() * m_scale));
        return m_vector->drawing->rasterize(
            Rect(px.x() / m_scale, px.y() / m_scale, px.width() / m_scale, px.height() / m_scale), m_scale);
    }
    const Pixels* p = px();
    if (!p)
        return Image();
    Rect px(std::floor(rect.x() * m_scale), std::floor(rect.y() * m_scale), std::round(rect.width() * m_scale),
            std::round(rect.height() * m_scale));
    // What lies outside the image is cut off, so the result can be smaller than asked for, or null
    // when nothing is left.
    Rect inside = px.intersection(Rect(0, 0, p->width, p->height));
    if (inside.isEmpty())
        return Image();
    int x0 = (int)inside.x(), y0 = (int)inside.y(), w = (int)inside.width(), h = (int)inside.height();
    std::vector<uint32_t> out((size_t)w * h);
    for (int y = 0; y < h; y++)
        std::copy_n(p->data.begin() + (size_t)(y0 + y) * p->width + x0, w, out.begin() + (size_t)y * w);
    return fromPixels(w, h, std::move(out), m_scale);
}

Image Image::roundedClip(double radius) const
{
    if (isNull())
        return Image();
    Size sz = size();
    Image plain = *this;
    plain.m_stretchable = false;
    return drawn(pixelWidth(), pixelHeight(), m_scale, [&](cairo_t* cr) {
        cairo_bridge::roundedRectPath(cr, Rect(0, 0, sz.width, sz.height), radius);
        // The clip has to be set before the image is drawn; corners outside it stay as the fresh
        // surface had them.
        cairo_clip(cr);
        cairo_bridge::drawImage(cr, plain, Rect(0, 0, sz.width, sz.height), ContentMode::ScaleToFill);
    });
}

Image Image::fitted(Size target, ContentMode mode, const Color& background) const
{
    int w = (int)std::lround(target.width * m_scale), h = (int)std::lround(target.height * m_scale);
    return drawn(w, h, m_scale, [&](cairo_t* cr) {
        cairo_bridge::setColor(cr, background);
        cairo_paint(cr);
        // The background is already painted, so a null image gives a plain area of the target size
        // and not a null result.
        if (!isNull()) {
            cairo_rectangle(cr, 0, 0, target.width, target.height);
            cairo_clip(cr);
            cairo_bridge::drawImage(cr, *this, Rect(0, 0, target.width, target.height), mode);
        }
    });
}

Image Image::stretchable(double leftCap, double topCap) const
{
    Size s = size();
    // Leaves one point between the caps to stretch: a width of 20 with a left cap of 9 gets a
    // right cap of 10. A cap of 0 sets the opposite one to 0 too, so that whole axis stretches.
    EdgeInsets caps(topCap, leftCap, topCap > 0 ? std::max(0.0, s.height - topCap - 1) : 0,
                    leftCap > 0 ? std::max(0.0, s.width - leftCap - 1) : 0);
    return resizable(caps);
}

// Just the caps and the flag change; the pixels or the drawing stay shared with the source.
Image Image::resizable(const EdgeInsets& caps) const
{
    Image img = *this;
    img.m_caps = caps;
    img.m_stretchable = true;
    return img;
}

} // namespace ui
