#pragma once
// A report to the video tracker from the player: the tracker may fail (it
// throws); playback never stops for it, the failure is only logged.
#include <cstdio>
#include <exception>
#include <memory>

template <class T, class Fn>
void tellTracker(const std::shared_ptr<T>& tracker, Fn fn)
{
    if (!tracker)
        return;
    try {
        fn(*tracker);
    } catch (const std::exception& e) {
        fprintf(stderr, "video tracker: %s\n", e.what());
    }
}
