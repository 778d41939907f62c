#include "KeptSurfaces.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace ui::kept_surfaces {

namespace {

struct Keeper {
    std::mutex mutex;
    std::vector<cairo_surface_t*> kept; // the most recently given last
    size_t bytes = 0;                   // of the kept surfaces' pixels
};

size_t bytesOf(cairo_surface_t* s)
{
    return (size_t)cairo_image_surface_get_stride(s) * (size_t)cairo_image_surface_get_height(s);
}

Keeper& keeper()
{
    static auto* k = new Keeper();
    return *k;
}

} // namespace

cairo_surface_t* take(int width, int height)
{
    cairo_surface_t* s = nullptr;
    {
        Keeper& k = keeper();
        std::lock_guard<std::mutex> lock(k.mutex);
        auto it = std::find_if(k.kept.rbegin(), k.kept.rend(), [&](cairo_surface_t* c) {
            return cairo_image_surface_get_width(c) == width && cairo_image_surface_get_height(c) == height;
        });
        if (it != k.kept.rend()) {
            s = *it;
            k.kept.erase(std::next(it).base());
            k.bytes -= bytesOf(s);
        }
    }
    if (!s)
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height); // cleared by Cairo
    // An earlier picture's pixels: cleared in place, the pages already mapped.
    cairo_surface_flush(s);
    std::memset(cairo_image_surface_get_data(s), 0, (size_t)cairo_image_surface_get_stride(s) * (size_t)height);
    cairo_surface_mark_dirty(s);
    return s;
}

void give(cairo_surface_t* surface)
{
    if (!surface)
        return;
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || bytesOf(surface) > kMaxKeptBytes) {
        cairo_surface_destroy(surface);
        return;
    }
    std::vector<cairo_surface_t*> dropped;
    {
        Keeper& k = keeper();
        std::lock_guard<std::mutex> lock(k.mutex);
        k.kept.push_back(surface);
        k.bytes += bytesOf(surface);
        while (k.kept.size() > kMaxKept || k.bytes > kMaxKeptBytes) {
            dropped.push_back(k.kept.front());
            k.bytes -= bytesOf(k.kept.front());
            k.kept.erase(k.kept.begin());
        }
    }
    for (cairo_surface_t* s : dropped)
        cairo_surface_destroy(s);
}

} // namespace ui::kept_surfaces
