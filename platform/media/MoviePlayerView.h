#pragma once
// The movie player's view: black, with the picture at the player's
// position drawn by its scaling mode (none: natural size, centred; fit;
// fill keeping the aspect, cropped; fill). It may move between windows and
// outlive its player, after which it stays black.
#include "ui/VideoView.h"

namespace media {

class MoviePlayer;

class MoviePlayerView : public ui::VideoView {
public:
    explicit MoviePlayerView(MoviePlayer* player);
    const char* className() const override { return "MoviePlayerView"; }
    void draw(ui::DrawContext& ctx, const ui::Rect& rect) override;
    bool videoPlay(ui::VideoPlay* out) const override;
    // The player's picture is another one (or none).
    void showNewPicture() { pictureChanged(); }
    // The player is gone.
    void detach()
    {
        m_player = nullptr;
        setNeedsDisplay(); // black, drawn by whoever shows pictures
    }

private:
    MoviePlayer* m_player;
};

} // namespace media
