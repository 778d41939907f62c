#pragma once
// How the player's parsers walk a reply's lists: a value that is not a list
// has no items, and an item that is not an object is passed over (the
// service's replies are outside input).
#include <climits>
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

// An item the service hides: its "isShow" is the text "0" (the number 0,
// any other value or no "isShow" keeps it).
inline bool isHiddenItem(const fnd::Json& item)
{
    const fnd::Json& isShow = item["isShow"];
    return isShow.isText() && isShow.textValue() == "0";
}

// A member read as an integer from a number or a text (else 0), kept
// within int.
inline int intMember(const fnd::Json& item, const char* key)
{
    int64_t v = item.intOf(key);
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : (int)v);
}
