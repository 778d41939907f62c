#pragma once
// How the player's parsers walk a reply's lists: a value that is not a list
// has no items, and an item that is not an object is passed over (the
// service's replies are outside input).
#include <cstddef>

#include "foundation/Json.h"

// Calls f(item, index) for every object item of list; index counts every
// item, objects or not.
template <class F>
void forEachObjectItem(const fnd::Json& list, F&& f)
{
    size_t index = 0;
    for (const fnd::Json& item : list.items()) {
        if (item.isObject())
            f(item, index);
        ++index;
    }
}
