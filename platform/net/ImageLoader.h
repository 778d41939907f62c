#pragma once
// Loading remote images for image views and buttons: address to bytes over
// the HTTP client, with the two hooks through which the application keeps
// its disk cache: a lookup before the request (on the main run loop, as is
// the completion) and a store once a downloaded picture has decoded (by
// whoever decoded it, on its thread: storeHook).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/HttpClient.h"

namespace net {

struct ImageRequest {
    std::string url;
    // The caller's cache policy, for the lookup hook to judge.
    int cachePolicy = 0;
    double timeout = 60;
    // False: neither cache hook is asked (a picture that changes on every
    // request would only fill the disk cache).
    bool useDiskCache = true;
    // False: the lookup is not asked, but a download is still stored (a
    // stored file that did not decode is replaced).
    bool askCache = true;
};

class ImageLoader {
public:
    // The image bytes for the request, or nullopt to load it.
    using Lookup = std::function<std::optional<std::string>(const ImageRequest&)>;
    // Called with a downloaded image once it decoded; on any thread.
    using Store = std::function<void(const ImageRequest&, const std::string& bytes)>;
    // bytes empty on failure.
    using Completion = std::function<void(const std::string& bytes, const HttpError& error, bool fromCache)>;

    static ImageLoader& shared();
    explicit ImageLoader(HttpClient* client = nullptr);
    ~ImageLoader();

    void setCacheHooks(Lookup lookup, Store store);
    // The store hook for a request that may fill the cache (empty when
    // none is set or the request keeps out of the cache).
    Store storeHook(const ImageRequest& request) const;

    // A cache hit completes at once, inside load, and returns 0; otherwise
    // the id of the download.
    RequestId load(const ImageRequest& request, Completion done);
    bool cancel(RequestId id);

    // PNG, JPEG, GIF, BMP or WebP by their first bytes: an error page is
    // neither shown nor cached as an image.
    static bool looksLikeImage(const std::string& bytes);

private:
    struct Hooks;
    HttpClient* m_client;
    std::shared_ptr<Hooks> m_hooks;
};

} // namespace net
