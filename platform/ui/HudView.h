#pragma once
// A heads-up indicator over a view: a rounded dark box in the middle with a
// spinner and/or a text and a detail text, never larger than the view (a
// long detail text is cut to the lines that fit). It covers its parent
// (taking the touches), and can hide itself after a delay on the run loop.
#include <functional>
#include <memory>
#include <string>

#include "foundation/RunLoop.h"
#include "ui/ActivityIndicator.h"
#include "ui/Label.h"

namespace ui {

enum class HudMode { Indeterminate = 0, Text = 1, CustomView = 2 };

class HudView : public View {
public:
    HudView();
    ~HudView() override;
    const char* className() const override { return "HudView"; }
    // Adds a HUD covering parent and shows it.
    static std::shared_ptr<HudView> showIn(View& parent, bool animated = false);

    HudMode mode() const { return m_mode; }
    void setMode(HudMode m);
    const std::string& text() const { return m_label->text(); }
    void setText(const std::string& t);
    const std::string& detailText() const { return m_detail->text(); }
    void setDetailText(const std::string& t);
    Label* label() const { return m_label.get(); }
    Label* detailLabel() const { return m_detail.get(); }
    ActivityIndicator* indicator() const { return m_spinner.get(); }
    void setCustomView(ViewPtr v);
    // The box: colour, corner radius, margin round its content, smallest size.
    Color boxColor = Color::white(0, 0.8);
    double cornerRadius = 10;
    double margin = 20;
    Size minimumSize{0, 0};
    bool square = false;
    // Removed from the parent when hidden (default).
    bool removeFromSuperviewOnHide = true;
    std::function<void()> onHidden;

    // Cancels a pending hideAfter.
    void show(bool animated = false);
    void hide(bool animated = false);
    // Hides after delay seconds of run-loop time; replaces an earlier one.
    void hideAfter(double delay, bool animated = false);
    bool isShowing() const { return m_showing; }
    bool hasPendingHide() const { return m_hideTimer.isValid(); }
    // The rounded box (bounds coordinates).
    Rect boxRect() const;

    void layoutSubviews() override;
    void draw(DrawContext& ctx, const Rect& rect) override;

private:
    // The sizes of the mark, the text and the detail text as laid out.
    struct Parts {
        Size mark, text, detail;
    };
    Parts parts() const;
    Size contentSize() const;
    HudMode m_mode = HudMode::Indeterminate;
    std::shared_ptr<ActivityIndicator> m_spinner;
    std::shared_ptr<Label> m_label;
    std::shared_ptr<Label> m_detail;
    ViewPtr m_custom;
    bool m_showing = false;
    fnd::Timer m_hideTimer;
};

} // namespace ui
