/*
 * Runs the editing session of a one-line field and paints it. Gaining or losing first responder
 * drives the session: the checks and the delegate's consent come before it starts, and
 * firstResponderChanged then tells the delegate, the targets, the observers and the keyboard.
 * Edits reach the field through the shouldChange and textDidChange hooks that TextInput::replace
 * calls. Painting reads the current text, style and responder state and changes none of them.
 */
#include "ui/TextField.h"

#include <algorithm>
#include <cmath>

#include "foundation/NotificationCenter.h"
#include "ui/DrawContext.h"

namespace ui {

TextField::TextField() : TextField(Rect()) {}

TextField::TextField(const Rect& frame) : Control(frame)
{
    setOpaque(false);
}

TextField::~TextField()
{
    // The keyboard was handed this field's address when editing began, so it must drop it before
    // the object is gone.
    inputGone(*this);
}

bool TextField::canBecomeFirstResponder() const
{
    return isEnabled() && isUserInteractionEnabled();
}

bool TextField::becomeFirstResponder()
{
    if (isFirstResponder())
        return true;
    if (!canBecomeFirstResponder() || !window())
        return false;
    // Asked only once the field could really start, and not again while it is already editing.
    if (m_delegate && !m_delegate->textFieldShouldBeginEditing(*this))
        return false;
    return View::becomeFirstResponder();
}

bool TextField::canResignFirstResponder() const
{
    return !m_delegate || m_delegate->textFieldShouldEndEditing(*const_cast<TextField*>(this));
}

void TextField::firstResponderChanged(bool isFirst)
{
    // The delegate, targets and observers may release the field; this reference keeps it alive
    // until the last call below. It is null when no shared_ptr owns the field.
    ViewPtr keep = weak_from_this().lock();
    if (isFirst) {
        if (clearsOnBeginEditing)
            setText("");
        else
            setSelectedRange(TextRange(textLength(), 0));
        if (m_delegate)
            m_delegate->textFieldDidBeginEditing(*this);
        sendActions(EditingDidBegin);
        fnd::NotificationCenter::defaultCenter().post(kTextFieldDidBeginEditing, this);
        editingBegan(*this);
    } else {
        // Composing ends first, so the delegate and targets below see no marked range.
        editingEnded(*this);
        if (m_delegate)
            m_delegate->textFieldDidEndEditing(*this);
        sendActions(EditingDidEnd);
        fnd::NotificationCenter::defaultCenter().post(kTextFieldDidEndEditing, this);
    }
}

void TextField::endTracking(const Touch&, const Event*)
{
    if (isTouchInside() && !isFirstResponder())
        becomeFirstResponder();
}

bool TextField::shouldChange(TextRange range, const std::string& replacement)
{
    return !m_delegate || m_delegate->textField(*this, range, replacement);
}

void TextField::textDidChange()
{
    sendActions(EditingChanged);
    fnd::NotificationCenter::defaultCenter().post(kTextFieldDidChange, this);
}

bool TextField::clear()
{
    if (m_delegate && !m_delegate->textFieldShouldClear(*this))
        return false;
    // setText does not go through textDidChange, so both announcements are made here.
    setText("");
    sendActions(EditingChanged);
    fnd::NotificationCenter::defaultCenter().post(kTextFieldDidChange, this);
    return true;
}

bool TextField::pressReturn()
{
    if (!isEditingText())
        return false;
    ViewPtr keep = weak_from_this().lock();
    if (m_delegate && !m_delegate->textFieldShouldReturn(*this))
        return false;
    // A target for "did end on exit" takes the keyboard down with it.
    bool exits = actionCount(EditingDidEndOnExit) > 0;
    // The targets were counted before this send, since an action may add or remove some.
    sendActions(EditingDidEndOnExit);
    if (exits)
        resignFirstResponder();
    return true;
}

Rect TextField::textRect() const
{
    Rect b = bounds();
    double inset = borderStyle == TextBorderStyle::None ? 0 : 7;
    Rect r = b.insetBy(inset, 0);
    bool clearShown = clearButtonMode == TextFieldViewMode::Always ||
                      (clearButtonMode == TextFieldViewMode::WhileEditing && isFirstResponder() && !text().empty()) ||
                      (clearButtonMode == TextFieldViewMode::UnlessEditing && !isFirstResponder());
    // A bordered field 200 wide leaves 186 for text, or 166 here. The floor of 0 keeps a very
    // narrow field from getting a negative width.
    if (clearShown)
        r.size.width = std::max(0.0, r.width() - 20);
    return r;
}

Size TextField::sizeThatFits(Size) const
{
    // A line height of 20.3 with a border gives 34.3, rounded up to 35; the width stays as it is.
    double h = TextMetrics::lineHeight(font) + (borderStyle == TextBorderStyle::None ? 0 : 14);
    return Size(bounds().width(), std::ceil(h));
}

void TextField::draw(DrawContext& ctx, const Rect&)
{
    Rect b = bounds();
    if (!background.isNull())
        ctx.drawImage(background, b);
    ctx.setDash({});
    switch (borderStyle) {
    case TextBorderStyle::Line:
        ctx.setLineWidth(1);
        ctx.setStrokeColor(Color::black());
        ctx.strokeRect(b.insetBy(0.5, 0.5));
        break;
    case TextBorderStyle::Bezel:
        ctx.setLineWidth(1);
        ctx.setStrokeColor(Color::gray());
        ctx.strokeRect(b.insetBy(0.5, 0.5));
        break;
    case TextBorderStyle::RoundedRect:
        ctx.setFillColor(Color::whiteColor());
        ctx.fillRoundedRect(b, 5);
        ctx.setLineWidth(1);
        ctx.setStrokeColor(Color::white(0.8));
        ctx.strokeRoundedRect(b.insetBy(0.5, 0.5), 5);
        break;
    default: break;
    }
    Rect r = textRect();
    bool empty = text().empty();
    const std::string shown = empty ? placeholder : displayText();
    Color color = empty ? placeholderColor : textColor;
    if (!isEnabled())
        color = color.withAlpha(color.a * 0.5);
    // With neither text nor placeholder, a sample letter supplies the height, so the caret still
    // has one.
    double h = TextMetrics::size(shown.empty() ? "A" : shown, font).height;
    Rect line(r.x(), r.midY() - h / 2, r.width(), h);
    ctx.drawText(shown, line, font, color, textAlignment, LineBreakMode::Clip, 1);
    if (isFirstResponder()) {
        // The caret after the text.
        double w = empty ? 0 : std::min(r.width(), TextMetrics::width(displayText(), font));
        // Left-aligned in a rect from 7 to 193, text 50 wide puts the caret at 58. Text 300 wide
        // counts as 186 and the caret stops at 191, inside the rect.
        double x = textAlignment == TextAlignment::Center ? r.midX() + w / 2
                   : textAlignment == TextAlignment::Right ? r.maxX()
                                                           : r.x() + w;
        ctx.setFillColor(tintColor());
        ctx.fillRect(Rect(std::min(x + 1, r.maxX() - 2), line.y(), 2, h));
    }
}

} // namespace ui
