/*
 * Drives one shared HUD view through a small set of static calls. Each show goes through
 * present(), which numbers it, finds a window, makes the HUD on first use and sets its look and
 * text. Success and error then schedule their own hide, whose callback resets the look. The state
 * lives in a single Indicator without a lock, so the calls belong on the UI thread.
 */
#include "LoadingView.h"

#include <algorithm>
#include <memory>

#include "ui/Application.h"
#include "ui/DrawContext.h"
#include "ui/HudView.h"
#include "ui/Window.h"

namespace {

constexpr double kMarkSize = 28;

// The white tick of a success or the white cross of an error.
class StatusMark : public ui::View {
public:
    // Not opaque, so the dark box shows between the strokes.
    explicit StatusMark(bool success) : View(ui::Rect(0, 0, kMarkSize, kMarkSize)), m_success(success)
    {
        setOpaque(false);
    }
    const char* className() const override { return m_success ? "SuccessMark" : "ErrorMark"; }
    void draw(ui::DrawContext& ctx, const ui::Rect&) override
    {
        double s = kMarkSize;
        ctx.setStrokeColor(ui::Color::whiteColor());
        ctx.setLineWidth(3);
        ctx.setLineCap(ui::LineCap::Round);
        if (m_success) {
            // Points are fractions of the mark's side: at 28 the tick runs from (4.2, 14.56) down
            // to (11.2, 21.84) and up to (24.08, 6.16).
            ctx.strokePath({ui::Point(s * 0.15, s * 0.52), ui::Point(s * 0.4, s * 0.78), ui::Point(s * 0.86, s * 0.22)});
        } else {
            ctx.strokeLine(ui::Point(s * 0.2, s * 0.2), ui::Point(s * 0.8, s * 0.8));
            ctx.strokeLine(ui::Point(s * 0.8, s * 0.2), ui::Point(s * 0.2, s * 0.8));
        }
    }

private:
    bool m_success;
};

// The marks are made once and reused by every show; the HUD stays null until a show finds a
// window.
struct Indicator {
    std::shared_ptr<ui::HudView> hud;
    std::shared_ptr<StatusMark> success = std::make_shared<StatusMark>(true);
    std::shared_ptr<StatusMark> error = std::make_shared<StatusMark>(false);
    LoadingView::Look look = LoadingView::Look::None;
    // The number of the latest show, against which dismissShow checks a caller's count.
    unsigned long shows = 0;
};

// Kept for the life of the process (never destroyed after the run loop).
Indicator& indicator()
{
    static Indicator* one = new Indicator;
    return *one;
}

ui::Window* applicationWindow()
{
    // The key window comes first, then the first window in the list; null when the application has
    // none yet.
    ui::Application& app = ui::Application::shared();
    if (app.keyWindow())
        return app.keyWindow();
    return app.windows().empty() ? nullptr : app.windows().front();
}

ui::HudView& makeHud()
{
    Indicator& ind = indicator();
    // The styling is done once, here; present() sets only what changes from show to show.
    if (!ind.hud) {
        ind.hud = std::make_shared<ui::HudView>();
        ind.hud->boxColor = ui::Color::white(0, 0.8);
        ind.hud->cornerRadius = 10;
        // The text may take several lines: the wrapping label carries it.
        ui::Label* text = ind.hud->detailLabel();
        text->setFont(ui::Font::boldSystem(16));
        text->setTextColor(ui::Color::whiteColor());
        ind.hud->setUserInteractionEnabled(false);
        // Without this the look would still read Success or Error after the box has hidden itself.
        ind.hud->onHidden = [] { indicator().look = LoadingView::Look::None; };
    }
    return *ind.hud;
}

// Puts the box over the application window with a look and a text; a
// pending self-hide goes (HudView::show cancels it).
void present(LoadingView::Look look, const std::string& text)
{
    // Every show has its number, also one that finds no window.
    indicator().shows++;
    ui::Window* window = applicationWindow();
    if (!window)
        return;
    Indicator& ind = indicator();
    ui::HudView& hud = makeHud();
    // A box already on this window is only raised above views added since; otherwise it is added
    // to the window found now, which may differ from the last one.
    if (hud.superview() != window)
        window->addSubview(ind.hud);
    else
        window->bringSubviewToFront(&hud);
    // Set at each show, because the window or its size may have changed since the box was last
    // placed.
    hud.setFrame(window->bounds());
    hud.setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    if (look == LoadingView::Look::Loading) {
        hud.setCustomView(nullptr);
        hud.setMode(ui::HudMode::Indeterminate);
    } else {
        // The spinner must stop here, as a loading show may have left it running.
        hud.indicator()->stopAnimating();
        hud.setCustomView(look == LoadingView::Look::Success ? ind.success : ind.error);
        hud.setMode(ui::HudMode::CustomView);
    }
    hud.setDetailText(text);
    ind.look = look;
    hud.show(false);
}

// Counts UTF-16 units from UTF-8 bytes: continuation bytes are skipped, and a lead byte of 0xF0 or
// more, which starts a four-byte character, counts as a surrogate pair. "é" gives 1 and an emoji
// such as U+1F600 gives 2.
size_t utf16Length(const std::string& text)
{
    size_t n = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80)
            continue;
        n += c >= 0xF0 ? 2 : 1;
    }
    return n;
}

} // namespace

void LoadingView::showLoading(const std::string& text)
{
    present(Look::Loading, text);
}

void LoadingView::showSuccess(const std::string& text)
{
    present(Look::Success, text);
    // The hide is scheduled after present(), whose show cancels any pending one. The check also
    // keeps the null HUD from being used when no window was found.
    if (isShowing())
        indicator().hud->hideAfter(displayDuration(text));
}

void LoadingView::showError(const std::string& text)
{
    present(Look::Error, text);
    if (isShowing())
        indicator().hud->hideAfter(displayDuration(text));
}

void LoadingView::dismiss()
{
    Indicator& ind = indicator();
    if (ind.hud)
        ind.hud->hide(false);
    // Set here too, so that look() answers None right after the call.
    ind.look = Look::None;
}

double LoadingView::displayDuration(const std::string& text)
{
    // A long text is cut to what the box holds: its time stops growing too.
    return std::min(kLongestDisplay, 0.8 + 0.04 * (double)utf16Length(text));
}

LoadingView::Look LoadingView::look()
{
    return indicator().look;
}

bool LoadingView::isShowing()
{
    const Indicator& ind = indicator();
    return ind.hud && ind.hud->isShowing() && ind.hud->superview();
}

ui::HudView* LoadingView::hud()
{
    return indicator().hud.get();
}

ui::Label* LoadingView::textLabel()
{
    return indicator().hud ? indicator().hud->detailLabel() : nullptr;
}

bool LoadingView::hasPendingHide()
{
    return indicator().hud && indicator().hud->hasPendingHide();
}

unsigned long LoadingView::showCount()
{
    return indicator().shows;
}

void LoadingView::dismissShow(unsigned long count)
{
    // A count of 0 stands for no show. An older count means another caller's show has replaced
    // this one, and that must stay up.
    if (count != 0 && count == indicator().shows && isShowing())
        dismiss();
}
