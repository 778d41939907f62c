/*
 * Moves pictures between images and Cairo: wraps an image's pixels as a source surface, copies a
 * finished surface back into an image, and paints images into a context. drawImage is the hub. An
 * image with a display list is replayed through a DrawContext; a stretchable one filling its
 * rectangle is painted in nine parts; others go to contentRect's rectangle, from kept scaled
 * pixels if they fit, else by filtering. The painting helpers save and restore the context, so the
 * caller's clip and matrix survive.
 */
#include "CairoBridge.h"
#include "ScaledImages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/Canvas.h"
#include "ui/DrawContext.h"

namespace ui::cairo_bridge {

namespace {
// Cairo tells user data keys apart by address, so this object's contents do not matter.
const cairo_user_data_key_t kImageKey{};
}

cairo_surface_t* surfaceFor(const Image& image)
{
    // Cairo only reads from a source surface. The surface holds a copy of
    // the image (shared pixels) for as long as a pattern may use it.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(image.pixelData()));
    // The stride is four bytes per pixel with no padding, so the image's rows must be tightly
    // packed.
    cairo_surface_t* s = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, image.pixelWidth(),
                                                             image.pixelHeight(), image.pixelWidth() * 4);
    // Cairo runs the deleter when the last reference to the surface goes. That can be after the
    // caller's own destroy, if a pattern still refers to it.
    cairo_surface_set_user_data(s, &kImageKey, new Image(image), [](void* p) { delete static_cast<Image*>(p); });
    return s;
}

cairo_surface_t* makeSurface(int width, int height)
{
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
}

Image imageFrom(cairo_surface_t* s, double scale)
{
    // Pending drawing must reach memory before the pixels are read directly.
    cairo_surface_flush(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    // Cairo gives no data for a surface in error or one that is not an image surface; the result
    // is then a null image.
    if (!data || w <= 0 || h <= 0)
        return Image();
    // Copied row by row into the image's pixels, without clearing them first.
    std::vector<uint32_t> px;
    px.reserve((size_t)w * h);
    for (int y = 0; y < h; y++) {
        // Rows are found by the surface's stride, and only w pixels of each are taken, so any
        // padding at a row's end is left out.
        const auto* row = reinterpret_cast<const uint32_t*>(data + (size_t)y * stride);
        px.insert(px.end(), row, row + w);
    }
    return Image::fromPixels(w, h, std::move(px), scale);
}

void setColor(cairo_t* cr, const Color& c)
{
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

void roundedRectPath(cairo_t* cr, const Rect& r, double radius)
{
    // A 100 by 20 rectangle with radius 15 gets 10, which makes its short ends half circles. A
    // zero or negative result falls back to a plain rectangle.
    double rad = std::min(radius, std::min(r.width(), r.height()) / 2);
    if (rad <= 0) {
        cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
        return;
    }
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    // Without a new sub-path the first arc would be joined by a line to whatever point the path
    // had reached. The arcs then run from the top right corner clockwise on screen, and Cairo adds
    // the straight sides between them.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x1 - rad, y0 + rad, rad, -M_PI / 2, 0);
    cairo_arc(cr, x1 - rad, y1 - rad, rad, 0, M_PI / 2);
    cairo_arc(cr, x0 + rad, y1 - rad, rad, M_PI / 2, M_PI);
    cairo_arc(cr, x0 + rad, y0 + rad, rad, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

namespace {

// Source part (points of the image) to destination part (user space).
void drawPart(cairo_t* cr, cairo_surface_t* s, double scale, const Rect& src, const Rect& dst, double alpha)
{
    // Empty parts end here, which also keeps the divisions below away from zero. A missing cap
    // gives such a part.
    if (src.width() <= 0 || src.height() <= 0 || dst.width() <= 0 || dst.height() <= 0)
        return;
    cairo_save(cr);
    cairo_rectangle(cr, dst.x(), dst.y(), dst.width(), dst.height());
    cairo_clip(cr);
    cairo_translate(cr, dst.x(), dst.y());
    // After this one unit is one image pixel, so the source offset below is in pixels too. A part
    // 10 points wide at image scale 2 has 20 pixels; drawn 40 wide, each pixel covers 2 units.
    cairo_scale(cr, dst.width() / (src.width() * scale), dst.height() / (src.height() * scale));
    cairo_set_source_surface(cr, s, -src.x() * scale, -src.y() * scale);
    // Filtering at the image's border would otherwise blend with the transparent surroundings and
    // leave soft edges.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    if (alpha >= 1)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

// Where the whole image lands on whole pixels with no turn, the scaled
// pixels kept from earlier pictures are copied: each pixel samples the same
// spot of the image as the filter would there.
bool drawKeptScaled(cairo_t* cr, const Image& image, const Rect& dst, double alpha)
{
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // A turned, skewed or mirrored context cannot use an upright copy, so the caller filters
    // instead.
    if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0)
        return false;
    double x = m.xx * dst.x() + m.x0, y = m.yy * dst.y() + m.y0;
    double w = m.xx * dst.width(), h = m.yy * dst.height();
    // The tolerance absorbs rounding in the matrix products. At 2 pixels per point, x 10.5 and
    // width 20 become 21 and 40 and pass; at 1 pixel per point 10.5 fails.
    auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-6; };
    if (!whole(x) || !whole(y) || !whole(w) || !whole(h))
        return false;
    int pw = (int)std::lround(w), ph = (int)std::lround(h);
    if (pw == image.pixelWidth() && ph == image.pixelHeight())
        return false; // nothing to filter
    cairo_surface_t* s = scaled_images::find(image, pw, ph);
    if (!s)
        return false;
    cairo_save(cr);
    // The position and size are already in device pixels, so the matrix must not be applied a
    // second time.
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, std::round(x), std::round(y), pw, ph);
    cairo_clip(cr);
    cairo_set_source_surface(cr, s, std::round(x), std::round(y));
    if (alpha >= 1)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    return true;
}

} // namespace

namespace {

// A display list played into dest, only the part that shows.
void drawDrawing(cairo_t* cr, const Image& image, const Rect& dest, ContentMode mode, double alpha)
{
    // The caller has checked that the image has a drawing.
    const Drawing& d = *image.drawing();
    Size sz = d.size();
    Rect r = contentRect(mode, sz, dest);
    if (r.width() <= 0 || r.height() <= 0)
        return;
    cairo_save(cr);
    cairo_rectangle(cr, dest.x(), dest.y(), dest.width(), dest.height());
    cairo_clip(cr);
    cairo_translate(cr, r.x(), r.y());
    // From here user space is the drawing's own points, as drawInto requires.
    cairo_scale(cr, r.width() / sz.width, r.height() / sz.height);
    double x0, y0, x1, y1;
    // The extents come back in drawing points and include the clip set by the caller. If 300
    // points of a 10000 point wide ruler show, only operations reaching those are played.
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    // The group is faded once as a whole. Faded one by one at 0.5, two overlapping black shapes
    // would reach 0.75 where they overlap.
    if (alpha < 1)
        cairo_push_group(cr);
    {
        double sx = 1, sy = 1;
        cairo_user_to_device_distance(cr, &sx, &sy);
        DrawContext ctx(cr, std::fabs(sx));
        d.drawInto(ctx, Rect(x0, y0, x1 - x0, y1 - y0));
    }
    if (alpha < 1) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, alpha);
    }
    cairo_restore(cr);
}

} // namespace

