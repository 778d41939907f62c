#include "ScreenPictures.h"

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "foundation/Device.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Application.h"
#include "ui/DrawContext.h"
#include "ui/Image.h"
#include "ui/ImageCodec.h"
#include "ui/Keyboard.h"
#include "ui/Label.h"
#include "ui/Render.h"
#include "ui/Screen.h"
#include "ui/VideoView.h"
#include "ui/Window.h"

namespace ui {

namespace {

// The part's pixels from one w-wide picture into another.
void copyPixels(const uint32_t* from, uint32_t* to, int w, const PixelRect& part)
{
    if (part.isEmpty())
        return;
    if (part.x == 0 && part.width == w) {
        size_t first = (size_t)part.y * (size_t)w;
        std::memcpy(to + first, from + first, (size_t)part.height * (size_t)w * 4);
        return;
    }
    for (int y = part.y; y < part.y + part.height; y++) {
        size_t first = (size_t)y * (size_t)w + (size_t)part.x;
        std::memcpy(to + first, from + first, (size_t)part.width * 4);
    }
}

// Whether `outer` holds all of `inner`.
bool covers(const PixelRect& outer, const PixelRect& inner)
{
    return inner.isEmpty() || (inner.x >= outer.x && inner.y >= outer.y &&
                               inner.x + inner.width <= outer.x + outer.width &&
                               inner.y + inner.height <= outer.y + outer.height);
}

// The window drawn where it lies on its screen; `hole`: a view left clear.
void drawWindow(Window& w, cairo_t* cr, double scale, const View* hole = nullptr)
{
    cairo_save(cr);
    Rect f = w.frame();
    cairo_translate(cr, f.x(), f.y());
    DrawContext ctx(cr, scale);
    ctx.setVideoHole(hole);
    renderInto(w, ctx);
    cairo_restore(cr);
}

// What shows while the application is in the background: the phone's own
// dark page with a line saying so.
ViewPtr backgroundPage(Size screen)
{
    auto page = std::make_shared<View>(Rect(0, 0, screen.width, screen.height));
    page->setBackgroundColor(Color::rgb255(28, 32, 40));
    auto label = std::make_shared<Label>(Rect(20, screen.height / 2 - 30, screen.width - 40, 60));
    label->setText("Qiro is in the background");
    label->setFont(Font::system(17));
    label->setTextColor(Color::white(0.75));
    label->setTextAlignment(TextAlignment::Center);
    label->setNumberOfLines(0);
    page->addSubview(label);
    return page;
}

// A name no other run shares: 64 random bits with the clock mixed in (a
// device that gives no randomness still differs from run to run).
std::string newRunName()
{
    std::random_device rd;
    uint64_t v = ((uint64_t)rd() << 32) ^ rd();
    v ^= (uint64_t)std::chrono::system_clock::now().time_since_epoch().count() * 0x9E3779B97F4A7C15ull;
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", (unsigned long long)v);
    return out;
}

} // namespace

ScreenPictures::ScreenPictures() : ScreenPictures(Options()) {}

ScreenPictures::ScreenPictures(Options options) : m_options(options), m_run(newRunName()) {}

ScreenPictures::~ScreenPictures()
{
    stopListening();
    fnd::RunLoop::main().cancelTarget(this);
    close();
}

void ScreenPictures::damaged(const Screen* screen, const Rect& r)
{
    int i = screen == &Screen::main() ? 0 : 1;
    m_damage[i] = m_damage[i].unionWith(r);
}

void ScreenPictures::videoChanged(const Screen* screen, const Rect& r)
{
    // Left clear, the video's pictures are the page's to show.
    const double m = damage::kMargin + 0.5;
    if (screen == &Screen::main() && !m_videoHole.isEmpty() && r.minX() >= m_videoHole.minX() - m &&
        r.minY() >= m_videoHole.minY() - m && r.maxX() <= m_videoHole.maxX() + m && r.maxY() <= m_videoHole.maxY() + m)
        return;
    damaged(screen, r);
}

bool ScreenVideo::differs(const ScreenVideo& o, double elapsed) const
{
    if (address != o.address || playing != o.playing || onDemand != o.onDemand || fit != o.fit || left != o.left ||
        std::fabs(width - o.width) > 1e-3 || std::fabs(height - o.height) > 1e-3)
        return true;
    for (int i = 0; i < 6; i++)
        if (std::fabs(matrix[i] - o.matrix[i]) > 1e-3)
            return true;
    // A page keeps an on-demand video to the player's time within this.
    return onDemand && std::fabs(o.time - (time + (playing ? elapsed : 0))) > 2;
}

namespace {

const char* fitOf(ContentMode mode)
{
    switch (mode) {
    case ContentMode::Center: return "none";
    case ContentMode::ScaleAspectFill: return "cover";
    case ContentMode::ScaleToFill: return "fill";
    default: return "contain";
    }
}

// Whether a window paints every pixel of r (screen points): shown, whole,
// unturned, square, with an opaque plain background over all of r.
bool coveredByWindow(const std::vector<Window*>& windows, const Rect& r)
{
    for (const Window* w : windows) {
        const Color& bg = w->backgroundColor();
        if (w->isHidden() || w->alpha() < 1 || !w->transform().isIdentity() || bg.a < 1 || bg.isPattern() ||
            w->layer().cornerRadius() > 0)
            continue;
        Rect f = w->frame();
        if (f.minX() <= r.minX() && f.minY() <= r.minY() && f.maxX() >= r.maxX() && f.maxY() >= r.maxY())
            return true;
    }
    return false;
}

// Whether the view shows on its window (nothing above it hidden or clear).
bool showsOnWindow(const View& v)
{
    for (const View* p = &v; p; p = p->superview())
        if (p->isHidden() || p->alpha() <= 0)
            return false;
    return true;
}

} // namespace

VideoView* ScreenPictures::findVideo(const std::vector<Window*>& windows, ScreenVideo* out) const
{
    VideoView* best = nullptr;
    double bestArea = 0;
    for (VideoView* v : VideoView::all()) {
        Window* w = v->window();
        VideoPlay play;
        if (!w || std::find(windows.begin(), windows.end(), w) == windows.end() || !showsOnWindow(*v) ||
            !v->videoPlay(&play) || play.address.empty())
            continue;
        Rect b = v->bounds();
        if (b.width() * b.height() <= bestArea)
            continue;
        Rect wf = w->frame(), wb = w->bounds();
        auto toPicture = [&](double x, double y) {
            Point p = v->convertPoint(Point(x, y), nullptr);
            return m_geometry.toPicture(Point(p.x + wf.x() - wb.x(), p.y + wf.y() - wb.y()));
        };
        Point p0 = toPicture(b.minX(), b.minY()), px = toPicture(b.maxX(), b.minY()),
              py = toPicture(b.minX(), b.maxY());
        best = v;
        bestArea = b.width() * b.height();
        ScreenVideo& o = *out;
        o = ScreenVideo();
        o.address = play.address;
        o.playing = play.playing;
        o.onDemand = play.onDemand;
        o.time = play.time;
        o.fit = fitOf(play.mode);
        o.width = b.width();
        o.height = b.height();
        double m[6] = {(px.x - p0.x) / b.width(), (px.y - p0.y) / b.width(), (py.x - p0.x) / b.height(),
                       (py.y - p0.y) / b.height(), p0.x, p0.y};
        std::copy(m, m + 6, o.matrix);
    }
    return best;
}

bool ScreenPictures::videoLeftOut() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    double now = fnd::steadySeconds();
    // A page's wait for a change is watching all the while.
    bool plays = m_videoWaiters > 0 || now - m_lastPlaysVideo <= m_options.idleSeconds;
    bool pixels = m_pixelWaiters > 0 || now - m_lastWantsPixels <= m_options.idleSeconds;
    return plays && !pixels;
}

