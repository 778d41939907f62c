#pragma once
// Between views and the open animate blocks (inside the library only).
#include <optional>
#include <string>

#include "ui/View.h"

namespace ui::animation_internal {

// When a block is open (and animation not suppressed): records that the
// view's property changes in it, and answers the record for the view.
std::optional<AnimationRecord> joinCurrentBlock(View* view, const std::string& key);

} // namespace ui::animation_internal
