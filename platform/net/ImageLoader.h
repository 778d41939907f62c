#pragma once
// Loading remote images for image views and buttons: address to bytes over
// the HTTP client, with the two hooks through which the application keeps
// its disk cache: a lookup before the request and a store after a download.
// Both hooks and the completion run on the main run loop.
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
};

class ImageLoader {
public:
    // The image bytes for the request, or nullopt to load it.
    using Lookup = std::function<std::optional<std::string>(const ImageRequest&)>;
    // Called with every downloaded image.
    using Store = std::function<void(const ImageRequest&, const std::string& bytes)>;
    // bytes empty on failure.
    using Completion = std::function<void(const std::string& bytes, const HttpError& error, bool fromCache)>;

    static ImageLoader& shared();
    explicit ImageLoader(HttpClient* client = nullptr);
    ~ImageLoader();

    void setCacheHooks(Lookup lookup, Store store);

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
