/*
 * Keeps a small pool of Cairo image surfaces so that drawing can reuse their memory. A surface is
 * either in the pool or with the caller who took it, never both: take() removes it from the list
 * and give() puts it back. The list and its byte total change together under one mutex, while
 * clearing and destroying happen outside it so that other threads wait less.
 */
#include "KeptSurfaces.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/Clock.h"

namespace ui::kept_surfaces {

namespace {

struct Kept {
    cairo_surface_t* surface;
    double givenAt; // steady seconds
};

struct Keeper {
    std::mutex mutex;
    std::vector<Kept> kept; // the most recently given last
    size_t bytes = 0;       // of the kept surfaces' pixels
};

size_t bytesOf(cairo_surface_t* s)
{
    // The stride is the bytes of one row, padding included: 100 x 50 ARGB pixels with a stride of
    // 400 count as 20000.
    return (size_t)cairo_image_surface_get_stride(s) * (size_t)cairo_image_surface_get_height(s);
}

Keeper& keeper()
{
    // Never destroyed, so it can still be used while other static objects are torn down at exit.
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
        auto it = std::find_if(k.kept.rbegin(), k.kept.rend(), [&](const Kept& c) {
            return cairo_image_surface_get_width(c.surface) == width &&
                   cairo_image_surface_get_height(c.surface) == height;
        });
        if (it != k.kept.rend()) {
            s = it->surface;
            // A reverse iterator's base() is one element further on, so next() comes first to
            // erase the surface that was found.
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
    // A surface too big for the whole budget is refused here; otherwise the loop below would empty
    // the pool for it and then drop it as well.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || bytesOf(surface) > kMaxKeptBytes) {
        cairo_surface_destroy(surface);
        return;
    }
    std::vector<cairo_surface_t*> dropped;
    {
        Keeper& k = keeper();
        std::lock_guard<std::mutex> lock(k.mutex);
        k.kept.push_back({surface, fnd::steadySeconds()});
        k.bytes += bytesOf(surface);
        // Drops from the front, the oldest: a fifth surface pushes out the first. The new one fits
        // by itself, so the loop ends with it at the latest.
        while (k.kept.size() > kMaxKept || k.bytes > kMaxKeptBytes) {
            dropped.push_back(k.kept.front().surface);
            k.bytes -= bytesOf(k.kept.front().surface);
            k.kept.erase(k.kept.begin());
        }
    }
    for (cairo_surface_t* s : dropped)
        cairo_surface_destroy(s);
}

size_t dropIdle(double idleSeconds)
{
    std::vector<cairo_surface_t*> dropped;
    size_t left;
    {
        Keeper& k = keeper();
        std::lock_guard<std::mutex> lock(k.mutex);
        // One moment for both passes below, so the surfaces collected and those erased are the
        // same.
        const double before = fnd::steadySeconds() - idleSeconds;
        auto idle = [&](const Kept& c) { return c.givenAt <= before; };
        for (const Kept& c : k.kept)
            if (idle(c)) {
                dropped.push_back(c.surface);
                k.bytes -= bytesOf(c.surface);
            }
        k.kept.erase(std::remove_if(k.kept.begin(), k.kept.end(), idle), k.kept.end());
        left = k.bytes;
    }
    for (cairo_surface_t* s : dropped)
        cairo_surface_destroy(s);
    return left;
}

} // namespace ui::kept_surfaces
