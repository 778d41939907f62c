/*
 * Shows a picture that is set directly or fetched from an address. setImageUrl puts up the
 * placeholder and hands the address to RemoteImage, which gets the bytes from the loader, has them
 * decoded on another thread and answers on the main loop. A counter shared with the callbacks ties
 * them to their load, so raising it silences answers still under way. The view sets its own state
 * before it starts a load, because an answer can come inside that call.
 */
#include "ui/ImageView.h"

#include "net/ImageLoader.h"
#include "net/UrlParts.h"
#include "ui/DrawContext.h"
#include "ui/ImageDecoding.h"

namespace ui {

namespace {
// Not owned. Set it before the first load: cancel() asks whichever loader is current, and a
// request id means something only to the loader that gave it.
net::ImageLoader* g_loader = nullptr;
}

// --- RemoteImage

RemoteImage::RemoteImage() : m_generation(std::make_shared<uint64_t>(0)) {}

RemoteImage::~RemoteImage()
{
    cancel();
}

void RemoteImage::setLoader(net::ImageLoader* loader)
{
    g_loader = loader;
}

net::ImageLoader& RemoteImage::loader()
{
    return g_loader ? *g_loader : net::ImageLoader::shared();
}

bool RemoteImage::isWebAddress(const std::string& url)
{
    return net::isWebAddress(url);
}

void RemoteImage::cancel()
{
    // Raised even when no request is open: during decoding m_request is already 0, and only the
    // changed count keeps that picture from arriving.
    ++*m_generation;
    if (m_request)
        loader().cancel(m_request);
    m_request = 0;
    m_url.clear();
}

void RemoteImage::start(const std::string& url, const ImageLoadOptions& options, ImageLoadCompletion done)
{
    cancel();
    m_url = url;
    if (!isWebAddress(url)) {
        if (done)
            done(Image(), url.empty() ? "no address" : "not an http(s) address", false);
        return;
    }
    net::ImageRequest req;
    req.url = url;
    req.cachePolicy = options.cachePolicy;
    req.useDiskCache = options.useDiskCache;
    req.timeout = options.timeout;
    load(req, std::move(done));
}

// The bytes come from the cache or the network on the main loop; they are
// decoded once, off it (ImageDecoding.h), and a downloaded picture that
// decoded is stored from there.
void RemoteImage::load(const net::ImageRequest& req, ImageLoadCompletion done)
{
    // The load remembers the count it began with. If start() made it 1 and a second start() makes
    // it 2, the first load's callbacks compare 2 with 1 and stop.
    uint64_t gen = *m_generation;
    std::weak_ptr<uint64_t> genRef = m_generation;
    // The owner may be gone (genRef expired) or have started another load.
    auto current = [genRef, gen] {
        auto live = genRef.lock();
        return live && *live == gen;
    };
    auto answered = std::make_shared<bool>(false);
    uint64_t id = loader().load(req, [this, req, done, answered, current](const std::string& bytes,
                                                                           const net::HttpError& error, bool fromCache) {
        // Comes before any use of this, which may be destroyed by now; the check itself touches
        // only the captured weak pointer and number.
        if (!current())
            return;
        *answered = true;
        m_request = 0;
        if (error) {
            if (done)
                done(Image(), error.message.empty() ? "load failed" : error.message, false);
            return;
        }
        ImageDecodeJob job;
        // A copy with shared ownership, since the decoding outlives this callback and the store
        // hook needs the same bytes.
        job.bytes = std::make_shared<const std::string>(bytes);
        if (!fromCache) {
            // The hook is fetched here on the main loop but runs on the decoding thread. It
            // captures no this, so a download whose view has moved on can still be stored.
            if (net::ImageLoader::Store store = loader().storeHook(req))
                job.decoded = [store, req, kept = job.bytes](const Image&) { store(req, *kept); };
        }
        job.done = [this, req, done, current, fromCache](const Image& img, const std::string& why) {
            if (!current())
                return;
            if (img.isNull() && fromCache) {
                // A stored file that does not decode: the network again,
                // whose picture replaces it.
                net::ImageRequest again = req;
                again.askCache = false;
                // The count is not raised, so the retry belongs to the same load and one cancel()
                // stops it too.
                return load(again, done);
            }
            if (done)
                done(img, img.isNull() ? why : std::string(), fromCache);
        };
        decodeImageAsync(std::move(job));
    });
    // A cache hit has already answered inside load.
    if (!*answered && current())
        m_request = id;
}

// --- ImageView

ImageView::ImageView() : ImageView(Rect()) {}

ImageView::ImageView(const Rect& frame) : View(frame)
{
    setUserInteractionEnabled(false);
    setOpaque(false);
}

ImageView::ImageView(const Image& image) : ImageView(Rect(Point(), image.size()))
{
    m_image = image;
}

ImageView::~ImageView() = default;

void ImageView::setImage(const Image& image)
{
    // The picture it shows already, with nothing on its way.
    if (m_state == ImageLoadState::None && m_url.empty() && image.sameAs(m_image) &&
        image.isStretchable() == m_image.isStretchable() && image.capInsets() == m_image.capInsets())
        return;
    m_remote.cancel();
    m_url.clear();
    // The completion of the dropped load is released without being called.
    m_done = nullptr;
    m_image = image;
    m_state = ImageLoadState::None;
    setNeedsDisplay();
}

void ImageView::setImageNamed(const std::string& name)
{
    setImage(Image::named(name));
}

// The address stays, but in state Placeholder setImageUrl no longer takes it for a running load,
// so the same address starts afresh. A picture already loaded keeps its state.
void ImageView::cancelImageLoad()
{
    m_remote.cancel();
    if (m_state == ImageLoadState::Loading)
        m_state = ImageLoadState::Placeholder;
}

void ImageView::setImageUrl(const std::string& url, const Image& placeholder, const ImageLoadOptions& options,
                            ImageLoadCompletion done)
{
    // A failed address is not matched here, so setting it again tries again. For a match the new
    // placeholder and options are ignored, and while loading the new completion takes the place of
    // the earlier one.
    if (!url.empty() && url == m_url && (m_state == ImageLoadState::Loading || m_state == ImageLoadState::Loaded)) {
        if (m_state == ImageLoadState::Loaded) {
            if (done)
                done(m_image, "", true);
        } else {
            m_done = std::move(done);
        }
        return;
    }
    m_remote.cancel();
    m_url = url;
    m_image = placeholder;
    m_error.clear();
    m_done = std::move(done);
    setNeedsDisplay();
    if (url.empty()) {
        m_state = ImageLoadState::Placeholder;
        // Moved out before the call, because the completion may set another address on this view
        // and so assign m_done while it runs.
        auto cb = std::move(m_done);
        if (cb)
            cb(Image(), "no address", false);
        return;
    }
    // Set before start(), which answers a refused address at once; set afterwards, Loading would
    // overwrite Failed.
    m_state = ImageLoadState::Loading;
    m_remote.start(url, options, [this](const Image& img, const std::string& error, bool fromCache) {
        if (img.isNull()) {
            m_state = ImageLoadState::Failed;
            m_error = error;
        } else {
            m_state = ImageLoadState::Loaded;
            m_image = img;
            setNeedsDisplay();
        }
        auto cb = std::move(m_done);
        m_done = nullptr;
        if (cb)
            cb(img, error, fromCache);
    });
}

Size ImageView::sizeThatFits(Size) const
{
    return m_image.size();
}

void ImageView::draw(DrawContext& ctx, const Rect&)
{
    const Image& img = m_highlighted && !m_highlightedImage.isNull() ? m_highlightedImage : m_image;
    ctx.drawImage(img, bounds(), contentMode());
}

} // namespace ui
