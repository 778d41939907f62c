#include "ScaledImages.h"

#include <list>
#include <mutex>
#include <unordered_map>

#include "CairoBridge.h"

namespace ui::scaled_images {

namespace {

// The image by the address of its pixels and their size, and the size drawn.
// A counted image is not held: another may later have its address, which
// only brings its scaling forward.
struct Key {
    const uint32_t* pixels;
    int imageWidth, imageHeight;
    int width, height;
    bool operator==(const Key& o) const
    {
        return pixels == o.pixels && imageWidth == o.imageWidth && imageHeight == o.imageHeight && width == o.width &&
               height == o.height;
    }
};

struct KeyHash {
    size_t operator()(const Key& k) const
    {
        return std::hash<const void*>()(k.pixels) ^ ((size_t)k.width * 73856093u) ^ ((size_t)k.height * 19349663u);
    }
};

struct Entry {
    Key key;
    Image image; // held once scaled: the address then names no other image
    int draws = 0;
    cairo_surface_t* scaled = nullptr;
};

// Entries in order of use, newest first: the ones with scaled pixels count
// against kMaxKeptBytes, the counting ones (nothing held) are held to
// kMaxCounted. Made once and never destroyed: pictures may be drawn while
// the process ends.
constexpr size_t kMaxCounted = 64;

struct Keeper {
    std::mutex lock;
    std::list<Entry> entries;
    std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index;
    size_t bytes = 0;
    size_t counted = 0;
};

Keeper& keeper()
{
    static auto* k = new Keeper();
    return *k;
}

size_t bytesOf(const Key& k) { return (size_t)k.width * (size_t)k.height * 4; }

void drop(Keeper& k, std::list<Entry>::iterator it)
{
    if (it->scaled) {
        k.bytes -= bytesOf(it->key);
        cairo_surface_destroy(it->scaled);
    } else {
        k.counted--;
    }
    k.index.erase(it->key);
    k.entries.erase(it);
}

// Oldest first, until both bounds hold.
void trim(Keeper& k)
{
    auto it = k.entries.end();
    while ((k.bytes > kMaxKeptBytes || k.counted > kMaxCounted) && it != k.entries.begin()) {
        --it;
        bool over = it->scaled ? k.bytes > kMaxKeptBytes : k.counted > kMaxCounted;
        if (over)
            drop(k, it++);
    }
}

cairo_surface_t* scale(const Image& image, int width, int height)
{
    cairo_surface_t* src = cairo_bridge::surfaceFor(image);
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(out);
    cairo_scale(cr, (double)width / image.pixelWidth(), (double)height / image.pixelHeight());
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(src);
    cairo_surface_flush(out);
    return out;
}

} // namespace

cairo_surface_t* find(const Image& image, int width, int height)
{
    const uint32_t* px = image.pixelData();
    Key key{px, image.pixelWidth(), image.pixelHeight(), width, height};
    if (!px || width <= 0 || height <= 0 || bytesOf(key) > kMaxKeptBytes / 4)
        return nullptr;
    Keeper& k = keeper();
    std::lock_guard<std::mutex> l(k.lock);
    auto found = k.index.find(key);
    if (found == k.index.end()) {
        k.entries.push_front(Entry{key, Image(), 1, nullptr});
        k.index.emplace(key, k.entries.begin());
        k.counted++;
        trim(k);
        return nullptr;
    }
    auto it = found->second;
    k.entries.splice(k.entries.begin(), k.entries, it); // now the newest
    if (!it->scaled && ++it->draws >= kDrawsBeforeKept) {
        it->image = image;
        it->scaled = scale(image, width, height);
        k.counted--;
        k.bytes += bytesOf(key);
        trim(k);
    }
    return it->scaled;
}

} // namespace ui::scaled_images
