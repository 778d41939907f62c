/*
 * Shows a rounded box with a spinner or a custom view, a text and a detail text, and takes it away
 * at once, with a fade or after a delay. The box, the layout and the drawing go back to one
 * measurement, made in parts(), so the box fits what is placed in it. The showing flag ties show,
 * hide and the end of a fade together, so that showing again during a fade wins. Hiding relies on
 * weak references to the view, so a HUD has to be owned by a shared_ptr, as showIn makes it.
 */
#include "ui/HudView.h"

#include <algorithm>

#include "foundation/RunLoop.h"
#include "ui/Animation.h"
#include "ui/DrawContext.h"

namespace ui {

namespace {
constexpr double kGap = 4;
}

HudView::HudView() : View(Rect())
{
    setOpaque(false);
    m_spinner = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::WhiteLarge);
    m_label = std::make_shared<Label>();
    m_label->setFont(Font::boldSystem(16));
    m_label->setTextColor(Color::whiteColor());
    m_label->setTextAlignment(TextAlignment::Center);
    m_detail = std::make_shared<Label>();
    m_detail->setFont(Font::boldSystem(12));
    m_detail->setTextColor(Color::whiteColor());
    m_detail->setTextAlignment(TextAlignment::Center);
    m_detail->setNumberOfLines(0);
    // A text longer than the box can hold ends in an ellipsis.
    m_detail->setLineBreakMode(LineBreakMode::TruncateTail);
    addSubview(m_spinner);
    addSubview(m_label);
    addSubview(m_detail);
    // A new HUD stays hidden until show is called.
    setHidden(true);
}

HudView::~HudView()
{
    m_hideTimer.invalidate();
}

std::shared_ptr<HudView> HudView::showIn(View& parent, bool animated)
{
    auto hud = std::make_shared<HudView>();
    hud->setFrame(parent.bounds());
    hud->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    parent.addSubview(hud);
    hud->show(animated);
    return hud;
}

void HudView::setMode(HudMode m)
{
    setNeedsDisplay();
    m_mode = m;
    setNeedsLayout();
}

void HudView::setText(const std::string& t)
{
    setNeedsDisplay();
    m_label->setText(t);
    setNeedsLayout();
}

void HudView::setDetailText(const std::string& t)
{
    setNeedsDisplay();
    m_detail->setText(t);
    setNeedsLayout();
}

// The view is laid out at the size of its own bounds, so give it one first. Null takes the current
// view away.
void HudView::setCustomView(ViewPtr v)
{
    if (m_custom)
        m_custom->removeFromSuperview();
    m_custom = std::move(v);
    if (m_custom)
        addSubview(m_custom);
    setNeedsLayout();
}

void HudView::show(bool animated)
{
    // A delay left from an earlier showing must not hide this one.
    m_hideTimer.invalidate();
    m_showing = true;
    setHidden(false);
    if (m_mode == HudMode::Indeterminate)
        m_spinner->startAnimating();
    if (animated) {
        setAlpha(0);
        animate(0.3, [this] { setAlpha(1); });
    } else {
        setAlpha(1);
    }
    setNeedsLayout();
}

void HudView::hide(bool animated)
{
    m_hideTimer.invalidate();
    // A second hide ends here, so onHidden runs at most once for each show; a pending delay is
    // cancelled all the same.
    if (!m_showing)
        return;
    m_showing = false;
    std::weak_ptr<View> weak = weak_from_this();
    auto done = [weak](bool) {
        auto self = std::static_pointer_cast<HudView>(weak.lock());
        // The HUD may be gone when the fade ends, or shown again during it; in both cases there is
        // nothing left to hide.
        if (!self || self->m_showing)
            return;
        self->setHidden(true);
        self->m_spinner->stopAnimating();
        // Copied first and called last: by then the HUD is hidden and detached, and the callback
        // may replace onHidden without destroying the function that is running.
        auto cb = self->onHidden;
        if (self->removeFromSuperviewOnHide)
            self->removeFromSuperview();
        if (cb)
            cb();
    };
    if (animated)
        animate(0.3, [this] { setAlpha(0.02); }, done);
    else
        done(true);
}

