#pragma once
// A scrolling, wrapping text input (or display, when not editable). As a
// text field it offers each change a person makes to its delegate, a line
// break included (the return key inserts one), and tells it of every
// change made; its content size follows the text.
#include <string>

#include "ui/ScrollView.h"
#include "ui/TextInput.h"

namespace ui {

class TextView;

// Posted with the text view as object.
inline constexpr const char* kTextViewDidBeginEditing = "TextViewTextDidBeginEditingNotification";
inline constexpr const char* kTextViewDidChange = "TextViewTextDidChangeNotification";
inline constexpr const char* kTextViewDidEndEditing = "TextViewTextDidEndEditingNotification";

class TextViewDelegate : public ScrollViewDelegate {
public:
    virtual bool textViewShouldBeginEditing(TextView& view) { return true; }
    virtual void textViewDidBeginEditing(TextView& view) {}
    virtual bool textViewShouldEndEditing(TextView& view) { return true; }
    virtual void textViewDidEndEditing(TextView& view) {}
    // range counts UTF-16 units of the text as it is (composing text included).
    virtual bool textView(TextView& view, TextRange range, const std::string& replacement) { return true; }
    virtual void textViewDidChange(TextView& view) {}
};

class TextView : public ScrollView, public TextInput {
public:
    // Room the text keeps from the left and right edges of its container.
    static constexpr double kLinePadding = 5;

    TextView();
    explicit TextView(const Rect& frame);
    ~TextView() override;
    const char* className() const override { return "TextView"; }

    // The scroll delegate when it is a text view delegate.
    TextViewDelegate* textDelegate() const { return dynamic_cast<TextViewDelegate*>(delegate()); }

    bool editable = true;
    bool selectable = true;
    // Recorded: kinds of data turned into links.
    int dataDetectorTypes = 0;
    EdgeInsets textContainerInset{8, 0, 8, 0};

    void setText(const std::string& text) override;
    bool pressReturn() override;
    bool isEditingText() const override { return isFirstResponder(); }
    // The text's laid-out height with the insets.
    double contentHeightForText() const;

    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool canResignFirstResponder() const override;
    void firstResponderChanged(bool isFirst) override;
    void touchesBegan(const Touches& touches, const Event* event) override {}
    void touchesEnded(const Touches& touches, const Event* event) override;
    void layoutSubviews() override;
    void draw(DrawContext& ctx, const Rect& rect) override;

protected:
    bool shouldChange(TextRange range, const std::string& replacement) override;
    void textDidChange() override;

private:
    void updateContentSize();
};

} // namespace ui
