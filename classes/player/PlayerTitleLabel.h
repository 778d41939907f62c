#pragma once
// The title text of the player's title bar: centred, on one line, in the
// room that buttons lying over the label leave (the share button lies over
// the portrait title's left end). A text wider than that room shrinks down
// to a smallest size and is then cut with an ellipsis.
#include <memory>
#include <vector>

#include "ui/Label.h"

class PlayerTitleLabel : public ui::Label {
public:
    explicit PlayerTitleLabel(const ui::Rect& frame);
    const char* className() const override { return "PlayerTitleLabel"; }

    // Views (of the same window) whose place the text keeps clear of while
    // they show.
    void keepClearOf(const std::shared_ptr<ui::View>& view) { m_clearOf.push_back(view); }

    // Where the text goes (bounds coordinates): the bounds narrowed equally
    // on both sides until no shown view to keep clear of lies over it.
    ui::Rect textArea() const;
    // The font the text is drawn with in that area.
    ui::Font areaFont() const;

    void draw(ui::DrawContext& ctx, const ui::Rect& rect) override;

    static constexpr double kSmallestFontSize = 12;

private:
    std::vector<std::weak_ptr<ui::View>> m_clearOf;
};
