#pragma once
// The volume and route view: a volume slider (when shown) and the route
// button for sending sound and picture to a receiver on the network. The
// button is a direct subview; its alpha is 1 while a wireless route is
// available (AudioRoutes) and 0 otherwise, so that observers of its
// "alpha" learn when routes come and go.
#include <memory>

#include "ui/Button.h"
#include "ui/View.h"

namespace media {

class VolumeView : public ui::View {
public:
    VolumeView();
    explicit VolumeView(const ui::Rect& frame);
    ~VolumeView() override;
    const char* className() const override { return "VolumeView"; }

    bool showsVolumeSlider() const { return m_showsSlider; }
    void setShowsVolumeSlider(bool shows) { m_showsSlider = shows; }
    bool showsRouteButton() const { return m_showsRoute; }
    void setShowsRouteButton(bool shows);

    ui::Button* routeButton() const { return m_route.get(); }
    void layoutSubviews() override;

private:
    void updateRoute();

    bool m_showsSlider = true;
    bool m_showsRoute = true;
    std::shared_ptr<ui::Button> m_route;
};

} // namespace media
