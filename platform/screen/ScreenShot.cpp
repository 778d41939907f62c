/*
 * Recycles the pixel buffers pictures are drawn into and encodes the finished pictures. A buffer
 * from take carries a deleter that puts it back among the spares, so a ScreenShot gives its pixels
 * back merely by dropping the last reference. A mark ties a buffer to a picture number until the
 * buffer is taken again or freed. The pool's state sits behind one mutex; each ScreenShot has its
 * own for its encoded copies, so threads asking for the same part share one result.
 */
#include "ScreenShot.h"

#include <atomic>
#include <cstring>
#include <unordered_map>

#include "foundation/Clock.h"
#include "ui/ImageCodec.h"

namespace ui {

namespace {

// Parts kept per picture.
constexpr size_t kPartsKept = 3;

} // namespace

// Owned jointly by the pool and the deleter of each buffer handed out, so a buffer dropped after
// the pool itself is gone still finds a mutex and a list to return to.
struct ScreenFramePool::State {
    struct Spare {
        std::unique_ptr<std::vector<uint32_t>> pixels;
        double since; // steady seconds
    };
    std::mutex mutex;
    std::vector<Spare> spare;
    // The picture each marked buffer (spare or in use) holds; a buffer
    // freed loses its mark (another may later have its address).
    std::unordered_map<const std::vector<uint32_t>*, uint64_t> marks;
    std::atomic<uint64_t> allocations{0};
};

ScreenFramePool::ScreenFramePool() : m_state(std::make_shared<State>()) {}

ScreenFramePool::Buffer ScreenFramePool::take(size_t pixels, uint64_t* holds)
{
    std::unique_ptr<std::vector<uint32_t>> b;
    if (holds)
        *holds = 0;
    {
        std::lock_guard<std::mutex> l(m_state->mutex);
        // One of the right size first (a screen keeps its size for long).
        for (size_t i = 0; i < m_state->spare.size(); i++) {
            if (m_state->spare[i].pixels->size() == pixels) {
                b = std::move(m_state->spare[i].pixels);
                m_state->spare.erase(m_state->spare.begin() + (long)i);
                break;
            }
        }
        // With no match a spare of another size is pulled out and freed further down: after a size
        // change the old buffers leave the pool one per take.
        if (!b && !m_state->spare.empty()) {
            b = std::move(m_state->spare.back().pixels);
            m_state->spare.pop_back();
        }
        if (b) {
            auto mark = m_state->marks.find(b.get());
            if (mark != m_state->marks.end()) {
                if (holds && b->size() == pixels)
                    *holds = mark->second;
                // The mark goes with each take, as the taker may draw over the pixels; the buffer
                // has to be marked again once it holds a whole picture. Erasing also comes before
                // a wrong-sized buffer is freed.
                m_state->marks.erase(mark);
            }
        }
    }
    if (!b || b->size() != pixels) {
        m_state->allocations++;
        b = std::make_unique<std::vector<uint32_t>>(pixels);
    }
    std::shared_ptr<State> state = m_state;
    return Buffer(b.release(), [state](std::vector<uint32_t>* v) {
        // Declared before the lock, so a buffer that is not kept is freed after the mutex is
        // released. With two spares already waiting, a third one returned goes this way.
        std::unique_ptr<std::vector<uint32_t>> owned(v);
        std::lock_guard<std::mutex> l(state->mutex);
        if (state->spare.size() < kKept)
            state->spare.push_back({std::move(owned), fnd::steadySeconds()});
        else
            state->marks.erase(v);
    });
}

void ScreenFramePool::mark(const Buffer& buffer, uint64_t seq)
{
    if (!buffer)
        return;
    std::lock_guard<std::mutex> l(m_state->mutex);
    m_state->marks[buffer.get()] = seq;
}

// Marks of buffers still in use go too: unless marked again, they come back with unknown contents
// and take reports 0 for them. The local list is declared before the lock, so the memory is freed
// after unlocking.
void ScreenFramePool::drain()
{
    std::vector<State::Spare> spare;
    std::lock_guard<std::mutex> l(m_state->mutex);
    spare.swap(m_state->spare);
    m_state->marks.clear();
}

size_t ScreenFramePool::dropIdle(double seconds)
{
    std::vector<State::Spare> idle;
    std::lock_guard<std::mutex> l(m_state->mutex);
    double before = fnd::steadySeconds() - seconds;
    for (size_t i = 0; i < m_state->spare.size();) {
        // With seconds 5 at time 100, a spare returned at 95 or earlier goes. After an erase the
        // index stays, because the next spare has moved into its place.
        if (m_state->spare[i].since <= before) {
            m_state->marks.erase(m_state->spare[i].pixels.get());
            idle.push_back(std::move(m_state->spare[i]));
            m_state->spare.erase(m_state->spare.begin() + (long)i);
        } else {
            i++;
        }
    }
    return idle.size();
}

uint64_t ScreenFramePool::allocations() const
{
    return m_state->allocations.load();
}

ScreenShot::ScreenShot(ScreenFramePool::Buffer pixels, int width, int height, int jpegQuality, Changes changes,
                       PixelRect clear)
    : m_pixels(std::move(pixels)), m_width(width), m_height(height), m_quality(jpegQuality),
      m_changes(std::move(changes)), m_clear(clear)
{
}

// On false *part is left as it was, so a caller must not read it then.
bool ScreenShot::changedSince(uint64_t seq, PixelRect* part) const
{
    for (const auto& [earlier, changed] : m_changes) {
        if (earlier == seq) {
            *part = changed;
            return true;
        }
    }
    return false;
}

std::shared_ptr<const std::string> ScreenShot::jpeg() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    if (!m_jpeg)
        m_jpeg = std::make_shared<const std::string>(codec::encodeJpeg(m_width, m_height, pixels(), m_quality));
    return m_jpeg;
}

