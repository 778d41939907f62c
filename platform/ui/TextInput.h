#pragma once
// What text fields and text views share: the text (UTF-8), the selection
// and the composing (marked) text of an input method as UTF-16 ranges, the
// keyboard's settings, and the keys a person presses. Every change a
// person makes is offered to the input's delegate first and may be
// refused; text set by code is not offered. Composing text is part of the
// text while it is composed.
#include <optional>
#include <string>

#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/TextMetrics.h"

namespace ui {

class View;

// A range of UTF-16 code units, as the delegates count them.
struct TextRange {
    size_t location = 0;
    size_t length = 0;
    constexpr TextRange() = default;
    constexpr TextRange(size_t loc, size_t len) : location(loc), length(len) {}
    size_t end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};

namespace utf16 {
// UTF-16 code units of UTF-8 text (a character beyond U+FFFF counts 2).
size_t length(const std::string& utf8);
// The byte offset of a UTF-16 index, clamped to the text; an index inside
// a surrogate pair falls back to the pair's start.
size_t byteOffset(const std::string& utf8, size_t index);
std::string substring(const std::string& utf8, TextRange r);
std::string replace(const std::string& utf8, TextRange r, const std::string& with);
// The index where the character before index starts.
size_t previousCharacter(const std::string& utf8, size_t index);
// Bytes of the character that starts at a byte offset (0 at the end).
size_t characterBytes(const std::string& utf8, size_t byteIndex);
} // namespace utf16

enum class KeyboardType {
    Default = 0,
    ASCIICapable = 1,
    NumbersAndPunctuation = 2,
    URL = 3,
    NumberPad = 4,
    PhonePad = 5,
    NamePhonePad = 6,
    EmailAddress = 7,
    DecimalPad = 8,
    Twitter = 9,
    WebSearch = 10,
};
enum class ReturnKeyType { Default = 0, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall };
enum class TextAutocapitalization { None = 0, Words = 1, Sentences = 2, AllCharacters = 3 };

class TextInput {
public:
    virtual ~TextInput() = default;

    const std::string& text() const { return m_text; }
    // From code: nothing is offered to the delegate; composing ends and the
    // caret goes to the end.
    virtual void setText(const std::string& text);
    // UTF-16 code units.
    size_t textLength() const { return utf16::length(m_text); }
    TextRange selectedRange() const { return m_selection; }
    // Clamped to the text.
    void setSelectedRange(TextRange r);
    std::optional<TextRange> markedTextRange() const { return m_marked; }
    std::string markedText() const { return m_marked ? utf16::substring(m_text, *m_marked) : std::string(); }

    Font font = Font::system(17);
    Color textColor = Color::black();
    TextAlignment textAlignment = TextAlignment::Left;
    std::string placeholder;
    Color placeholderColor = Color::white(0.7);
    // Drawn as dots and never written anywhere but text().
    bool secureTextEntry = false;
    KeyboardType keyboardType = KeyboardType::Default;
    ReturnKeyType returnKeyType = ReturnKeyType::Default;
    TextAutocapitalization autocapitalizationType = TextAutocapitalization::Sentences;
    bool autocorrection = true;
    bool enablesReturnKeyAutomatically = false;

    // --- a person at the keyboard; false when the input is not being
    // edited (not first responder) or the delegate refused
    // Each character as one key press (composing text is committed first).
    bool type(const std::string& text);
    // One replacement of the composing text, or else the selection.
    bool insertText(const std::string& text);
    bool paste(const std::string& text) { return insertText(text); }
    // Composing: replaces the composing text (or the selection) and marks it.
    bool setMarkedText(const std::string& text);
    // The input method chose: the composing text becomes final.
    bool commitMarkedText(const std::string& final);
    // Composing ends with the text as it stands (no change is offered).
    void unmarkText()
    {
        m_marked.reset();
        looksChanged();
    }
    bool deleteBackward();
    virtual bool pressReturn() = 0;

    // Whether the input is being edited (it is the first responder).
    virtual bool isEditingText() const = 0;

protected:
    // A person's change, before it is made; false refuses it.
    virtual bool shouldChange(TextRange range, const std::string& replacement) = 0;
    // After a person's change was made.
    virtual void textDidChange() = 0;
    // Applies an offered change; mark: the new text is composing text.
    bool replace(TextRange range, const std::string& replacement, bool mark);
    // What is drawn for the text (dots for secure entry).
    std::string displayText() const;
    // Tells the keyboard about a change of editing.
    void editingBegan(View& self);
    void editingEnded(View& self);
    // From the input's destructor.
    void inputGone(View& self);
    // The text, the selection or the composing part changed: the view
    // draws again.
    void looksChanged();

private:
    std::string m_text;
    TextRange m_selection;
    std::optional<TextRange> m_marked;
};

} // namespace ui
