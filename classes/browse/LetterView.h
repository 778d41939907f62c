#pragma once
// A narrow vertical strip of index letters over the right edge of a list.
// A finger on it picks the letter under it: the strip shows that letter
// large in a box in the middle of its superview and reports it to its
// delegate. The strip owns no data: the delegate gives the letters and
// their looks.
#include <memory>
#include <string>

#include "ui/Font.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/View.h"

class LetterViewDelegate {
public:
    virtual ~LetterViewDelegate() = default;
    virtual int letterCount() = 0;
    virtual std::string letterTextForShow(int i) = 0;
    virtual ui::Font letterFontForShow(int i) = 0;
    virtual ui::Color letterColorForShow(int i) = 0;
    virtual double letterHeightForShow(int i) = 0;
    // Letter i was pressed. Optional: a delegate that wants the presses
    // answers yes to answersLetterIndexUpdating.
    virtual bool answersLetterIndexUpdating() const { return false; }
    virtual void letterIndexUpdating(int i) {}
};

class LetterView : public ui::View {
public:
    // Letter i's label has tag kFirstLetterTag + i; everything else in the
    // strip keeps tags below it.
    static constexpr int kFirstLetterTag = 10;
    static constexpr double kLargeLetterSize = 80;

    // The delegate is the owning screen, which outlives the strip.
    LetterView(const ui::Rect& frame, const ui::Image& bgImg, LetterViewDelegate* delegate);
    const char* className() const override { return "LetterView"; }

    // Rebuilds the letter labels from the delegate.
    void reload();
    // Shows text in the big-letter box, made (and put into the strip's
    // superview) on first use.
    void showLargeLetterView(const std::string& text);

    void touchesBegan(const ui::Touches& touches, const ui::Event* event) override;
    void touchesMoved(const ui::Touches& touches, const ui::Event* event) override;
    void touchesEnded(const ui::Touches& touches, const ui::Event* event) override;
    // A cancelled touch (an alert came up) ends like a lifted finger:
    // otherwise the shade and the box would stay up until the next touch.
    void touchesCancelled(const ui::Touches& touches, const ui::Event* event) override;

    LetterViewDelegate* Delegate = nullptr;
    // The shade over the strip while it is touched.
    ui::View& letterPressedView() const { return *m_letterPressedView; }
    // The big-letter box and its label; nullptr while no touch is under way.
    ui::View* largeLetterBGView() const { return m_largeLetterBGView.get(); }
    ui::Label* largeLetterLabel() const { return m_largeLetterLabel.get(); }

private:
    void pressAt(const ui::Touches& touches, const ui::Event* event);
    void endPress();

    std::shared_ptr<ui::View> m_largeLetterBGView;
    std::shared_ptr<ui::Label> m_largeLetterLabel;
    std::shared_ptr<ui::View> m_letterPressedView;
    std::shared_ptr<ui::ImageView> m_background;
};
