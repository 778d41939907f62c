/*
 * Switches a thumbnail bubble between shown and hidden by toggling its background picture and its
 * own width. The preview is a child of the background, so hiding the background hides both, while
 * position and height stay as the owner set them.
 */
#include "SliderPopoverView.h"

#include "ui/Layer.h"

namespace {

constexpr double kShownWidth = 80;
constexpr double kPreviewHeight = 59;

} // namespace

SliderPopoverView::SliderPopoverView(const ui::Rect& frame) : ui::View(frame)
{
    setOpaque(false);
    const double W = frame.width(), H = frame.height();
    bgView = std::make_shared<ui::ImageView>(ui::Rect(0, 0, W, H));
    bgView->setImageNamed("code_sel.png");
    bgView->setContentMode(ui::ContentMode::ScaleToFill);
    addSubview(bgView);
    picView = std::make_shared<ui::ImageView>(ui::Rect(1, 1, W - 2, kPreviewHeight));
    picView->setContentMode(ui::ContentMode::ScaleToFill);
    bgView->addSubview(picView);
    // Starts hidden but at its built width; only a hide takes the width to 0.
    bgView->setHidden(true);
}

void SliderPopoverView::showPic()
{
    const ui::Rect f = frame();
    setFrame(ui::Rect(f.x(), f.y(), kShownWidth, f.height()));
    bgView->setHidden(false);
}

void SliderPopoverView::hidePic()
{
    bgView->setHidden(true);
    // The picture is dropped too, so the next show does not begin with an old preview.
    picView->setImage(ui::Image());
    const ui::Rect f = frame();
    setFrame(ui::Rect(f.x(), f.y(), 0, f.height()));
}

void SliderPopoverView::SetPicImg(const ui::Image& image)
{
    bgView->layer().addAnimation(ui::LayerAnimation::transition("rippleEffect", "fromLeft", 1.0), "animation");
    picView->setImage(image);
    picView->layer().setCornerRadius(1.0);
    picView->setClipsToBounds(true);
}
