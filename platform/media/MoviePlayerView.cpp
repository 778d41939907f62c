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

void MoviePlayerView::draw(ui::DrawContext& ctx, const ui::Rect&)
{
    if (!m_player)
        return;
    ui::Image picture = m_player->currentImage();
    if (picture)
        ctx.drawImage(picture, bounds(), contentModeFor(m_player->scalingMode()));
}

} // namespace media
