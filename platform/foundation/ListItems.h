#pragma once
// Checked reads of lists by index. The application reads its lists at
// indices that other lists, tags or outside replies give (a letter's
// position, a button's tag, a name beside an image): outside 0 .. count - 1
// a read yields an empty record instead of reading past the end.
#include <cstddef>
#include <memory>
#include <vector>

namespace fnd {

// list[i], or a new empty T for an index outside the list (or a null entry).
template <class T>
std::shared_ptr<T> itemAt(const std::vector<std::shared_ptr<T>>& list, long long i)
{
    if (i < 0 || i >= (long long)list.size() || !list[(size_t)i])
        return std::make_shared<T>();
    return list[(size_t)i];
}

// A copy of list[i], or T{} outside the list (texts: "").
template <class T>
T itemAt(const std::vector<T>& list, long long i)
{
    if (i < 0 || i >= (long long)list.size())
        return T{};
    return list[(size_t)i];
}

} // namespace fnd
