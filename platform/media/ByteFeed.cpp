/*
 * Hands bytes from a writer to readers that block until their offset is filled. Bytes are kept
 * after reading, so an offset can be read again. Whichever of finish and cancel comes first
 * settles the end: the other, and later appends, are then ignored.
 */
#include "media/ByteFeed.h"

#include <algorithm>
#include <cstring>

namespace media::detail {

void ByteFeed::append(const char* data, size_t n)
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_finished || m_cancelled || n == 0)
            return;
        m_bytes.append(data, n);
        setStarved(false);
    }
    m_more.notify_all();
}

void ByteFeed::finish()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_cancelled)
            return;
        m_finished = true;
        setStarved(false);
    }
    m_more.notify_all();
}

void ByteFeed::cancel()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_finished)
            return;
        m_cancelled = true;
        setStarved(false);
    }
    m_more.notify_all();
}

// Returns what is there rather than waiting for a full buffer: with 10 bytes held, offset 8 and
// size 16 give 2. A 0 means the end or a cancel; cancelled() tells which.
size_t ByteFeed::read(char* buf, size_t size, size_t offset)
{
    std::unique_lock<std::mutex> l(m_lock);
    if (offset >= m_bytes.size() && !m_finished && !m_cancelled) {
        setStarved(true);
        m_more.wait(l, [&] { return offset < m_bytes.size() || m_finished || m_cancelled; });
        setStarved(false);
    }
    if (m_cancelled || offset >= m_bytes.size())
        return 0;
    size_t n = std::min(size, m_bytes.size() - offset);
    memcpy(buf, m_bytes.data() + offset, n);
    return n;
}

bool ByteFeed::cancelled() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_cancelled;
}

std::string ByteFeed::contents() const
{
    std::lock_guard<std::mutex> g(m_lock);
    // Empty until finish, so a partial body is not taken for a whole one.
    return m_finished ? m_bytes : std::string();
}

void ByteFeed::setStarvedHook(std::function<void(bool)> hook)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_hook = std::move(hook);
}

// Called with m_lock held, and the hook runs under it too: a hook that calls back into the feed
// would deadlock. Only changes are reported, not repeats.
void ByteFeed::setStarved(bool starved)
{
    if (starved == m_starved)
        return;
    m_starved = starved;
    if (m_hook)
        m_hook(starved);
}

} // namespace media::detail
