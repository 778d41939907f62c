/*
 * Draws a player's current picture and, through videoPlay, describes the same play to a caller.
 * Both paths read the player afresh on each call and derive placement from its scaling mode
 * through one function, so they agree. The player pointer becomes null on detach, so each path
 * tests it before anything else.
 */
#include "media/MoviePlayerView.h"

#include "media/MoviePlayer.h"
#include "ui/DrawContext.h"

namespace media {

namespace {

ui::ContentMode contentModeFor(ScalingMode m)
{
    switch (m) {
    case ScalingMode::None:
        return ui::ContentMode::Center;
    case ScalingMode::AspectFill:
        return ui::ContentMode::ScaleAspectFill;
    case ScalingMode::Fill:
        return ui::ContentMode::ScaleToFill;
    case ScalingMode::AspectFit:
        break;
    }
    return ui::ContentMode::ScaleAspectFit;
}

} // namespace

MoviePlayerView::MoviePlayerView(MoviePlayer* player) : m_player(player)
{
    setBackgroundColor(ui::Color::black());
    setClipsToBounds(true);
}

bool MoviePlayerView::videoPlay(ui::VideoPlay* out) const
{
    if (!m_player || m_player->contentURL().empty())
        return false;
    PlaybackState state = m_player->playbackState();
    // A paused play is still reported, with playing false; out stays untouched whenever the result
    // is false.
    if (state == PlaybackState::Stopped)
        return false;
    out->address = m_player->contentURL();
    out->playing = state == PlaybackState::Playing;
    out->onDemand = m_player->duration() > 0;
    out->time = m_player->currentPlaybackTime();
    out->mode = contentModeFor(m_player->scalingMode());
    return true;
}

void MoviePlayerView::draw(ui::DrawContext& ctx, const ui::Rect&)
{
    if (!m_player)
        return;
    ui::ContentMode mode = contentModeFor(m_player->scalingMode());
    // Drawn unturned, the picture is converted straight to the pixels it
    // covers (edges rounded to whole ones) and copied there: not scaled
    // a second time as it is drawn.
    ui::Rect target;
    int targetWidth = 0, targetHeight = 0;
    auto pixels = [&](int width, int height, int* toWidth, int* toHeight) {
        // For example, fitting 1600 x 900 into 400 x 300 bounds gives 400 x 225 before rounding to
        // pixels.
        ui::Rect r = ui::contentRect(mode, ui::Size(width, height), bounds());
        if (!ctx.wholePixels(r, &target, &targetWidth, &targetHeight))
            return false;
        *toWidth = targetWidth;
        *toHeight = targetHeight;
        return true;
    };
    ui::Image picture = m_player->currentImage(pixels);
    if (!picture)
        return;
    // Only a picture of exactly the target's size can be copied there. If the callback never ran,
    // targetWidth is still 0 and the ordinary scaled drawing is used.
    if (targetWidth > 0 && picture.pixelWidth() == targetWidth && picture.pixelHeight() == targetHeight)
        ctx.drawImage(picture, target, ui::ContentMode::ScaleToFill);
    else
        ctx.drawImage(picture, bounds(), mode);
}

} // namespace media
