#pragma once
// What the stand-ins of not yet built screens share: an interface file with
// the screen's name in the middle of a plain root view, their registration
// by name, and the back action of the screens the core pushes.
#include <memory>
#include <string>

#include "IPhoneBaseViewController.h"
#include "ScreenFactory.h"

// A plain root view the size of the main screen showing name in its middle.
std::shared_ptr<ui::View> makePlaceholderView(const std::string& name);
// An interface file whose view is makePlaceholderView(nibName).
void registerPlaceholderNib(const std::string& nibName);

// The placeholder interface file and a maker for Screen under nibName.
template <class Screen>
void registerStandInScreen(const std::string& nibName)
{
    registerPlaceholderNib(nibName);
    ScreenFactory::registerScreen(nibName, [] { return std::make_shared<Screen>(); });
}

// A pushed screen: its back action is the base one (the tab bar shows
// again), then it pops itself.
class PushedStandInScreen : public IPhoneBaseViewController {
public:
    using IPhoneBaseViewController::IPhoneBaseViewController;
    void baseLeftButtonClicked(ui::Control* sender) override;
};
