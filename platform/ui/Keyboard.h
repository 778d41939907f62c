#pragma once
// The on-screen keyboard: up while a text input is the first responder.
// Each input that begins editing announces it (will-change-frame, then
// will-show, even when the keyboard was already up for another input); it
// goes down when editing ends with no other input taking over. The "did"
// notifications follow after the animation's time on the run loop. Every
// notification carries the begin and end frames (screen points) and the
// animation's duration and curve; the object is nullptr.
#include "foundation/Json.h"
#include "ui/Geometry.h"
#include "ui/TextInput.h"

namespace ui {

class View;

inline constexpr const char* kKeyboardWillShow = "KeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShow = "KeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHide = "KeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidHide = "KeyboardDidHideNotification";
inline constexpr const char* kKeyboardWillChangeFrame = "KeyboardWillChangeFrameNotification";
inline constexpr const char* kKeyboardDidChangeFrame = "KeyboardDidChangeFrameNotification";
// userInfo keys: frames as {"x", "y", "width", "height"}, seconds, curve.
inline constexpr const char* kKeyboardFrameBeginKey = "KeyboardFrameBegin";
inline constexpr const char* kKeyboardFrameEndKey = "KeyboardFrameEnd";
inline constexpr const char* kKeyboardAnimationDurationKey = "KeyboardAnimationDuration";
inline constexpr const char* kKeyboardAnimationCurveKey = "KeyboardAnimationCurve";

class Keyboard {
public:
    static constexpr double kAnimationDuration = 0.25;
    static constexpr int kAnimationCurve = 7;
    static constexpr double kPortraitHeight = 216;
    static constexpr double kLandscapeHeight = 162;

    static Keyboard& shared();

    bool isVisible() const { return m_input != nullptr; }
    // The input it types into, or nullptr.
    View* input() const { return m_input; }
    KeyboardType type() const { return m_type; }
    // Where it is (or would be) when up, in screen points, for the status
    // bar's orientation.
    Rect frame() const;
    // Times an input brought it up (or took it over) and times it went down.
    int shows() const { return m_shows; }
    int hides() const { return m_hides; }

    // A frame from a notification's userInfo (empty when absent).
    static Rect frameFrom(const fnd::Json& userInfo, const char* key);
    // Down at once without notifications (a new test, a new screen).
    void reset();

private:
    friend class TextInput;
    Keyboard() = default;
    void inputBegan(View* input, KeyboardType type);
    void inputEnded(View* input);
    // An input going away while typed into: down without notifications.
    void forget(View* input);
    void post(const char* name, const Rect& from, const Rect& to);
    // will-change-frame and `will` now, did-change-frame and `did` after the animation.
    void move(const char* will, const char* did, const Rect& from, const Rect& to);

    View* m_input = nullptr;
    KeyboardType m_type = KeyboardType::Default;
    int m_shows = 0;
    int m_hides = 0;
};

} // namespace ui
