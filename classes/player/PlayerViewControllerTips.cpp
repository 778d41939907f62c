// The one-line tip that drops in from the top of the player (a favourite
// added or removed, a reminder set) and leaves 2.0 s after it arrived.
#include "PlayerViewController.h"
#include "StringManager.h"
#include "ui/Animation.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Screen.h"

namespace {

constexpr double kSlide = 0.3;
constexpr double kStay = 2.0;
// The tip is 48 high, so at -100 its lower edge is at -52, fully out of sight.
constexpr double kAbove = -100;

// Keeps the size but resets x to 0, so it suits only views that start at the left edge.
void moveToY(ui::View& v, double y)
{
    const ui::Rect r = v.frame();
    v.setFrame(ui::Rect(0, y, r.width(), r.height()));
}

} // namespace

void PlayerViewController::showTipsView(const std::string& key)
{
    cancelPerform(Delayed::AutoDismissTips);
    // Each tip takes a new number, and completion blocks compare theirs with the current one. If
    // tip 2 appears while tip 1 is still sliding, tip 1's completion finds 2 and starts no timer.
    const unsigned generation = ++m_tipGeneration;
    shoucangTishiView->setHidden(false);
    const double H = ui::Screen::main().bounds().height();
    const bool before7 = isSystemBefore7();
    if (screenStatus == kScreenPortrait) {
        shoucangTishiView->setFrame(ui::Rect(0, 0, 320, 48));
        shoucangTishiViewLabel->setFrame(ui::Rect(20, 13, 225, 21));
        shoucangTishiViewBtn->setFrame(ui::Rect(272, 0, 48, 48));
    } else if (screenStatus == kScreenFull) {
        // In full screen the width is the screen's height, and the button stays 50 from the right
        // edge. A status other than these two keeps the previous frames.
        shoucangTishiView->setFrame(ui::Rect(0, before7 ? 20 : 0, H, 48));
        shoucangTishiViewLabel->setFrame(ui::Rect(20, 13, 300, 21));
        shoucangTishiViewBtn->setFrame(ui::Rect(H - 50, 0, 48, 48));
    }
    shoucangTishiViewLabel->setText(StringManager::sharedLanguageManager().stringWithLanguageKey(key));
    view()->bringSubviewToFront(shoucangTishiView.get());
    moveToY(*shoucangTishiView, kAbove);
    // Must match the y of the full-screen frame set above, which the move to kAbove has just
    // overwritten.
    const double rest = screenStatus == kScreenFull && before7 ? 20 : 0;
    ui::animate(
        kSlide, [&] { moveToY(*shoucangTishiView, rest); },
        whileAlive([this, generation](bool) {
            // The stay counts from arrival, so an untouched tip starts to leave about 0.3 + 2.0 =
            // 2.3 s after the call.
            if (generation == m_tipGeneration)
                performAfter(Delayed::AutoDismissTips, kStay, [this] { autoDismissTipsView(); });
        }));
}

void PlayerViewController::hideTipsView()
{
    // Only read, not raised: hiding is not a new tip, and a later showTipsView must be able to
    // outdate this completion.
    const unsigned generation = m_tipGeneration;
    ui::animate(
        kSlide, [&] { moveToY(*shoucangTishiView, kAbove); },
        whileAlive([this, generation](bool) {
            // A tip shown while this one left stays.
            if (generation == m_tipGeneration)
                shoucangTishiView->setHidden(true);
        }));
}

void PlayerViewController::autoDismissTipsView()
{
    hideTipsView();
}

void PlayerViewController::shoucangTishiViewBtnClicked()
{
    hideTipsView();
}
