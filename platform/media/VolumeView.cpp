/*
 * Shows or hides the route button through its alpha alone: updateRoute recomputes it at
 * construction, when the wish to show it changes and at each route notification.
 */
#include "media/VolumeView.h"

#include "foundation/NotificationCenter.h"
#include "media/AudioRoutes.h"

namespace media {

VolumeView::VolumeView() : VolumeView(ui::Rect()) {}

VolumeView::VolumeView(const ui::Rect& frame) : ui::View(frame)
{
    m_route = std::make_shared<ui::Button>(ui::ButtonType::Custom);
    addSubview(m_route);
    updateRoute();
    fnd::NotificationCenter::defaultCenter().addObserver(this, kAudioRoutesDidChange,
                                                         [this](const fnd::Notification&) { updateRoute(); });
}

VolumeView::~VolumeView()
{
    // The observer's lambda holds a bare this, so it must go before the view does.
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
}

void VolumeView::setShowsRouteButton(bool shows)
{
    m_showsRoute = shows;
    updateRoute();
}

void VolumeView::updateRoute()
{
    double alpha = m_showsRoute && AudioRoutes::wirelessRoutesAvailable() ? 1 : 0;
    // Writing only a changed value spares observers of alpha a notice without news.
    if (m_route->alpha() != alpha)
        m_route->setAlpha(alpha);
}

void VolumeView::layoutSubviews()
{
    // The route button sits at the right end, as tall as the view.
    ui::Rect b = bounds();
    double side = b.size.height;
    m_route->setFrame(ui::Rect{{b.size.width - side, 0}, {side, side}});
}

} // namespace media
