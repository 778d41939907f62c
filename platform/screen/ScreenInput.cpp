/*
 * Turns each ScreenEvent into a call on the Application, a Window, an AlertView, a ScrollView, a
 * TextInput or a Screen. apply() picks the path by kind, and touches and the wheel are first
 * mapped from picture to window coordinates with geometry(). A touch down fixes the route in
 * m_touch, and the moves and the up or cancel after it follow that route instead of looking for a
 * target again. The overlay is asked before the windows, so an alert or the keyboard hides what
 * lies under it.
 */
#include "ScreenInput.h"

#include <algorithm>

#include "ScreenPictures.h"
#include "ui/Application.h"
#include "ui/Keyboard.h"
#include "ui/ScrollView.h"
#include "ui/TextInput.h"
#include "ui/Window.h"

namespace ui {

ScreenInput::ScreenInput(const ScreenPictures& pictures) : m_pictures(pictures) {}

ScreenInput::~ScreenInput()
{
    endTouch();
    if (m_plugged)
        Screen::disconnect(m_plugged);
}

std::vector<ScreenMode> ScreenInput::secondScreenModes()
{
    return {ScreenMode{Size(1024, 768)}, ScreenMode{Size(1280, 720)}, ScreenMode{Size(1920, 1080)}};
}

void ScreenInput::apply(const ScreenEvent& e)
{
    Application& app = Application::shared();
    switch (e.kind) {
    case ScreenEvent::Kind::TouchDown:
    case ScreenEvent::Kind::TouchMove:
    case ScreenEvent::Kind::TouchUp:
    case ScreenEvent::Kind::TouchCancel: touch(e); break;
    case ScreenEvent::Kind::Wheel: wheel(e); break;
    case ScreenEvent::Kind::Text:
    case ScreenEvent::Kind::Backspace:
    case ScreenEvent::Kind::Return: key(e); break;
    case ScreenEvent::Kind::Rotate: app.rotateDevice(e.orientation); break;
    case ScreenEvent::Kind::Background:
        // Must come before the state change: touch() drops events in the background, so the window
        // would not hear how this touch ended.
        endTouch();
        app.setState(ApplicationState::Background);
        break;
    case ScreenEvent::Kind::Foreground: app.setState(ApplicationState::Active); break;
    case ScreenEvent::Kind::PlugScreen:
        // At most one of m_plugged and m_unplugged is set. A second plug or unplug in a row does
        // nothing, and plugging in again brings back the same Screen object.
        if (!m_plugged) {
            if (m_unplugged) {
                Screen::reconnect(m_unplugged);
                m_plugged = m_unplugged;
                m_unplugged = nullptr;
            } else {
                m_plugged = Screen::connect(secondScreenModes());
            }
        }
        break;
    case ScreenEvent::Kind::UnplugScreen:
        if (m_plugged) {
            Screen::disconnect(m_plugged);
            m_unplugged = m_plugged;
            m_plugged = nullptr;
        }
        break;
    }
}

// Compares the pointer with the application's current windows and does not follow it, so a pointer
// kept since the touch began may be asked about after its window is gone.
bool ScreenInput::windowAlive(const Window* w)
{
    const auto& all = Application::shared().windows();
    return w && std::find(all.begin(), all.end(), w) != all.end();
}

Window* ScreenInput::windowAt(Point p, Point* local)
{
    // The list runs back to front, so it is searched from its end.
    std::vector<Window*> shown = ScreenPictures::windowsOn(&Screen::main());
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        Point o = (*it)->frame().origin;
        *local = Point(p.x - o.x, p.y - o.y);
        if ((*it)->hitTestWindow(*local))
            return *it;
    }
    if (shown.empty())
        return nullptr;
    // The loop left *local relative to the last window it tried, so it is worked out again for the
    // front one.
    Point o = shown.back()->frame().origin;
    *local = Point(p.x - o.x, p.y - o.y);
    return shown.back();
}

ScreenGeometry ScreenInput::geometry() const
{
    // Before the first picture, as the phone is held now.
    if (m_pictures.geometry().windowSize().isEmpty())
        return ScreenGeometry(Screen::main().bounds().size, pictureTurns(fnd::Device::current().orientation()));
    return m_pictures.geometry();
}

// Does nothing to a window when no touch is down. The record is cleared even if the window has
// gone.
void ScreenInput::endTouch()
{
    if (m_touch.route == Route::Window && windowAlive(m_touch.window))
        m_touch.window->touchCancel(m_touch.id);
    m_touch = ActiveTouch();
}

