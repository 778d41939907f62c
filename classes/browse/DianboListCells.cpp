/*
 * Shows list items two to a row, with a shared base class filling both halves and a portrait and a
 * landscape subclass supplying layout and captions. buildNib makes the views half by half; setData
 * then hides and clears the row, fills the halves that have an item, and places the cell's one ad
 * banner in a half whose item has an empty vsetId. The banner is created on first use and kept by
 * the cell, and its requests go out from a delayed task on the main run loop.
 */
#include "DianboListCells.h"

#include "AppDelegate.h"
#include "BrowseAds.h"
#include "BrowseLook.h"
#include "foundation/NotificationCenter.h"
#include "ui/Window.h"

DianboListCellPair::DianboListCellPair(const std::string& reuseIdentifier, std::string placeholder)
    : DianboListCell(ui::TableViewCellStyle::Default, reuseIdentifier), m_placeholder(std::move(placeholder))
{
    setBackgroundColor(ui::Color::clear());
    contentView()->setBackgroundColor(ui::Color::clear());
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

// The banner is held by shared pointer and could outlive the cell, so its link back to the cell is
// cut here.
DianboListCellPair::~DianboListCellPair()
{
    if (bannerView)
        bannerView->setDelegate(nullptr);
}

// index is the array position of the row's left item, and the right one is index + 1. With 5 items
// and index 4, the left half shows item 4, while 5 < 5 fails and the right half stays hidden. A
// null entry leaves its half hidden too.
void DianboListCellPair::setData(int index, const std::vector<DianboListModelPtr>& array, int, bool scrolling,
                                 const std::string& adId)
{
    // A reused row keeps nothing of its former items.
    view1->setHidden(true);
    view2->setHidden(true);
    // Must run before the halves are filled, or it would wipe texts just set.
    emptyHalves();
    if (bannerView)
        bannerView->removeFromSuperview();
    const int n = (int)array.size();
    if (index >= 0 && index < n && array[(size_t)index]) {
        fillHalf(1, *array[(size_t)index], index, scrolling);
        // Runs for each row with a left item, whether or not that item is an ad slot, so the
        // banner already exists when the right half needs it.
        initTopADView(adId);
        if (array[(size_t)index]->vsetId.empty() && bannerView)
            view1->addSubview(bannerView);
    }
    if (index >= 0 && index + 1 < n && array[(size_t)index + 1]) {
        fillHalf(2, *array[(size_t)index + 1], index + 1, scrolling);
        if (array[(size_t)index + 1]->vsetId.empty() && bannerView)
            view2->addSubview(bannerView);
    }
}

void DianboListCellPair::initTopADView(const std::string& adId)
{
    // Size, unit id and root controller are set just once; later calls go straight to scheduling
    // another request.
    if (!bannerView) {
        ui::Size size = bannerSize();
        bannerView = std::make_shared<svc::BannerView>(svc::AdSize{size.width, size.height}, ui::Point(0, 0));
        bannerView->setAdUnitID(browse::adUnitPrefix() + bannerUnit());
        std::shared_ptr<ui::Window> window = AppDelegate::sharedInstance().window();
        bannerView->setRootViewController(window ? window->rootViewController() : nullptr);
        bannerView->setDelegate(this);
    }
    // Every set-up asks once more a second later; earlier asks stay due.
    std::weak_ptr<ui::View> weak = weak_from_this();
    // The task holds the cell weakly, so a cell destroyed within the second is skipped. It keeps
    // its own copy of adId, so a cell reused meanwhile still sends the id it was scheduled with.
    fnd::RunLoop::main().postAfter(
        1.0,
        [weak, adId] {
            std::shared_ptr<ui::View> v = weak.lock();
            if (auto* cell = dynamic_cast<DianboListCellPair*>(v.get()))
                cell->refreshAD(adId);
        },
        this);
}

void DianboListCellPair::refreshAD(const std::string& adId)
{
    if (!bannerView)
        return;
    svc::AdRequest request = svc::AdRequest::request();
    // An empty id becomes nullopt, which leaves just "pr" in the extras; an id of "7" adds p1 =
    // "7" and an empty p2.
    request.setAdditionalParameters(browse::adExtras(adId.empty() ? std::nullopt : std::optional<std::string>(adId)));
    bannerView->loadRequest(request);
}

void DianboListCellPair::adViewDidReceiveAd(svc::BannerView& view)
{
    if (&view == bannerView.get())
        fnd::NotificationCenter::defaultCenter().post("kDianboListViewLoadSucess");
}

// Fills one half from its item; position is the item's index in the whole array, not in the row.
// An empty vsetId marks an ad slot: picture and tap button are hidden, and adSlot runs last so
// that it can override the title set above.
void DianboListCellPair::fillHalf(int half, const DianboListModel& item, int position, bool scrolling)
{
    (half == 1 ? view1 : view2)->setHidden(false);
    (half == 1 ? orderBtn1 : orderBtn2)->setTitle(std::to_string(item.order), ui::StateNormal);
    (half == 1 ? titleLabel1 : titleLabel2)->setText(item.title);
    ui::ImageView& image = *(half == 1 ? imgView1 : imgView2);
    const ui::Image placeholder = ui::Image::named(m_placeholder);
    // While the list scrolls just the placeholder is set and no picture is requested, so the row
    // needs another setData with scrolling false to show its picture.
    if (scrolling)
        image.setImage(placeholder);
    else
        image.setImageUrl(item.imgUrl, placeholder);
    showCaption(half, item);
    ui::Button& button = *(half == 1 ? bgBtn1 : bgBtn2);
    // The tag carries the array position, which lets a tap handler find the item again.
    button.setTag(position);
    const bool set = !item.vsetId.empty();
    button.setHidden(!set);
    showPicture(half, set);
    if (!set)
        adSlot(half);
}

void DianboListCellPair::makeHalf(int half, const ui::Rect& frame, const ui::Rect& picture, const ui::Rect& title)
{
    browse::makeCellHalf(*this, half, frame, picture, title);
}

// Call this after the subclass has added its own views to the half; views added later would lie
// over the tap button.
void DianboListCellPair::finishHalf(int half)
{
    browse::raiseCellHalfButton(*this, half);
}

// --- portrait

DianboListCell_PORT::DianboListCell_PORT() : DianboListCellPair(kNibName, kPlaceholder) {}

// The halves span x 8 to 155 and 165 to 312, leaving 8 points at each edge of the 320 wide row.
// The dark strip and its label start at 166 and are 20 high, so they end at 186, the picture's
// lower edge, where the title begins.
ui::NibObjects DianboListCell_PORT::buildNib(ui::Responder*)
{
    auto cell = std::make_shared<DianboListCell_PORT>();
    cell->setFrame(ui::Rect(0, 0, 320, 233));
    for (int half = 1; half <= 2; ++half) {
        double x = half == 1 ? 8 : 165;
        cell->makeHalf(half, ui::Rect(x, 0, 147, 229), ui::Rect(0, 0, 147, 186), ui::Rect(0, 186, 147, 43));
        ui::View* view = (half == 1 ? cell->view1 : cell->view2).get();
        auto bg = std::make_shared<ui::ImageView>(ui::Rect(0, 166, 147, 20));
        bg->setBackgroundColor(ui::Color::white(0, 0.6));
        view->addSubview(bg);
        auto kind = browse::makeLabel(ui::Rect(4, 166, 139, 20), ui::Font::system(12), ui::Color::whiteColor());
        view->addSubview(kind);
        (half == 1 ? cell->labelBg1 : cell->labelBg2) = bg;
        (half == 1 ? cell->extraView1 : cell->extraView2) = kind;
        cell->finishHalf(half);
    }
    return ui::NibObjects{cell};
}

void DianboListCell_PORT::showCaption(int half, const DianboListModel& item)
{
    (half == 1 ? extraView1 : extraView2)->setText(item.vsetType);
}

// The strip is hidden along with the picture, as it would otherwise stay as a dark bar across an
// ad slot.
void DianboListCell_PORT::showPicture(int half, bool shown)
{
    (half == 1 ? imgView1 : imgView2)->setHidden(!shown);
    (half == 1 ? labelBg1 : labelBg2)->setHidden(!shown);
}

// --- landscape

DianboListCell_LAND::DianboListCell_LAND() : DianboListCellPair(kNibName, kPlaceholder) {}

// Here the halves span 5 to 155 and 165 to 315. The brief text covers the picture's last 24 points
// (70 to 94), and the type label sits in its top right corner (96 + 54 = 150).
ui::NibObjects DianboListCell_LAND::buildNib(ui::Responder*)
{
    auto cell = std::make_shared<DianboListCell_LAND>();
    cell->setFrame(ui::Rect(0, 0, 320, 148));
    for (int half = 1; half <= 2; ++half) {
        double x = half == 1 ? 5 : 165;
        cell->makeHalf(half, ui::Rect(x, 0, 150, 144), ui::Rect(0, 0, 150, 94), ui::Rect(0, 94, 150, 48));
        ui::View* view = (half == 1 ? cell->view1 : cell->view2).get();
        auto brief = browse::textDisplay(ui::Rect(0, 70, 150, 24), ui::Font::system(11), ui::Color::whiteColor());
        brief->setBackgroundColor(ui::Color::white(0, 0.6));
        brief->textContainerInset = ui::EdgeInsets(4, 0, 0, 0);
        view->addSubview(brief);
        auto type = browse::makeLabel(ui::Rect(96, 0, 54, 20), ui::Font::system(12), ui::Color::whiteColor());
        type->setTextAlignment(ui::TextAlignment::Center);
        view->addSubview(type);
        (half == 1 ? cell->extraView1 : cell->extraView2) = brief;
        (half == 1 ? cell->typeLabel1 : cell->typeLabel2) = type;
        cell->finishHalf(half);
    }
    return ui::NibObjects{cell};
}

void DianboListCell_LAND::showCaption(int half, const DianboListModel& item)
{
    (half == 1 ? extraView1 : extraView2)->setText(item.extra);
}

void DianboListCell_LAND::showPicture(int half, bool shown)
{
    (half == 1 ? imgView1 : imgView2)->setHidden(!shown);
}

void DianboListCell_LAND::emptyHalves()
{
    typeLabel1->setText("");
    typeLabel2->setText("");
}

// Blanks the title that fillHalf has just set, so an ad slot shows no item title in landscape.
void DianboListCell_LAND::adSlot(int half)
{
    (half == 1 ? titleLabel1 : titleLabel2)->setText("");
}
