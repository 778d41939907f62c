/*
 * Keeps a scrolling text's content size in step with its text and turns focus changes and edits
 * into delegate calls and notifications. Setting text, edits and layout passes all recompute the
 * content height, and draw takes its rectangle's height from that. On each focus change or edit
 * the delegate is told first, then the notification is posted.
 */
#include "ui/TextView.h"

#include <algorithm>

#include "foundation/NotificationCenter.h"
#include "ui/DrawContext.h"

namespace ui {

TextView::TextView() : TextView(Rect()) {}

TextView::TextView(const Rect& frame) : ScrollView(frame)
{
    setBackgroundColor(Color::whiteColor());
    alwaysBounceVertical = false;
}

TextView::~TextView()
{
    inputGone(*this);
}

void TextView::setText(const std::string& text)
{
    setNeedsDisplay();
    TextInput::setText(text);
    updateContentSize();
}

double TextView::contentHeightForText() const
{
    // Must match the wrap width in draw, or lines would break differently from the height reserved
    // for them. With zero side insets a 100-point wide view wraps at 90. The floor of 1 below
    // keeps a very narrow view wrapping, since a width of zero or less means no limit.
    double width = bounds().width() - textContainerInset.left - textContainerInset.right - 2 * kLinePadding;
    double h = text().empty() ? 0 : TextMetrics::size(text(), font, Size(std::max(1.0, width), kInfinity)).height;
    return h + textContainerInset.top + textContainerInset.bottom;
}

void TextView::updateContentSize()
{
    setContentSize(Size(bounds().width(), contentHeightForText()));
}

void TextView::layoutSubviews()
{
    updateContentSize();
}

bool TextView::canBecomeFirstResponder() const
{
    return editable && isUserInteractionEnabled();
}

bool TextView::becomeFirstResponder()
{
    if (isFirstResponder())
        return true;
    if (!canBecomeFirstResponder() || !window())
        return false;
    // Reached only when the view is editable, in a window and not yet focused; a repeat call while
    // focused returns true without asking the delegate again.
    if (TextViewDelegate* d = textDelegate(); d && !d->textViewShouldBeginEditing(*this))
        return false;
    return View::becomeFirstResponder();
}

bool TextView::canResignFirstResponder() const
{
    TextViewDelegate* d = textDelegate();
    return !d || d->textViewShouldEndEditing(*const_cast<TextView*>(this));
}

void TextView::firstResponderChanged(bool isFirst)
{
    // Holds a strong reference, so a delegate that releases the view's last owner cannot destroy
    // it before the later calls here use it.
    ViewPtr keep = weak_from_this().lock();
    if (isFirst) {
        setSelectedRange(TextRange(textLength(), 0));
        if (TextViewDelegate* d = textDelegate())
            d->textViewDidBeginEditing(*this);
        fnd::NotificationCenter::defaultCenter().post(kTextViewDidBeginEditing, this);
        editingBegan(*this);
    } else {
        editingEnded(*this);
        if (TextViewDelegate* d = textDelegate())
            d->textViewDidEndEditing(*this);
        fnd::NotificationCenter::defaultCenter().post(kTextViewDidEndEditing, this);
    }
}

void TextView::touchesEnded(const Touches& touches, const Event*)
{
    // Focus is taken on lift, and only if the first touch ends inside the view, so a finger
    // dragged out starts no editing.
    if (!touches.empty() && bounds().contains(touches[0]->locationInView(this)) && !isFirstResponder())
        becomeFirstResponder();
}

bool TextView::pressReturn()
{
    return insertText("\n");
}

bool TextView::shouldChange(TextRange range, const std::string& replacement)
{
    TextViewDelegate* d = textDelegate();
    return !d || d->textView(*this, range, replacement);
}

void TextView::textDidChange()
{
    ViewPtr keep = weak_from_this().lock();
    updateContentSize();
    if (TextViewDelegate* d = textDelegate())
        d->textViewDidChange(*this);
    fnd::NotificationCenter::defaultCenter().post(kTextViewDidChange, this);
}

void TextView::draw(DrawContext& ctx, const Rect&)
{
    // Content coordinates: the text scrolls with the offset.
    double x = textContainerInset.left + kLinePadding;
    double width = std::max(1.0, bounds().width() - x - textContainerInset.right - kLinePadding);
    Rect r(x, textContainerInset.top, width, std::max(1.0, contentSize().height));
    bool empty = text().empty();
    Color color = empty ? placeholderColor : textColor;
    ctx.drawText(empty ? placeholder : displayText(), r, font, color, textAlignment, LineBreakMode::WordWrap, 0);
}

} // namespace ui
