#pragma once
// The thumbnail popover above the time-shift slider's thumb: a frame
// picture with the preview picture of the slider's time inside it.
#include <memory>

#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/View.h"

class SliderPopoverView : public ui::View {
public:
    // Built 80 x 66: the frame picture fills it, the preview sits inside.
    explicit SliderPopoverView(const ui::Rect& frame);
    const char* className() const override { return "SliderPopoverView"; }

    // Shown: 80 points wide with its frame picture.
    void showPic();
    // Hidden: no frame picture, no preview, no width.
    void hidePic();
    // A new preview, brought in with a ripple from the left.
    void SetPicImg(const ui::Image& image);

    std::shared_ptr<ui::ImageView> bgView;
    std::shared_ptr<ui::ImageView> picView;
};