void ScreenPictures::publishVideo(const ScreenVideo& video)
{
    double now = fnd::steadySeconds();
    {
        std::lock_guard<std::mutex> l(m_mutex);
        if (!m_status.video.differs(video, now - m_videoPublished))
            return;
        m_status.video = video;
        m_status.version++;
    }
    m_videoPublished = now;
    m_changed.notify_all();
}

void ScreenPictures::stopListening()
{
    if (!m_listening)
        return;
    damage::stopListening(this);
    m_listening = false;
}

void ScreenPictures::drawWholeNext()
{
    m_whole[0] = m_whole[1] = true;
}

cairo_t* ScreenPictures::blackCanvas(ScreenWhich which, int w, int h, ScreenFramePool::Buffer* buffer,
                                     const PixelRect* part, bool covered)
{
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
    if (stride != w * 4)
        return nullptr; // never for 32-bit pixels; the encoder wants rows without padding
    uint64_t holds = 0;
    *buffer = m_pools[(int)which].take((size_t)w * (size_t)h, &holds);
    const ScreenShot* last = m_last[(int)which].get();
    if (part && last && last->width() == w && last->height() == h) {
        // The buffer becomes the last picture: it holds an earlier one
        // when it was drawn for that, and then only what changed since is
        // copied.
        PixelRect stale{0, 0, w, h};
        if (holds != 0 && holds == m_lastSeq[(int)which])
            stale = PixelRect();
        else if (holds != 0)
            last->changedSince(holds, &stale);
        // What is about to be drawn again needs no copy (a playing video
        // changes the same part picture after picture).
        if (!covers(*part, stale))
            copyPixels(last->pixels(), (*buffer)->data(), w, stale);
    } else {
        part = nullptr;
    }
    cairo_surface_t* s =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>((*buffer)->data()), CAIRO_FORMAT_ARGB32,
                                            w, h, stride);
    cairo_t* cr = cairo_create(s);
    cairo_surface_destroy(s); // the context holds it
    // Only the part is drawn again: nothing outside it is touched.
    if (part) {
        cairo_rectangle(cr, part->x, part->y, part->width, part->height);
        cairo_clip(cr);
    }
    // A phone's glass is black (a reused buffer holds an older picture);
    // under an opaque window it would be painted over at once.
    if (!covered) {
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    return cr;
}

