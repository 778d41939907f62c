#pragma once
// An image drawn by content mode: from the bundle by name, from bytes, or
// from an http(s) address with a placeholder while it loads (through
// net::ImageLoader and the application's cache hooks). A new assignment
// drops the previous load, so a reused cell never shows an older row's
// picture.
#include <functional>
#include <memory>
#include <string>

#include "ui/Image.h"
#include "ui/View.h"

namespace net {
class ImageLoader;
struct ImageRequest;
}

namespace ui {

enum class ImageLoadState { None, Placeholder, Loading, Loaded, Failed };

struct ImageLoadOptions {
    // Handed to the application's cache lookup (a reload policy skips it).
    int cachePolicy = 0;
    double timeout = 60;
    // False: the disk cache is neither asked nor filled for this load.
    bool useDiskCache = true;
};

// The image, an error text ("" on success) and whether the cache answered.
using ImageLoadCompletion = std::function<void(const Image& image, const std::string& error, bool fromCache)>;

// One address loading for a view at a time (inside image views and buttons).
class RemoteImage {
public:
    RemoteImage();
    ~RemoteImage();
    // Starts a load; drops the previous one. done runs on the main loop,
    // once the picture has decoded off it (inside start only for a refused
    // address).
    void start(const std::string& url, const ImageLoadOptions& options, ImageLoadCompletion done);
    void cancel();
    const std::string& url() const { return m_url; }
    bool isLoading() const { return m_request != 0; }
    static bool isWebAddress(const std::string& url);
    // The loader every view uses (net::ImageLoader::shared() unless set).
    static void setLoader(net::ImageLoader* loader);
    static net::ImageLoader& loader();

private:
    void load(const net::ImageRequest& request, ImageLoadCompletion done);

    std::string m_url;
    uint64_t m_request = 0;
    std::shared_ptr<uint64_t> m_generation;
};

class ImageView : public View {
public:
    ImageView();
    explicit ImageView(const Rect& frame);
    // Sized to the image.
    explicit ImageView(const Image& image);
    ~ImageView() override;
    const char* className() const override { return "ImageView"; }

    const Image& image() const { return m_image; }
    // Drops a load in flight.
    void setImage(const Image& image);
    // Image::named; an unknown name leaves no image.
    void setImageNamed(const std::string& name);
    const Image& highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(const Image& i) { m_highlightedImage = i; setNeedsDisplay(); }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool h)
    {
        if (h == m_highlighted)
            return;
        m_highlighted = h;
        setNeedsDisplay();
    }

    // Shows the placeholder, then the loaded image. The same address while
    // it loads or after it loaded keeps its load and image. An empty
    // address shows the placeholder (state Placeholder), a non-http(s) one
    // too (state Failed); neither sends a request.
    void setImageUrl(const std::string& url, const Image& placeholder = Image(),
                     const ImageLoadOptions& options = ImageLoadOptions(), ImageLoadCompletion done = nullptr);
    void cancelImageLoad();
    const std::string& imageUrl() const { return m_url; }
    ImageLoadState loadState() const { return m_state; }
    const std::string& loadError() const { return m_error; }

    Size sizeThatFits(Size size) const override;
    void draw(DrawContext& ctx, const Rect& rect) override;

private:
    Image m_image;
    Image m_highlightedImage;
    bool m_highlighted = false;
    std::string m_url;
    ImageLoadState m_state = ImageLoadState::None;
    std::string m_error;
    ImageLoadCompletion m_done;
    RemoteImage m_remote;
};

} // namespace ui
