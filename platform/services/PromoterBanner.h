#pragma once
// The app-promotion wall's banner: the promoted apps of one slot shown one
// at a time (icon, title, pitch), moving to the next every interval of
// run-loop time. It takes its own taps: the delegate hears the index, the
// app's address is opened (http(s) only) and the click reported.
#include <memory>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"
#include "net/HttpTypes.h"
#include "services/PromoterList.h"
#include "ui/Label.h"
#include "ui/View.h"

namespace svc {

class PromoterBannerView;

// Not owned by the banner; clear it before the delegate goes.
class PromoterBannerDelegate {
public:
    virtual ~PromoterBannerDelegate() = default;
    virtual void promoterBannerDidLoad(PromoterBannerView& banner) {}
    virtual void promoterBannerDidFail(PromoterBannerView& banner, const std::string& error) {}
    virtual void promoterBannerDidClick(PromoterBannerView& banner, size_t index) {}
};

class PromoterBannerView : public ui::View {
public:
    static constexpr double kDefaultInterval = 10.0;
    static constexpr size_t kMaxPromoters = 50;

    PromoterBannerView(const ui::Rect& frame, std::string slot);
    ~PromoterBannerView() override;
    const char* className() const override { return "PromoterBannerView"; }

    const std::string& slot() const { return m_slot; }
    PromoterBannerDelegate* delegate() const { return m_delegate; }
    void setDelegate(PromoterBannerDelegate* d) { m_delegate = d; }
    double interval() const { return m_interval; }
    // Takes effect at the next rotation start (a load).
    void setInterval(double seconds) { m_interval = seconds; }

    // Loads the slot's apps; a load still running is dropped.
    void startLoading();
    bool isLoading() const { return m_request != 0; }
    const std::vector<Promoter>& promoters() const { return m_apps; }
    // The app shown now (0 when none).
    size_t currentIndex() const { return m_index; }

    PromoterImageView& iconView() { return *m_icon; }
    ui::Label& titleLabel() { return *m_title; }
    ui::Label& wordsLabel() { return *m_words; }

    void touchesEnded(const ui::Touches& touches, const ui::Event* event) override;
    void layoutSubviews() override;

private:
    void show(size_t index);

    std::string m_slot;
    PromoterBannerDelegate* m_delegate = nullptr;
    double m_interval = kDefaultInterval;
    std::vector<Promoter> m_apps;
    size_t m_index = 0;
    fnd::Timer m_rotation;
    net::RequestId m_request = 0;
    net::HttpClient* m_client = nullptr;
    std::shared_ptr<PromoterImageView> m_icon;
    std::shared_ptr<ui::Label> m_title;
    std::shared_ptr<ui::Label> m_words;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace svc