namespace {

// Screen points to picture pixels: the scale, and the device's hold.
void pictureMatrix(cairo_matrix_t* m, int turns, Size screen, double scale)
{
    cairo_matrix_init_scale(m, scale, scale);
    switch (turns) {
    case 1: cairo_matrix_translate(m, screen.height, 0); cairo_matrix_rotate(m, M_PI / 2); break;
    case 2: cairo_matrix_translate(m, screen.width, screen.height); cairo_matrix_rotate(m, M_PI); break;
    case 3: cairo_matrix_translate(m, 0, screen.width); cairo_matrix_rotate(m, -M_PI / 2); break;
    default: break;
    }
}

// The whole pixels a rectangle of screen points covers in the picture.
PixelRect pixelsOf(const cairo_matrix_t& m, const Rect& r, int w, int h)
{
    double xs[4] = {r.minX(), r.maxX(), r.minX(), r.maxX()}, ys[4] = {r.minY(), r.minY(), r.maxY(), r.maxY()};
    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    for (int i = 0; i < 4; i++) {
        double x = xs[i], y = ys[i];
        cairo_matrix_transform_point(&m, &x, &y);
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    int px0 = (int)std::max(0.0, std::floor(x0)), py0 = (int)std::max(0.0, std::floor(y0));
    int px1 = (int)std::min((double)w, std::ceil(x1)), py1 = (int)std::min((double)h, std::ceil(y1));
    if (px1 <= px0 || py1 <= py0)
        return {};
    return {px0, py0, px1 - px0, py1 - py0};
}

// The windows a screen shows, where and in which order: another set means
// another picture whatever the views reported.
std::string windowsKey(const std::vector<Window*>& windows)
{
    std::string key;
    char one[160];
    for (const Window* w : windows) {
        Rect f = w->frame();
        std::snprintf(one, sizeof one, "%p %g %g %g %g %g;", (const void*)w, f.x(), f.y(), f.width(), f.height(),
                      w->windowLevel());
        key += one;
    }
    return key;
}

// Drawing is over: the buffer holds the picture (nothing of cairo's stays
// pending in it).
void finishCanvas(cairo_t* cr)
{
    cairo_surface_t* s = cairo_get_target(cr);
    cairo_surface_flush(s);
    cairo_surface_finish(s);
    cairo_destroy(cr);
}

} // namespace

std::vector<Window*> ScreenPictures::windowsOn(const Screen* screen)
{
    std::vector<Window*> out;
    for (Window* w : Application::shared().windows()) {
        const Screen* on = w->screen() ? w->screen() : &Screen::main();
        if (on == screen && !w->isHidden())
            out.push_back(w);
    }
    // Higher levels in front; the order of creation within a level.
    std::stable_sort(out.begin(), out.end(),
                     [](const Window* a, const Window* b) { return a->windowLevel() < b->windowLevel(); });
    return out;
}

bool ScreenPictures::drawNow()
{
    // Changes made while nobody listened went unreported.
    if (!m_listening) {
        damage::listen(this);
        m_listening = true;
        drawWholeNext();
    }
    // Now and then all of it, should a change have gone unreported.
    double now = fnd::steadySeconds();
    bool changes = !m_damage[0].isEmpty() || !m_damage[1].isEmpty();
    double every = changes ? m_options.wholeEverySeconds : m_options.wholeWhenStillSeconds;
    if (every > 0 && now - m_lastWhole >= every)
        drawWholeNext();
    std::vector<Screen*> screens = Screen::screens();
    Screen* external = screens.size() > 1 ? screens[1] : nullptr;
    bool changed = drawMain(); // sets the turns the flags carry
    // The flags before the second screen's picture: a picture of a second
    // screen is published only while one is connected.
    bool background = Application::shared().state() == ApplicationState::Background;
    publishFlags(external != nullptr, background, m_geometry.turns(), Keyboard::shared().isVisible() && !background);
    if (external)
        drawExternal(external);
    return changed;
}

bool ScreenPictures::drawMain()
{
    Size screen = Screen::main().bounds().size;
    m_geometry = ScreenGeometry(screen, pictureTurns(fnd::Device::current().orientation()));
    Size points = m_geometry.pictureSize();
    double scale = m_options.scale;
    int w = (int)std::ceil(points.width * scale - 1e-6), h = (int)std::ceil(points.height * scale - 1e-6);
    m_lastDrawn = PixelRect();
    if (w <= 0 || h <= 0)
        return false;
    bool background = Application::shared().state() == ApplicationState::Background;
    std::vector<Window*> windows = windowsOn(&Screen::main());
    // The video a page may play itself, left clear while pages do.
    ScreenVideo video;
    VideoView* hole = background ? nullptr : findVideo(windows, &video);
    video.left = hole && videoLeftOut();
    if (!video.left)
        hole = nullptr;
    publishVideo(video);
    char head[96];
    std::snprintf(head, sizeof head, "%d %d %d %d %p|", w, h, m_geometry.turns(), (int)background, (void*)hole);
    std::string scene = head + windowsKey(windows) + "|" + ScreenOverlay::stateKey();
    // Window points to picture points (see ScreenGeometry).
    cairo_matrix_t matrix;
    pictureMatrix(&matrix, m_geometry.turns(), screen, scale);
    m_videoHole = Rect();
    if (hole) {
        const Window* win = hole->window();
        Rect f = win->frame(), b = win->bounds();
        m_videoHole = hole->convertRect(hole->bounds(), nullptr).offsetBy(f.x() - b.x(), f.y() - b.y());
    }
    PixelRect clear = hole ? pixelsOf(matrix, m_videoHole, w, h) : PixelRect();
    bool whole = m_whole[0] || scene != m_scene[0];
    PixelRect part = whole ? PixelRect{0, 0, w, h} : pixelsOf(matrix, m_damage[0], w, h);
    m_whole[0] = false;
    m_damage[0] = Rect();
    m_scene[0] = scene;
    m_lastDrawn = part;
    if (part.isEmpty())
        return false; // nothing changed
    if (whole)
        m_lastWhole = fnd::steadySeconds();
    ScreenFramePool::Buffer pixels;
    // The part back in screen points, to see whether a window covers it.
    cairo_matrix_t back = matrix;
    cairo_matrix_invert(&back);
    double x0 = part.x, y0 = part.y, x1 = part.x + part.width, y1 = part.y + part.height;
    cairo_matrix_transform_point(&back, &x0, &y0);
    cairo_matrix_transform_point(&back, &x1, &y1);
    Rect partPoints(std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0));
    bool covered = !background && coveredByWindow(windows, partPoints);
    cairo_t* cr = blackCanvas(ScreenWhich::Main, w, h, &pixels, whole ? nullptr : &part, covered);
    if (!cr)
        return false;
    cairo_set_matrix(cr, &matrix);
    if (background) {
        m_overlay = ScreenOverlay();
        ViewPtr page = backgroundPage(screen);
        DrawContext ctx(cr, scale);
        renderInto(*page, ctx);
    } else {
        for (Window* win : windows)
            drawWindow(*win, cr, scale, hole);
        if (ViewPtr over = m_overlay.build(screen)) {
            DrawContext ctx(cr, scale);
            renderInto(*over, ctx);
        }
    }
    finishCanvas(cr);
    return handOver(ScreenWhich::Main, std::move(pixels), w, h, scale, points, whole ? nullptr : &part, clear);
}

