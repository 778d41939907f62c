#pragma once
// Observed properties: a view reports changes of named properties ("alpha",
// "selected", "contentOffset", "contentSize", ...) to observers registered
// by key; subclasses report their own keys the same way.
#include <functional>
#include <string>
#include <variant>

#include "ui/Geometry.h"

namespace ui {

using PropertyValue = std::variant<std::monostate, bool, double, Point, Size, Rect, EdgeInsets>;

struct PropertyChange {
    std::string key;
    PropertyValue oldValue;
    PropertyValue newValue;
};

class View;
using PropertyObserver = std::function<void(View& view, const PropertyChange& change)>;

} // namespace ui