void ScreenInput::touch(const ScreenEvent& e)
{
    if (Application::shared().state() == ApplicationState::Background)
        return;
    ScreenGeometry g = geometry();
    Point p = g.toWindow(e.at);
    if (e.kind == ScreenEvent::Kind::TouchDown) {
        // A down while another touch is still recorded cancels the old one first; m_touch holds a
        // single touch.
        endTouch();
        ScreenOverlay::Target t = m_pictures.overlay().hitAt(p);
        if (t.hit == ScreenOverlay::Hit::AlertButton) {
            m_touch.route = Route::Alert;
            m_touch.alert = t.alert;
            m_touch.button = t.button;
        } else if (t.hit == ScreenOverlay::Hit::Blocked) {
            m_touch.route = Route::Swallowed;
        } else if (Window* w = windowAt(p, &p)) {
            m_touch.window = w;
            // Later points are taken relative to this origin, even if the window moves meanwhile.
            // With origin (0, 20), a move to (50, 100) reaches the window as (50, 80).
            m_touch.origin = w->frame().origin;
            m_touch.id = w->touchDown(p);
            // A negative id means the window took no touch; with Route::None the rest of the
            // gesture is ignored.
            m_touch.route = m_touch.id >= 0 ? Route::Window : Route::None;
        }
        return;
    }
    bool ends = e.kind != ScreenEvent::Kind::TouchMove;
    if (m_touch.route == Route::Window) {
        if (!windowAlive(m_touch.window)) {
            m_touch = ActiveTouch();
            return;
        }
        Point local(p.x - m_touch.origin.x, p.y - m_touch.origin.y);
        Window* w = m_touch.window;
        int id = m_touch.id;
        // Cleared before the window is told, so code run by touchUp or touchCancel finds no touch
        // in progress here.
        if (ends)
            m_touch = ActiveTouch();
        if (e.kind == ScreenEvent::Kind::TouchMove)
            w->touchMove(id, local);
        else if (e.kind == ScreenEvent::Kind::TouchUp)
            w->touchUp(id, local);
        else
            w->touchCancel(id);
        return;
    }
    if (m_touch.route == Route::Alert && e.kind == ScreenEvent::Kind::TouchUp) {
        // A press is down and up on the same button of the same alert.
        ScreenOverlay::Target t = m_pictures.overlay().hitAt(p);
        // The lock fails if the alert was destroyed since the down, and otherwise keeps it alive
        // while press() runs.
        std::shared_ptr<AlertView> alert = m_touch.alert.lock();
        if (alert && t.hit == ScreenOverlay::Hit::AlertButton && t.alert.lock() == alert && t.button == m_touch.button)
            alert->press(m_touch.button);
    }
    if (ends)
        m_touch = ActiveTouch();
}

void ScreenInput::wheel(const ScreenEvent& e)
{
    if (Application::shared().state() == ApplicationState::Background)
        return;
    ScreenGeometry g = geometry();
    Point p = g.toWindow(e.at);
    if (m_pictures.overlay().hitAt(p).hit != ScreenOverlay::Hit::None)
        return;
    Point local;
    Window* w = windowAt(p, &local);
    if (!w)
        return;
    Point d = g.deltaToWindow(e.delta);
    Point to(local.x + d.x, local.y + d.y);
    // Climbs from the view under the pointer to the first scroll view that can still move. One
    // already at its limit leaves n equal to o, and the wheel passes to the scroll view around it.
    for (View* v = w->hitTestWindow(local); v; v = v->superview()) {
        auto* s = dynamic_cast<ScrollView*>(v);
        if (!s || !s->isScrollEnabled())
            continue;
        // The wheel's movement in the scroll view's own axes.
        Point a = s->convertPointFrom(local, nullptr), b = s->convertPointFrom(to, nullptr);
        // The inner std::max keeps std::clamp's bounds in order when the content is smaller than
        // the view. With limits 0 and 100, offset 90 and movement 30 give 100; with limits 0 and
        // -50 the offset stays at 0.
        Point lo = s->minimumContentOffset(), hi = s->maximumContentOffset(), o = s->contentOffset();
        Point n(std::clamp(o.x + (b.x - a.x), lo.x, std::max(lo.x, hi.x)),
                std::clamp(o.y + (b.y - a.y), lo.y, std::max(lo.y, hi.y)));
        if (n != o) {
            s->setContentOffset(n);
            return;
        }
    }
}

void ScreenInput::key(const ScreenEvent& e)
{
    // The cast gives nullptr both when nothing has the keyboard and when its input is not a
    // TextInput; the key is then dropped.
    auto* input = dynamic_cast<TextInput*>(Keyboard::shared().input());
    if (!input || !input->isEditingText())
        return;
    if (e.kind == ScreenEvent::Kind::Text)
        input->type(e.text);
    else if (e.kind == ScreenEvent::Kind::Backspace)
        input->deleteBackward();
    else
        input->pressReturn();
}

} // namespace ui
