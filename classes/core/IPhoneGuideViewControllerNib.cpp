// The interface file "IPhoneGuideViewController": a scroll view of one page's
// height over the screen and a page control near its bottom (kept hidden by
// the guide, which uses it as the record of the current page).
#include "IPhoneGuideViewController.h"
#include "ui/Nib.h"
#include "ui/PageControl.h"
#include "ui/Screen.h"

void IPhoneGuideViewController::registerNib()
{
    ui::Nib::registerBuilder(kNibName, [](ui::Responder* owner) {
        ui::Rect screen = ui::Screen::main().bounds();
        double W = screen.width(), p = pageHeight();
        auto view = std::make_shared<ui::View>(ui::Rect(0, 0, W, screen.height()));
        view->setBackgroundColor(ui::Color::black());
        auto scroll = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, W, p));
        auto pages = std::make_shared<ui::PageControl>(ui::Rect(0, p - ui::PageControl::kHeight - 10, W,
                                                                ui::PageControl::kHeight));
        view->addSubview(scroll);
        view->addSubview(pages);
        if (auto* guide = dynamic_cast<IPhoneGuideViewController*>(owner)) {
            guide->setView(view);
            guide->m_guideScrollView = scroll;
            guide->m_pageControl = pages;
        }
        return ui::NibObjects{view};
    });
}
