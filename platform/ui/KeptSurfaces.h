#pragma once
// Drawing surfaces kept for the next picture of the same size (inside the
// library only). A view drawn every turn takes a surface drawn before and
// cleared instead of mapping and clearing fresh memory each time.
#include <cairo.h>

#include <cstddef>

namespace ui::kept_surfaces {

// Surfaces kept while not in use, at most (of any sizes; a few screens),
// and their pixels' bytes at most (a tall list drawn whole once is not kept
// for the rest of the process).
constexpr size_t kMaxKept = 4;
constexpr size_t kMaxKeptBytes = 32u << 20;

// A transparent ARGB surface of width x height pixels (both above 0): a
// kept one cleared, or a new one. Hand it back with give().
cairo_surface_t* take(int width, int height);
// Keeps the surface for a later take() of its size (the oldest kept go
// when there are too many or they hold too much).
void give(cairo_surface_t* surface);
// Frees the surfaces no take() has used for at least that many seconds (a
// program that drew a few pictures at its start does not hold them for
// the rest of its life); the bytes still kept.
size_t dropIdle(double idleSeconds);

} // namespace ui::kept_surfaces
