/*
 * Builds a plain view with a name in its middle and registers it as the content of an interface
 * file, so that a screen can be loaded and left by its back action. The builder keeps its own copy
 * of the name and makes a new view on each run.
 */
#include "StandInScreens.h"

#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Nib.h"
#include "ui/Screen.h"

std::shared_ptr<ui::View> makePlaceholderView(const std::string& name)
{
    ui::Rect screen = ui::Screen::main().bounds();
    auto view = std::make_shared<ui::View>(screen);
    // Centres a 30-point label: on a 480-point screen it starts at 225 and ends at 255.
    auto label = std::make_shared<ui::Label>(ui::Rect(0, screen.height() / 2 - 15, screen.width(), 30));
    label->setText(name);
    label->setFont(ui::Font::system(15));
    label->setTextColor(ui::Color::white(0.6));
    label->setTextAlignment(ui::TextAlignment::Center);
    view->addSubview(label);
    return view;
}

void registerPlaceholderNib(const std::string& nibName)
{
    ui::Nib::registerBuilder(nibName, [nibName](ui::Responder* owner) {
        auto view = makePlaceholderView(nibName);
        // An owner of another kind gets the view only through the returned objects.
        if (auto* vc = dynamic_cast<ui::ViewController*>(owner))
            vc->setView(view);
        return ui::NibObjects{view};
    });
}

void PushedStandInScreen::baseLeftButtonClicked(ui::Control* sender)
{
    IPhoneBaseViewController::baseLeftButtonClicked(sender);
    if (ui::NavigationController* nav = navigationController())
        nav->popViewController(true);
}
