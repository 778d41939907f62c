/*
 * Equality goes by image name once either colour is a pattern, else by components within 1e-9.
 */
#include "ui/Color.h"

#include <cmath>

namespace ui {

bool Color::operator==(const Color& o) const
{
    if (isPattern() || o.isPattern())
        return patternImage == o.patternImage;
    auto same = [](double x, double y) { return std::fabs(x - y) < 1e-9; };
    return same(r, o.r) && same(g, o.g) && same(b, o.b) && same(a, o.a);
}

} // namespace ui
