// The interface file "DianboListViewController": the category bar under
// the top bar, the sort row under it (hidden until a category has one), the
// home table and the list table, and the empty-result label. The screen
// places the tables itself once it has loaded.
#include "BrowseLook.h"
#include "DianboListViewController.h"
#include "StringManager.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Nib.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/TableView.h"

namespace {

// Separators are off and the background is clear, so whatever lies behind the table shows between
// the cells.
std::shared_ptr<ui::TableView> makeTable(const ui::Rect& frame)
{
    auto table = std::make_shared<ui::TableView>(frame);
    table->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    table->setBackgroundColor(ui::Color::clear());
    return table;
}

std::shared_ptr<ui::ScrollView> makeBar(const ui::Rect& frame)
{
    auto bar = std::make_shared<ui::ScrollView>(frame);
    bar->showsHorizontalScrollIndicator = false;
    bar->showsVerticalScrollIndicator = false;
    bar->scrollsToTop = false;
    bar->setBackgroundColor(browse::hexColor("#1e1e1e"));
    return bar;
}

} // namespace

// Stateless builder: each call of build makes a new view tree and, when the owner is the expected
// screen, hands it the pieces it works with later.
struct DianboListViewControllerNib {
    static ui::NibObjects build(ui::Responder* owner)
    {
        using C = DianboListViewController;
        ui::Rect screen = ui::Screen::main().bounds();
        double W = screen.width(), top = IPhoneBaseViewController::topBarHeight();
        auto view = std::make_shared<ui::View>(screen);
        view->setBackgroundColor(ui::Color::clear());
        auto tabBar = makeBar(ui::Rect(0, top, W, C::kTabBarHeight));
        auto sortRow = makeBar(ui::Rect(0, top + C::kTabBarHeight, W, C::kSortRowHeight));
        sortRow->setHidden(true);
        // The tables start at the same y as the sort row, so a sort row that is shown covers their
        // top until they are moved down by its height.
        double tablesTop = top + C::kTabBarHeight;
        auto tj = makeTable(ui::Rect(0, tablesTop, W, screen.height() - tablesTop - 50));
        auto list = makeTable(ui::Rect(3, tablesTop, W, screen.height() - tablesTop - 50));
        list->setHidden(true);
        auto empty = browse::makeLabel(ui::Rect(0, tablesTop + C::kSortRowHeight + 40, W, 30), ui::Font::system(16),
                                       browse::hexColor("#9a9a9a"));
        empty->setTextAlignment(ui::TextAlignment::Center);
        empty->setText(StringManager::sharedLanguageManager().stringWithLanguageKey("dianbo_empty_result"));
        empty->setHidden(true);
        // Later subviews lie above earlier ones. The tables go in first, because the sort row
        // starts at the same height and would otherwise end up under them.
        view->addSubview(tj);
        view->addSubview(list);
        view->addSubview(sortRow);
        view->addSubview(tabBar);
        view->addSubview(empty);
        // The bottom banner's area: the banner's holder and its close button.
        auto adView = std::make_shared<ui::View>(ui::Rect(0, 100, 320, 50));
        adView->setHidden(true);
        auto adInView = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 50));
        auto close = std::make_shared<ui::Button>(ui::Rect(270, -3, 50, 50));
        close->setImage(ui::Image::named("1banner_btn_close.png"), ui::StateNormal);
        close->setBackgroundColor(ui::Color::clear());
        adView->addSubview(adInView);
        // Added after the holder so that it stays on top: the button spans x 270 to 320, which is
        // the right end of the 320-point holder.
        adView->addSubview(close);
        view->addSubview(adView);
        // An owner of another class still gets the view in the result, but no member is filled and
        // the close button has no action.
        if (auto* screenOwner = dynamic_cast<C*>(owner)) {
            screenOwner->setView(view);
            screenOwner->m_tjTableView = tj;
            screenOwner->m_dataTableView = list;
            screenOwner->m_tabCatScrollView = tabBar;
            screenOwner->m_lanmuFilterScrollView = sortRow;
            screenOwner->m_emptyResultLabel = empty;
            screenOwner->m_adView = adView;
            screenOwner->m_adInView = adInView;
            screenOwner->m_adCloseBtn = close;
            // The handler lives in the button, which is part of the owner's view tree. A strong
            // pointer here would let that tree keep its own owner alive, so the handler locks a
            // weak one on each tap and does nothing once the screen is gone.
            std::weak_ptr<ui::ViewController> weak = screenOwner->weak_from_this();
            close->addTarget(
                owner,
                [weak](ui::Control& sender) {
                    if (auto s = std::dynamic_pointer_cast<C>(weak.lock()))
                        s->adCloseBtnClicked(&sender);
                },
                ui::TouchUpInside);
        }
        return ui::NibObjects{view};
    }
};

void DianboListViewController::registerNib()
{
    // Has to run before a screen is loaded under kNibName, since this is what ties the name to
    // build.
    ui::Nib::registerBuilder(kNibName, &DianboListViewControllerNib::build);
}
