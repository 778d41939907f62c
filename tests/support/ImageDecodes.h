#pragma once
// A picture still decoding when a test ends stores itself in the disk cache
// of a root the test has removed, making it again. The decoding thread takes
// one picture at a time, in order, so a job queued behind them says when
// they are done.
#include <memory>
#include <string>

#include "foundation/RunLoop.h"
#include "ui/ImageDecoding.h"

namespace qtest {

inline bool finishImageDecodes(fnd::RunLoop& loop, double timeoutSeconds = 10)
{
    auto done = std::make_shared<bool>(false);
    ui::ImageDecodeJob last;
    last.done = [done](const ui::Image&, const std::string&) { *done = true; };
    ui::decodeImageAsync(std::move(last));
    return loop.runUntil([done] { return *done; }, timeoutSeconds);
}

} // namespace qtest
