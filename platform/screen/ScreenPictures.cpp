#include "ScreenPictures.h"

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "foundation/Device.h"
#include "foundation/RunLoop.h"
#include "ui/Application.h"
#include "ui/DrawContext.h"
#include "ui/Image.h"
#include "ui/ImageCodec.h"
#include "ui/Keyboard.h"
#include "ui/Label.h"
#include "ui/Render.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace ui {

namespace {

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The window drawn where it lies on its screen.
void drawWindow(Window& w, cairo_t* cr, double scale)
{
    cairo_save(cr);
    Rect f = w.frame();
    cairo_translate(cr, f.x(), f.y());
    DrawContext ctx(cr, scale);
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
    fnd::RunLoop::main().cancelTarget(this);
    close();
}

cairo_t* ScreenPictures::blackCanvas(ScreenWhich which, int w, int h, ScreenFramePool::Buffer* buffer)
{
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
    if (stride != w * 4)
        return nullptr; // never for 32-bit pixels; the encoder wants rows without padding
    *buffer = m_pools[(int)which].take((size_t)w * (size_t)h);
    cairo_surface_t* s =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>((*buffer)->data()), CAIRO_FORMAT_ARGB32,
                                            w, h, stride);
    cairo_t* cr = cairo_create(s);
    cairo_surface_destroy(s); // the context holds it
    // A phone's glass is black (a reused buffer holds an older picture).
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    return cr;
}

namespace {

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
    if (w <= 0 || h <= 0)
        return false;
    ScreenFramePool::Buffer pixels;
    cairo_t* cr = blackCanvas(ScreenWhich::Main, w, h, &pixels);
    if (!cr)
        return false;
    cairo_scale(cr, scale, scale);
    // Window points to picture points (see ScreenGeometry).
    switch (m_geometry.turns()) {
    case 1: cairo_translate(cr, screen.height, 0); cairo_rotate(cr, M_PI / 2); break;
    case 2: cairo_translate(cr, screen.width, screen.height); cairo_rotate(cr, M_PI); break;
    case 3: cairo_translate(cr, 0, screen.width); cairo_rotate(cr, -M_PI / 2); break;
    default: break;
    }
    if (Application::shared().state() == ApplicationState::Background) {
        m_overlay = ScreenOverlay();
        ViewPtr page = backgroundPage(screen);
        DrawContext ctx(cr, scale);
        renderInto(*page, ctx);
    } else {
        for (Window* win : windowsOn(&Screen::main()))
            drawWindow(*win, cr, scale);
        if (ViewPtr over = m_overlay.build(screen)) {
            DrawContext ctx(cr, scale);
            renderInto(*over, ctx);
        }
    }
    finishCanvas(cr);
    return handOver(ScreenWhich::Main, std::move(pixels), w, h, scale, points);
}

bool ScreenPictures::drawExternal(Screen* external)
{
    Size points = external->bounds().size;
    if (points.isEmpty())
        return false;
    double scale = std::min(external->scale(), m_options.externalMaxWidth / points.width);
    int w = std::max(1, (int)std::lround(points.width * scale)), h = std::max(1, (int)std::lround(points.height * scale));
    ScreenFramePool::Buffer pixels;
    cairo_t* cr = blackCanvas(ScreenWhich::External, w, h, &pixels);
    if (!cr)
        return false;
    cairo_scale(cr, scale, scale);
    for (Window* win : windowsOn(external))
        drawWindow(*win, cr, scale);
    finishCanvas(cr);
    return handOver(ScreenWhich::External, std::move(pixels), w, h, scale, points);
}

bool ScreenPictures::handOver(ScreenWhich which, ScreenFramePool::Buffer pixels, int w, int h, double scale,
                              Size points)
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
        PixelRect changed = changedPixels(last->pixels(), pixels->data(), w, h);
        if (changed.isEmpty())
            return false; // the buffer goes back to the pool
        // What changed since each picture the last one knew, this change included.
        changes.emplace_back(m_lastSeq[i], changed);
        for (const auto& [seq, part] : last->changes()) {
            if (changes.size() >= ScreenShot::kRemembered)
                break;
            changes.emplace_back(seq, part.united(changed));
        }
    }
    auto shot = std::make_shared<const ScreenShot>(std::move(pixels), w, h, codec::jpegQuality(m_options.jpegQuality),
                                                   std::move(changes));
    m_last[i] = shot;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        // A second screen unplugged meanwhile shows nothing (drawNow
        // publishes the flags first).
        if (i == 1 && !m_status.externalConnected)
            return false;
        ScreenPicture& p = i == 0 ? m_status.main : m_status.external;
        p.seq = m_lastSeq[i] = ++m_nextSeq;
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

void ScreenPictures::watched()
{
    bool start = false;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_lastWatched = steadySeconds();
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
        if (m_stopping || (m_waiters == 0 && steadySeconds() - m_lastWatched > m_options.idleSeconds)) {
            m_ticking = false;
            idle = true;
        }
    }
    if (idle) {
        // Nobody watches: the spare buffers go until drawing starts again.
        for (ScreenFramePool& pool : m_pools)
            pool.drain();
        return;
    }
    double began = steadySeconds();
    drawNow();
    double cost = steadySeconds() - began;
    // From one start to the next: never more than maxRate a second, and
    // drawing takes at most two thirds of the main loop however slow the
    // machine is.
    scheduleTick(std::max(1.0 / m_options.maxRate - cost, 0.5 * cost));
}

void ScreenPictures::scheduleTick(double delay)
{
    fnd::RunLoop::main().postAfter(delay, [this] { tick(); }, this);
}

ScreenStatus ScreenPictures::waitStatus(uint64_t after, double seconds)
{
    std::unique_lock<std::mutex> l(m_mutex);
    m_waiters++;
    m_changed.wait_for(l, std::chrono::duration<double>(seconds),
                       [&] { return m_status.version > after || m_stopping; });
    m_waiters--;
    m_lastWatched = steadySeconds();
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
