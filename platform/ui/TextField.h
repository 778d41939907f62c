#pragma once
// A one-line text input. A tap (or becomeFirstResponder) starts editing
// when the delegate agrees: the keyboard comes up, EditingDidBegin is
// sent; each change a person makes is offered to the delegate as a UTF-16
// range and its replacement, then EditingChanged is sent; the return key
// asks shouldReturn; editing ends when it gives up first responder.
#include <string>

#include "ui/Control.h"
#include "ui/TextInput.h"

namespace ui {

class TextField;

// Posted with the field as object.
inline constexpr const char* kTextFieldDidBeginEditing = "TextFieldTextDidBeginEditingNotification";
inline constexpr const char* kTextFieldDidChange = "TextFieldTextDidChangeNotification";
inline constexpr const char* kTextFieldDidEndEditing = "TextFieldTextDidEndEditingNotification";

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField& field) { return true; }
    virtual void textFieldDidBeginEditing(TextField& field) {}
    virtual bool textFieldShouldEndEditing(TextField& field) { return true; }
    virtual void textFieldDidEndEditing(TextField& field) {}
    // range counts UTF-16 units of the text as it is (composing text included).
    virtual bool textField(TextField& field, TextRange range, const std::string& replacement) { return true; }
    virtual bool textFieldShouldClear(TextField& field) { return true; }
    virtual bool textFieldShouldReturn(TextField& field) { return true; }
};

enum class TextBorderStyle { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };
enum class TextFieldViewMode { Never = 0, WhileEditing = 1, UnlessEditing = 2, Always = 3 };

class TextField : public Control, public TextInput {
public:
    TextField();
    explicit TextField(const Rect& frame);
    ~TextField() override;
    const char* className() const override { return "TextField"; }

    TextFieldDelegate* delegate() const { return m_delegate; }
    // Not owned; clear it before the delegate goes.
    void setDelegate(TextFieldDelegate* d) { m_delegate = d; }

    TextBorderStyle borderStyle = TextBorderStyle::None;
    TextFieldViewMode clearButtonMode = TextFieldViewMode::Never;
    bool clearsOnBeginEditing = false;
    // Drawn behind the text, stretched to the bounds.
    Image background;
    bool isEditing() const { return isFirstResponder(); }

    // The clear button, as a person taps it: shouldClear, then the text
    // goes (not offered as a change) and EditingChanged is sent.
    bool clear();
    bool pressReturn() override;
    bool isEditingText() const override { return isFirstResponder(); }

    // Where the text is drawn.
    Rect textRect() const;

    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool canResignFirstResponder() const override;
    void firstResponderChanged(bool isFirst) override;
    void endTracking(const Touch& touch, const Event* event) override;
    Size sizeThatFits(Size size) const override;
    void draw(DrawContext& ctx, const Rect& rect) override;

protected:
    bool shouldChange(TextRange range, const std::string& replacement) override;
    void textDidChange() override;

private:
    TextFieldDelegate* m_delegate = nullptr;
};

} // namespace ui
