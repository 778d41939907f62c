/*
 * Edits UTF-8 text through positions counted in UTF-16 units; the utf16 helpers translate between
 * the two by walking the string from its start. A person's edits end up in TextInput::replace,
 * which asks shouldChange, then updates text, marking and caret together, and finally calls
 * textDidChange. setText and setSelectedRange skip those hooks. Starting and ending an edit is
 * passed on to the shared keyboard.
 */
#include "ui/TextInput.h"

#include <algorithm>

#include "ui/Keyboard.h"
#include "ui/View.h"

namespace ui {

namespace utf16 {

namespace {

// Bytes of the UTF-8 sequence at i (1 for a stray byte) and its UTF-16 units.
void step(const std::string& s, size_t i, size_t* bytes, size_t* units)
{
    unsigned char c = (unsigned char)s[i];
    // The bytes E2 82 AC are one 3-byte character of 1 unit; a lead byte F0 announces 4 bytes,
    // which make a surrogate pair of 2 units.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the string counts as a single byte, which also keeps the
    // loop below inside the string.
    if (i + n > s.size())
        n = 1;
    for (size_t k = 1; k < n; k++)
        if (((unsigned char)s[i + k] >> 6) != 0x2) {
            n = 1;
            break;
        }
    *bytes = n;
    *units = n == 4 ? 2 : 1;
}

} // namespace

size_t length(const std::string& s)
{
    size_t units = 0;
    for (size_t i = 0; i < s.size();) {
        size_t b, u;
        step(s, i, &b, &u);
        i += b;
        units += u;
    }
    return units;
}

size_t byteOffset(const std::string& s, size_t index)
{
    size_t units = 0;
    for (size_t i = 0; i < s.size();) {
        size_t b, u;
        step(s, i, &b, &u);
        // With "a", a 4-byte character and "b", index 2 falls inside the pair and gives byte 1,
        // while index 3 gives byte 5.
        if (units + u > index)
            return i;
        units += u;
        i += b;
    }
    return s.size();
}

std::string substring(const std::string& s, TextRange r)
{
    size_t a = byteOffset(s, r.location), b = byteOffset(s, r.end());
    return s.substr(a, b - a);
}

std::string replace(const std::string& s, TextRange r, const std::string& with)
{
    size_t a = byteOffset(s, r.location), b = byteOffset(s, r.end());
    return s.substr(0, a) + with + s.substr(b);
}

size_t previousCharacter(const std::string& s, size_t index)
{
    size_t units = 0, last = 0;
    for (size_t i = 0; i < s.size() && index > 0;) {
        size_t b, u;
        step(s, i, &b, &u);
        if (index <= units + u)
            return units;
        last = units;
        units += u;
        i += b;
    }
    return index == 0 ? 0 : last;
}

size_t characterBytes(const std::string& s, size_t byteIndex)
{
    if (byteIndex >= s.size())
        return 0;
    size_t b, u;
    step(s, byteIndex, &b, &u);
    return b;
}

} // namespace utf16

void TextInput::setText(const std::string& text)
{
    m_text = text;
    m_marked.reset();
    size_t n = textLength();
    m_selection = TextRange(n, 0);
    looksChanged();
}

void TextInput::setSelectedRange(TextRange r)
{
    size_t n = textLength();
    // The location is clamped first so that n - loc cannot wrap: with 5 units, (4, 10) becomes (4,
    // 1).
    size_t loc = std::min(r.location, n);
    m_selection = TextRange(loc, std::min(r.length, n - loc));
    looksChanged();
}

bool TextInput::replace(TextRange range, const std::string& replacement, bool mark)
{
    size_t n = textLength();
    range.location = std::min(range.location, n);
    range.length = std::min(range.length, n - range.location);
    // The range is clamped by now, so the hook gets one inside the text; a refusal returns before
    // text, marking or caret is touched.
    if (!shouldChange(range, replacement))
        return false;
    m_text = utf16::replace(m_text, range, replacement);
    size_t len = utf16::length(replacement);
    if (mark && len > 0)
        m_marked = TextRange(range.location, len);
    else
        m_marked.reset();
    m_selection = TextRange(range.location + len, 0);
    looksChanged();
    // Runs last, when text, marking and caret already agree, because a handler may read or change
    // them.
    textDidChange();
    return true;
}

bool TextInput::type(const std::string& text)
{
    if (!isEditingText())
        return false;
    m_marked.reset();
    bool all = true;
    for (size_t i = 0; i < text.size();) {
        size_t b = utf16::characterBytes(text, i);
        // replace stands before the && so that a refused character does not stop the later ones
        // from being offered.
        all = replace(m_selection, text.substr(i, b), false) && all;
        i += b;
    }
    return all;
}

bool TextInput::insertText(const std::string& text)
{
    if (!isEditingText())
        return false;
    return replace(m_marked ? *m_marked : m_selection, text, false);
}

bool TextInput::setMarkedText(const std::string& text)
{
    if (!isEditingText())
        return false;
    return replace(m_marked ? *m_marked : m_selection, text, true);
}

bool TextInput::commitMarkedText(const std::string& final)
{
    if (!isEditingText() || !m_marked)
        return false;
    return replace(*m_marked, final, false);
}

bool TextInput::deleteBackward()
{
    if (!isEditingText())
        return false;
    if (m_marked) {
        // Composing: the last composed character goes; the rest stays composing.
        TextRange marked = *m_marked;
        size_t prev = utf16::previousCharacter(m_text, marked.end());
        prev = std::max(prev, marked.location);
        // replace drops the marking, so it is set again below from the copy: marked (3, 2) losing
        // a one-unit character becomes (3, 1).
        if (!replace(TextRange(prev, marked.end() - prev), "", false))
            return false;
        if (prev > marked.location)
            m_marked = TextRange(marked.location, prev - marked.location);
        return true;
    }
    if (m_selection.length > 0)
        return replace(m_selection, "", false);
    if (m_selection.location == 0)
        return false;
    // A surrogate pair goes as a whole: with the caret at 3, after a one-unit and a two-unit
    // character, the range is (1, 2).
    size_t prev = utf16::previousCharacter(m_text, m_selection.location);
    return replace(TextRange(prev, m_selection.location - prev), "", false);
}

void TextInput::looksChanged()
{
    // TextInput is not itself a View; the cast finds the View side of the same object, or null
    // when there is none.
    if (auto* self = dynamic_cast<View*>(this))
        self->setNeedsDisplay();
}

std::string TextInput::displayText() const
{
    if (!secureTextEntry)
        return m_text;
    std::string dots;
    for (size_t i = 0; i < m_text.size(); i += utf16::characterBytes(m_text, i))
        dots += "\u2022";
    return dots;
}

void TextInput::editingBegan(View& self)
{
    self.setNeedsDisplay(); // the caret
    Keyboard::shared().inputBegan(&self, keyboardType);
}

void TextInput::editingEnded(View& self)
{
    // Only the marking goes; the composed characters stay in the text.
    m_marked.reset();
    self.setNeedsDisplay();
    Keyboard::shared().inputEnded(&self);
}

void TextInput::inputGone(View& self)
{
    Keyboard::shared().forget(&self);
}

} // namespace ui
