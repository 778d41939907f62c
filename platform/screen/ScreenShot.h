#pragma once
// One published picture of a screen: its pixels, what changed since the
// screen's recent earlier pictures, and its JPEGs, each made on the first
// thread that asks (an HTTP thread, never the main loop) and kept. Its
// pixels come from a ScreenFramePool and go back there when the last
// holder lets the picture go: drawing reuses them instead of allocating.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ScreenDamage.h"

namespace ui {

class ScreenFramePool {
public:
    using Buffer = std::shared_ptr<std::vector<uint32_t>>;
    // Spare buffers kept, beside those in use (the last picture published,
    // one a browser is still being sent): the next picture's, and one to
    // spare. Each is a whole screen's pixels (2.9 MB at 640 x 1136).
    static constexpr size_t kKept = 2;

    ScreenFramePool();
    // Any thread: a buffer of `pixels` words (its contents are whatever it
    // held); it returns to the pool when its last holder drops it. *holds:
    // the picture number it was marked with (0: unknown contents).
    Buffer take(size_t pixels, uint64_t* holds = nullptr);
    // The buffer's pixels are those of picture `seq` (until drawn into
    // again): a later take can bring it up to date by copying only what
    // changed since.
    void mark(const Buffer& buffer, uint64_t seq);
    // Buffers allocated so far (not reused), for tests.
    uint64_t allocations() const;
    // The spare buffers are freed (nobody watches for now).
    void drain();
    // Spare buffers nobody took for that many seconds are freed (the
    // screen stands still); how many went.
    size_t dropIdle(double seconds);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

class ScreenShot {
public:
    // For each of the screen's recent earlier pictures (by number), the
    // part that changed since it.
    using Changes = std::vector<std::pair<uint64_t, PixelRect>>;
    // How many earlier pictures a picture remembers its changes against.
    static constexpr size_t kRemembered = 8;

    // clear: where the picture is left transparent (a video shows there).
    ScreenShot(ScreenFramePool::Buffer pixels, int width, int height, int jpegQuality, Changes changes,
               PixelRect clear = PixelRect());

    int width() const { return m_width; }
    int height() const { return m_height; }
    const uint32_t* pixels() const { return m_pixels->data(); }
    const Changes& changes() const { return m_changes; }
    // The part changed since picture `seq` of this screen; false when this
    // picture does not know that one (too old, another size, another screen).
    bool changedSince(uint64_t seq, PixelRect* part) const;
    // The whole picture, and a part of it, as JPEG (made once, then kept).
    std::shared_ptr<const std::string> jpeg() const;
    std::shared_ptr<const std::string> jpegOf(const PixelRect& part) const;
    // Whether the part takes in pixels left clear: it goes as PNG, which
    // keeps them clear (JPEG has no transparency).
    bool clearIn(const PixelRect& part) const;
    std::shared_ptr<const std::string> pngOf(const PixelRect& part) const;

private:
    ScreenFramePool::Buffer m_pixels;
    int m_width, m_height, m_quality;
    Changes m_changes;
    PixelRect m_clear;
    mutable std::mutex m_mutex; // guards what follows; held while encoding
    mutable std::shared_ptr<const std::string> m_jpeg;
    // A few parts (browsers at different pictures ask for different ones).
    mutable std::vector<std::pair<PixelRect, std::shared_ptr<const std::string>>> m_parts, m_pngs;
};

} // namespace ui