bool ScreenPictures::drawExternal(Screen* external)
{
    Size points = external->bounds().size;
    if (points.isEmpty())
        return false;
    double scale = std::min(external->scale(), m_options.externalMaxWidth / points.width);
    int w = std::max(1, (int)std::lround(points.width * scale)), h = std::max(1, (int)std::lround(points.height * scale));
    // A second screen is drawn whole, when anything on it changed.
    std::vector<Window*> windows = windowsOn(external);
    char head[64];
    std::snprintf(head, sizeof head, "%p %d %d|", (const void*)external, w, h);
    std::string scene = head + windowsKey(windows);
    bool draw = m_whole[1] || scene != m_scene[1] || !m_damage[1].isEmpty();
    m_whole[1] = false;
    m_damage[1] = Rect();
    m_scene[1] = scene;
    if (!draw)
        return false;
    ScreenFramePool::Buffer pixels;
    cairo_t* cr = blackCanvas(ScreenWhich::External, w, h, &pixels);
    if (!cr)
        return false;
    cairo_scale(cr, scale, scale);
    for (Window* win : windows)
        drawWindow(*win, cr, scale);
    finishCanvas(cr);
    return handOver(ScreenWhich::External, std::move(pixels), w, h, scale, points);
}

bool ScreenPictures::handOver(ScreenWhich which, ScreenFramePool::Buffer pixels, int w, int h, double scale,
                              Size points, const PixelRect* part, PixelRect clear)
{
    int i = (int)which;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_draws++;
    }
    const ScreenShot* last = m_last[i].get();
    bool sameSize = last && last->width() == w && last->height() == h;
    ScreenShot::Changes changes;
    if (sameSize) {
        PixelRect changed = part ? changedPixelsIn(last->pixels(), pixels->data(), w, h, *part)
                                 : changedPixels(last->pixels(), pixels->data(), w, h);
        if (changed.isEmpty()) {
            m_pools[i].mark(pixels, m_lastSeq[i]); // the last picture again
            return false;                          // the buffer goes back to the pool
        }
        // What changed since each picture the last one knew, this change included.
        changes.emplace_back(m_lastSeq[i], changed);
        for (const auto& [seq, part] : last->changes()) {
            if (changes.size() >= ScreenShot::kRemembered)
                break;
            changes.emplace_back(seq, part.united(changed));
        }
    }
    ScreenFramePool::Buffer kept = pixels;
    auto shot = std::make_shared<const ScreenShot>(std::move(pixels), w, h, codec::jpegQuality(m_options.jpegQuality),
                                                   std::move(changes), clear);
    m_last[i] = shot;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        // A second screen unplugged meanwhile shows nothing (drawNow
        // publishes the flags first).
        if (i == 1 && !m_status.externalConnected)
            return false;
        ScreenPicture& p = i == 0 ? m_status.main : m_status.external;
        p.seq = m_lastSeq[i] = ++m_nextSeq;
        m_pools[i].mark(kept, p.seq);
        p.shot = std::move(shot);
        p.points = points;
        p.scale = scale;
        m_status.version++;
        m_published++;
    }
    m_changed.notify_all();
    return true;
}

