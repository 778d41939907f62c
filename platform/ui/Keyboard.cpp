/*
 * Models the keyboard as the input it types into plus a pair of notifications per change. Inputs
 * report the beginning and end of editing; move() posts the "will" pair at once and leaves the
 * "did" pair to a run-loop timer. At most one such timer is pending, since each move cancels the
 * one before. The state changes before anything is posted, so observers already see the new one.
 */
#include "ui/Keyboard.h"

#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "ui/Application.h"
#include "ui/Screen.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace ui {

namespace {

fnd::Json rectJson(const Rect& r)
{
    fnd::Json j = fnd::Json::object();
    j.set("x", r.x()).set("y", r.y()).set("width", r.width()).set("height", r.height());
    return j;
}

} // namespace

Keyboard& Keyboard::shared()
{
    static Keyboard* k = new Keyboard();
    return *k;
}

Rect Keyboard::frame() const
{
    Rect s = Screen::main().bounds();
    InterfaceOrientation o = Application::shared().statusBarOrientation();
    bool landscape = o == OrientationLandscapeLeft || o == OrientationLandscapeRight;
    // The screen's bounds are taken as upright and swapped for landscape: 320 x 480 becomes 480 x
    // 320, and the keyboard lies at y = 320 - 162 = 158.
    double w = landscape ? s.height() : s.width(), h = landscape ? s.width() : s.height();
    double kh = landscape ? kLandscapeHeight : kPortraitHeight;
    return Rect(0, h - kh, w, kh);
}

Rect Keyboard::frameFrom(const fnd::Json& info, const char* key)
{
    const fnd::Json& r = info[key];
    return Rect(r["x"].asDouble(), r["y"].asDouble(), r["width"].asDouble(), r["height"].asDouble());
}

void Keyboard::post(const char* name, const Rect& from, const Rect& to)
{
    fnd::Json info = fnd::Json::object();
    info.set(kKeyboardFrameBeginKey, rectJson(from))
        .set(kKeyboardFrameEndKey, rectJson(to))
        .set(kKeyboardAnimationDurationKey, kAnimationDuration)
        .set(kKeyboardAnimationCurveKey, kAnimationCurve);
    fnd::NotificationCenter::defaultCenter().post(name, nullptr, info);
}

void Keyboard::move(const char* will, const char* did, const Rect& from, const Rect& to)
{
    // If focus moves on before the animation's time is over, the earlier "did" pair is never
    // posted.
    fnd::RunLoop::main().cancelTarget(this);
    post(kKeyboardWillChangeFrame, from, to);
    post(will, from, to);
    fnd::RunLoop::main().postAfter(
        kAnimationDuration,
        [this, did, from, to] {
            post(kKeyboardDidChangeFrame, from, to);
            post(did, from, to);
        },
        this);
}

void Keyboard::inputBegan(View* input, KeyboardType type)
{
    Rect up = frame();
    // Already up: both frames are equal. Otherwise it rises from just below the screen, on a 480
    // high portrait one from y = 480 to 264.
    Rect from = m_input ? up : up.offsetBy(0, up.height());
    m_input = input;
    m_type = type;
    m_shows++;
    move(kKeyboardWillShow, kKeyboardDidShow, from, up);
}

void Keyboard::inputEnded(View* input)
{
    // A late end from an input that has already been replaced must not take the keyboard down.
    if (input != m_input)
        return;
    // Focus moving to another input keeps the keyboard up.
    if (Window* w = input->window())
        if (dynamic_cast<TextInput*>(w->firstResponder()))
            return;
    Rect up = frame();
    m_input = nullptr;
    m_hides++;
    move(kKeyboardWillHide, kKeyboardDidHide, up, up.offsetBy(0, up.height()));
}

void Keyboard::forget(View* input)
{
    if (input != m_input)
        return;
    // A pending "did" pair would otherwise still announce a keyboard that is gone.
    fnd::RunLoop::main().cancelTarget(this);
    m_input = nullptr;
}

void Keyboard::reset()
{
    fnd::RunLoop::main().cancelTarget(this);
    m_input = nullptr;
    m_shows = m_hides = 0;
}

} // namespace ui
