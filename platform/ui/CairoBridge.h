#pragma once
// Between images and Cairo surfaces, inside the library only (Cairo stays
// out of the public headers).
#include <cairo.h>

#include "ui/Image.h"

namespace ui::cairo_bridge {

// A surface over the image's pixels (read only: Cairo draws from it). The
// caller destroys it; it keeps the pixels alive.
cairo_surface_t* surfaceFor(const Image& image);
// A fresh transparent surface of whole pixels.
cairo_surface_t* makeSurface(int width, int height);
// The surface's pixels as an image (flushed and copied).
Image imageFrom(cairo_surface_t* surface, double scale);
// Draws the image into dest (user space) by a content mode; a stretchable
// image keeps its caps.
void drawImage(cairo_t* cr, const Image& image, const Rect& dest, ContentMode mode, double alpha = 1);
// A rounded rectangle path (radius clamped to half the shorter side).
void roundedRectPath(cairo_t* cr, const Rect& r, double radius);
void setColor(cairo_t* cr, const Color& c);

} // namespace ui::cairo_bridge
