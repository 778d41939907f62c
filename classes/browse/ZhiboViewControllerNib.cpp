// The interface file "ZhiboViewController": the body under the top bar
// (rootView) with the strip of the three tab buttons and the paging
// container of the tables. Each tab button keeps its caption's text key as
// its disabled-state title and sends tabBtnClicked.
#include "BrowseLook.h"
#include "ZhiboViewController.h"
#include "ui/Button.h"
#include "ui/Nib.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"

namespace {

constexpr double kTabStripHeight = 38;
// Indexed by tab number, so the order must match kListTags and kGroupNames. These are string-table
// keys, not text to show.
const char* const kCaptionKeys[ZhiboViewController::kTabCount] = {"zhibo_tab_zadu", "zhibo_tab_weishi",
                                                                   "zhibo_tab_difang"};

} // namespace

// A friend of the controller, which lets it fill the private view members.
struct ZhiboViewControllerNib {
    static ui::NibObjects build(ui::Responder* owner)
    {
        ui::Rect screen = ui::Screen::main().bounds();
        double W = screen.width();
        auto view = std::make_shared<ui::View>(screen);
        // Starts 60 points down and leaves 43 free at the bottom: on a 568-point screen it is 465
        // high and ends at 525. The container below the strip then gets 427.
        auto rootView = std::make_shared<ui::View>(ui::Rect(0, 60, W, screen.height() - 103));
        rootView->setBackgroundColor(ui::Color::clear());
        auto strip = std::make_shared<ui::View>(ui::Rect(0, 0, W, kTabStripHeight));
        strip->setBackgroundColor(browse::hexColor("#1e1e1e"));
        auto container = std::make_shared<ui::ScrollView>(
            ui::Rect(0, kTabStripHeight, W, rootView->frame().height() - kTabStripHeight));
        container->setPagingEnabled(true);
        container->showsHorizontalScrollIndicator = false;
        container->showsVerticalScrollIndicator = false;
        container->scrollsToTop = false;
        container->bounces = false;
        rootView->addSubview(strip);
        rootView->addSubview(container);
        view->addSubview(rootView);

        auto* screenOwner = dynamic_cast<ZhiboViewController*>(owner);
        // Stays empty for an owner of another class: the views are still built, but taps on the
        // tabs do nothing.
        std::weak_ptr<ui::ViewController> weak;
        if (screenOwner) {
            weak = screenOwner->weak_from_this();
            // The controller's members for these views are weak, so the view tree must hold them
            // once the local pointers go.
            screenOwner->setView(view);
            screenOwner->m_rootView = rootView;
            screenOwner->m_tabChannelView = strip;
            screenOwner->m_containerView = container;
        }
        // Equal thirds of the width: at 320 points each button is about 106.7 wide, and they start
        // at 0, 106.7 and 213.3.
        double w = W / ZhiboViewController::kTabCount;
        for (int i = 0; i < ZhiboViewController::kTabCount; i++) {
            auto button = std::make_shared<ui::Button>(ui::Rect(w * i, 0, w, kTabStripHeight));
            button->setBackgroundColor(ui::Color::clear());
            button->setTitle(kCaptionKeys[i], ui::StateDisabled);
            button->setTitleColor(browse::hexColor("#9a9a9a"), ui::StateNormal);
            button->setTitleColor(browse::hexColor("#009ce5"), ui::StateSelected);
            // The combined state has its own entry, so a selected tab keeps its blue while it is
            // pressed.
            button->setTitleColor(browse::hexColor("#009ce5"), ui::StateSelected | ui::StateHighlighted);
            button->titleLabel()->setFont(ui::Font::system(17));
            button->addTarget(
                owner,
                [weak](ui::Control& sender) {
                    if (auto self = std::dynamic_pointer_cast<ZhiboViewController>(weak.lock()))
                        self->tabBtnClicked(&sender);
                },
                ui::TouchUpInside);
            strip->addSubview(button);
            // The slot is the tab number, the same index that placed the button and chose its key.
            if (screenOwner)
                screenOwner->m_tabButtons[i] = button;
        }
        return ui::NibObjects{view};
    }
};

void ZhiboViewController::registerNib()
{
    // The name equals the constructor's default nibName, and registration has to come before a
    // controller loads its view from it.
    ui::Nib::registerBuilder("ZhiboViewController", &ZhiboViewControllerNib::build);
}
