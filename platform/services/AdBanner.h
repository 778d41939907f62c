#pragma once
// The ad banner kit: a banner view that asks the configured ad server
// (setting ad_server) for an ad of its unit, with the request's extra text
// parameters, and shows the picture the server names. Its delegate hears
// of an ad received or of a failure (no fill, network, time-out, a reply or
// picture that does not do); a tap on a shown ad presents the ad's own page
// over the root controller (will present), and closing it tells will and
// did dismiss. Every request is recorded (unit, size, extras).
//
// The ad server's reply to POST {"unit", "width", "height", "extras"}:
//   {"fill": true, "image": "http...", "click": "http..."} or {"fill": false}
// A reply header "X-Sim-Latency: SECONDS" (the simulator's) is network time
// spent on the run-loop clock before the reply counts as arrived, so that
// latency is exact on a virtual clock.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"
#include "net/HttpTypes.h"
#include "ui/ImageView.h"
#include "ui/View.h"

namespace net {
class HttpClient;
}
namespace ui {
class ViewController;
}

namespace svc {

struct AdSize {
    double width = 320;
    double height = 50;
};
inline constexpr AdSize kAdSizeBanner{320, 50};

class AdRequest {
public:
    static AdRequest request() { return AdRequest(); }
    // Extra targeting parameters (text to text).
    void setAdditionalParameters(std::map<std::string, std::string> p) { m_extras = std::move(p); }
    const std::map<std::string, std::string>& additionalParameters() const { return m_extras; }

private:
    std::map<std::string, std::string> m_extras;
};

struct AdError {
    enum Code : int {
        NoFill = 1,       // the server has no ad for the unit
        NetworkError = 2, // no reply, or a status outside 200-299
        Timeout = 3,      // no ad within the banner's time-out
        InvalidReply = 4, // a reply that is not the ad server's JSON, or an address that is not http(s)
        BadImage = 5,     // the picture could not be fetched or decoded
        NoUnit = 6,       // the banner has no unit path
    };
    int code = 0;
    std::string message;
};

class BannerView;

// Not owned by the banner; clear it before the delegate goes.
class BannerViewDelegate {
public:
    virtual ~BannerViewDelegate() = default;
    virtual void adViewDidReceiveAd(BannerView& view) {}
    virtual void adViewDidFailToReceiveAd(BannerView& view, const AdError& error) {}
    virtual void adViewWillPresentScreen(BannerView& view) {}
    virtual void adViewWillDismissScreen(BannerView& view) {}
    virtual void adViewDidDismissScreen(BannerView& view) {}
};

struct AdRequestRecord {
    std::string unit;
    AdSize size;
    std::map<std::string, std::string> extras;
    double time = 0; // seconds since 1970 on the process clock
};

class AdScreen;

class BannerView : public ui::View {
public:
    static constexpr double kDefaultTimeout = 10.0;

    explicit BannerView(const ui::Rect& frame);
    BannerView(AdSize size, ui::Point origin);
    ~BannerView() override;
    const char* className() const override { return "BannerView"; }

    const std::string& adUnitID() const { return m_unit; }
    void setAdUnitID(const std::string& unit) { m_unit = unit; }
    // Presents the ad's page; not owned.
    ui::ViewController* rootViewController() const { return m_root; }
    void setRootViewController(ui::ViewController* vc) { m_root = vc; }
    BannerViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(BannerViewDelegate* d) { m_delegate = d; }
    // Seconds of run-loop time (and of real time for the transfers) a load
    // may take before it fails with Timeout.
    double timeout() const { return m_timeout; }
    void setTimeout(double seconds) { m_timeout = seconds; }

    // Asks the server; the delegate hears later, never inside this call. A
    // new load drops one still running.
    void loadRequest(const AdRequest& request);
    bool isLoading() const { return m_loading; }
    bool hasAd() const { return m_hasAd; }
    const std::string& imageUrl() const { return m_imageUrl; }
    const std::string& clickUrl() const { return m_clickUrl; }
    ui::ImageView& imageView() { return *m_image; }

    // The ad's page while it is shown, and closing it as its button does.
    AdScreen* presentedScreen() const { return m_screen.get(); }
    void dismissScreen();

    static const std::vector<AdRequestRecord>& recordedRequests();
    static void clearRecords();

    void touchesEnded(const ui::Touches& touches, const ui::Event* event) override;
    void layoutSubviews() override;

private:
    void fail(int code, const std::string& message);
    void replyArrived(const net::HttpResponse& r);
    void showImage(const std::string& url);
    void finishLoad();
    void presentScreen();
    std::weak_ptr<int> alive() const { return m_alive; }

    std::string m_unit;
    ui::ViewController* m_root = nullptr;
    BannerViewDelegate* m_delegate = nullptr;
    double m_timeout = kDefaultTimeout;
    bool m_loading = false;
    bool m_hasAd = false;
    std::string m_imageUrl;
    std::string m_clickUrl;
    std::shared_ptr<ui::ImageView> m_image;
    std::shared_ptr<AdScreen> m_screen;
    bool m_dismissing = false;
    uint64_t m_generation = 0;
    net::RequestId m_request = 0;
    net::HttpClient* m_client = nullptr;
    fnd::Timer m_timer;
    fnd::Timer m_latency;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace svc
