/*
 * Fetches image bytes, asking a cache lookup hook first and going to the HTTP client on a miss. A
 * downloaded reply must start like a known image format before it counts as a success. Loading
 * never stores anything itself: whoever decodes the bytes fetches the store hook and calls it.
 * Both hooks sit behind one mutex and are copied out under it, so they run unlocked.
 */
#include "net/ImageLoader.h"

#include <mutex>

namespace net {

struct ImageLoader::Hooks {
    std::mutex lock;
    Lookup lookup;
    Store store;
};

ImageLoader& ImageLoader::shared()
{
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static ImageLoader* l = new ImageLoader();
    return *l;
}

ImageLoader::ImageLoader(HttpClient* client)
    : m_client(client ? client : &HttpClient::shared()), m_hooks(std::make_shared<Hooks>())
{
}

ImageLoader::~ImageLoader() = default;

void ImageLoader::setCacheHooks(Lookup lookup, Store store)
{
    std::lock_guard<std::mutex> g(m_hooks->lock);
    m_hooks->lookup = std::move(lookup);
    m_hooks->store = std::move(store);
}

ImageLoader::Store ImageLoader::storeHook(const ImageRequest& request) const
{
    if (!request.useDiskCache)
        return nullptr;
    std::lock_guard<std::mutex> g(m_hooks->lock);
    return m_hooks->store;
}

bool ImageLoader::looksLikeImage(const std::string& b)
{
    auto starts = [&](const char* sig, size_t n) { return b.size() >= n && b.compare(0, n, sig, n) == 0; };
    // WebP needs 12 bytes: RIFF at 0, a four-byte size, then WEBP at 8.
    return starts("\x89PNG\r\n\x1a\n", 8) || starts("\xff\xd8\xff", 3) || starts("GIF87a", 6) || starts("GIF89a", 6) ||
           starts("BM", 2) || (starts("RIFF", 4) && b.size() >= 12 && b.compare(8, 4, "WEBP") == 0);
}

RequestId ImageLoader::load(const ImageRequest& request, Completion done)
{
    Lookup lookup;
    {
        std::lock_guard<std::mutex> g(m_hooks->lock);
        lookup = m_hooks->lookup;
    }
    if (lookup && request.useDiskCache && request.askCache) {
        std::optional<std::string> hit = lookup(request);
        // An empty hit counts as a miss and is downloaded.
        if (hit && !hit->empty()) {
            done(*hit, HttpError(), true);
            return 0;
        }
    }
    HttpRequest r;
    r.url = request.url;
    r.timeout = request.timeout;
    r.cachePolicy = request.cachePolicy;
    // The callback captures only done, not this, so it does not depend on the loader still
    // existing.
    return m_client->start(std::move(r), [done = std::move(done)](const HttpResponse& resp) {
        if (resp.error) {
            done("", resp.error, false);
            return;
        }
        if (!looksLikeImage(resp.body)) {
            done("", HttpError{HttpError::Kind::NotImage, resp.status, "the reply is not an image"}, false);
            return;
        }
        done(resp.body, HttpError(), false);
    });
}

bool ImageLoader::cancel(RequestId id)
{
    return id && m_client->cancel(id);
}

} // namespace net
