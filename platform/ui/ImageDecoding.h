#pragma once
// Pictures from outside (posters, ads, stills) are decoded off the main
// loop: one at a time on a thread of their own, so that a picture that is
// slow to decode costs that thread time, never the main loop's, and the
// memory of one decode at a time. The result comes back on the main loop.
#include <functional>
#include <memory>
#include <string>

#include "ui/Image.h"

namespace ui {

struct ImageDecodeJob {
    std::shared_ptr<const std::string> bytes;
    double scale = 1;
    // Runs on the decoding thread right after a picture decoded (a cache
    // keeping it, say); may be empty.
    std::function<void(const Image&)> decoded;
    // Runs on the main loop with the picture, or a null one and the reason.
    std::function<void(const Image&, const std::string& error)> done;
};

void decodeImageAsync(ImageDecodeJob job);

} // namespace ui