void drawImage(cairo_t* cr, const Image& image, const Rect& dest, ContentMode mode, double alpha)
{
    if (image.isNull() || dest.width() <= 0 || dest.height() <= 0 || alpha <= 0)
        return;
    if (image.drawing()) {
        drawDrawing(cr, image, dest, mode, alpha);
        return;
    }
    cairo_surface_t* s = surfaceFor(image);
    Size sz = image.size();
    double sc = image.scale();
    if (image.isStretchable() && (mode == ContentMode::ScaleToFill || mode == ContentMode::Redraw)) {
        // Nine parts: the caps keep their size, the middle stretches.
        const EdgeInsets& c = image.capInsets();
        // Opposite caps may not overlap, so each is held to half the destination. A left cap of 12
        // in a width of 20 is drawn 10 wide, squeezed from its full 12 source points.
        double l = std::min(c.left, dest.width() / 2), r = std::min(c.right, dest.width() / 2);
        double t = std::min(c.top, dest.height() / 2), b = std::min(c.bottom, dest.height() / 2);
        // Cut lines in image points, matched one to one by those in dx and dy. An image 30 wide
        // with caps of 10 is cut at 0, 10, 20, 30; drawn 100 wide from 0 it lands at 0, 10, 90,
        // 100, so the middle grows from 10 to 80.
        double sx[4] = {0, c.left, sz.width - c.right, sz.width};
        double sy[4] = {0, c.top, sz.height - c.bottom, sz.height};
        double dx[4] = {dest.x(), dest.x() + l, dest.maxX() - r, dest.maxX()};
        double dy[4] = {dest.y(), dest.y() + t, dest.maxY() - b, dest.maxY()};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                drawPart(cr, s, sc, Rect(sx[i], sy[j], sx[i + 1] - sx[i], sy[j + 1] - sy[j]),
                         Rect(dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]), alpha);
    } else {
        Rect r = contentRect(mode, sz, dest);
        if (!drawKeptScaled(cr, image, r, alpha))
            drawPart(cr, s, sc, Rect(0, 0, sz.width, sz.height), r, alpha);
    }
    // Drops the reference made by surfaceFor; every path after that call must reach this line.
    cairo_surface_destroy(s);
}

} // namespace ui::cairo_bridge
