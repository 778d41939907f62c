#pragma once
// Pictures of view trees: the view (its bounds, at the origin) with every
// visible subview, at a scale (pixels per point; 0 takes the main
// screen's). The tree is laid out first.
#include <cstddef>
#include <memory>
#include <string>

#include "ui/Image.h"

namespace ui {

class View;
class DrawContext;
class Drawing;

Image render(View& view, double scale = 0);
bool writePng(View& view, const std::string& path, double scale = 0);
// Draws view (in its own bounds coordinates) into a context, as render does.
void renderInto(View& view, DrawContext& ctx);
// What the view's own draw hook draws (not its background or subviews),
// as operations in its bounds coordinates.
std::shared_ptr<const Drawing> recordDraw(View& view);
// Frees the drawing memory render keeps for later pictures of the same
// size when no picture has used it for that many seconds; the bytes still
// kept. A program calls it now and then.
size_t releaseIdlePictureMemory(double idleSeconds);

} // namespace ui
