#pragma once
// The on-demand tab's two-item set rows: portrait posters
// (DianboListCell_PORT, the caption is the set's kind on a dark strip) and
// landscape pictures (DianboListCell_LAND, the caption is the set's brief,
// with a kind label). Each half shows one set's order, title, picture and
// caption; its tap button carries the set's index in the list. An item
// without a set id is an ad slot: its picture and button hide. Made from
// the nibs of the same names; the player's recommended sets reuse them.
#include <memory>
#include <string>
#include <vector>

#include "DianboListCell.h"
#include "services/AdBanner.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Nib.h"
#include "ui/TextView.h"
#include "foundation/RunLoop.h"

class DianboListCellPair : public DianboListCell, public svc::BannerViewDelegate {
public:
    ~DianboListCellPair() override;
    std::shared_ptr<ui::Button> orderBtn1, orderBtn2;
    // The row's own banner, shown in the half that holds an ad slot.
    std::shared_ptr<svc::BannerView> bannerView;
    std::shared_ptr<ui::TextView> titleLabel1, titleLabel2;
    std::shared_ptr<ui::ImageView> imgView1, imgView2;

    void setData(int index, const std::vector<DianboListModelPtr>& array, int showType, bool scrolling,
                 const std::string& adId) override;
    // Makes the row's banner once; a second later refreshAD asks it for an
    // ad. "" is no ad id.
    void initTopADView(const std::string& adId);
    void refreshAD(const std::string& adId);
    // A received ad posts "kDianboListViewLoadSucess" (the list then gets
    // an ad slot); a failure changes nothing.
    void adViewDidReceiveAd(svc::BannerView& view) override;
    void adViewDidFailToReceiveAd(svc::BannerView& view, const svc::AdError& error) override {}

protected:
    DianboListCellPair(const std::string& reuseIdentifier, std::string placeholder);
    // The caption and the look of an ad slot in a half (1 or 2).
    virtual void showCaption(int half, const DianboListModel& item) = 0;
    virtual void showPicture(int half, bool shown) = 0;
    virtual void emptyHalves() {}
    virtual void adSlot(int half) {}
    // The parts common to both cells, in view order.
    void makeHalf(int half, const ui::Rect& frame, const ui::Rect& picture, const ui::Rect& title);
    // The tap button on top of its half.
    void finishHalf(int half);

private:
    void fillHalf(int half, const DianboListModel& item, int position, bool scrolling);
    virtual ui::Size bannerSize() const = 0;
    virtual const char* bannerUnit() const = 0;
    std::string m_placeholder;
};

class DianboListCell_PORT : public DianboListCellPair {
public:
    static constexpr const char* kNibName = kPortNibName;
    static constexpr const char* kPlaceholder = "d-288x364.png";
    DianboListCell_PORT();
    const char* className() const override { return "DianboListCell_PORT"; }
    static ui::NibObjects buildNib(ui::Responder* owner);
    static constexpr const char* kBannerUnit = "iphone/dianboerjiye_icon_shu";

    std::shared_ptr<ui::ImageView> labelBg1, labelBg2; // under the caption
    std::shared_ptr<ui::Label> extraView1, extraView2; // the set's kind

protected:
    void showCaption(int half, const DianboListModel& item) override;
    void showPicture(int half, bool shown) override;
    ui::Size bannerSize() const override { return ui::Size(153, 184); }
    const char* bannerUnit() const override { return kBannerUnit; }
};

class DianboListCell_LAND : public DianboListCellPair {
public:
    static constexpr const char* kNibName = kLandNibName;
    static constexpr const char* kPlaceholder = "d-288x180.png";
    DianboListCell_LAND();
    const char* className() const override { return "DianboListCell_LAND"; }
    static ui::NibObjects buildNib(ui::Responder* owner);
    static constexpr const char* kBannerUnit = "iphone/dianboerjiye_icon_heng";

    std::shared_ptr<ui::TextView> extraView1, extraView2; // the set's brief
    std::shared_ptr<ui::Label> typeLabel1, typeLabel2;    // emptied at every set-up

protected:
    void showCaption(int half, const DianboListModel& item) override;
    void showPicture(int half, bool shown) override;
    void emptyHalves() override;
    void adSlot(int half) override;
    ui::Size bannerSize() const override { return ui::Size(156, 99); }
    const char* bannerUnit() const override { return kBannerUnit; }
};