void ScreenPictures::publishFlags(bool connected, bool background, int turns, bool typing)
{
    if (!connected) {
        m_last[1].reset();
        m_lastSeq[1] = 0;
        m_whole[1] = true;
    }
    std::lock_guard<std::mutex> l(m_mutex);
    ScreenStatus& s = m_status;
    bool hadExternal = s.external.seq != 0;
    if (s.externalConnected == connected && s.background == background && s.turns == turns && s.typing == typing &&
        (connected || !hadExternal))
        return;
    s.externalConnected = connected;
    s.background = background;
    s.turns = turns;
    s.typing = typing;
    if (!connected)
        s.external = ScreenPicture();
    s.version++;
    m_changed.notify_all();
}

void ScreenPictures::watched(ScreenWatcher who)
{
    bool start = false;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_lastWatched = fnd::steadySeconds();
        if (who == ScreenWatcher::PlaysVideo)
            m_lastPlaysVideo = m_lastWatched;
        else if (who == ScreenWatcher::WantsVideoPixels)
            m_lastWantsPixels = m_lastWatched;
        if (!m_ticking && !m_stopping) {
            m_ticking = true;
            start = true;
        }
    }
    if (start)
        fnd::RunLoop::main().post([this] { tick(); }, this);
}

void ScreenPictures::tick()
{
    bool idle = false;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        if (m_stopping || (m_waiters == 0 && fnd::steadySeconds() - m_lastWatched > m_options.idleSeconds)) {
            m_ticking = false;
            idle = true;
        }
    }
    if (idle) {
        // Nobody watches: the spare buffers go until drawing starts again,
        // and changes are no longer followed (the next picture is whole).
        stopListening();
        for (ScreenFramePool& pool : m_pools)
            pool.drain();
        return;
    }
    double began = fnd::steadySeconds();
    drawNow();
    for (ScreenFramePool& pool : m_pools)
        pool.dropIdle(m_options.spareIdleSeconds);
    double cost = fnd::steadySeconds() - began;
    // From one start to the next: never more than maxRate a second, and
    // drawing takes at most two thirds of the main loop however slow the
    // machine is.
    scheduleTick(std::max(1.0 / m_options.maxRate - cost, 0.5 * cost));
}

