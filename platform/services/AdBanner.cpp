/*
 * Loads an ad into a banner view and opens its click address in a screen of its own. A load runs
 * from loadRequest through replyArrived and showImage to a decoded picture, and ends in
 * finishLoad, directly or through fail. Its callbacks carry the load's generation and a weak
 * reference to m_alive, and do nothing once a newer load, a failure or the view's end has
 * overtaken them. One timer spans the whole load. Touches take a separate path, through
 * presentScreen and dismissScreen, with the delegate told at each stage.
 */
#include "services/AdBanner.h"

#include <cstdlib>

#include "foundation/Dates.h"
#include "foundation/Json.h"
#include "net/HttpClient.h"
#include "services/AdScreen.h"
#include "services/ServiceHttp.h"
#include "ui/Image.h"
#include "ui/ImageDecoding.h"
#include "ui/ViewController.h"

namespace svc {

namespace {

// Simulated latency beyond this is not believed.
constexpr double kMaxLatency = 120;
// The recorder keeps this many requests.
constexpr size_t kMaxRecords = 10000;

// One list for all banners, in order of loading; at kMaxRecords the oldest entry makes room for
// the new one.
std::vector<AdRequestRecord>& records()
{
    static std::vector<AdRequestRecord> r;
    return r;
}

// Seconds to hold a reply back, 0 for none. Text that is no number, zero, negative values and NaN
// all give 0 (NaN fails s > 0); "2.5" gives 2.5 and "500" is cut to 120.
double latencyOf(const net::HttpResponse& r)
{
    std::string v = r.headers.get("X-Sim-Latency");
    if (v.empty())
        return 0;
    char* end = nullptr;
    double s = strtod(v.c_str(), &end);
    if (end == v.c_str() || !(s > 0))
        return 0;
    return std::min(s, kMaxLatency);
}

} // namespace

BannerView::BannerView(const ui::Rect& frame) : ui::View(frame)
{
    m_image = std::make_shared<ui::ImageView>(ui::Rect(0, 0, frame.size.width, frame.size.height));
    m_image->setContentMode(ui::ContentMode::ScaleToFill);
    // The picture covers the whole banner; with interaction off it leaves touches to the banner's
    // own touchesEnded.
    m_image->setUserInteractionEnabled(false);
    addSubview(m_image);
    setClipsToBounds(true);
}

BannerView::BannerView(AdSize size, ui::Point origin) : BannerView(ui::Rect(origin.x, origin.y, size.width, size.height))
{
}

// A picture still being decoded is not stopped here; its callback finds alive expired and leaves
// the view alone.
BannerView::~BannerView()
{
    m_timer.invalidate();
    m_latency.invalidate();
    if (m_request && m_client)
        m_client->cancel(m_request);
}

void BannerView::layoutSubviews()
{
    m_image->setFrame(bounds());
}

const std::vector<AdRequestRecord>& BannerView::recordedRequests()
{
    return records();
}

void BannerView::clearRecords()
{
    records().clear();
}

void BannerView::loadRequest(const AdRequest& request)
{
    // Whatever is still running belongs to an older load.
    m_generation++;
    m_timer.invalidate();
    m_latency.invalidate();
    if (m_request && m_client)
        m_client->cancel(m_request);
    m_request = 0;
    m_loading = true;
    uint64_t gen = m_generation;
    std::weak_ptr<int> alive = m_alive;

    AdSize size{bounds().size.width, bounds().size.height};
    // Recorded before the unit is checked, so a load without a unit shows up in the records too.
    if (records().size() >= kMaxRecords)
        records().erase(records().begin());
    records().push_back({m_unit, size, request.additionalParameters(), fnd::Date::now().seconds});

    if (m_unit.empty()) {
        // Posted rather than called, so the delegate never hears of the failure while loadRequest
        // is still running in its caller.
        fnd::RunLoop::main().post([this, alive, gen] {
            if (!alive.expired() && gen == m_generation)
                fail(AdError::NoUnit, "the banner has no ad unit");
        });
        return;
    }

    fnd::Json extras = fnd::Json::object();
    for (const auto& [k, v] : request.additionalParameters())
        extras.set(k, v);
    fnd::Json body = fnd::Json::object();
    body.set("unit", m_unit).set("width", size.width).set("height", size.height).set("extras", extras);
    net::HttpRequest r;
    r.method = "POST";
    r.url = serviceUrl("ad_server");
    r.body = body.dump();
    r.headers.set("Content-Type", "application/json");
    r.timeout = m_timeout;
    r.handleCookies = false;
    // Remembered because a request number is cancelled at the client that gave it, and showImage
    // fetches through the same client.
    m_client = &httpClient();
    m_request = m_client->start(r, [this, alive, gen](const net::HttpResponse& resp) {
        // alive has to be tested first: m_generation is a member, and reading it after the view is
        // gone would touch freed memory.
        if (alive.expired() || gen != m_generation)
            return;
        m_request = 0;
        double latency = latencyOf(resp);
        if (latency <= 0)
            return replyArrived(resp);
        // The load's timer keeps running meanwhile. With a time-out of 4 seconds, a reply arriving
        // after 1 second with a latency of 5 ends in a time-out at 4, not in an ad at 6.
        m_latency = fnd::RunLoop::main().postAfter(latency, [this, alive, gen, resp] {
            if (!alive.expired() && gen == m_generation)
                replyArrived(resp);
        });
    });
    // Not restarted for the picture: request, simulated latency, picture fetch and decoding share
    // this one span.
    m_timer = fnd::RunLoop::main().postAfter(m_timeout, [this, alive, gen] {
        if (alive.expired() || gen != m_generation)
            return;
        fail(AdError::Timeout, "no ad within the time-out");
    });
}

void BannerView::replyArrived(const net::HttpResponse& r)
{
    // libcurl's "operation timed out": the transfer outlasted the time-out.
    constexpr int kCurlTimedOut = 28;
    // The transfer has the same time-out as the load's timer, so either may notice first; both
    // report the same error.
    if (!r.ok() && r.error.kind == net::HttpError::Kind::Transport && r.error.code == kCurlTimedOut)
        return fail(AdError::Timeout, "no ad within the time-out");
    if (!r.ok())
        return fail(AdError::NetworkError, r.error.message.empty() ? "the ad server did not answer" : r.error.message);
    auto doc = fnd::Json::parse(r.body);
    // fill must be a real boolean. A missing one is an invalid reply, whereas false is a proper
    // answer that there is no ad.
    if (!doc || !doc->isObject() || !(*doc)["fill"].isBool())
        return fail(AdError::InvalidReply, "the ad server's reply is not an ad");
    if (!(*doc)["fill"].boolValue())
        return fail(AdError::NoFill, "no ad for this unit");
    std::string image = (*doc)["image"].isText() ? (*doc)["image"].textValue() : "";
    if (!isWebAddress(image))
        return fail(AdError::InvalidReply, "the ad's picture address is not http(s)");
    std::string click = (*doc)["click"].isText() ? (*doc)["click"].textValue() : "";
    // An address that is not http(s) is never opened.
    m_clickUrl = isWebAddress(click) ? click : "";
    showImage(image);
}

// Continues the load under its generation, so the timer and a newer loadRequest end it like the
// first request. Needs m_client, which loadRequest sets.
void BannerView::showImage(const std::string& url)
{
    uint64_t gen = m_generation;
    std::weak_ptr<int> alive = m_alive;
    net::HttpRequest r;
    r.url = url;
    r.timeout = m_timeout;
    r.handleCookies = false;
    r.maxBodyBytes = 8u << 20;
    m_request = m_client->start(r, [this, alive, gen, url](const net::HttpResponse& resp) {
        if (alive.expired() || gen != m_generation)
            return;
        m_request = 0;
        if (!resp.ok())
            return fail(AdError::BadImage, "the ad's picture could not be fetched");
        // Decoded off the main loop: an ad server's picture may be slow to
        // decode, or break the decoder.
        ui::ImageDecodeJob job;
        job.bytes = std::make_shared<const std::string>(resp.body);
        job.done = [this, alive, gen, url](const ui::Image& img, const std::string&) {
            if (alive.expired() || gen != m_generation)
                return;
            if (img.isNull())
                return fail(AdError::BadImage, "the ad's picture does not decode");
            m_image->setImage(img);
            m_imageUrl = url;
            m_hasAd = true;
            // The load is closed before the delegate hears of it, so a loadRequest made from the
            // callback starts afresh and is not cancelled by this one's clean-up.
            finishLoad();
            if (m_delegate)
                m_delegate->adViewDidReceiveAd(*this);
        };
        ui::decodeImageAsync(std::move(job));
    });
}

// Stopping the timer matters most on success: the generation stays the same then, so a timer left
// running would pass its check and report a time-out for an ad already shown.
void BannerView::finishLoad()
{
    m_loading = false;
    m_timer.invalidate();
    m_latency.invalidate();
    if (m_request && m_client)
        m_client->cancel(m_request);
    m_request = 0;
}

// As on success, the state is settled before the delegate is called, which leaves it free to load
// again at once.
void BannerView::fail(int code, const std::string& message)
{
    m_generation++; // late replies of this load are dropped
    finishLoad();
    if (m_delegate)
        m_delegate->adViewDidFailToReceiveAd(*this, AdError{code, message});
}

// Counts as a tap only if a finger lifts inside the banner; the first such touch is enough, and
// the rest of the event is ignored.
void BannerView::touchesEnded(const ui::Touches& touches, const ui::Event* event)
{
    for (ui::Touch* t : touches)
        if (pointInside(t->locationInView(this), event)) {
            presentScreen();
            return;
        }
}

void BannerView::presentScreen()
{
    // m_screen stays set until the dismissal has finished, so taps during the ad's screen or its
    // closing do not open a second one.
    if (!m_hasAd || m_clickUrl.empty() || !m_root || m_screen || m_dismissing)
        return;
    std::weak_ptr<int> alive = m_alive;
    m_screen = std::make_shared<AdScreen>(m_clickUrl, [this, alive] {
        if (alive.expired())
            return false;
        dismissScreen();
        return true;
    });
    if (m_delegate)
        m_delegate->adViewWillPresentScreen(*this);
    m_root->presentViewController(m_screen, true);
}

void BannerView::dismissScreen()
{
    if (!m_screen || m_dismissing)
        return;
    // Set before the delegate is called, so a dismissScreen made from within that call returns at
    // the check above.
    m_dismissing = true;
    // The completion resets m_screen; this copy keeps the screen alive through the call even if
    // the completion runs at once.
    auto screen = m_screen;
    if (m_delegate)
        m_delegate->adViewWillDismissScreen(*this);
    std::weak_ptr<int> alive = m_alive;
    screen->dismissViewController(true, [this, alive] {
        if (alive.expired())
            return;
        // Both are cleared before the delegate is told, so a new screen can be presented from that
        // call.
        m_screen.reset();
        m_dismissing = false;
        if (m_delegate)
            m_delegate->adViewDidDismissScreen(*this);
    });
}

} // namespace svc
