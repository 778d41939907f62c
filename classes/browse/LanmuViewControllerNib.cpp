// The interface file "LanmuViewController": under the top bar the body
// (rootView) with the tab band and its filter button (title and arrow) at
// the right, the list under the band ending above the tab bar, the
// empty-result label, and the filter panel's container with its
// background (hidden until the panel is built).
#include "BrowseLook.h"
#include "LanmuViewController.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Nib.h"
#include "ui/Screen.h"
#include "ui/TableView.h"

namespace {

// The tab bar's height over the bottom of the body.
constexpr double kTabBarHeight = 48;

} // namespace

// Builds the view tree and, when the owner is a LanmuViewController, connects it to the owner's
// members and the filter button's tap. For another owner, or none, the bare tree is returned.
struct LanmuViewControllerNib {
    static ui::NibObjects build(ui::Responder* owner)
    {
        ui::Rect screen = ui::Screen::main().bounds();
        double W = screen.width(), H = screen.height();
        double strip = LanmuViewController::kStripHeight;
        auto view = std::make_shared<ui::View>(screen);
        // The body starts 60 below the screen's top and reaches its bottom: on a screen 568 high
        // it is 508 high.
        auto rootView = std::make_shared<ui::View>(ui::Rect(0, 60, W, H - 60));
        rootView->setBackgroundColor(ui::Color::clear());
        auto band = std::make_shared<ui::View>(ui::Rect(0, 0, W, strip));

        // The filter button takes what the tabs leave of the band, from kStripWidth to the right
        // edge.
        auto filter = std::make_shared<ui::Button>(ui::Rect(LanmuViewController::kStripWidth, 0,
                                                            W - LanmuViewController::kStripWidth, strip));
        filter->setBackgroundColor(ui::Color::clear());
        auto filterTitle = browse::makeLabel(ui::Rect(6, 9, 36, 20), ui::Font::system(17), ui::Color::whiteColor());
        filterTitle->setText("筛选");
        // Title and arrow lie over the button, so they give up their own touches to let a tap
        // there reach it.
        filterTitle->setUserInteractionEnabled(false);
        auto arrow = std::make_shared<ui::ImageView>(ui::Rect(40, 14, 9, 9));
        arrow->setImage(ui::Image::named("dianbo－xiaosanjiao－1"));
        arrow->setUserInteractionEnabled(false);
        filter->addSubview(filterTitle);
        filter->addSubview(arrow);
        band->addSubview(filter);

        // With a body 508 high, 460 remain above the tab bar, less the band's height.
        double tableHeight = rootView->frame().height() - strip - kTabBarHeight;
        auto table = std::make_shared<ui::TableView>(ui::Rect(0, strip, W, tableHeight));
        table->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
        table->setBackgroundColor(ui::Color::clear());

        auto empty = browse::makeLabel(ui::Rect(0, strip + 80, W, 24), ui::Font::system(16), ui::Color::gray());
        empty->setTextAlignment(ui::TextAlignment::Center);
        empty->setText("没有找到符合条件的栏目");
        empty->setHidden(true);

        // Height 0 and hidden: the panel takes no room until it is built.
        auto panel = std::make_shared<ui::View>(ui::Rect(0, strip, W, 0));
        panel->setBackgroundColor(ui::Color::clear());
        panel->setHidden(true);
        auto panelBg = std::make_shared<ui::ImageView>(ui::Rect(0, 0, W, 0));
        panel->addSubview(panelBg);

        // The order sets the stacking: the panel covers the list and the empty-result label, and
        // the band, added last, stays above the panel.
        rootView->addSubview(table);
        rootView->addSubview(empty);
        rootView->addSubview(panel);
        rootView->addSubview(band);
        view->addSubview(rootView);

        if (auto* screenOwner = dynamic_cast<LanmuViewController*>(owner)) {
            // The button is held by the view and the view by the controller, so a strong reference
            // in the handler would keep the controller alive for good. The owner must already be
            // managed by a shared_ptr; otherwise the weak pointer is empty and taps do nothing.
            std::weak_ptr<ui::ViewController> weak = screenOwner->weak_from_this();
            filter->addTarget(
                owner,
                [weak](ui::Control& sender) {
                    if (auto self = std::dynamic_pointer_cast<LanmuViewController>(weak.lock()))
                        self->shaixuanBtnClicked(&sender);
                },
                ui::TouchUpInside);
            screenOwner->setView(view);
            screenOwner->m_rootView = rootView;
            screenOwner->m_lanmuTobTabView = band;
            screenOwner->m_dataTableview = table;
            screenOwner->m_emptyResultLabel = empty;
            screenOwner->m_shaixuanBtn = filter;
            screenOwner->m_shaixuanBtnTitleLabel = filterTitle;
            screenOwner->m_shaixuanBtnArrowImg = arrow;
            screenOwner->m_shaixuanBootView = panel;
            screenOwner->m_shaixuanBootBgImg = panelBg;
        }
        return ui::NibObjects{view};
    }
};

// Has to run before the interface is asked for under kNibName, as this call ties the name to the
// builder.
void LanmuViewController::registerNib()
{
    ui::Nib::registerBuilder(kNibName, &LanmuViewControllerNib::build);
}