void ScreenPictures::scheduleTick(double delay)
{
    fnd::RunLoop::main().postAfter(delay, [this] { tick(); }, this);
}

ScreenStatus ScreenPictures::waitStatus(uint64_t after, double seconds, ScreenWatcher who)
{
    std::unique_lock<std::mutex> l(m_mutex);
    int* kind = who == ScreenWatcher::PlaysVideo ? &m_videoWaiters
                : who == ScreenWatcher::WantsVideoPixels ? &m_pixelWaiters
                                                          : nullptr;
    m_waiters++;
    if (kind)
        (*kind)++;
    m_changed.wait_for(l, std::chrono::duration<double>(seconds),
                       [&] { return m_status.version > after || m_stopping; });
    m_waiters--;
    if (kind)
        (*kind)--;
    m_lastWatched = fnd::steadySeconds();
    if (who == ScreenWatcher::PlaysVideo)
        m_lastPlaysVideo = m_lastWatched;
    else if (who == ScreenWatcher::WantsVideoPixels)
        m_lastWantsPixels = m_lastWatched;
    return m_status;
}

ScreenStatus ScreenPictures::status() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_status;
}

void ScreenPictures::close()
{
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
}

uint64_t ScreenPictures::drawCount() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_draws;
}

bool ScreenPictures::settled() const
{
    return true;
}

uint64_t ScreenPictures::publishCount() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_published;
}

} // namespace ui
