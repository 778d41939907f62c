#include "TextLayout.h"

#include "CairoBridge.h"
#include "SharedFontBytes.h"
#include "ui/Image.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace ui::text {

namespace {

// The faces every text draws with, first found wins per role. Pinning the
// files (a private fontconfig) keeps layout the same on every machine that
// ran the set-up, whatever else is installed there.
const char* const kLatinRegular[] = {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                                     "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"};
const char* const kLatinBold[] = {"/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
                                  "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"};
const char* const kCjkRegular[] = {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"};
const char* const kCjkBold[] = {"/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"};
// Latin first so that Latin letters and digits keep the Latin face; the
// CJK face covers the rest. SC first: simplified Chinese glyph forms.
const char* const kFamilies = "Liberation Sans,Noto Sans CJK SC";
// The CJK files are collections of ten faces each (five regions, each also
// monospaced). Only the simplified Chinese one is asked for; with the others
// in the set a fallback could open them too, and every open face maps its
// file again (megabytes of resident pages each).
const char* const kCjkFace = "Noto Sans CJK SC";

struct Engine {
    std::mutex mutex;
    FcConfig* config = nullptr;
    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr;
    std::vector<std::string> files;
    std::vector<stSharedFont> shared;
};

template <size_t N>
void addFirst(Engine* e, const char* const (&paths)[N])
{
    for (const char* p : paths) {
        if (std::ifstream(p).good() && FcConfigAppFontAddFile(e->config, reinterpret_cast<const FcChar8*>(p))) {
            e->files.push_back(p);
            return;
        }
    }
    std::fprintf(stderr, "ui: font file missing (%s); run scripts/setup\n", paths[0]);
}

// Drops every CJK face of the application's fonts but kCjkFace.
void keepOneCjkFace(FcConfig* config)
{
    FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
    if (!set)
        return;
    int kept = 0;
    for (int i = 0; i < set->nfont; ++i) {
        FcChar8* family = nullptr;
        FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family);
        const char* f = reinterpret_cast<const char*>(family);
        if (f && std::strstr(f, "CJK") && std::strcmp(f, kCjkFace) != 0)
            FcPatternDestroy(set->fonts[i]);
        else
            set->fonts[kept++] = set->fonts[i];
    }
    set->nfont = kept;
}

Engine* makeEngine()
{
    auto* e = new Engine();
    e->config = FcConfigCreate();
    addFirst(e, kLatinRegular);
    addFirst(e, kLatinBold);
    addFirst(e, kCjkRegular);
    addFirst(e, kCjkBold);
    keepOneCjkFace(e->config);
    FcConfigBuildFonts(e->config);
    e->fontMap = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(e->fontMap), e->config);
    e->context = pango_font_map_create_context(e->fontMap);
    // No hinting and no rounding: glyph advances stay the same at every
    // drawing scale, so what was measured at scale 1 is what draws at 2.
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(e->context, fo);
    cairo_font_options_destroy(fo);
    pango_context_set_round_glyph_positions(e->context, FALSE);
    pango_context_set_language(e->context, pango_language_from_string("zh-cn"));
    e->shared = shareFontBytes(e->config, e->fontMap, e->context);
    return e;
}

Engine& engine()
{
    static Engine* e = makeEngine();
    return *e;
}

// Whether a width or height limits the text. Pango counts in int units, so
// any size past what they hold (FLT_MAX, DBL_MAX, infinity) means no limit
// rather than an overflowed one.
bool bounded(double v)
{
    return std::isfinite(v) && v > 0 && v < (double)(INT_MAX / PANGO_SCALE);
}

bool truncating(LineBreakMode m)
{
    return m == LineBreakMode::TruncateHead || m == LineBreakMode::TruncateTail || m == LineBreakMode::TruncateMiddle;
}

std::string validUtf8(const std::string& s)
{
    if (g_utf8_validate(s.data(), (gssize)s.size(), nullptr))
        return s;
    gchar* fixed = g_utf8_make_valid(s.data(), (gssize)s.size());
    std::string out(fixed);
    g_free(fixed);
    return out;
}

struct Layout {
    PangoLayout* layout = nullptr;
    double width = 0;  // widest kept line
    double height = 0; // kept lines
    bool clipLines = false;
    Layout() = default;
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;
    ~Layout()
    {
        if (layout)
            g_object_unref(layout);
    }
};

