/*
 * Builds the strip's layers once and its letter labels on every reload(), and turns touches into
 * letters. A touch that begins or moves goes to pressAt(), which finds the label under the finger
 * by its frame, reads the letter's index from the label's tag and, if the delegate wants presses,
 * shows the large letter and reports the index. A touch that ends or is cancelled goes to
 * endPress(), which hides the shade and drops the box. The label tags set in reload() are what
 * pressAt() relies on.
 */
#include "LetterView.h"

#include <cmath>
#include <vector>

#include "AppUtily.h"
#include "ui/Screen.h"

namespace {

ui::Color blueText()
{
    HexColor c = AppUtily::hex2RGB("#009ce5");
    return ui::Color::rgba(c.red, c.green, c.blue);
}

// Matches one display mode exactly; a screen of another size counts as not tall.
bool isTallScreen()
{
    ui::Size mode = ui::Screen::main().currentMode().size;
    return mode.width == 640 && mode.height == 1136;
}

} // namespace

LetterView::LetterView(const ui::Rect& frame, const ui::Image& bgImg, LetterViewDelegate* delegate)
    : ui::View(frame), Delegate(delegate)
{
    setBackgroundColor(ui::Color::clear());
    ui::Rect all(0, 0, frame.width(), frame.height());
    m_letterPressedView = std::make_shared<ui::View>(all);
    m_letterPressedView->setBackgroundColor(ui::Color::black());
    m_letterPressedView->setAlpha(0.3);
    m_letterPressedView->layer().setCornerRadius(3);
    m_letterPressedView->setClipsToBounds(true);
    m_letterPressedView->setHidden(true);
    addSubview(m_letterPressedView);
    m_background = std::make_shared<ui::ImageView>(all);
    m_background->setImage(bgImg);
    // From back to front: the shade, the background, then the labels, which reload() adds last.
    insertSubviewAbove(m_background, m_letterPressedView.get());
    reload();
}

void LetterView::reload()
{
    // Walks a copy, because removing a label changes the strip's own list of subviews. The tag
    // test spares the shade and the background.
    for (auto& v : std::vector<ui::ViewPtr>(subviews()))
        if (v->tag() >= kFirstLetterTag)
            v->removeFromSuperview();
    int n = Delegate ? Delegate->letterCount() : 0;
    if (n < 1)
        return;
    // Stacked from the top with no check against the strip's height.
    double y = 5;
    for (int i = 0; i < n; ++i) {
        double h = Delegate->letterHeightForShow(i);
        auto label = std::make_shared<ui::Label>(ui::Rect(-3, y, bounds().width() + 6, h));
        label->setBackgroundColor(ui::Color::clear());
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setFont(Delegate->letterFontForShow(i));
        label->setTextColor(Delegate->letterColorForShow(i));
        label->setText(Delegate->letterTextForShow(i));
        label->setTag(kFirstLetterTag + i);
        addSubview(label);
        // Rounding down can make neighbours overlap: with heights of 12.5 the labels start at 5,
        // 17 and 29, while the first one reaches down to 17.5.
        y = std::floor(y + h);
    }
}

void LetterView::touchesBegan(const ui::Touches& touches, const ui::Event* event)
{
    pressAt(touches, event);
}

void LetterView::touchesMoved(const ui::Touches& touches, const ui::Event* event)
{
    pressAt(touches, event);
}

void LetterView::touchesEnded(const ui::Touches&, const ui::Event*)
{
    endPress();
}

void LetterView::touchesCancelled(const ui::Touches&, const ui::Event*)
{
    endPress();
}

void LetterView::pressAt(const ui::Touches& touches, const ui::Event* event)
{
    // Comes before the lookup, so the shade shows even when the finger is on no letter.
    m_letterPressedView->setHidden(false);
    const ui::Touches& all = event && !event->allTouches.empty() ? event->allTouches : touches;
    if (all.empty())
        return;
    // Only the height of the first touch counts; its x is not looked at.
    double y = all.front()->locationInView(this).y;
    std::vector<ui::View*> labels;
    for (auto& v : subviews())
        if (v->tag() >= kFirstLetterTag)
            labels.push_back(v.get());
    // From the last back: on a shared edge the later letter wins.
    for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
        ui::Rect f = (*it)->frame();
        if (f.y() <= y && y <= f.y() + f.height()) {
            int i = (*it)->tag() - kFirstLetterTag;
            // The last letter is not remembered, so a finger moving within one letter reports it
            // again on each move.
            if (Delegate && Delegate->answersLetterIndexUpdating()) {
                showLargeLetterView(Delegate->letterTextForShow(i));
                Delegate->letterIndexUpdating(i);
            }
            return;
        }
    }
}

void LetterView::endPress()
{
    m_letterPressedView->setHidden(true);
    if (m_largeLetterLabel)
        m_largeLetterLabel->removeFromSuperview();
    if (m_largeLetterBGView)
        m_largeLetterBGView->removeFromSuperview();
    // Dropped rather than hidden, so the next press makes a new box and places it by the
    // superview's bounds at that time.
    m_largeLetterLabel.reset();
    m_largeLetterBGView.reset();
}

void LetterView::showLargeLetterView(const std::string& text)
{
    View* parent = superview();
    // The box and its label are made and dropped together, so this test covers both.
    if (!m_largeLetterBGView) {
        ui::Rect pb = parent ? parent->bounds() : ui::Rect();
        double above = isTallScreen() ? 40 : 70;
        double s = kLargeLetterSize;
        // Centred, then raised. In a 320 by 480 superview the box is at x (320 - 80) / 2 = 120 and
        // y (480 - 80) / 2 - 70 = 130.
        m_largeLetterBGView = std::make_shared<ui::View>(
            ui::Rect(pb.x() + (pb.width() - s) / 2, pb.y() + (pb.height() - s) / 2 - above, s, s));
        m_largeLetterBGView->setBackgroundColor(ui::Color::black());
        m_largeLetterBGView->setAlpha(0.8);
        m_largeLetterBGView->layer().setCornerRadius(6);
        m_largeLetterBGView->setClipsToBounds(true);
        m_largeLetterLabel = std::make_shared<ui::Label>(ui::Rect(0, 0, s, s));
        m_largeLetterLabel->setBackgroundColor(ui::Color::clear());
        m_largeLetterLabel->setFont(ui::Font::boldSystem(24));
        m_largeLetterLabel->setTextColor(blueText());
        m_largeLetterLabel->setTextAlignment(ui::TextAlignment::Center);
        m_largeLetterBGView->addSubview(m_largeLetterLabel);
    }
    // In the superview, so the narrow strip does not clip it.
    if (!m_largeLetterBGView->superview() && parent)
        parent->addSubview(m_largeLetterBGView);
    m_largeLetterLabel->setText(text);
}
