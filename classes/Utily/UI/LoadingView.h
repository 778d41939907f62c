#pragma once
// The shared busy, success and error indicator over the application window:
// a dark rounded box (black at 0.8, corner radius 10) with a white spinner
// or mark above the text in white bold 16-point type. One indicator for the
// whole application: a second call replaces what the first one shows.
// Touches pass through it, so a screen left busy can still be left.
#include <string>

namespace ui {
class HudView;
class Label;
} // namespace ui

class LoadingView {
public:
    LoadingView() = delete;

    enum class Look { None, Loading, Success, Error };

    // A spinner and the text (none for ""); stays until dismissed or replaced.
    static void showLoading(const std::string& text = "");
    // A mark and the text; hides itself after displayDuration(text).
    static void showSuccess(const std::string& text);
    static void showError(const std::string& text);
    // Hides the indicator at once; nothing when it is not shown.
    static void dismiss();

    // 0.8 s plus 0.04 s per character of the text, at most
    // kLongestDisplay (a text of 105 characters).
    static constexpr double kLongestDisplay = 5.0;
    static double displayDuration(const std::string& text);

    // What shows now (None while hidden).
    static Look look();
    static bool isShowing();
    // The indicator view and the label of its text (null before first use).
    static ui::HudView* hud();
    static ui::Label* textLabel();
    // A self-hide is pending.
    static bool hasPendingHide();
    // Counts every show (of any look). A screen that keeps the count of its
    // own show can tell whether what shows now is still its indicator.
    static unsigned long showCount();
    // Hides the indicator only when the show numbered count is what shows.
    static void dismissShow(unsigned long count);
};