PangoLayout* newLayout(Engine& e, const std::string& text, const Style& st, double width)
{
    PangoLayout* l = pango_layout_new(e.context);
    std::string t = validUtf8(text);
    pango_layout_set_text(l, t.data(), (int)t.size());
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, kFamilies);
    pango_font_description_set_weight(d, st.font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(d, std::max(1.0, st.font.size) * PANGO_SCALE);
    pango_layout_set_font_description(l, d);
    pango_font_description_free(d);
    if (bounded(width)) {
        pango_layout_set_width(l, (int)std::lround(width * PANGO_SCALE));
        pango_layout_set_wrap(l, st.mode == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    }
    switch (st.alignment) {
    case TextAlignment::Center: pango_layout_set_alignment(l, PANGO_ALIGN_CENTER); break;
    case TextAlignment::Right: pango_layout_set_alignment(l, PANGO_ALIGN_RIGHT); break;
    case TextAlignment::Justified: pango_layout_set_justify(l, TRUE); break;
    default: pango_layout_set_alignment(l, PANGO_ALIGN_LEFT); break;
    }
    return l;
}

// Widest line and total height of the first `lines` lines.
void extentOf(PangoLayout* l, int lines, double* w, double* h)
{
    *w = 0;
    *h = 0;
    PangoLayoutIter* it = pango_layout_get_iter(l);
    int i = 0;
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        *w = std::max(*w, (double)logical.width / PANGO_SCALE);
        *h = (double)(logical.y + logical.height) / PANGO_SCALE;
    } while (++i < lines && pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
}

void layOut(Engine& e, const std::string& text, const Style& st, Size constraint, Layout* out)
{
    double width = bounded(constraint.width) ? constraint.width : 0;
    out->layout = newLayout(e, text, st, width);
    int n = pango_layout_get_line_count(out->layout);
    int keep = n;
    if (st.maxLines > 0)
        keep = std::min(keep, st.maxLines);
    if (bounded(constraint.height)) {
        PangoLayoutIter* it = pango_layout_get_iter(out->layout);
        int fit = 0;
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            if ((double)(logical.y + logical.height) / PANGO_SCALE > constraint.height + 1e-3)
                break;
            fit++;
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        keep = std::min(keep, std::max(1, fit));
    }
    keep = std::max(1, keep);
    if (keep < n && truncating(st.mode) && width > 0) {
        g_object_unref(out->layout);
        out->layout = newLayout(e, text, st, width);
        pango_layout_set_height(out->layout, -keep);
        pango_layout_set_ellipsize(out->layout, st.mode == LineBreakMode::TruncateHead     ? PANGO_ELLIPSIZE_START
                                                : st.mode == LineBreakMode::TruncateMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                                                                           : PANGO_ELLIPSIZE_END);
        extentOf(out->layout, pango_layout_get_line_count(out->layout), &out->width, &out->height);
        return;
    }
    out->clipLines = keep < n;
    extentOf(out->layout, keep, &out->width, &out->height);
}

} // namespace

namespace {

// Everything a layout depends on (the font's name is not: every text draws
// with the pinned families).
struct LayoutKey {
    std::string text;
    double size;
    bool bold;
    TextAlignment alignment;
    LineBreakMode mode;
    int maxLines;
    double width, height;
    bool operator==(const LayoutKey&) const = default;
};

struct LayoutKeyHash {
    size_t operator()(const LayoutKey& k) const
    {
        size_t h = std::hash<std::string>()(k.text);
        auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(std::hash<double>()(k.size));
        mix(std::hash<double>()(k.width));
        mix(std::hash<double>()(k.height));
        mix((size_t)k.bold | (size_t)k.alignment << 1 | (size_t)k.mode << 4 | (size_t)k.maxLines << 8);
        return h;
    }
};

// Laid-out texts kept for the next picture: a label, a field or a bar
// drawn again with the same text, font and size reuses its layout instead
// of shaping the text again (measuring and drawing a label share one).
// The least recently used go first; guarded by the engine's mutex.
class LayoutCache {
public:
    static constexpr size_t kMax = 512;
    // Text kept, in bytes, at most: a layout costs far more than its text,
    // and a long description from a server must not keep hundreds of them.
    static constexpr size_t kMaxTextBytes = 256 * 1024;