std::shared_ptr<const std::string> ScreenShot::jpegOf(const PixelRect& part) const
{
    if (part.isEmpty() || part.x < 0 || part.y < 0 || part.x + part.width > m_width ||
        part.y + part.height > m_height)
        return nullptr;
    // Handed on before the lock is taken: jpeg() locks the same mutex, which is not recursive.
    if (part == PixelRect{0, 0, m_width, m_height})
        return jpeg();
    std::lock_guard<std::mutex> l(m_mutex);
    for (const auto& [p, bytes] : m_parts)
        if (p == part)
            return bytes;
    // The encoder reads the part in place, stepping a full picture row at a time. In a picture 640
    // wide, a part at x 10, y 2 starts at word 2 * 640 + 10 = 1290.
    const uint32_t* first = pixels() + (size_t)part.y * (size_t)m_width + (size_t)part.x;
    auto bytes = std::make_shared<const std::string>(
        codec::encodeJpeg(part.width, part.height, first, m_quality, m_width));
    // The part encoded longest ago goes, however recently it was asked for. A thread still sending
    // it holds its own reference to the bytes.
    if (m_parts.size() >= kPartsKept)
        m_parts.erase(m_parts.begin());
    m_parts.emplace_back(part, bytes);
    return bytes;
}

// Two rectangles that only touch do not overlap: a clear area at x 0, 100 wide, and a part
// starting at x 100 give false.
bool ScreenShot::clearIn(const PixelRect& part) const
{
    return !m_clear.isEmpty() && !part.isEmpty() && part.x < m_clear.x + m_clear.width &&
           m_clear.x < part.x + part.width && part.y < m_clear.y + m_clear.height && m_clear.y < part.y + part.height;
}

std::shared_ptr<const std::string> ScreenShot::pngOf(const PixelRect& part) const
{
    if (part.isEmpty() || part.x < 0 || part.y < 0 || part.x + part.width > m_width ||
        part.y + part.height > m_height)
        return nullptr;
    std::lock_guard<std::mutex> l(m_mutex);
    for (const auto& [p, bytes] : m_pngs)
        if (p == part)
            return bytes;
    // Unlike the JPEG path, the part's rows are first copied together without gaps, 4 bytes a
    // pixel, since encodePng is given no row stride.
    std::vector<uint32_t> rows((size_t)part.width * (size_t)part.height);
    for (int y = 0; y < part.height; y++)
        std::memcpy(rows.data() + (size_t)y * (size_t)part.width,
                    pixels() + (size_t)(part.y + y) * (size_t)m_width + (size_t)part.x, (size_t)part.width * 4);
    auto bytes = std::make_shared<const std::string>(codec::encodePng(part.width, part.height, rows.data()));
    if (m_pngs.size() >= kPartsKept)
        m_pngs.erase(m_pngs.begin());
    m_pngs.emplace_back(part, bytes);
    return bytes;
}

} // namespace ui