void HudView::hideAfter(double delay, bool animated)
{
    m_hideTimer.invalidate();
    std::weak_ptr<View> weak = weak_from_this();
    m_hideTimer = fnd::RunLoop::main().postAfter(delay, [weak, animated] {
        if (auto self = std::static_pointer_cast<HudView>(weak.lock()))
            self->hide(animated);
    });
}

HudView::Parts HudView::parts() const
{
    // The box stays inside the view with a margin round it: the detail text
    // takes the lines that fit under the mark and the text, and no more.
    const double maxW = std::max(0.0, bounds().width() - 4 * margin);
    // Without a height yet there is nothing to fit into, so the detail text is measured without a
    // limit.
    const double maxH = bounds().height() > 0 ? std::max(0.0, bounds().height() - 4 * margin) : kInfinity;
    Parts p;
    double used = 0;
    auto add = [&](Size s) { used += (used > 0 ? kGap : 0) + s.height; };
    if (m_mode == HudMode::Indeterminate)
        add(p.mark = m_spinner->bounds().size);
    else if (m_mode == HudMode::CustomView && m_custom)
        add(p.mark = m_custom->bounds().size);
    if (!m_label->text().empty())
        add(p.text = TextMetrics::size(m_label->text(), m_label->font(), Size(maxW, kInfinity),
                                       LineBreakMode::TruncateTail, 1));
    if (!m_detail->text().empty()) {
        // In a view 200 high with a margin of 20, maxH is 120. A mark of 40 and a text of 20 use
        // 64 with their gap, which leaves 52 for the detail.
        const double room = std::max(0.0, maxH - used - (used > 0 ? kGap : 0));
        p.detail = TextMetrics::size(m_detail->text(), m_detail->font(), Size(maxW, room), LineBreakMode::TruncateTail,
                                     m_detail->numberOfLines());
    }
    return p;
}

Size HudView::contentSize() const
{
    Parts p = parts();
    double w = 0, h = 0;
    for (Size s : {p.mark, p.text, p.detail})
        if (s.height > 0 || s.width > 0) {
            w = std::max(w, s.width);
            h += (h > 0 ? kGap : 0) + s.height;
        }
    return {w, h};
}

Rect HudView::boxRect() const
{
    Size c = contentSize();
    double w = std::max(c.width + 2 * margin, minimumSize.width);
    double h = std::max(c.height + 2 * margin, minimumSize.height);
    // The larger side wins, so a square box grows and does not cut its content.
    if (square)
        w = h = std::max(w, h);
    Rect b = bounds();
    return Rect(b.midX() - w / 2, b.midY() - h / 2, w, h);
}

void HudView::layoutSubviews()
{
    Rect box = boxRect();
    Size c = contentSize();
    Parts p = parts();
    // Starts from the content's height and not the box's, so the stack stays centred when
    // minimumSize or square makes the box larger.
    double y = box.midY() - c.height / 2;
    auto place = [&](View& v, Size s) {
        v.setFrame(Rect(box.midX() - s.width / 2, y, s.width, s.height));
        y += s.height + kGap;
    };
    // A spinner that is not running is hidden but keeps its place, so the texts below do not move.
    m_spinner->setHidden(m_mode != HudMode::Indeterminate || !m_spinner->isAnimating());
    if (m_mode == HudMode::Indeterminate)
        place(*m_spinner, m_spinner->bounds().size);
    if (m_custom) {
        m_custom->setHidden(m_mode != HudMode::CustomView);
        if (m_mode == HudMode::CustomView)
            place(*m_custom, m_custom->bounds().size);
    }
    if (!m_label->text().empty())
        place(*m_label, p.text);
    if (!m_detail->text().empty())
        place(*m_detail, p.detail);
}

void HudView::draw(DrawContext& ctx, const Rect&)
{
    ctx.setFillColor(boxColor);
    ctx.fillRoundedRect(boxRect(), cornerRadius);
}

} // namespace ui
