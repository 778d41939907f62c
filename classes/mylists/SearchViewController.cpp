#include "SearchViewController.h"

#include "IPhoneBaseViewController.h"
#include "IPhoneMainViewController.h"
#include "LoadingView.h"
#include "Request.h"
#include "StandInScreens.h"
#include "StringManager.h"
#include "ui/Button.h"
#include "ui/Nib.h"
#include "ui/Screen.h"

void SearchViewController::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    IPhoneMainViewController::showTabBar(false);
}

void SearchViewController::cancelSearchBtnClicked(ui::Control*)
{
    for (const std::string& tag : m_requestTags)
        Request::cancelRequestByTag(tag);
    m_requestTags.clear();
    LoadingView::dismiss();
    if (!isViewLoaded())
        return;
    if (ui::View* parent = view()->superview())
        if (ui::View* backdrop = parent->viewWithTag(kSearchBackdropTag))
            backdrop->removeFromSuperview();
    view()->removeFromSuperview();
    IPhoneMainViewController::showTabBar(true);
}

void SearchViewController::registerNib()
{
    ui::Nib::registerBuilder("SearchViewController", [](ui::Responder* owner) {
        ui::Rect screen = ui::Screen::main().bounds();
        auto view = makePlaceholderView("SearchViewController");
        view->setBackgroundColor(ui::Color::white(0.12));
        auto close = std::make_shared<ui::Button>(ui::Rect(screen.width() - 60, 5, 55, 32));
        close->setTitle(StringManager::sharedLanguageManager().stringWithLanguageKey("cancel"));
        close->setTitleColor(ui::Color::whiteColor());
        view->addSubview(close);
        if (auto* search = dynamic_cast<SearchViewController*>(owner)) {
            search->setView(view);
            std::weak_ptr<ui::ViewController> weak = search->weak_from_this();
            close->addTarget(
                owner,
                [weak](ui::Control& sender) {
                    if (auto self = std::static_pointer_cast<SearchViewController>(weak.lock()))
                        self->cancelSearchBtnClicked(&sender);
                },
                ui::TouchUpInside);
        }
        return ui::NibObjects{view};
    });
}
