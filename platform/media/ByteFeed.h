#pragma once
// A segment's bytes as they arrive: the HTTP client's thread appends them,
// the decoding thread reads them in order and waits while the next ones
// are still on their way, so that the first pictures of a play are decoded
// while the rest of their segment downloads. The feed ends complete
// (finish) or cut off (cancel: a failed, cancelled or dropped fetch); a
// reader waiting then reads the end. Internal to the media layer.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace media::detail {

class ByteFeed {
public:
    void append(const char* data, size_t n);
    void finish();
    void cancel();

    // Copies up to size bytes from offset into buf, waiting while none are
    // there yet and the feed goes on: the bytes copied, or 0 at the end
    // (finished, or cancelled).
    size_t read(char* buf, size_t size, size_t offset);
    bool cancelled() const;
    // All the bytes, once finished; "" otherwise.
    std::string contents() const;

    // Told whether a reader waits for bytes that have not come, whenever
    // that changes: on the reader's thread as it begins to wait, on the
    // writer's as bytes or the end come. It runs under the feed's lock (so
    // that its calls come in the order of the changes, and none runs once
    // the hook is replaced) and must not call the feed.
    void setStarvedHook(std::function<void(bool starved)> hook);

private:
    void setStarved(bool starved); // the lock is held

    mutable std::mutex m_lock;
    std::condition_variable m_more;
    std::string m_bytes;
    bool m_finished = false, m_cancelled = false;
    bool m_starved = false;
    std::function<void(bool)> m_hook;
};

} // namespace media::detail
