#pragma once
// The movie player's view: black, with the picture at the player's
// position drawn by its scaling mode (none: natural size, centred; fit;
// fill keeping the aspect, cropped; fill). It may move between windows and
// outlive its player, after which it stays black.
#include "ui/View.h"

namespace media {

class MoviePlayer;

class MoviePlayerView : public ui::View {
public:
    explicit MoviePlayerView(MoviePlayer* player);
    const char* className() const override { return "MoviePlayerView"; }
    void draw(ui::DrawContext& ctx, const ui::Rect& rect) override;
    // The player is gone.
    void detach()
    {
        m_player = nullptr;
        setNeedsDisplay();
    }

private:
    MoviePlayer* m_player;
};

} // namespace media
