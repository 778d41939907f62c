/*
 * Registers each video view while it lives and reports its new pictures as video damage.
 */
#include "ui/VideoView.h"

#include <algorithm>

#include "ui/Damage.h"

namespace ui {

namespace {

std::vector<VideoView*>& views()
{
    // Never freed, so a view destroyed during process exit can still erase itself.
    static auto* v = new std::vector<VideoView*>();
    return *v;
}

} // namespace

VideoView::VideoView()
{
    views().push_back(this);
}

VideoView::~VideoView()
{
    std::erase(views(), this);
}

const std::vector<VideoView*>& VideoView::all()
{
    return views();
}

void VideoView::pictureChanged()
{
    damage::markVideo(*this);
}

} // namespace ui
