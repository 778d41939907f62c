#include "ui/Render.h"

#include <cairo.h>

#include <cmath>

#include "CairoBridge.h"
#include "KeptSurfaces.h"
#include "ui/Canvas.h"
#include "ui/Damage.h"
#include "ui/DrawContext.h"
#include "ui/Screen.h"
#include "ui/View.h"

namespace ui {

namespace {

// Whether the clip leaves anything of r (user space, grown by what a view
// may draw past its bounds) to draw. A picture drawn again only where it
// changed clips to that part: views wholly outside it are not drawn.
bool clipReaches(const Rect& clip, const Rect& r)
{
    const double m = damage::kMargin;
    return r.minX() - m < clip.maxX() && clip.minX() < r.maxX() + m && r.minY() - m < clip.maxY() &&
           clip.minY() < r.maxY() + m;
}

Rect clipExtents(cairo_t* cr)
{
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    return {x1, y1, x2 - x1, y2 - y1};
}

// The front-most subview that hides all of the clip (in the view's bounds
// space): shown, opaque, square, not turned, its background over the whole
// clip. What lies behind it there is not drawn; -1 when none does.
int coveringSubview(const View& v, const Rect& clip)
{
    const auto& subs = v.subviews();
    for (int i = (int)subs.size() - 1; i >= 0; i--) {
        const View& s = *subs[(size_t)i];
        if (s.isHidden() || s.alpha() < 1 || !s.transform().isIdentity() || s.backgroundColor().a < 1 ||
            s.backgroundColor().isPattern() ||
            s.layer().cornerRadius() > 0)
            continue;
        Rect f = s.frame();
        if (f.minX() <= clip.minX() && f.minY() <= clip.minY() && f.maxX() >= clip.maxX() &&
            f.maxY() >= clip.maxY())
            return i;
    }
    return -1;
}

void drawTree(View& v, DrawContext& ctx, bool root)
{
    if (v.isHidden() || v.alpha() <= 0)
        return;
    cairo_t* cr = ctx.native();
    cairo_save(cr);
    Rect b = v.bounds();
    if (!root) {
        Point c = v.center();
        cairo_translate(cr, c.x, c.y);
        if (!v.transform().isIdentity())
            ctx.concat(v.transform());
        cairo_translate(cr, -b.width() / 2, -b.height() / 2);
    }
    Rect local(0, 0, b.width(), b.height());
    Rect clip = clipExtents(cr);
    bool reached = clipReaches(clip, local);
    if (!reached && v.clipsToBounds()) {
        cairo_restore(cr);
        return;
    }
    int cover = coveringSubview(v, clip.offsetBy(b.x(), b.y()));
    // Its background and drawing lie behind a covering subview; its border
    // lies in front.
    bool own = reached && cover < 0;
    bool group = v.alpha() < 1;
    if (group)
        cairo_push_group(cr);
    const Layer& layer = v.layer();
    bool hole = own && &v == ctx.videoHole();
    if (hole) {
        // Whatever lies behind goes too: the video shows through here.
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_rectangle(cr, local.x(), local.y(), local.width(), local.height());
        cairo_fill(cr);
        cairo_restore(cr);
    } else if (own && !v.backgroundColor().isClear()) {
        ctx.setFillColor(v.backgroundColor());
        ctx.save();
        // A pattern starts at the view's corner.
        ctx.fillRoundedRect(local, layer.cornerRadius());
        ctx.restore();
    }
    ctx.save();
    if (v.clipsToBounds())
        ctx.clipRoundedRect(local, layer.cornerRadius());
    cairo_translate(cr, -b.x(), -b.y());
    if (own && !hole)
        v.draw(ctx, b);
    const auto& subs = v.subviews();
    for (size_t i = cover >= 0 ? (size_t)cover : 0; i < subs.size(); i++)
        drawTree(*subs[i], ctx, false);
    ctx.restore();
    if (reached && layer.borderWidth() > 0 && !layer.borderColor().isClear()) {
        double w = layer.borderWidth();
        ctx.save();
        ctx.setLineWidth(w);
        ctx.setDash({});
        ctx.setStrokeColor(layer.borderColor());
        ctx.strokeRoundedRect(local.insetBy(w / 2, w / 2), std::max(0.0, layer.cornerRadius() - w / 2));
        ctx.restore();
    }
    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, v.alpha());
    }
    cairo_restore(cr);
}

} // namespace

void renderInto(View& view, DrawContext& ctx)
{
    view.layoutIfNeeded();
    drawTree(view, ctx, true);
}

Image render(View& view, double scale)
{
    if (scale <= 0)
        scale = Screen::main().scale();
    view.layoutIfNeeded();
    Size s = view.bounds().size;
    int w = (int)std::ceil(s.width * scale - 1e-6), h = (int)std::ceil(s.height * scale - 1e-6);
    if (w <= 0 || h <= 0)
        return Image();
    cairo_surface_t* surface = kept_surfaces::take(w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    {
        DrawContext ctx(cr, scale);
        drawTree(view, ctx, true);
    }
    cairo_destroy(cr);
    Image out = cairo_bridge::imageFrom(surface, scale);
    kept_surfaces::give(surface);
    return out;
}

std::shared_ptr<const Drawing> recordDraw(View& view)
{
    view.layoutIfNeeded();
    Canvas canvas(view.bounds().size, 1);
    cairo_surface_t* surface = cairo_bridge::makeSurface(1, 1);
    cairo_t* cr = cairo_create(surface);
    {
        DrawContext ctx(cr, 1);
        ctx.setRecorder(&canvas);
        view.draw(ctx, view.bounds());
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return canvas.drawing();
}

size_t releaseIdlePictureMemory(double idleSeconds)
{
    return kept_surfaces::dropIdle(idleSeconds);
}

bool writePng(View& view, const std::string& path, double scale)
{
    Image img = render(view, scale);
    return !img.isNull() && img.writePng(path);
}

} // namespace ui