    const Layout& get(Engine& e, const std::string& text, const Style& st, Size constraint)
    {
        // The size as the layout takes it (a size that is not a number then
        // finds its entry again instead of adding one each time).
        LayoutKey key{text, std::max(1.0, st.font.size), st.font.bold, st.alignment, st.mode, st.maxLines,
                      bounded(constraint.width) ? constraint.width : 0, bounded(constraint.height) ? constraint.height : 0};
        auto it = m_index.find(key);
        if (it != m_index.end()) {
            m_order.splice(m_order.begin(), m_order, it->second);
            return *it->second->second;
        }
        auto l = std::make_unique<Layout>();
        layOut(e, text, st, constraint, l.get());
        m_textBytes += text.size();
        m_order.emplace_front(key, std::move(l));
        m_index.emplace(std::move(key), m_order.begin());
        // The one just laid out stays (it is being drawn or measured).
        while (m_order.size() > 1 && (m_order.size() > kMax || m_textBytes > kMaxTextBytes)) {
            m_textBytes -= m_order.back().first.text.size();
            m_index.erase(m_order.back().first);
            m_order.pop_back();
        }
        return *m_order.front().second;
    }

private:
    using Entry = std::pair<LayoutKey, std::unique_ptr<Layout>>;
    std::list<Entry> m_order; // most recent first
    std::unordered_map<LayoutKey, std::list<Entry>::iterator, LayoutKeyHash> m_index;
    size_t m_textBytes = 0; // of the texts kept
};

LayoutCache& layouts()
{
    static auto* c = new LayoutCache();
    return *c;
}

} // namespace

Size measure(const std::string& text, const Style& style, Size constraint)
{
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    const Layout& l = layouts().get(e, text, style, constraint);
    return {l.width, l.height};
}

namespace {

// A pattern colour paints the text with its tiled image, as fills do.
void setTextSource(cairo_t* cr, const Color& color)
{
    Image img = color.isPattern() ? Image::named(color.patternImage) : Image();
    if (img.isNull()) {
        cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
        return;
    }
    cairo_surface_t* s = cairo_bridge::surfaceFor(img);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, img.scale(), img.scale());
    cairo_pattern_set_matrix(p, &m);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    cairo_surface_destroy(s);
}

} // namespace

void draw(cairo_t* cr, const std::string& text, const Style& style, const Rect& rect, const Color& color)
{
    if (text.empty() || color.a <= 0)
        return;
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    const Layout& l = layouts().get(e, text, style, rect.size);
    cairo_save(cr);
    if (l.clipLines || style.mode == LineBreakMode::Clip) {
        cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), l.height);
        cairo_clip(cr);
    }
    setTextSource(cr, color);
    cairo_move_to(cr, rect.x(), rect.y());
    pango_cairo_show_layout(cr, l.layout);
    cairo_restore(cr);
}

} // namespace ui::text

namespace ui {

Size TextMetrics::size(const std::string& text, const Font& font, Size constraint, LineBreakMode mode, int maxLines)
{
    if (text.empty())
        return Size();
    text::Style st{font, TextAlignment::Left, mode, maxLines};
    Size s = text::measure(text, st, constraint);
    return {std::ceil(s.width - 1e-6), std::ceil(s.height - 1e-6)};
}

double TextMetrics::width(const std::string& text, const Font& font)
{
    return text::measure(text, text::Style{font}, Size(kInfinity, kInfinity)).width;
}

double TextMetrics::lineHeight(const Font& font)
{
    return text::measure("A", text::Style{font}, Size(kInfinity, kInfinity)).height;
}

int TextMetrics::lineCount(const std::string& text, const Font& font, double width, LineBreakMode mode)
{
    using namespace text;
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    PangoLayout* l = newLayout(e, text, Style{font, TextAlignment::Left, mode}, width);
    int n = text.empty() ? 0 : pango_layout_get_line_count(l);
    g_object_unref(l);
    return n;
}

int TextMetrics::unknownGlyphs(const std::string& text, const Font& font)
{
    using namespace text;
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    PangoLayout* l = newLayout(e, text, Style{font}, 0);
    int n = pango_layout_get_unknown_glyphs_count(l);
    g_object_unref(l);
    return n;
}

std::string TextMetrics::familyFor(const std::string& text, const Font& font)
{
    using namespace text;
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    PangoLayout* l = newLayout(e, text, Style{font}, 0);
    std::string family;
    PangoLayoutLine* line = pango_layout_get_line_readonly(l, 0);
    if (line && line->runs) {
        auto* run = static_cast<PangoGlyphItem*>(line->runs->data);
        PangoFontDescription* d = pango_font_describe(run->item->analysis.font);
        if (const char* f = pango_font_description_get_family(d))
            family = f;
        pango_font_description_free(d);
    }
    g_object_unref(l);
    return family;
}

std::vector<std::string> TextMetrics::fontFiles()
{
    text::Engine& e = text::engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    return e.files;
}

} // namespace ui

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps its font patterns as encoded offsets that the leak
// checker cannot follow; its caches live for the process.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
#endif
